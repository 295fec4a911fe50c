/*
 * Reads connection entries out of the store module, manages its lock and key, and turns its result
 * codes into exceptions. A read normalises the key, points the module at the profile directory
 * unless the caller has done so, takes the lock if asked, and then fetches the records one by one
 * into the caller's targets. A record that is not found is reported by a return value, while other
 * bad results end in handle_zsec_error. The module keeps the configured directory between calls,
 * so configuration must come before reads, time queries and key changes.
 */
#include "Interfaces/SecureStore/SecureStore.hpp"

#include <cerrno>
#include <cstring>

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "Interfaces/SecureStore/ErrorRegistry.hpp"
#include "Interfaces/SecureStore/UserProfilePath.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/message_argument.hpp"
#include "sec/rng/rngxx.hpp"

namespace SecureStore {

namespace {

constexpr std::size_t kMessageArgumentLimit = 465;

mion::allocator& storeAllocator() { return mion::allocator::global_allocator(); }

mion::exception makeError(int line, const mion::error_code& definition) {
  // Building the exception may change errno, so it is put back for code that still reads it
  // afterwards.
  int const saved = errno;
  mion::exception e(__FILE__, line, definition);
  errno = saved;
  return e;
}

[[noreturn]] void raise(int line, const mion::error_code& definition) { mion::tThrow(makeError(line, definition)); }

// Releases a get block on every way out; the release wipes the returned value.
class GetBlock {
 public:
  GetBlock() : api_(QESA_ZSecVKStGetRecordAPIGet()) {
    // A throw here leaves the object unconstructed, so the destructor does not run and never
    // releases a null block.
    if (api_ == nullptr) raise(__LINE__, SecureStore__ERR_SECSTORE_GETAPI_INITIALIZATION_FAILED());
  }
  ~GetBlock() { QESA_ZSecVKStGetRecordAPIRelease(api_); }
  GetBlock(const GetBlock&) = delete;
  GetBlock& operator=(const GetBlock&) = delete;
  ZSecVKStGetRecordAPI* operator->() const noexcept { return api_; }
  ZSecVKStGetRecordAPI* get() const noexcept { return api_; }

 private:
  ZSecVKStGetRecordAPI* api_;
};

enum class Field { Environment, DatabaseName, User, Password };

struct Lookup {
  const char* suffix;
  Field field;
  bool optional;
};

// Reads one record into its target; false when the record does not exist.
bool readRecord(const mion::string& prefix, const Lookup& lookup, TextTarget& target) {
  // The full name must outlive the call, because the block holds only a pointer to its characters.
  mion::string name(prefix.c_str(), prefix.get_allocator());
  name.append(lookup.suffix);
  GetBlock block;
  block->key = name.c_str();
  QESA_ZSecVKStGetRecord(block.get());
  std::int32_t const rc = block->processingInfo->resultCode;
  if (rc == ZSEC_VKST_NOT_FOUND) return false;
  // This call does not return, so the code below sees only a record that was read successfully.
  if (rc != ZSEC_VKST_OK) handle_zsec_error(block->processingInfo);
  // The trace names the record but leaves out its value.
  if (lookup.field == Field::Password && block->plaintext == 1 && TRACE_BASIS.isActive(Diagnose::Warning)) {
    Diagnose::TraceStream record(TRACE_BASIS, Diagnose::Warning, __FILE__, __LINE__);
    record << "Secure store record " << name.c_str() << " keeps its password as plain text";
  }
  // The text belongs to the block, so it is copied into the target before the block is released at
  // return.
  const char* text = block->text != nullptr ? block->text : "";
  target.assignUtf8(text, std::strlen(text));
  return true;
}

// The four records in their order; the password only when asked for.
bool readEntry(const char* key, const char* profileName, const char* otherUser, TextTarget& environment,
               TextTarget& user, TextTarget* password, TextTarget& databaseName, bool configured, bool lock) {
  if (key == nullptr) raise(__LINE__, SecureStore__ERR_SECSTORE_INVALID_KEY());
  mion::string normalized(key, storeAllocator());
  normalizeKey(normalized);
  // A key given as "myKey" leads to names such as "QDX/MYKEY/DB_USER".
  mion::string prefix("QDX/", storeAllocator());
  prefix.append(normalized.c_str()).append("/");
  // On this platform openUserProfilePath always throws, so a non-empty other user ends the read
  // here, before any configuration or lock.
  if (otherUser != nullptr && *otherUser != '\0') {
    mion::string path(storeAllocator());
    UserProfile::openUserProfilePath(path, otherUser, profileName, true);
  }
  if (!configured) setConfig(profileName);
  StoreLock guard(lock);
  Lookup const lookups[] = {{"DB_CON_ENV", Field::Environment, false},
                            {"DB_DATABASE_NAME", Field::DatabaseName, true},
                            {"DB_USER", Field::User, false},
                            {"DB_PASSWORD", Field::Password, false}};
  // The password stands last, so the break for a missing password target skips nothing else. A
  // missing mandatory record returns at once, and the guard's destructor then gives the lock back.
  for (const Lookup& l : lookups) {
    if (l.field == Field::Password && password == nullptr) break;
    TextTarget& target = l.field == Field::Environment    ? environment
                         : l.field == Field::DatabaseName ? databaseName
                         : l.field == Field::User         ? user
                                                          : *password;
    if (!readRecord(prefix, l, target) && !l.optional) return false;
  }
  // Unlocking explicitly lets a failure throw; the destructor would ignore it.
  guard.unlock();
  return true;
}

}  // namespace

bool isKeyNameCharacter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

void normalizeKey(mion::string& key) {
  // The result is built aside, so the key keeps its old content when a bad character throws. An
  // empty key passes and stays empty.
  mion::string upper(key.get_allocator());
  for (const char* p = key.c_str(); *p != '\0'; ++p) {
    char c = *p;
    if (!isKeyNameCharacter(c)) raise(__LINE__, SecureStore__ERR_SECSTORE_INVALID_KEY());
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    upper.append(&c, 1);
  }
  key = upper;
}

void setConfig(const char* profileName, TextTarget& directory) {
  mion::string path(storeAllocator());
  // A null profile name becomes an empty one, which the path code replaces by the host name unless
  // an environment variable decides. This call also creates missing default directories.
  UserProfile::getUserProfilePath(path, profileName != nullptr ? profileName : "", true, false);
  directory.assignUtf8(path.c_str(), path.size());
  QESA_ZSecVKStSetConfiguration("QDX", path.c_str(), path.c_str());
}

void setConfig(const char* profileName) {
  mion::string ignored(storeAllocator());
  StringTarget target(ignored);
  setConfig(profileName, target);
}

bool getLoginInformation(const char* key, const char* profileName, TextTarget& environment, TextTarget& user,
                         TextTarget& password, TextTarget& databaseName, bool configured, bool lock) {
  return readEntry(key, profileName, nullptr, environment, user, &password, databaseName, configured, lock);
}

bool getKeyInformation(const char* key, const char* profileName, const char* otherUser, TextTarget& environment,
                       TextTarget& user, TextTarget& databaseName, bool configured) {
  return readEntry(key, profileName, otherUser, environment, user, nullptr, databaseName, configured, true);
}

std::int64_t getLastModifiedTime(const char* profileName, bool configured) {
  if (!configured) setConfig(profileName);
  return zsecvkst_getLastModifiedTime();
}

std::int64_t getLastModifiedTime(const char* profileName, bool configured, TextTarget& directory) {
  // The directory is delivered only when this call configures the store; with configured set, the
  // target is left untouched.
  if (!configured) setConfig(profileName, directory);
  return zsecvkst_getLastModifiedTime();
}

StoreLock::StoreLock(bool take) : message_{}, locked_(false) {
  if (!take) return;
  if (zsecvkst_lock(message_, sizeof message_) != 1) {
    // The module's own text in message_ becomes the reason. The destructor does not run after this
    // throw, which is right because no lock is held.
    mion::exception e = makeError(__LINE__, SecureStore__ERR_SECSTORE_LOCK());
    e << mion::msgarg_text("reason", message_);
    mion::tThrow(e);
  }
  locked_ = true;
}

StoreLock::~StoreLock() {
  if (locked_) (void)zsecvkst_unlock(message_, sizeof message_);
}

void StoreLock::unlock() {
  if (!locked_) return;
  // Cleared before the call, so that the destructor does not try a second unlock when this one
  // throws.
  locked_ = false;
  if (zsecvkst_unlock(message_, sizeof message_) != 1) {
    mion::exception e = makeError(__LINE__, SecureStore__ERR_SECSTORE_LOCK());
    e << mion::msgarg_text("reason", message_);
    mion::tThrow(e);
  }
}

int changeKey() {
  struct Block {
    ZSecVKStConvertAPI* api = ZSecVKStConvertAPIGet();
    ~Block() { ZSecVKStConvertAPIRelease(api); }
  } block;
  if (block.api == nullptr) raise(__LINE__, SecureStore__ERR_SECSTORE_GETAPI_INITIALIZATION_FAILED());
  // Declared after the block and so destroyed before it: the key bytes are wiped on every way out,
  // including the throws, and then the block is released.
  struct Key {
    unsigned char bytes[24];
    ~Key() { ::explicit_bzero(bytes, sizeof bytes); }
  } key;
  if (Rng_PseudoRandomConvenience(key.bytes, sizeof key.bytes) != 0)
    raise(__LINE__, SecureStore__ERR_SECSTORE_RNG_FAILED());
  block.api->oldKey = nullptr;
  block.api->newKey = key.bytes;
  ZSecVKStConvert(block.api);
  std::int32_t const rc = block.api->processingInfo->resultCode;
  if (rc == ZSEC_VKST_OK) return block.api->convertedCount;
  // A store without anything to convert is no failure and counts as zero records.
  if (rc == ZSEC_VKST_NOT_FOUND) return 0;
  handle_zsec_error(block.api->processingInfo);
}

int removeRemnant() { return zsecvkst_removeRemnant(); }

bool isKeyFileExists() { return zsecvkst_isKeyFileExists(); }

int touch() { return zsecvkst_touch(); }

void fitMIOMsgArgText(const char* text, mion::string& out) {
  if (text == nullptr || *text == '\0') {
    out.assign("Error details not available");
    return;
  }
  std::size_t const n = std::strlen(text);
  // A text of 465 characters passes whole; one of 466 is cut to 465 and grows to 468 with the
  // dots.
  if (n <= kMessageArgumentLimit) {
    out.assign(text);
    return;
  }
  out.assign(text, kMessageArgumentLimit);
  out.append("...");
}

void handle_zsec_error(const ZSecProcessingInfo* info) {
  mion::string text(storeAllocator());
  // Without processing information the message falls back to the fixed text for missing details.
  fitMIOMsgArgText(info != nullptr ? info->message : nullptr, text);
  mion::exception e = makeError(__LINE__, SecureStore__ERR_SECSTORE_SECURESTORE_CALL_FAILED());
  e << mion::msgarg_text("msg", text.c_str());
  mion::tThrow(e);
}

}  // namespace SecureStore
