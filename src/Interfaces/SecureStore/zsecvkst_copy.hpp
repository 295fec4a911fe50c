// The secure store module: flat functions over parameter blocks that read,
// write, delete and list records of the store files, change the store key,
// and hold the store's inter-process lock. Every parameter-block call leaves
// a result code and an error text in a ZSecProcessingInfo.
//
// The module keeps process-wide state without locks and is not re-entrant:
// callers serialise every call within the process (the runtime's
// secure-store mutex). Between processes the store lock protects the files:
// put, delete, list and the change of key take it themselves, get does not.
#pragma once

#include <cstdint>

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

// Result codes.
enum : std::int32_t {
  ZSEC_VKST_OK = 0,
  ZSEC_VKST_NOT_FOUND = 1,
  ZSEC_VKST_VALUE_TOO_LONG = 2,
  ZSEC_VKST_INVALID_KEY = -1,
  ZSEC_VKST_NOT_CONFIGURED = -2,
  ZSEC_VKST_WRITE_FAILED = -3,
  ZSEC_VKST_CONVERSION = -4,
  ZSEC_VKST_WRONG_KEY = -5,
  ZSEC_VKST_FORMAT = -6,
  ZSEC_VKST_RNG_FAILED = -8,
  ZSEC_VKST_NO_MEMORY = -9,
};

struct ZSecProcessingInfo {
  std::int32_t resultCode;
  char* message;  // null when the call produced no text
};

// Write time (seconds, big-endian as stored), user and host: data header bytes 64 to 119.
struct ZSecVKStEnvironmentInfo {
  unsigned char writeTime[8];
  char user[24];
  char host[24];
};
static_assert(sizeof(ZSecVKStEnvironmentInfo) == 56);

// Key indicator: 0 plain text, 1 store key, 2 default key, 3 a further key of the caller.
struct ZSecVKStRecordDetails {
  void* reserved;
  ZSecVKStEnvironmentInfo* environment;
  std::int32_t keyIndicator;
};

struct ZSecVKStGetRecordAPI {
  const char* key;
  ZSecProcessingInfo* processingInfo;
  char* text;
  unsigned char plaintext;
  ZSecVKStRecordDetails* details;
  unsigned char binary;
  void* binaryData;
  std::uint64_t binaryLength;
};

struct ZSecVKStPutRecordAPI {
  const char* key;
  const char* data;  // null deletes the record
  unsigned char plaintext;
  ZSecProcessingInfo* processingInfo;
};

// Status: 1 plain text, 2 encrypted and readable, 3 plain binary, 4 encrypted binary,
// 5 readable with none of the known keys, 6 any other fault.
struct ZSecVKStListEntry {
  char* key;
  std::int32_t status;
  std::int64_t writeTime;
};

struct ZSecVKStListRecordsAPI {
  ZSecProcessingInfo* processingInfo;
  char* dataPath;
  char* keyPath;
  std::uint64_t liveCount;
  std::uint64_t deletedCount;
  ZSecVKStListEntry* entries;
};

struct ZSecVKStConvertAPI {
  const unsigned char* oldKey;  // 24 bytes or null
  const unsigned char* newKey;  // 24 bytes or null: only compacts
  ZSecProcessingInfo* processingInfo;
  std::int32_t plainCount;
  std::int32_t convertedCount;
  std::int32_t unreadableCount;
};

void QESA_ZSecVKStSetConfiguration(const char* systemName, const char* dataDirectory, const char* keyDirectory);

ZSecVKStGetRecordAPI* QESA_ZSecVKStGetRecordAPIGet();
void QESA_ZSecVKStGetRecordAPIRelease(ZSecVKStGetRecordAPI* api);
void QESA_ZSecVKStGetRecord(ZSecVKStGetRecordAPI* api);

ZSecVKStPutRecordAPI* QESA_ZSecVKStPutRecordAPIGet();
void QESA_ZSecVKStPutRecordAPIRelease(ZSecVKStPutRecordAPI* api);
void QESA_ZSecVKStPutRecord(ZSecVKStPutRecordAPI* api);

ZSecVKStListRecordsAPI* ZSecVKStListRecordsAPIGet();
void ZSecVKStListRecordsAPIRelease(ZSecVKStListRecordsAPI* api);
void ZSecVKStListRecords(ZSecVKStListRecordsAPI* api);

ZSecVKStConvertAPI* ZSecVKStConvertAPIGet();
void ZSecVKStConvertAPIRelease(ZSecVKStConvertAPI* api);
void ZSecVKStConvert(ZSecVKStConvertAPI* api);

// 1 when the lock is held; 0 with the error text copied into the buffer (may be null).
int zsecvkst_lock(char* message, int size);
// 1 when released; the lock file is closed in any case.
int zsecvkst_unlock(char* message, int size);
int zsecvkst_removeRemnant();
std::int64_t zsecvkst_getLastModifiedTime();
int zsecvkst_touch();
bool zsecvkst_isKeyFileExists();

// --- helpers ---
void QESA_UcnToA7n(char* destination, const char* source, int n);
void QESA_A7nToUcn(char* destination, const char* source, int n);
int QESA_NiMyHostName(char* buffer, int size);
void* zsecvkst_alloc(unsigned char kind, std::uint64_t byteCount, std::uint64_t characterCount);
void zsecvkst_free(void* p);
int zsecvkst_getCHARforUTF8(const char* bytes, std::uint64_t n, char** result);
int ZSecVKStUtf8nToUcn(char** out, char* outEnd, const char** in, const char* inEnd, void* ignored,
                       unsigned char* flag);
int ZSecVKStUcnToUtf8n(char** out, char* outEnd, const char** in, const char* inEnd, void* ignored,
                       unsigned char* flag);
void zsecvkst_getEnvironmentInfo(ZSecVKStEnvironmentInfo* info);

}  // extern "C"
#pragma GCC visibility pop
