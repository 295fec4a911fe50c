/*
 * Works out which directory holds the store and makes sure it exists, is a directory and belongs
 * to the effective user alone for writing. An explicit store path from the environment is taken as
 * it stands; otherwise the path is built under the home directory from an identifier, the given
 * name or the host name. Each directory is checked before anything is appended to it. Failures are
 * thrown as store errors, and acting for another user is refused outright.
 */
#include "Interfaces/SecureStore/UserProfilePath.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BasisClient/Diagnose/SystemError.hpp"
#include "BasisClient/System/Environment.hpp"
#include "Interfaces/SecureStore/ErrorRegistry.hpp"
#include "mio/base/impl/message_argument.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/std_streambuf.hpp"

namespace SecureStore {

namespace {

// Keeps the thread's error number across the construction, as every raise of the store does.
mion::exception makeError(int line, const mion::error_code& definition) {
  int const saved = errno;
  mion::exception e(__FILE__, line, definition);
  errno = saved;
  return e;
}

[[noreturn]] void raiseSystemCall(int line, const char* call, int rc) {
  mion::exception e = makeError(line, SecureStore__ERR_SECSTORE_SYSTEM_CALL_FAILED());
  e << mion::msgarg_text("call", call) << mion::msgarg_sysrc(rc);
  mion::tThrow(e);
}

[[noreturn]] void raiseWithText(int line, const mion::error_code& definition, const char* name, const char* value) {
  mion::exception e = makeError(line, definition);
  e << mion::msgarg_text(name, value);
  mion::tThrow(e);
}

// An empty value counts as unset.
const char* environmentValue(const char* name) {
  const char* v = System::Environment::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

}  // namespace

// Accepts a name only as a single path component: without slashes and other than "." and "..", it
// cannot lead out of the parent directory.
bool UserProfile::isValidComponent(const char* name) noexcept {
  if (name == nullptr || *name == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    char const c = *p;
    bool const ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void UserProfile::getUserProfilePath(mion::string& path, const char* name, bool useIdent, bool ignoreIdent) {
  getProfilePath(path, name, useIdent, ignoreIdent, true);
}

void UserProfile::getQdxKeystoreProfilePath(mion::string& path, bool create) {
  getProfilePath(path, nullptr, false, false, create);
}

void UserProfile::openUserProfilePath(mion::string&, const char*, const char*, bool) {
  mion::tThrow(makeError(__LINE__, SecureStore__ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION()));
}

void UserProfile::closeUserProfilePath(const char*, const char*, bool) {
  mion::tThrow(makeError(__LINE__, SecureStore__ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION()));
}

void UserProfile::setOwner(const char*, const char*) {
  mion::tThrow(makeError(__LINE__, SecureStore__ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION()));
}

void UserProfile::getProfilePath(mion::string& path, const char* name, bool useIdent, bool ignoreIdent, bool create) {
  path.clear();
  const char* storePath = environmentValue("QDX_USE_STORE_PATH");
  const char* ident = useIdent ? environmentValue("QDX_USE_IDENT") : nullptr;
  // An unusable identifier counts as unset, so it does not clash with a store path either.
  if (ident != nullptr && !isValidComponent(ident)) ident = nullptr;
  if (ident != nullptr && storePath != nullptr) {
    mion::exception e = makeError(__LINE__, SecureStore__ERR_SECSTORE_MULTIPLE_OVERRIDING_ENV_VARS_SET());
    e << mion::msgarg_text("storepath", storePath) << mion::msgarg_text("useident", ident);
    mion::tThrow(e);
  }
  if (storePath != nullptr) {
    path.assign(storePath);
    // A store path given by the environment must already exist; it is never created, whatever
    // create says.
    checkDirectory(path, false);
    return;
  }

  // getpwuid may return null without setting errno when the user has no entry, so a stale error
  // number must not be reported.
  errno = 0;
  const passwd* entry = ::getpwuid(::geteuid());
  if (entry == nullptr || entry->pw_dir == nullptr) raiseSystemCall(__LINE__, "getpwuid", Diagnose::getSystemError());
  path.assign(entry->pw_dir);
  path.append("/.qdx");
  // mkdir makes one level only, so the parent has to exist before the profile directory is
  // checked.
  checkDirectory(path, create);

  path.append("/");
  // An identifier "ci-1" gives ".qdx/ci-1" under the home directory and wins over the given name.
  if (ident != nullptr && !ignoreIdent) {
    path.append(ident);
  } else if (isValidComponent(name)) {
    path.append(name);
  } else {
    utsname u;
    // The host name must pass the same component test, or "localhost" takes its place.
    path.append(::uname(&u) == 0 && isValidComponent(u.nodename) ? u.nodename : "localhost");
  }
  checkDirectory(path, create);
}

void UserProfile::checkDirectory(const mion::string& path, bool create) {
  struct stat st;
  bool created = false;
  // Runs at most twice: after a successful mkdir the second stat fills st for the checks below. If
  // the directory is missing again by then, created turns that into an error instead of another
  // attempt.
  for (;;) {
    if (::stat(path.c_str(), &st) == 0) break;
    int const rc = errno;
    if (rc != ENOENT || created) {
      mion::string call("stat(", path.get_allocator());
      call.append(path.c_str()).append(")");
      raiseSystemCall(__LINE__, call.c_str(), rc != 0 ? rc : Diagnose::getSystemError());
    }
    if (!create) {
      raiseWithText(__LINE__, SecureStore__ERR_SECSTORE_STORE_PATH_DIRECTORY_DOES_NOT_EXIST(), "loc", path.c_str());
    }
    if (::mkdir(path.c_str(), 0700) != 0) {
      // Saved at once, because the following stat may overwrite errno and the report should carry
      // the reason mkdir failed.
      int const mkdirRc = errno;
      if (::stat(path.c_str(), &st) != 0) {
        mion::string call("mkdir(", path.get_allocator());
        call.append(path.c_str()).append(")");
        raiseSystemCall(__LINE__, call.c_str(), mkdirRc);
      }
      break;  // made meanwhile by someone else
    }
    created = true;
  }
  if (!S_ISDIR(st.st_mode)) {
    mion::ostream& out = mion::getStandardOutput();
    out << path.c_str() << '\n';
    out.flush();
    raiseWithText(__LINE__, SecureStore__ERR_SECSTORE_DIRECTORY_UNAVAILABLE(), "dir", path.c_str());
  }
  // Directories found and directories just made both pass this test. Mode 0755 is accepted, since
  // group and others cannot write; 0775 is refused for its group write bit.
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    raiseWithText(__LINE__, SecureStore__ERR_SECSTORE_DIRECTORY_NOT_PRIVATE(), "dir", path.c_str());
  }
}

}  // namespace SecureStore
