// The per-user directory of the secure store: QDX_USE_STORE_PATH, or
// home + "/.qdx/" + (QDX_USE_IDENT, the profile name, or the node name).
// Missing levels below the home directory are created with mode 0700; a
// directory owned by another user or writable by group or others is refused.
// Names that become path components take only ASCII letters, digits, '.',
// '_' and '-' and are never "." or ".."; other names count as not given.
// Failures throw mion::exception with the store's error definitions.
#pragma once

#include "mio/base/impl/basic_string.hpp"

namespace SecureStore {

class UserProfile {
 public:
  // The store directory for `name` (null or empty: none), created when missing.
  static void getUserProfilePath(mion::string& path, const char* name, bool useIdent, bool ignoreIdent);
  // The directory of the client-side encryption key store; QDX_USE_IDENT is not consulted.
  static void getQdxKeystoreProfilePath(mion::string& path, bool create);

  // Acting for another user is not supported here: each always throws
  // ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION.
  [[noreturn]] static void openUserProfilePath(mion::string& path, const char* otherUser, const char* name, bool flag);
  [[noreturn]] static void closeUserProfilePath(const char* path, const char* otherUser, bool flag);
  [[noreturn]] static void setOwner(const char* path, const char* userName);

  // True when `name` may become one path component.
  [[nodiscard]] static bool isValidComponent(const char* name) noexcept;

 private:
  static void getProfilePath(mion::string& path, const char* name, bool useIdent, bool ignoreIdent, bool create);
  static void checkDirectory(const mion::string& path, bool create);
};

}  // namespace SecureStore
