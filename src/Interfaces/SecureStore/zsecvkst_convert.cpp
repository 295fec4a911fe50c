// Change of key and compaction: the data file is rewritten through backup
// copies, so that an interrupted run leaves files the backup check
// recognises. The key file is read and checked before anything is changed,
// and the backups stay until the new data file and key file are complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Interfaces/SecureStore/zsecvkst_internal.hpp"

namespace zsecvkst {

namespace {

struct ConvertContext {
  int out;
  Candidates keys;
  const unsigned char* targetKey;
  ZSecVKStConvertAPI* api;
};

std::int32_t writeCopy(int out, const unsigned char* header, const unsigned char* payload, std::size_t length) {
  unsigned char* record = nullptr;
  std::size_t recordLength = 0;
  std::int32_t rc = buildRecord(header, payload, length, &record, &recordLength);
  if (rc == 0 && !writeAll(out, record, recordLength)) {
    trace("EOF at writing record data to temporary file");
    rc = ZSEC_VKST_WRITE_FAILED;
  }
  if (record != nullptr) ::explicit_bzero(record, recordLength);
  std::free(record);
  return rc;
}

std::int32_t convertCallback(int fd, const ScannedRecord& rec, void* context, bool*) {
  auto* ctx = static_cast<ConvertContext*>(context);
  if (rec.dataHeader[kDeleteFlagOffset] == 1) return ZSEC_VKST_OK;
  unsigned char* payload = nullptr;
  std::int32_t rc = readPayload(fd, rec, &payload);
  if (rc != 0) return rc;
  DecodedValue value{};
  rc = decodeRecord(rec.dataHeader, payload, rec.payloadLength, ctx->keys, &value);
  if (rc == ZSEC_VKST_WRONG_KEY) {
    ctx->api->unreadableCount++;
    rc = writeCopy(ctx->out, rec.dataHeader, payload, rec.payloadLength);
  } else if (rc != 0) {
    trace("During conversion an error has occurred when reading the source record");
  } else {
    bool const plain = rec.dataHeader[kPlaintextFlagOffset] == 1;
    unsigned char* fresh = nullptr;
    std::size_t freshLength = 0;
    rc = encodePayload(value.text, value.length, plain, ctx->targetKey, &fresh, &freshLength);
    if (rc == 0) {
      if (plain) {
        ctx->api->plainCount++;
      } else {
        ctx->api->convertedCount++;
      }
      rc = writeCopy(ctx->out, rec.dataHeader, fresh, freshLength);
    }
    if (fresh != nullptr) ::explicit_bzero(fresh, freshLength);
    std::free(fresh);
  }
  freeValue(value);
  ::explicit_bzero(payload, rec.payloadLength);
  std::free(payload);
  return rc;
}

// Opens an existing file for writing and closes it again; a missing one is created and removed.
std::int32_t probeWritable(const char* path, const char* text) {
  if (fileExists(path)) {
    int const fd = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      trace(text, path);
      return ZSEC_VKST_WRITE_FAILED;
    }
    ::close(fd);
    return ZSEC_VKST_OK;
  }
  int fd = -1;
  std::int32_t const rc = createLimitedAccessFile(path, &fd);
  if (rc != 0) return rc;
  ::close(fd);
  ::unlink(path);
  return ZSEC_VKST_OK;
}

// Copies a whole file into a backup file. The copy is written under a temporary name and renamed
// when complete, so a backup that the recovery texts point to is never half written.
bool copyFile(const char* from, const char* to) {
  int const in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string const temporary = std::string(to) + ".tmp";
  int out = -1;
  if (createLimitedAccessFile(temporary.c_str(), &out) != 0) {
    ::close(in);
    return false;
  }
  unsigned char piece[1024];
  bool ok = true;
  for (;;) {
    ssize_t const n = ::read(in, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!writeAll(out, piece, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  if (ok && ::fsync(out) != 0) ok = false;
  ::explicit_bzero(piece, sizeof piece);
  ::close(in);
  ::close(out);
  if (ok) ok = ::rename(temporary.c_str(), to) == 0 && syncDirectoryOf(to);
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

// A torn tail would stop the copy and leave the backups behind; a put cuts it off the same way.
std::int32_t cutTornTailOf(const char* path) {
  int const fd = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ZSEC_VKST_OK;  // the probe reports what cannot be opened
  std::int32_t const rc = cutTornTail(fd, path);
  ::close(fd);
  return rc;
}

std::int32_t writeKeyFile(const char* path, const unsigned char* key) {
  unsigned char content[kKeyFileSize] = {};
  std::memcpy(content, kKeyPreamble, 11);
  content[kKeyTypeOffset] = 1;
  std::memcpy(content + kKeyOffset, key, kStoreKeySize);
  ZSecVKStEnvironmentInfo env;
  zsecvkst_getEnvironmentInfo(&env);
  std::memcpy(content + kKeyEnvOffset, &env, sizeof env);
  int fd = -1;
  std::int32_t rc = createLimitedAccessFile(path, &fd);
  if (rc == 0) {
    if (!writeAll(fd, content, sizeof content) || ::fsync(fd) != 0) {
      trace("Cannot write new key into key file \"%s\"", path);
      rc = ZSEC_VKST_WRITE_FAILED;
    }
    ::close(fd);
  }
  ::explicit_bzero(content, sizeof content);
  return rc;
}

std::int32_t convert(ZSecVKStConvertAPI* api, const Configuration* config) {
  std::int32_t rc = checkForExistingBackupFiles();
  if (rc != 0) return rc;
  // The key is read first: a damaged key file stops the change before any file is touched.
  unsigned char storeKey[kStoreKeySize];
  rc = readStoreKey(storeKey);
  if (rc == 0) rc = cutTornTailOf(config->dataFile);
  if (rc == 0) rc = probeWritable(config->dataFile, "Data file \"%s\" cannot be opened for write");
  if (rc == 0 && api->newKey != nullptr)
    rc = probeWritable(config->keyFile, "Key file \"%s\" cannot be opened for write");
  if (rc != 0) {
    ::explicit_bzero(storeKey, sizeof storeKey);
    return rc;
  }

  bool const hasData = fileExists(config->dataFile);
  if (hasData && !copyFile(config->dataFile, config->dataBackup)) {
    trace("Cannot write to backup file \"%s\"", config->dataBackup);
    ::unlink(config->dataBackup);
    ::explicit_bzero(storeKey, sizeof storeKey);
    return ZSEC_VKST_WRITE_FAILED;
  }
  if (api->newKey != nullptr && fileExists(config->keyFile) && !copyFile(config->keyFile, config->keyBackup)) {
    trace("Cannot write to key file \"%s\"", config->keyBackup);
    ::unlink(config->dataBackup);
    ::unlink(config->keyBackup);
    ::explicit_bzero(storeKey, sizeof storeKey);
    return ZSEC_VKST_WRITE_FAILED;
  }

  if (hasData) {
    int const in = ::open(config->dataBackup, O_RDONLY | O_CLOEXEC);
    int out = -1;
    if (in < 0) {
      trace("Data file \"%s\" cannot be opened for read", config->dataBackup);
      rc = ZSEC_VKST_FORMAT;
    } else {
      rc = createLimitedAccessFile(config->dataFile, &out);
    }
    if (rc == 0) {
      ConvertContext ctx{
          out, {storeKey, api->oldKey, api->newKey}, api->newKey != nullptr ? api->newKey : storeKey, api};
      rc = scanRecords(in, convertCallback, &ctx, nullptr);
      if (rc == 0 && ::fsync(out) != 0) {
        trace("EOF at writing record data to temporary file");
        rc = ZSEC_VKST_WRITE_FAILED;
      }
    }
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (rc != 0) {
      ::explicit_bzero(storeKey, sizeof storeKey);
      return rc;  // the backups stay for recovery
    }
  }
  ::explicit_bzero(storeKey, sizeof storeKey);

  if (api->newKey != nullptr) {
    if (api->convertedCount == 0 && api->unreadableCount > 0) {
      trace(
          "No encrypted record in the secure storage could be successfully converted to the new key because none "
          "was readable with the current key, the default key or an externally provided key; no update was "
          "executed");
      rc = ZSEC_VKST_WRONG_KEY;
    } else {
      rc = writeKeyFile(config->keyFile, api->newKey);
      if (rc != 0) return rc;  // the backups stay for recovery
    }
  }
  ::unlink(config->dataBackup);
  ::unlink(config->keyBackup);
  return rc;
}

}  // namespace

std::string directoryOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? std::string(".") : std::string(path, slash == path ? 1 : slash - path);
}

bool syncDirectoryOf(const char* path) {
  int const fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool const synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace zsecvkst

using namespace zsecvkst;

extern "C" {

void ZSecVKStConvert(ZSecVKStConvertAPI* api) {
  beginCall();
  std::int32_t rc = takeLock();
  if (rc == 0) {
    const Configuration* config = configuration(&rc);
    if (config != nullptr) rc = convert(api, config);
    std::int32_t const unlockRc = releaseLock();
    if (rc == 0 && unlockRc != 0) rc = ZSEC_VKST_NOT_CONFIGURED;
  }
  api->processingInfo = endCall(rc);
}

}  // extern "C"
