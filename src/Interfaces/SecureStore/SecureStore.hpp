// The object layer over the store module: key normalisation, the store
// directory, the connection entry of a user-store key (records "QDX/" + key
// + "/" + DB_CON_ENV, DB_DATABASE_NAME, DB_USER, DB_PASSWORD), the scoped
// store lock, the change of key and the data file's modification time.
// Failures throw mion::exception with the store's definitions; a missing
// record is no failure: the read functions return false.
//
// Like the module, the wrapper is not re-entrant: callers serialise it with
// the runtime's secure-store mutex, and take that mutex before the store lock.
#pragma once

#include <cstdint>

#include "Interfaces/SecureStore/StoreText.hpp"
#include "Interfaces/SecureStore/zsecvkst_copy.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace SecureStore {

// Letters become upper case; digits, '-', '.' and '_' stay; anything else throws ERR_SECSTORE_INVALID_KEY.
void normalizeKey(mion::string& key);
// The characters a user-store key name may hold: letters (either case), digits, '-', '.' and '_'.
[[nodiscard]] bool isKeyNameCharacter(char c) noexcept;

// Points the store module at the store directory of the profile name (null: none).
void setConfig(const char* profileName, TextTarget& directory);
void setConfig(const char* profileName);

// True when environment, user and password were found; DB_DATABASE_NAME is optional and
// its target is left untouched when missing. Targets already set stay set on false.
[[nodiscard]] bool getLoginInformation(const char* key, const char* profileName, TextTarget& environment,
                                       TextTarget& user, TextTarget& password, TextTarget& databaseName,
                                       bool configured, bool lock);
// As above without the password, always under the store lock; true when environment and user were found.
[[nodiscard]] bool getKeyInformation(const char* key, const char* profileName, const char* otherUser,
                                     TextTarget& environment, TextTarget& user, TextTarget& databaseName,
                                     bool configured);

// The data file's modification time in seconds, 0 when it has none.
[[nodiscard]] std::int64_t getLastModifiedTime(const char* profileName, bool configured);
[[nodiscard]] std::int64_t getLastModifiedTime(const char* profileName, bool configured, TextTarget& directory);

// Holds the store's inter-process lock while alive (or until unlock).
class StoreLock {
 public:
  explicit StoreLock(bool take);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  void unlock();
  [[nodiscard]] bool isLocked() const noexcept { return locked_; }

 private:
  char message_[320];
  bool locked_;
};

// Gives the store a fresh random key; answers the number of encrypted records converted.
int changeKey();
int removeRemnant();
[[nodiscard]] bool isKeyFileExists();
int touch();

// The message-argument form: cut to 465 characters and "...", "Error details not available" when empty.
void fitMIOMsgArgText(const char* text, mion::string& out);
[[noreturn]] void handle_zsec_error(const ZSecProcessingInfo* info);

}  // namespace SecureStore
