// Shared inside the store module: the record layout, the call frame, the
// error text, the file helpers and the record scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Interfaces/SecureStore/zsecvkst_copy.hpp"

namespace zsecvkst {

// --- record layout: 24-byte record header, 152-byte data header, payload ---
inline constexpr char kPreamble[] = "ZSecVKStData";  // 12 bytes, no terminator in the file
inline constexpr std::size_t kRecordHeaderSize = 24;
inline constexpr std::size_t kRecLengthOffset = 12;
inline constexpr std::size_t kRecTypeOffset = 16;
inline constexpr std::size_t kDataHeaderSize = 152;
inline constexpr std::size_t kKeyFieldSize = 64;
inline constexpr std::size_t kEnvOffset = 64;
inline constexpr std::size_t kWriteTimeOffset = 64;
inline constexpr std::size_t kDeleteFlagOffset = 120;
inline constexpr std::size_t kPlaintextFlagOffset = 121;
inline constexpr std::size_t kBinaryFlagOffset = 122;
inline constexpr std::size_t kChecksumOffset = 132;
inline constexpr std::size_t kChecksumSize = 20;
inline constexpr std::uint64_t kMinRecordLength = kRecordHeaderSize + kDataHeaderSize;  // 176
inline constexpr std::uint64_t kMaxRecordLength = 98640;
inline constexpr std::size_t kMaxPlainValue = 32768;
inline constexpr std::size_t kMaxEncryptedValue = 128;
inline constexpr std::size_t kPayloadBlock = 128;
inline constexpr std::size_t kPayloadHead = 32;
inline constexpr std::size_t kStoreKeySize = 24;

// --- key file: preamble (11), type code (1), key (24), environment (56) ---
inline constexpr char kKeyPreamble[] = "ZSecVKStKey";
inline constexpr std::size_t kKeyFileSize = 92;
inline constexpr std::size_t kKeyTypeOffset = 11;
inline constexpr std::size_t kKeyOffset = 12;
inline constexpr std::size_t kKeyEnvOffset = 36;

inline std::uint32_t loadBe32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline void storeBe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
inline std::int64_t loadBe64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return static_cast<std::int64_t>(v);
}

// --- configuration of the running call ---
struct Configuration {
  char* dataFile;
  char* dataBackup;
  char* keyFile;
  char* keyBackup;
  char* lockFile;
};

// The call's configuration (made on demand); null with the error text added when unconfigured.
const Configuration* configuration(std::int32_t* rc);
// Call frame: begin makes the configuration; end hands out the processing information.
void beginCall();
ZSecProcessingInfo* endCall(std::int32_t rc);

// Adds a message to the call's error text (newest first, " <-- " between).
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- files ---
// Creates a new file 0600 (never following a link), replacing an old one; -3 with text on failure.
std::int32_t createLimitedAccessFile(const char* path, int* fd);
// Writes all bytes; false on a short or failed write.
bool writeAll(int fd, const void* data, std::size_t length);
bool readAt(int fd, std::uint64_t offset, void* data, std::size_t length, std::size_t* got);
bool fileExists(const char* path);
// The directory part of a file path ("." when it has none).
std::string directoryOf(const char* path);
// Makes a new name (create, rename) in the file's directory durable.
bool syncDirectoryOf(const char* path);
std::int32_t checkForExistingBackupFiles();
std::int32_t readStoreKey(unsigned char key[kStoreKeySize]);

// Test seam: when set, runs under the lock of a put between the scan and the append.
extern void (*putAfterScanSeam)(void* context);
extern void* putAfterScanSeamContext;

// Nested store lock: the first take locks the file, the last release unlocks it.
std::int32_t takeLock();
std::int32_t releaseLock();

// --- records ---
void makeKeyField(const char* key, char field[kKeyFieldSize]);
// Checksum over data header bytes 0..131 and the payload.
void computeChecksum(const unsigned char* dataHeader, const unsigned char* payload, std::size_t payloadLength,
                     unsigned char out[kChecksumSize]);

struct Candidates {
  const unsigned char* storeKey;
  const unsigned char* oldKey;  // may be null
  const unsigned char* newKey;  // may be null
};

struct DecodedValue {
  char* text;  // zero-terminated, module-allocated; wipe and free with freeValue
  std::size_t length;
  std::int32_t keyIndicator;
};
void freeValue(DecodedValue& v);

// Checks the checksum and decodes the payload of a live record.
std::int32_t decodeRecord(const unsigned char* dataHeader, const unsigned char* payload, std::size_t payloadLength,
                          const Candidates& keys, DecodedValue* out);
// Encodes a value as payload (plain, or encrypted under key); caller frees *payload.
std::int32_t encodePayload(const char* value, std::size_t length, bool plaintext, const unsigned char* key,
                           unsigned char** payload, std::size_t* payloadLength);
// Builds a whole record from a data header (checksum filled in); caller frees *record.
std::int32_t buildRecord(const unsigned char* dataHeader, const unsigned char* payload, std::size_t payloadLength,
                         unsigned char** record, std::size_t* recordLength);

// One record as the scan sees it.
struct ScannedRecord {
  std::uint64_t offset;  // record start
  std::uint64_t payloadOffset;
  std::uint64_t payloadLength;
  unsigned char dataHeader[kDataHeaderSize];
};
// Returns non-zero to stop the scan with that result; *stop ends it with success.
using ScanCallback = std::int32_t (*)(int fd, const ScannedRecord& record, void* context, bool* stop);
// Scans every record from `start` (a record start); *end receives the offset after the last record.
std::int32_t scanRecords(int fd, ScanCallback callback, void* context, std::uint64_t* end, std::uint64_t start = 0);
// Cuts off a last record that the end of the file cut short, as a writer killed mid-append leaves
// it, and nothing else; damage elsewhere is left for the scan to report. Call under the store lock.
// The cut-off bytes go to a new file "<path>.incomplete-XXXXXX" (0600) first; of these files only
// the newest kKeptTails stay, older ones are removed when a new one is made.
inline constexpr std::size_t kKeptTails = 3;
std::int32_t cutTornTail(int fd, const char* path);
// Reads the payload of a scanned record into a new buffer.
std::int32_t readPayload(int fd, const ScannedRecord& record, unsigned char** payload);

}  // namespace zsecvkst
