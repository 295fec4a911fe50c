/* The secure user store module of libkintar.so: plain C functions over
 * parameter blocks that read, write, delete and list the records of a store
 * directory, change its key, and hold its inter-process lock. Valid C99 and C++.
 *
 * A connect with KEY=NAME reads four records of the store named "QDX":
 * QDX/NAME/DB_CON_ENV (servers, as SERVERNODE), QDX/NAME/DB_USER,
 * QDX/NAME/DB_PASSWORD (store it encrypted: plaintext 0) and, optionally,
 * QDX/NAME/DB_DATABASE_NAME. Writing an entry:
 *
 *   QESA_ZSecVKStSetConfiguration("QDX", dir, dir);
 *   ZSecVKStPutRecordAPI* put = QESA_ZSecVKStPutRecordAPIGet();
 *   put->key = "QDX/NAME/DB_USER"; put->data = "MYUSER"; put->plaintext = 1;
 *   QESA_ZSecVKStPutRecord(put);
 *   ... put->processingInfo->resultCode is ZSEC_VKST_OK, else ->message says why
 *   QESA_ZSecVKStPutRecordAPIRelease(put);
 *
 * Record keys take "ABCDEFGHIJKLMNOPQRSTUVWXYZ_/0123456789.-", at most 64, with
 * a "/" after a namespace prefix; an encrypted value holds at most 128
 * characters, a plain one 32768.
 *
 * Every parameter-block call leaves its result code and error text in a
 * ZSecProcessingInfo that the block's release function frees. The module
 * keeps process-wide state without locks: serialise its calls within the
 * process, and call none of them while another thread connects with KEY=
 * (the connect uses the module too). Between processes the store lock
 * protects the files: put, delete, list and the change of key take it.
 */
#ifndef KINTAR_STORE_H
#define KINTAR_STORE_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
enum {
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
  ZSEC_VKST_NO_MEMORY = -9
};

typedef struct ZSecProcessingInfo {
  int32_t resultCode;
  char* message; /* null when the call produced no text */
} ZSecProcessingInfo;

/* Write time (seconds, big-endian as stored), user and host of a record. */
typedef struct ZSecVKStEnvironmentInfo {
  unsigned char writeTime[8];
  char user[24];
  char host[24];
} ZSecVKStEnvironmentInfo;

/* Key indicator: 0 plain text, 1 store key, 2 default key, 3 a further key of the caller. */
typedef struct ZSecVKStRecordDetails {
  void* reserved;
  ZSecVKStEnvironmentInfo* environment;
  int32_t keyIndicator;
} ZSecVKStRecordDetails;

/* Get: key in; the value (text), its plaintext flag and details out. The
 * release overwrites the value with zeros before freeing it. */
typedef struct ZSecVKStGetRecordAPI {
  const char* key;
  ZSecProcessingInfo* processingInfo;
  char* text;
  unsigned char plaintext;
  ZSecVKStRecordDetails* details;
  unsigned char binary;
  void* binaryData;
  uint64_t binaryLength;
} ZSecVKStGetRecordAPI;

/* Put: plaintext 1 stores the value as it is, any other value encrypted;
 * a null data deletes the record. */
typedef struct ZSecVKStPutRecordAPI {
  const char* key;
  const char* data;
  unsigned char plaintext;
  ZSecProcessingInfo* processingInfo;
} ZSecVKStPutRecordAPI;

/* Status: 1 plain text, 2 encrypted and readable, 3 plain binary, 4 encrypted
 * binary, 5 readable with none of the known keys, 6 any other fault. */
typedef struct ZSecVKStListEntry {
  char* key;
  int32_t status;
  int64_t writeTime;
} ZSecVKStListEntry;

typedef struct ZSecVKStListRecordsAPI {
  ZSecProcessingInfo* processingInfo;
  char* dataPath;
  char* keyPath;
  uint64_t liveCount;
  uint64_t deletedCount;
  ZSecVKStListEntry* entries; /* liveCount entries; null without a data file */
} ZSecVKStListRecordsAPI;

/* Change of key: re-encrypts every record from oldKey to newKey (24 bytes
 * each; a null newKey only compacts the file). */
typedef struct ZSecVKStConvertAPI {
  const unsigned char* oldKey;
  const unsigned char* newKey;
  ZSecProcessingInfo* processingInfo;
  int32_t plainCount;
  int32_t convertedCount;
  int32_t unreadableCount;
} ZSecVKStConvertAPI;

/* The store's system name (files VKST_<name>.DAT and .KEY) and directories;
 * takes effect at the next call. */
void QESA_ZSecVKStSetConfiguration(const char* systemName, const char* dataDirectory, const char* keyDirectory);

/* Blocks are allocated zero-filled (null when memory is short) and freed by
 * their release function (a null block is ignored). */
ZSecVKStGetRecordAPI* QESA_ZSecVKStGetRecordAPIGet(void);
void QESA_ZSecVKStGetRecordAPIRelease(ZSecVKStGetRecordAPI* api);
void QESA_ZSecVKStGetRecord(ZSecVKStGetRecordAPI* api);

ZSecVKStPutRecordAPI* QESA_ZSecVKStPutRecordAPIGet(void);
void QESA_ZSecVKStPutRecordAPIRelease(ZSecVKStPutRecordAPI* api);
void QESA_ZSecVKStPutRecord(ZSecVKStPutRecordAPI* api);

ZSecVKStListRecordsAPI* ZSecVKStListRecordsAPIGet(void);
void ZSecVKStListRecordsAPIRelease(ZSecVKStListRecordsAPI* api);
void ZSecVKStListRecords(ZSecVKStListRecordsAPI* api);

ZSecVKStConvertAPI* ZSecVKStConvertAPIGet(void);
void ZSecVKStConvertAPIRelease(ZSecVKStConvertAPI* api);
void ZSecVKStConvert(ZSecVKStConvertAPI* api);

/* 1 when the store lock is held; 0 with the error text copied into message
 * (at most size - 1 characters; message may be null). */
int zsecvkst_lock(char* message, int size);
/* 1 when released; the lock file is closed in any case. */
int zsecvkst_unlock(char* message, int size);
/* Removes the backups of an interrupted change of key (under the lock). */
int zsecvkst_removeRemnant(void);
/* Seconds; 0 when not configured or the data file cannot be examined. */
int64_t zsecvkst_getLastModifiedTime(void);
int zsecvkst_touch(void);
bool zsecvkst_isKeyFileExists(void);

/* Helpers: byte copies that replace bytes of 0x80 and above by '#'; the
 * node name; the module's allocator; byte-copy converters over cursor pairs
 * (0 when the input is consumed, 32 when the output is full first). */
void QESA_UcnToA7n(char* destination, const char* source, int n);
void QESA_A7nToUcn(char* destination, const char* source, int n);
int QESA_NiMyHostName(char* buffer, int size);
void* zsecvkst_alloc(unsigned char kind, uint64_t byteCount, uint64_t characterCount);
void zsecvkst_free(void* p);
int zsecvkst_getCHARforUTF8(const char* bytes, uint64_t n, char** result);
int ZSecVKStUtf8nToUcn(char** out, char* outEnd, const char** in, const char* inEnd, void* ignored,
                       unsigned char* flag);
int ZSecVKStUcnToUtf8n(char** out, char* outEnd, const char** in, const char* inEnd, void* ignored,
                       unsigned char* flag);

#ifdef __cplusplus
}
#endif

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif /* KINTAR_STORE_H */
