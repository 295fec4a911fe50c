// Thin file layer over the retrying system-call wrappers. Functions that return
// an int error number give 0 on success and errno on failure; nothing here raises.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "mio/base/impl/stream_fwd.hpp"

namespace mion {
class exception;
}

namespace FileAccess {

constexpr std::size_t PATH_MAX_LENGTH = 512;

enum Mode : int { READ_ONLY = 0, WRITE_ONLY = 1, READ_WRITE = 2 };

enum Flags : int {
  NO_FLAGS = 0,
  DIRECT = 1,
  MUST_EXIST = 2,
  CREATE_EXCLUSIVE = 4,
  TRUNCATE = 8,
  APPEND = 16,
  MULTI_WRITERS = 32,
  // Refuse a symbolic link as the last path element: for files created in
  // directories that other users can write.
  NO_FOLLOW = 64
};
inline Flags operator|(Flags a, Flags b) noexcept { return static_cast<Flags>(static_cast<int>(a) | b); }

// The nine permission bits; INVALID_RIGHTS (-1) when unknown.
enum AccessRights : int { INVALID_RIGHTS = -1 };
inline AccessRights accessRights(int bits) noexcept { return static_cast<AccessRights>(bits & 0777); }

// Rights for files and directories that hold nothing private.
constexpr int SHARED_DIRECTORY_RIGHTS = 0771;
constexpr int SHARED_FILE_RIGHTS = 0664;
// Rights for per-user or secret data.
constexpr int PRIVATE_DIRECTORY_RIGHTS = 0700;
constexpr int PRIVATE_FILE_RIGHTS = 0600;

// The process's file-creation mask, read once at load.
extern const mode_t UMASK;

// Closes its descriptor at the end of the scope (close errors are ignored).
class FileGuard {
 public:
  explicit FileGuard(int fd = -1) noexcept : m_fd(fd) {}
  ~FileGuard();
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  int get() const noexcept { return m_fd; }
  int release() noexcept {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

// Opens path; a writer without MULTI_WRITERS takes a non-blocking exclusive
// record lock of the whole file. When another process holds it, lockFailed
// becomes true and -1 is returned with the lock's errno.
int fileOpen(const char* path, Mode mode, int rights, Flags flags, bool& lockFailed);
int fileClose(int fd);
int fileSync(int fd);
int fileDataSync(int fd);
int fileResize(int fd, std::int64_t size);
int fileRename(const char* from, const char* to);
int fileDelete(const char* path);
// fsync, retried up to three times after 500 ms for EINTR, EIO, ENOSPC, EAGAIN.
int forceFileSync(int fd);
ssize_t fileRead(int fd, void* buffer, std::size_t n);
ssize_t fileWrite(int fd, const void* buffer, std::size_t n);
int fileLock(int fd, bool lock, bool exclusive);
int fileLockExclusive(int fd);
int fileUnlock(int fd);
// The target is created with `rights` (0664 when the copy holds nothing private).
int fileCopy(const char* from, const char* to, bool failIfExists, bool append, bool sync,
             int rights = SHARED_FILE_RIGHTS);
bool fileExists(const char* path);
std::int64_t fileSize(const char* path);
std::int64_t fileSize(int fd);
// Local time of the last change: local day number * 86400000 + local milliseconds
// of the day; 0 on failure or outside the calendar's years.
std::uint64_t fileModificationTime(const char* path);
std::uint64_t fileModificationTime(int fd);
// Milliseconds since 1970-01-01 UTC (whole seconds); 0 on failure.
std::uint64_t fileModificationTimeUTC(const char* path);
std::uint64_t fileModificationTimeUTC(int fd);
std::int64_t freeSpace(const char* path);
std::int64_t getDeviceID(const char* path);
AccessRights getPermissions(const char* path);
int setPermissions(const char* path, AccessRights rights);
int makeReadOnly(const char* path, bool& changed);
int makeWritable(const char* path, bool& changed);
AccessRights getAllowedOpenFileAccessRights();

bool directoryExists(const char* path);
// mkdir; 0771 unless the directory holds per-user data.
int directoryCreate(const char* path, int rights = SHARED_DIRECTORY_RIGHTS);
// Creates every missing directory of path: 0 when one was made, EEXIST when all
// existed, ENAMETOOLONG for a path over PATH_MAX_LENGTH.
int pathCreate(const char* path, int rights = SHARED_DIRECTORY_RIGHTS);
int directoryRemove(const char* path);
// Removes the tree below path; symbolic links are removed, never followed.
int directoryRemoveRecursively(const char* path);

// Printing ("rwxr-x---", "<INVALID>"; "TRUNCATE|APPEND", "<none>") and
// message arguments "accessrights" and "flags".
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               AccessRights rights);
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               Flags flags);
mion::exception& operator<<(mion::exception& e, AccessRights rights) noexcept;
mion::exception& operator<<(mion::exception& e, Flags flags) noexcept;

namespace impl {
// The texts above into buf (at least 64 bytes).
const char* accessRightsText(AccessRights rights, char* buf) noexcept;
const char* flagsText(Flags flags, char* buf) noexcept;
// forceFileSync over a replaceable sync call (tests drive the retry path).
int forceFileSync(int fd, int (*syncCall)(int), unsigned long long pauseMs);
}  // namespace impl

}  // namespace FileAccess
