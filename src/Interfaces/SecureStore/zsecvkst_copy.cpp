// The store module's calls: configuration, call frame and error text, get,
// put and delete, list, the store lock and the small helpers.
#include "Interfaces/SecureStore/zsecvkst_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Interfaces/SecureStore/zsecvkst_internal.hpp"
#include "flat/zyrstr.hpp"

namespace zsecvkst {

namespace {

// The three settings are heap copies owned here. QESA_ZSecVKStSetConfiguration replaces them and
// makeConfiguration reads them. Either side may leave one null, which makeConfiguration reports as
// not configured.
char* pExternalSID = nullptr;
char* pExternalDatapath = nullptr;
char* pExternalKeypath = nullptr;
// The paths of the current call. configuration() builds them on first use; endCall frees them, or
// a TemporaryConfiguration that found none at its start.
Configuration* gpConfigurationBuffer = nullptr;
// The error text of the current call, grown by trace. endCall hands out a copy and clears it, so
// the text belongs to one result block.
char* zsecvkst_pErrorTextBuffer = nullptr;
// Descriptor of the lock file while the lock is held, else -1. It outlives the configuration,
// because zsecvkst_lock may keep the lock across several calls.
int LOCKFILE = -1;
// Number of nested takeLock calls. The system lock is taken on the step from 0 to 1 and given back
// on the step from 1 to 0.
int lockDepth = 0;

// The fallback result of endCall when no block can be allocated. It is static storage, so the
// release functions compare addresses with it before they free anything.
char lowMemoryText[] =
    "A low-memory situation has occurred, therefore no call-specific error text is available; information about "
    "the incident are recorded in the developer trace";
ZSecProcessingInfo lowMemoryInfo = {ZSEC_VKST_NO_MEMORY, lowMemoryText};

constexpr char kRecordKeyCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_/0123456789.-_";

// Returns a malloc copy that the caller frees. Null comes back both for a null input and when
// memory is short, so a caller that must tell them apart has to check the input itself.
char* duplicate(const char* s) {
  if (s == nullptr) return nullptr;
  std::size_t const n = std::strlen(s);
  auto* d = static_cast<char*>(std::malloc(n + 1));
  if (d != nullptr) std::memcpy(d, s, n + 1);
  return d;
}

// The extra 8 bytes are "/", "VKST_", "." and the terminator. With "/d", "QDX" and "DAT" the sum
// is 2 + 3 + 3 + 8 = 16, which holds the 15 characters of "/d/VKST_QDX.DAT" and the zero.
char* joinPath(const char* directory, const char* systemName, const char* extension) {
  std::size_t const n = std::strlen(directory) + std::strlen(systemName) + std::strlen(extension) + 8;
  auto* p = static_cast<char*>(std::malloc(n));
  if (p != nullptr) std::snprintf(p, n, "%s%sVKST_%s.%s", directory, "/", systemName, extension);
  return p;
}

// Accepts a partly filled block: the block comes from calloc, so a path that was not built is null
// and free ignores it.
void freeConfiguration(Configuration* c) {
  if (c == nullptr) return;
  std::free(c->dataFile);
  std::free(c->dataBackup);
  std::free(c->keyFile);
  std::free(c->keyBackup);
  std::free(c->lockFile);
  std::free(c);
}

bool isSet(const char* s) { return s != nullptr && *s != '\0'; }

// Builds the five paths from the current settings, or leaves *out null and returns the reason. An
// empty setting counts as missing, since joinPath would otherwise yield a path in the wrong place.
std::int32_t makeConfiguration(Configuration** out) {
  *out = nullptr;
  if (!isSet(pExternalSID) || !isSet(pExternalDatapath) || !isSet(pExternalKeypath)) {
    trace(
        "Not all configuration data (systemname, datapath, keypath) could be determined from profile or "
        "environment");
    return ZSEC_VKST_NOT_CONFIGURED;
  }
  auto* c = static_cast<Configuration*>(std::calloc(1, sizeof(Configuration)));
  if (c == nullptr) return ZSEC_VKST_NO_MEMORY;
  // The data file, its backup and the lock file share the data directory, while the key file and
  // its backup share the key directory. Each backup is therefore a neighbour of its original, and
  // a rename onto it stays within one directory.
  c->dataFile = joinPath(pExternalDatapath, pExternalSID, "DAT");
  c->dataBackup = joinPath(pExternalDatapath, pExternalSID, "DA_");
  c->keyFile = joinPath(pExternalKeypath, pExternalSID, "KEY");
  c->keyBackup = joinPath(pExternalKeypath, pExternalSID, "KE_");
  c->lockFile = joinPath(pExternalDatapath, pExternalSID, "LOC");
  if (c->dataFile == nullptr || c->dataBackup == nullptr || c->keyFile == nullptr || c->keyBackup == nullptr ||
      c->lockFile == nullptr) {
    freeConfiguration(c);
    return ZSEC_VKST_NO_MEMORY;
  }
  *out = c;
  return ZSEC_VKST_OK;
}

// Lets the helpers outside the call frame use the configuration for their own duration.
class TemporaryConfiguration {
 public:
  // Ownership is decided before anything is built. Inside a running call the buffer is already
  // set, so the destructor leaves it for endCall.
  TemporaryConfiguration() : owned_(gpConfigurationBuffer == nullptr) {}
  ~TemporaryConfiguration() {
    if (owned_) {
      freeConfiguration(gpConfigurationBuffer);
      gpConfigurationBuffer = nullptr;
    }
  }
  TemporaryConfiguration(const TemporaryConfiguration&) = delete;
  TemporaryConfiguration& operator=(const TemporaryConfiguration&) = delete;

 private:
  bool owned_;
};

// Copies the collected text, cut to size - 1 characters and terminated. The buffer itself is left
// as it is.
void copyErrorText(char* message, int size) {
  if (message == nullptr || size <= 0) return;
  const char* text = zsecvkst_pErrorTextBuffer != nullptr ? zsecvkst_pErrorTextBuffer : "";
  std::snprintf(message, static_cast<std::size_t>(size), "%s", text);
}

// Checks length, characters and prefix in this order, and each refusal leaves its own text. It
// dereferences the key at once, so checkPut tests for null first.
std::int32_t checkRecordKey(const char* key) {
  std::size_t const n = std::strlen(key);
  if (n > kKeyFieldSize) {
    trace("Record key \"%s\" is longer than the permitted length of %d characters", key,
          static_cast<int>(kKeyFieldSize));
    return ZSEC_VKST_INVALID_KEY;
  }
  // strspn gives the index of the first character outside the set, or the length when there is
  // none. For "QDX/a" it returns 4, which is below 5, so the text names index 4.
  std::size_t const bad = std::strspn(key, kRecordKeyCharacters);
  if (bad < n) {
    trace("Record key \"%s\" contains illegal character at index %d. Allowed are only \"%s\"", key,
          static_cast<int>(bad), kRecordKeyCharacters);
    return ZSEC_VKST_INVALID_KEY;
  }
  // The first slash must have something before it: "QDX/A" passes, "QDXA" and "/QDX" are refused.
  const char* slash = std::strchr(key, '/');
  if (slash == nullptr || slash == key) {
    trace(
        "Record key \"%s\" either does not contain a \"/\" character at all or it contains it at the very first "
        "position. Valid record keys start with a non-initial namespace prefix, followed by the slash character, "
        "followed by other characters.",
        key);
    return ZSEC_VKST_INVALID_KEY;
  }
  return ZSEC_VKST_OK;
}

// --- get ---
struct GetContext {
  // The key in the fixed-width form of the record header, made by makeKeyField. The callbacks
  // compare the full width with memcmp, so a key that is a mere prefix of another does not match
  // it.
  char keyField[kKeyFieldSize];
  // The keys that decodeRecord may try. It points to key bytes held by the caller, which must stay
  // valid until the scan is over.
  Candidates keys;
  DecodedValue value;
  unsigned char plaintext;
  ZSecVKStEnvironmentInfo environment;
  bool found;
};

// Takes the first live record with the wanted key and stops the scan. A fault in reading or
// decoding that record ends the scan with its code, while records under other keys are passed over
// without reading their payload.
std::int32_t getCallback(int fd, const ScannedRecord& rec, void* context, bool* stop) {
  auto* ctx = static_cast<GetContext*>(context);
  if (rec.dataHeader[kDeleteFlagOffset] == 1) return ZSEC_VKST_OK;
  if (std::memcmp(rec.dataHeader, ctx->keyField, kKeyFieldSize) != 0) return ZSEC_VKST_OK;
  unsigned char* payload = nullptr;
  std::int32_t rc = readPayload(fd, rec, &payload);
  if (rc != 0) return rc;
  rc = decodeRecord(rec.dataHeader, payload, rec.payloadLength, ctx->keys, &ctx->value);
  ::explicit_bzero(payload, rec.payloadLength);
  std::free(payload);
  if (rc != 0) return rc;
  ctx->plaintext = rec.dataHeader[kPlaintextFlagOffset] == 1 ? 1 : 0;
  std::memcpy(&ctx->environment, rec.dataHeader + kEnvOffset, sizeof ctx->environment);
  // Set last, after the value and details are complete. A scan that runs to the end without a
  // match also returns success, so the caller needs this flag to tell the two apart.
  ctx->found = true;
  *stop = true;
  return ZSEC_VKST_OK;
}

// --- put ---
struct PutContext {
  char keyField[kKeyFieldSize];
  // Offsets of the live records to be marked, in a malloc array that putLocked frees on success
  // and failure alike.
  std::uint64_t* matches;
  std::size_t count;
  std::size_t capacity;
  std::uint64_t limit;  // records from here on are not looked at
};

// Collects the offsets of the live records with the key and changes nothing in the file. The marks
// are written after the scan, once the new record is in place.
std::int32_t putCallback(int, const ScannedRecord& rec, void* context, bool* stop) {
  auto* ctx = static_cast<PutContext*>(context);
  if (rec.offset >= ctx->limit) {
    *stop = true;
    return ZSEC_VKST_OK;
  }
  if (rec.dataHeader[kDeleteFlagOffset] == 1) return ZSEC_VKST_OK;
  if (std::memcmp(rec.dataHeader, ctx->keyField, kKeyFieldSize) != 0) return ZSEC_VKST_OK;
  if (ctx->count == ctx->capacity) {
    // The capacity grows 4, 8, 16 and so on. The result goes through m first, because a failed
    // realloc leaves the old array allocated and ctx must still point to it for the final free.
    std::size_t const grown = ctx->capacity == 0 ? 4 : 2 * ctx->capacity;
    auto* m = static_cast<std::uint64_t*>(std::realloc(ctx->matches, grown * sizeof(std::uint64_t)));
    if (m == nullptr) return ZSEC_VKST_NO_MEMORY;
    ctx->matches = m;
    ctx->capacity = grown;
  }
  ctx->matches[ctx->count++] = rec.offset;
  return ZSEC_VKST_OK;
}

// Sets the one-byte delete flag in place; the rest of the record stays in the file. pwrite leaves
// the file offset alone, and repeating it after an interruption writes the same byte again.
std::int32_t markDeleted(int fd, std::uint64_t recordOffset) {
  unsigned char const one = 1;
  // recordOffset is the start of the whole record. The data header follows the record header, and
  // the flag lies inside the data header, hence the sum of three.
  off_t const at = static_cast<off_t>(recordOffset + kRecordHeaderSize + kDeleteFlagOffset);
  for (;;) {
    ssize_t const n = ::pwrite(fd, &one, 1, at);
    if (n == 1) return ZSEC_VKST_OK;
    if (n < 0 && errno == EINTR) continue;
    trace("EOF when updating the deletion indicator");
    return ZSEC_VKST_WRITE_FAILED;
  }
}

// Appends one record in one write at the true end of the file, so that a writer that does not take
// the lock is never overwritten; *at receives where the record landed. A failed write is cut off
// again while nothing lies behind it, so that the file stays readable.
std::int32_t appendRecord(int fd, const unsigned char* record, std::size_t length, std::uint64_t* at) {
  // The former flags are kept so that append mode lasts for this one write.
  int const flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_APPEND) != 0) {
    trace("EOF at writing record data");
    return ZSEC_VKST_WRITE_FAILED;
  }
  ssize_t n;
  // An interrupted write is retried only when it returned -1, where nothing was written. A short
  // count is not continued, because a second write could land behind another writer's record and
  // split this one.
  do {
    n = ::write(fd, record, length);
  } while (n < 0 && errno == EINTR);
  // After an appending write the offset stands right behind the written bytes. With 300 bytes
  // appended to a file of 1000, after is 1300 and the record began at 1300 - 300 = 1000.
  off_t const after = n > 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
  // A record counts as written when it is complete, its position is known and the data has been
  // synced. putLocked marks the old records on the strength of this.
  bool const written = n == static_cast<ssize_t>(length) && after >= n && ::fdatasync(fd) == 0;
  // Positioned writes (the delete marks) ignore the offset while the descriptor appends.
  (void)::fcntl(fd, F_SETFL, flags);
  if (written) {
    *at = static_cast<std::uint64_t>(after - n);
    return ZSEC_VKST_OK;
  }
  struct stat st;
  // The size test shows whether another writer has appended since. If 120 of 300 bytes went in at
  // 1000, after is 1120; a size of 1120 allows the cut back to 1000, a larger one leaves the file
  // alone.
  if (n > 0 && after >= n && ::fstat(fd, &st) == 0 && st.st_size == after) (void)::ftruncate(fd, after - n);
  trace("EOF at writing record data");
  return ZSEC_VKST_WRITE_FAILED;
}

// Validates a put before the configuration or the lock is touched, so a refused request changes no
// file. A null key is refused without an error text.
std::int32_t checkPut(ZSecVKStPutRecordAPI* api) {
  if (api->key == nullptr) return ZSEC_VKST_INVALID_KEY;
  // A null data means delete. Just the length is checked here, so that a record whose key breaks
  // the character or prefix rules can still be removed; the length matters because the key must
  // fit its header field.
  if (api->data == nullptr) {
    if (std::strlen(api->key) > kKeyFieldSize) {
      trace("Record key \"%s\" is longer than the permitted length of %d characters", api->key,
            static_cast<int>(kKeyFieldSize));
      return ZSEC_VKST_INVALID_KEY;
    }
    return ZSEC_VKST_OK;
  }
  std::int32_t const rc = checkRecordKey(api->key);
  if (rc != 0) return rc;
  std::size_t const n = std::strlen(api->data);
  // Exactly 1 selects plain text, as in buildPutRecord. The two tests must agree, or the limit of
  // one form would be applied to the other.
  bool const plaintext = api->plaintext == 1;
  if (plaintext && n > kMaxPlainValue) {
    trace(
        "Record data for key \"%s\" is longer than the permitted length of %d characters for plaintext "
        "character data",
        api->key, static_cast<int>(kMaxPlainValue));
    return ZSEC_VKST_VALUE_TOO_LONG;
  }
  if (!plaintext && n > kMaxEncryptedValue) {
    trace(
        "Record data for key \"%s\" is longer than the permitted length of %d characters for encrypted "
        "character data",
        api->key, static_cast<int>(kMaxEncryptedValue));
    return ZSEC_VKST_VALUE_TOO_LONG;
  }
  return ZSEC_VKST_OK;
}

// Returns a descriptor for reading and writing, or -1 with *rc set. The caller closes it.
int openDataFileForWrite(const Configuration* config, std::int32_t* rc) {
  int fd = ::open(config->dataFile, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  // The first put creates the file. createLimitedAccessFile opens for writing only, but the scan
  // has to read, so its descriptor is closed and the file opened again.
  if (fd < 0 && errno == ENOENT) {
    *rc = createLimitedAccessFile(config->dataFile, &fd);
    if (*rc != 0) return -1;
    ::close(fd);
    fd = ::open(config->dataFile, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    trace("Unable to open \"%s\" for write", config->dataFile);
    *rc = ZSEC_VKST_WRITE_FAILED;
  }
  return fd;
}

// The new record of a put; wiped and freed by the caller.
std::int32_t buildPutRecord(ZSecVKStPutRecordAPI* api, const char* keyField, const unsigned char* storeKey,
                            unsigned char** record, std::size_t* recordLength) {
  // Starting from zeros leaves the delete flag and the binary flag at 0, which makes this a live
  // text record.
  unsigned char header[kDataHeaderSize] = {};
  std::memcpy(header, keyField, kKeyFieldSize);
  ZSecVKStEnvironmentInfo env;
  zsecvkst_getEnvironmentInfo(&env);
  std::memcpy(header + kEnvOffset, &env, sizeof env);
  bool const plaintext = api->plaintext == 1;
  header[kPlaintextFlagOffset] = plaintext ? 1 : 0;
  unsigned char* payload = nullptr;
  std::size_t payloadLength = 0;
  std::int32_t rc = encodePayload(api->data, std::strlen(api->data), plaintext, storeKey, &payload, &payloadLength);
  // buildRecord gets the encoded payload, which is wiped and freed below whether or not it
  // succeeded. What remains for the caller is the finished record.
  if (rc == 0) rc = buildRecord(header, payload, payloadLength, record, recordLength);
  if (payload != nullptr) ::explicit_bzero(payload, payloadLength);
  std::free(payload);
  return rc;
}

// Under the lock: backups, torn tail, scan, append, marks.
std::int32_t putLocked(ZSecVKStPutRecordAPI* api, const Configuration* config) {
  // Checked under the lock: a change of key that fails while this put waits leaves its backups.
  std::int32_t rc = checkForExistingBackupFiles();
  if (rc != 0) return rc;
  int const fd = openDataFileForWrite(config, &rc);
  if (fd < 0) return rc;
  PutContext ctx{};
  // The first scan has no upper limit; a second one gets the offset of the new record.
  ctx.limit = UINT64_MAX;
  makeKeyField(api->key, ctx.keyField);
  unsigned char storeKey[kStoreKeySize];
  // The torn tail must go before the scan and the append, otherwise the new record would follow
  // bytes that do not form a record.
  rc = cutTornTail(fd, config->dataFile);
  if (rc == 0) rc = readStoreKey(storeKey);
  std::uint64_t end = 0;
  // end receives where the scan stopped. The append below is compared with it to detect records
  // added in between.
  if (rc == 0) rc = scanRecords(fd, putCallback, &ctx, &end);
  if (rc == 0 && api->data != nullptr) {
    unsigned char* record = nullptr;
    std::size_t recordLength = 0;
    rc = buildPutRecord(api, ctx.keyField, storeKey, &record, &recordLength);
    // A hook between scan and append, skipped while null. Whatever it does to the file is seen as
    // the work of a writer without the lock.
    if (rc == 0 && putAfterScanSeam != nullptr) putAfterScanSeam(putAfterScanSeamContext);
    // The new record is in the file before the old ones are marked: a failure leaves the old value.
    std::uint64_t at = 0;
    if (rc == 0) rc = appendRecord(fd, record, recordLength, &at);
    // Records appended meanwhile by a writer without the lock precede the new one: mark them too.
    if (rc == 0 && at != end) {
      // Suppose the scan ended at 1000 and the new record landed at 1300. The second scan starts
      // at 1000 and stops at 1300, so it collects the records in between but not the new one,
      // which would otherwise be marked as deleted.
      ctx.limit = at;
      rc = scanRecords(fd, putCallback, &ctx, nullptr, end);
    }
    if (record != nullptr) ::explicit_bzero(record, recordLength);
    std::free(record);
  }
  // Serves replacement and deletion alike. It is skipped after any earlier failure and ends at the
  // first mark that fails, whose code becomes the result.
  for (std::size_t i = 0; rc == 0 && i < ctx.count; ++i) rc = markDeleted(fd, ctx.matches[i]);
  // A missing record is an error for a delete alone; a put without matches has simply added a new
  // key.
  if (rc == 0 && api->data == nullptr && ctx.count == 0) {
    trace("Record with key \"%s\" not found in secure storage", api->key);
    rc = ZSEC_VKST_NOT_FOUND;
  }
  ::explicit_bzero(storeKey, sizeof storeKey);
  std::free(ctx.matches);
  ::close(fd);
  return rc;
}

std::int32_t putRecord(ZSecVKStPutRecordAPI* api) {
  std::int32_t rc = checkPut(api);
  if (rc != 0) return rc;
  const Configuration* config = configuration(&rc);
  if (config == nullptr) return rc;
  // Writers exclude each other, so no record is marked or appended twice.
  rc = takeLock();
  if (rc != 0) return rc;
  // The lock is given back whatever putLocked returns. Its own failure is reported only when the
  // put itself succeeded, so that it does not hide the first cause.
  rc = putLocked(api, config);
  std::int32_t const unlockRc = releaseLock();
  return rc != 0 ? rc : unlockRc;
}

// --- list ---
struct ListContext {
  ZSecVKStListRecordsAPI* api;
  std::uint64_t bound;  // no more entries than records fit into the file
  Candidates keys;
};

// Turns the outcome of a trial decoding into the status numbers of the list. The value is
// discarded; what counts is whether it could be read.
std::int32_t listStatus(int fd, const ScannedRecord& rec, const Candidates& keys) {
  unsigned char* payload = nullptr;
  std::int32_t rc = readPayload(fd, rec, &payload);
  if (rc != 0) return 6;
  DecodedValue value{};
  rc = decodeRecord(rec.dataHeader, payload, rec.payloadLength, keys, &value);
  std::free(payload);
  freeValue(value);
  if (rc == ZSEC_VKST_WRONG_KEY) return 5;
  if (rc != 0) return 6;
  bool const plain = rec.dataHeader[kPlaintextFlagOffset] == 1;
  bool const binary = rec.dataHeader[kBinaryFlagOffset] != 0;
  // The two flags give four cases: plaintext 1 with binary 0 is status 1, plaintext 0 with binary
  // 0 is 2, and with binary set these become 3 and 4.
  return binary ? (plain ? 3 : 4) : (plain ? 1 : 2);
}

// Fills the next entry for a live record and counts a deleted one. A record that cannot be decoded
// does not stop the list; lack of memory for the key or a full array does.
std::int32_t listCallback(int fd, const ScannedRecord& rec, void* context, bool*) {
  auto* ctx = static_cast<ListContext*>(context);
  ZSecVKStListRecordsAPI* api = ctx->api;
  if (rec.dataHeader[kDeleteFlagOffset] == 1) {
    api->deletedCount++;
    return ZSEC_VKST_OK;
  }
  // The array was sized from the file length before the scan. Records that a writer without the
  // lock adds meanwhile could exceed it, so the count is checked before each entry is used.
  if (api->liveCount >= ctx->bound) {
    trace("Premature end of file when reading record header");
    return ZSEC_VKST_FORMAT;
  }
  ZSecVKStListEntry& entry = api->entries[api->liveCount];
  entry.writeTime = loadBe64(rec.dataHeader + kWriteTimeOffset);
  entry.key = static_cast<char*>(std::malloc(kKeyFieldSize + 1));
  if (entry.key == nullptr) return ZSEC_VKST_NO_MEMORY;
  strzcpy(entry.key, reinterpret_cast<const char*>(rec.dataHeader), static_cast<int>(kKeyFieldSize));
  QESA_UcnToA7n(entry.key, entry.key, static_cast<int>(std::strlen(entry.key)));
  // Counted as soon as the key is owned by the entry. The release function frees liveCount keys,
  // so a failed allocation above leaves nothing uncounted behind.
  api->liveCount++;
  // A record that does not decode is listed with its status; its fault is not the list's.
  char* savedText = zsecvkst_pErrorTextBuffer;
  // With the buffer set aside, trace starts a fresh text for this record. It is dropped afterwards
  // and the text of the call is put back.
  zsecvkst_pErrorTextBuffer = nullptr;
  entry.status = listStatus(fd, rec, ctx->keys);
  std::free(zsecvkst_pErrorTextBuffer);
  zsecvkst_pErrorTextBuffer = savedText;
  return ZSEC_VKST_OK;
}

std::int32_t listRecords(ZSecVKStListRecordsAPI* api) {
  std::int32_t rc = ZSEC_VKST_OK;
  const Configuration* config = configuration(&rc);
  if (config == nullptr) return rc;
  api->dataPath = duplicate(config->dataFile);
  api->keyPath = duplicate(config->keyFile);
  if (api->dataPath == nullptr || api->keyPath == nullptr) return ZSEC_VKST_NO_MEMORY;
  rc = takeLock();
  if (rc != 0) return rc;
  int const fd = ::open(config->dataFile, O_RDONLY | O_CLOEXEC);
  // Without a data file the list is empty: entries stays null, the counts stay 0 and the result is
  // that of the unlock.
  if (fd < 0) return releaseLock();
  struct stat st;
  unsigned char storeKey[kStoreKeySize];
  // ctx refers to storeKey before it is filled; readStoreKey below must succeed before the scan
  // uses it.
  ListContext ctx{api, 0, {storeKey, nullptr, nullptr}};
  if (::fstat(fd, &st) != 0) {
    trace("Data file \"%s\" cannot be opened for read", config->dataFile);
    rc = ZSEC_VKST_FORMAT;
  } else {
    ctx.bound = static_cast<std::uint64_t>(st.st_size) / kMinRecordLength;
    // One entry more than the bound keeps the request above zero for an empty file, where calloc
    // might return null and look like a lack of memory.
    api->entries = static_cast<ZSecVKStListEntry*>(std::calloc(ctx.bound + 1, sizeof(ZSecVKStListEntry)));
    if (api->entries == nullptr) rc = ZSEC_VKST_NO_MEMORY;
  }
  if (rc == 0) rc = readStoreKey(storeKey);
  if (rc == 0) rc = scanRecords(fd, listCallback, &ctx, nullptr);
  ::explicit_bzero(storeKey, sizeof storeKey);
  ::close(fd);
  std::int32_t const unlockRc = releaseLock();
  return rc != 0 ? rc : unlockRc;
}

}  // namespace

// --- shared with the other parts of the module ---

void (*putAfterScanSeam)(void* context) = nullptr;
void* putAfterScanSeamContext = nullptr;

// Returns the configuration of the call, building it when there is none. On failure the result is
// null and *rc holds the reason, and the next use tries again.
const Configuration* configuration(std::int32_t* rc) {
  *rc = ZSEC_VKST_OK;
  if (gpConfigurationBuffer == nullptr) *rc = makeConfiguration(&gpConfigurationBuffer);
  return gpConfigurationBuffer;
}

// Builds the paths early. When that fails, the same text is traced again at the first real use,
// and trace drops the repetition.
void beginCall() {
  std::int32_t rc = 0;
  (void)configuration(&rc);  // a fault is met again at the first real use
}

// Ends the call frame: packs rc and the text into a block for the caller, then clears text and
// configuration. Because the paths are dropped here, new settings take effect in the following
// call.
ZSecProcessingInfo* endCall(std::int32_t rc) {
  ZSecProcessingInfo* info = nullptr;
  auto* block = static_cast<ZSecProcessingInfo*>(std::malloc(sizeof(ZSecProcessingInfo)));
  if (block != nullptr) {
    block->resultCode = rc;
    block->message = nullptr;
    if (zsecvkst_pErrorTextBuffer != nullptr) {
      block->message = duplicate(zsecvkst_pErrorTextBuffer);
      if (block->message == nullptr) {
        // A block without its text would hide the reason, so it is given up for the static
        // low-memory result, whose code then replaces rc.
        std::free(block);
        block = nullptr;
      }
    }
    info = block;
  }
  if (info == nullptr) info = &lowMemoryInfo;
  std::free(zsecvkst_pErrorTextBuffer);
  zsecvkst_pErrorTextBuffer = nullptr;
  freeConfiguration(gpConfigurationBuffer);
  gpConfigurationBuffer = nullptr;
  return info;
}

// Adds a formatted message in front of the text so far, so the outermost context comes first and
// the original cause last. When memory is short the text simply stays as it was.
void trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The arguments are walked twice, once to measure and once to print. A va_list cannot be reused
  // after vsnprintf, hence the copy.
  va_copy(again, args);
  int const n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  auto* message = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
  if (message == nullptr) {
    va_end(again);
    return;
  }
  std::vsnprintf(message, static_cast<std::size_t>(n) + 1, format, again);
  va_end(again);
  const char* current = zsecvkst_pErrorTextBuffer;
  if (current == nullptr || *current == '\0') {
    std::free(zsecvkst_pErrorTextBuffer);
    zsecvkst_pErrorTextBuffer = message;
    return;
  }
  if (std::strncmp(current, message, static_cast<std::size_t>(n)) == 0) {
    std::free(message);  // a message repeated at once is kept once
    return;
  }
  // The 5 is the length of " <-- " and the 1 is the terminator. Putting "b" before "a" needs 1 + 5
  // + 1 + 1 = 8 bytes for "b <-- a".
  std::size_t const total = static_cast<std::size_t>(n) + 5 + std::strlen(current) + 1;
  auto* joined = static_cast<char*>(std::malloc(total));
  if (joined != nullptr) {
    std::snprintf(joined, total, "%s <-- %s", message, current);
    std::free(zsecvkst_pErrorTextBuffer);
    zsecvkst_pErrorTextBuffer = joined;
  }
  std::free(message);
}

// Creates an empty file with mode 0600 at most and returns a write-only descriptor that the caller
// closes. An existing file at the path is lost, so callers that need its content must copy it
// first.
std::int32_t createLimitedAccessFile(const char* path, int* fd) {
  *fd = -1;
  // The second round serves the case where the name existed and was unlinked in the first. O_EXCL
  // makes sure that the file opened is one created here.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int const f = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f >= 0) {
      *fd = f;
      return ZSEC_VKST_OK;
    }
    // An old file is replaced by a new one, so its mode and owner never carry over.
    if (errno != EEXIST || ::unlink(path) != 0) break;
  }
  trace("Unable to open \"%s\" for write", path);
  return ZSEC_VKST_WRITE_FAILED;
}

// Continues after short writes and interruptions until everything is out. On false, part of the
// data may already be in the file.
bool writeAll(int fd, const void* data, std::size_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (length > 0) {
    ssize_t const n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// lstat looks at the name itself, so a symbolic link counts as existing even when its target is
// missing.
bool fileExists(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0;
}

// Any backup that is present blocks the caller with ZSEC_VKST_FORMAT, and the combination of the
// two selects the text. Nothing is repaired or removed here.
std::int32_t checkForExistingBackupFiles() {
  std::int32_t rc = 0;
  const Configuration* config = configuration(&rc);
  if (config == nullptr) return rc;
  bool const data = fileExists(config->dataBackup);
  bool const key = fileExists(config->keyBackup);
  if (data && key) {
    trace(
        "Previous ChangeKey operation was incomplete and left behind a pair of VKST_QDX.DA_ and VKST_QDX.KE_ "
        "backup file. Secure a copy of the store directory before replacing VKST_QDX.DAT and VKST_QDX.KEY with "
        "the VKST_QDX.DA_ and VKST_QDX.KE_ file respectively");
  } else if (data) {
    trace(
        "Previous Delete operation was incomplete and left behind a VKST_QDX.DA_ file. Secure a copy of the "
        "store directory before replacing VKST_QDX.DAT with VKST_QDX.DA_");
  } else if (key) {
    trace(
        "Previous ChangeKey operation was intreuppted near the end after all keys are converted but before the "
        "VKST_QDX.KE_ backup file is removed. Secure a copy of your store directory before removing the "
        "VKST_QDX.KE_ file");
  }
  return data || key ? ZSEC_VKST_FORMAT : ZSEC_VKST_OK;
}

// Waits until the lock is free. When this process already holds it, for example after
// zsecvkst_lock, a put raises the depth from 1 to 2 and later back to 1, so the lock survives the
// put.
std::int32_t takeLock() {
  if (lockDepth > 0) {
    ++lockDepth;
    return ZSEC_VKST_OK;
  }
  std::int32_t rc = 0;
  const Configuration* config = configuration(&rc);
  if (config == nullptr) return rc;
  int fd = ::open(config->lockFile, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    trace("Unable to open \"%s\" for write", config->lockFile);
    return ZSEC_VKST_WRITE_FAILED;
  }
  // An open-file-description lock: closing another descriptor of the file in this process keeps it.
  struct flock fl {};
  // The zeroed start and length cover the whole file, and open-file-description locks require the
  // zeroed process id. An exclusive lock needs a descriptor open for writing, which the open above
  // provides.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  int result;
  do {
    result = ::fcntl(fd, F_OFD_SETLKW, &fl);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    trace("System call 'fcntl' for locking failed with errno %d", errno);
    ::close(fd);
    return ZSEC_VKST_WRITE_FAILED;
  }
  LOCKFILE = fd;
  lockDepth = 1;
  return ZSEC_VKST_OK;
}

// Undoes one takeLock. Without a held lock it succeeds and does nothing. When the last level ends,
// the descriptor is closed even if the unlock call failed.
std::int32_t releaseLock() {
  if (lockDepth == 0) return ZSEC_VKST_OK;
  if (--lockDepth > 0) return ZSEC_VKST_OK;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  std::int32_t rc = ZSEC_VKST_OK;
  if (::fcntl(LOCKFILE, F_OFD_SETLK, &fl) != 0) {
    trace("System call 'fcntl' for unlocking failed with errno %d", errno);
    rc = ZSEC_VKST_NOT_CONFIGURED;
  }
  ::close(LOCKFILE);
  LOCKFILE = -1;
  return rc;
}

}  // namespace zsecvkst

using namespace zsecvkst;

extern "C" {

// Replaces the stored copies but not a configuration already built, which keeps its own path
// strings.
void QESA_ZSecVKStSetConfiguration(const char* systemName, const char* dataDirectory, const char* keyDirectory) {
  std::free(pExternalSID);
  std::free(pExternalDatapath);
  std::free(pExternalKeypath);
  pExternalSID = duplicate(systemName);
  pExternalDatapath = duplicate(dataDirectory);
  pExternalKeypath = duplicate(keyDirectory);
}

ZSecVKStGetRecordAPI* QESA_ZSecVKStGetRecordAPIGet() {
  auto* api = static_cast<ZSecVKStGetRecordAPI*>(std::calloc(1, sizeof(ZSecVKStGetRecordAPI)));
  if (api == nullptr) return nullptr;
  api->details = static_cast<ZSecVKStRecordDetails*>(std::calloc(1, sizeof(ZSecVKStRecordDetails)));
  if (api->details == nullptr) {
    std::free(api);
    return nullptr;
  }
  // Preset to the default key; a successful get overwrites it with the key that was actually used.
  api->details->keyIndicator = 2;
  return api;
}

// Frees the block with everything it owns. The value is wiped over its string length before it is
// freed.
void QESA_ZSecVKStGetRecordAPIRelease(ZSecVKStGetRecordAPI* api) {
  if (api == nullptr) return;
  if (api->text != nullptr) {
    ::explicit_bzero(api->text, std::strlen(api->text));
    std::free(api->text);
  }
  if (api->binaryData != nullptr) {
    ::explicit_bzero(api->binaryData, api->binaryLength);
    std::free(api->binaryData);
  }
  if (api->details != nullptr) {
    std::free(api->details->environment);
    std::free(api->details);
  }
  if (api->processingInfo != &lowMemoryInfo && api->processingInfo != nullptr) {
    std::free(api->processingInfo->message);
    std::free(api->processingInfo);
  }
  std::free(api);
}

// Reads without taking the store lock. During a replacement, the put appends the new record before
// it marks the old one, so a live record for the key stays in the file.
void QESA_ZSecVKStGetRecord(ZSecVKStGetRecordAPI* api) {
  beginCall();
  std::int32_t rc = ZSEC_VKST_OK;
  const Configuration* config = configuration(&rc);
  int fd = -1;
  if (config != nullptr) {
    fd = ::open(config->dataFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      trace("Data file \"%s\" cannot be opened for read", config->dataFile);
      rc = ZSEC_VKST_NOT_FOUND;
    }
  }
  if (fd >= 0) {
    GetContext ctx{};
    makeKeyField(api->key != nullptr ? api->key : "", ctx.keyField);
    unsigned char storeKey[kStoreKeySize];
    ctx.keys = {storeKey, nullptr, nullptr};
    rc = readStoreKey(storeKey);
    if (rc == 0) rc = scanRecords(fd, getCallback, &ctx, nullptr);
    ::explicit_bzero(storeKey, sizeof storeKey);
    if (rc == 0 && !ctx.found) rc = ZSEC_VKST_NOT_FOUND;
    if (rc == 0) {
      auto* env = static_cast<ZSecVKStEnvironmentInfo*>(std::malloc(sizeof(ZSecVKStEnvironmentInfo)));
      if (env == nullptr) {
        // The decoded value is still owned here at this point and has not reached api, so it must
        // be released before the error is returned.
        freeValue(ctx.value);
        rc = ZSEC_VKST_NO_MEMORY;
      } else {
        *env = ctx.environment;
        std::free(api->details->environment);
        api->details->environment = env;
        api->details->keyIndicator = ctx.value.keyIndicator;
        // Ownership of the text passes to the block, and its release function wipes and frees it.
        api->text = ctx.value.text;
        api->plaintext = ctx.plaintext;
      }
    }
    ::close(fd);
  }
  // Covers both a data file that did not open and a finished scan without a match. In the first
  // case the text reads from this message back to the open failure.
  if (rc == ZSEC_VKST_NOT_FOUND) {
    trace("Record with key \"%s\" not found in secure storage", api->key != nullptr ? api->key : "");
  }
  api->processingInfo = endCall(rc);
}

ZSecVKStPutRecordAPI* QESA_ZSecVKStPutRecordAPIGet() {
  return static_cast<ZSecVKStPutRecordAPI*>(std::calloc(1, sizeof(ZSecVKStPutRecordAPI)));
}

void QESA_ZSecVKStPutRecordAPIRelease(ZSecVKStPutRecordAPI* api) {
  if (api == nullptr) return;
  if (api->processingInfo != &lowMemoryInfo && api->processingInfo != nullptr) {
    std::free(api->processingInfo->message);
    std::free(api->processingInfo);
  }
  std::free(api);
}

void QESA_ZSecVKStPutRecord(ZSecVKStPutRecordAPI* api) {
  beginCall();
  std::int32_t const rc = putRecord(api);
  api->processingInfo = endCall(rc);
}

ZSecVKStListRecordsAPI* ZSecVKStListRecordsAPIGet() {
  return static_cast<ZSecVKStListRecordsAPI*>(std::calloc(1, sizeof(ZSecVKStListRecordsAPI)));
}

void ZSecVKStListRecordsAPIRelease(ZSecVKStListRecordsAPI* api) {
  if (api == nullptr) return;
  if (api->entries != nullptr) {
    // liveCount bounds the loop rather than the size of the array, as entries behind it hold no
    // key.
    for (std::uint64_t i = 0; i < api->liveCount; ++i) std::free(api->entries[i].key);
    std::free(api->entries);
  }
  std::free(api->dataPath);
  std::free(api->keyPath);
  if (api->processingInfo != &lowMemoryInfo && api->processingInfo != nullptr) {
    std::free(api->processingInfo->message);
    std::free(api->processingInfo);
  }
  std::free(api);
}

void ZSecVKStListRecords(ZSecVKStListRecordsAPI* api) {
  beginCall();
  std::int32_t const rc = listRecords(api);
  api->processingInfo = endCall(rc);
}

ZSecVKStConvertAPI* ZSecVKStConvertAPIGet() {
  return static_cast<ZSecVKStConvertAPI*>(std::calloc(1, sizeof(ZSecVKStConvertAPI)));
}

void ZSecVKStConvertAPIRelease(ZSecVKStConvertAPI* api) {
  if (api == nullptr) return;
  if (api->processingInfo != &lowMemoryInfo && api->processingInfo != nullptr) {
    std::free(api->processingInfo->message);
    std::free(api->processingInfo);
  }
  std::free(api);
}

// The configuration is needed just for the path of the lock file and is dropped on return;
// LOCKFILE and lockDepth keep the lock. Each successful call needs its own zsecvkst_unlock.
int zsecvkst_lock(char* message, int size) {
  TemporaryConfiguration const scope;
  if (takeLock() == 0) {
    if (message != nullptr && size > 0) message[0] = '\0';
    return 1;
  }
  copyErrorText(message, size);
  return 0;
}

int zsecvkst_unlock(char* message, int size) {
  TemporaryConfiguration const scope;
  if (releaseLock() == 0) {
    if (message != nullptr && size > 0) message[0] = '\0';
    return 1;
  }
  copyErrorText(message, size);
  return 0;
}

int zsecvkst_removeRemnant() {
  TemporaryConfiguration const scope;
  std::int32_t rc = takeLock();
  if (rc != 0) return rc;
  const Configuration* config = configuration(&rc);
  ::unlink(config->dataBackup);
  ::unlink(config->keyBackup);
  return releaseLock() != 0 ? ZSEC_VKST_NOT_CONFIGURED : ZSEC_VKST_OK;
}

std::int64_t zsecvkst_getLastModifiedTime() {
  TemporaryConfiguration const scope;
  std::int32_t rc = 0;
  const Configuration* config = configuration(&rc);
  struct stat st;
  if (config == nullptr || ::stat(config->dataFile, &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtime);
}

int zsecvkst_touch() {
  TemporaryConfiguration const scope;
  std::int32_t rc = 0;
  const Configuration* config = configuration(&rc);
  if (config == nullptr) return rc;
  // A null times argument sets access and modification time to now, which
  // zsecvkst_getLastModifiedTime then reports.
  if (::utimensat(AT_FDCWD, config->dataFile, nullptr, 0) != 0) {
    trace("System call 'utime' failed with errno %d", errno);
    return ZSEC_VKST_WRITE_FAILED;
  }
  return ZSEC_VKST_OK;
}

bool zsecvkst_isKeyFileExists() {
  TemporaryConfiguration const scope;
  std::int32_t rc = 0;
  const Configuration* config = configuration(&rc);
  return config != nullptr && fileExists(config->keyFile);
}

// Copies exactly n bytes and adds no terminator. Source and destination may be the same buffer, as
// in listCallback. The two UTF-8 bytes C3 84 become "##".
void QESA_UcnToA7n(char* destination, const char* source, int n) {
  for (int i = 0; i < n; ++i) {
    auto const c = static_cast<unsigned char>(source[i]);
    destination[i] = c >= 0x80 ? '#' : static_cast<char>(c);
  }
}

void QESA_A7nToUcn(char* destination, const char* source, int n) { QESA_UcnToA7n(destination, source, n); }

// Returns 0 on success and 1 on failure. A name that does not fit is cut to size - 1 characters.
int QESA_NiMyHostName(char* buffer, int size) {
  utsname u;
  if (size <= 0 || ::uname(&u) != 0) return 1;
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s", u.nodename);
  return 0;
}

void* zsecvkst_alloc(unsigned char kind, std::uint64_t byteCount, std::uint64_t characterCount) {
  return std::malloc(kind == 1 ? characterCount : byteCount);
}

void zsecvkst_free(void* p) { std::free(p); }

// The input needs no terminator; the copy gets one, hence n + 1 bytes. The caller owns *result.
int zsecvkst_getCHARforUTF8(const char* bytes, std::uint64_t n, char** result) {
  *result = static_cast<char*>(std::malloc(n + 1));
  if (*result == nullptr) return ZSEC_VKST_NO_MEMORY;
  if (n > 0) std::memcpy(*result, bytes, n);
  (*result)[n] = '\0';
  return 0;
}

int ZSecVKStUtf8nToUcn(char** out, char* outEnd, const char** in, const char* inEnd, void*, unsigned char* flag) {
  if (flag != nullptr) *flag = 0;
  // Input is tested before output, so 3 bytes into room for 3 return 0, while 4 bytes return 32
  // after 3 were copied. Both cursors then stand at the first byte not handled, and a further call
  // can go on from there.
  while (*in < inEnd) {
    if (*out >= outEnd) return 32;
    *(*out)++ = *(*in)++;
  }
  return 0;
}

int ZSecVKStUcnToUtf8n(char** out, char* outEnd, const char** in, const char* inEnd, void* ignored,
                       unsigned char* flag) {
  return ZSecVKStUtf8nToUcn(out, outEnd, in, inEnd, ignored, flag);
}

}  // extern "C"
