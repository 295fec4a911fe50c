/*
 * Turns the UX system-call wrappers into file and directory operations. Calls that answer an error
 * number take it from errno right after the failure, while sizes, times and rights have -1 or 0 as
 * their failure value. fileOpen joins opening with the writer lock, and fileCopy builds on it, on
 * FileGuard and on forceFileSync. Recursive removal works relative to open directory descriptors
 * instead of growing paths. The last part renders rights and flags as text for streams and
 * exceptions.
 */
#include "BasisClient/IO/FileAccess/FileAccess.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "BasisClient/System/UX.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/message_argument.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/time_date.hpp"

namespace FileAccess {

using System::UX;

// umask hands out the old mask only while setting a new one, so 0 goes in and the old value is put
// back at once.
const mode_t UMASK = [] {
  mode_t mask = UX::umask(0);
  UX::umask(mask);
  return mask;
}();

namespace {

int result(int rc) noexcept { return rc == 0 ? 0 : errno; }

// Local day number * 86400000 + local milliseconds of the day; 0 outside 1970..9999.
std::uint64_t localMillis(std::time_t seconds) noexcept {
  struct tm t;
  if (localtime_r(&seconds, &t) == nullptr) return 0;
  const int year = t.tm_year + 1900;
  if (year < 1970 || year > 9999) return 0;
  mion::time_date date(static_cast<std::uint32_t>(year), static_cast<std::uint32_t>(t.tm_mon + 1),
                       static_cast<std::uint32_t>(t.tm_mday));
  // A clock time of 01:02:03 gives (1 * 60 + 2) * 60 + 3 = 3723 seconds, so 3723000 is added to
  // the days.
  return static_cast<std::uint64_t>(date.days()) * 86400000ULL +
         static_cast<std::uint64_t>((t.tm_hour * 60 + t.tm_min) * 60 + t.tm_sec) * 1000ULL;
}

// Removes everything below the open directory dirFd; links are unlinked, never followed.
void removeEntriesAt(int dirFd) noexcept {
  // fdopendir takes over its descriptor and closedir closes it, so the listing uses a duplicate
  // while dirFd stays open for the calls relative to it. Each nested level holds two descriptors
  // until it returns.
  int listFd = ::dup(dirFd);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    UX::close(listFd);
    return;
  }
  while (struct dirent* entry = UX::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The name may have been replaced since fstatat; O_NOFOLLOW makes the open fail on a link
      // instead of descending into its target.
      int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        removeEntriesAt(sub);
        UX::close(sub);
      }
      ::unlinkat(dirFd, name, AT_REMOVEDIR);
    } else {
      ::unlinkat(dirFd, name, 0);
    }
  }
  UX::closedir(dir);
}

}  // namespace

FileGuard::~FileGuard() {
  if (m_fd != -1) UX::close(m_fd);
}

int fileOpen(const char* path, Mode mode, int rights, Flags flags, bool& lockFailed) {
  lockFailed = false;
  int sysFlags = O_CLOEXEC;
  sysFlags |= mode == WRITE_ONLY ? O_WRONLY : mode == READ_WRITE ? O_RDWR : O_RDONLY;
  if ((flags & MUST_EXIST) == 0) sysFlags |= O_CREAT;
  // O_EXCL is defined only together with O_CREAT, so this adds O_CREAT even when MUST_EXIST left
  // it out.
  if ((flags & CREATE_EXCLUSIVE) != 0) sysFlags |= O_CREAT | O_EXCL;
  if ((flags & TRUNCATE) != 0) sysFlags |= O_TRUNC;
  if ((flags & APPEND) != 0) sysFlags |= O_APPEND;
  if ((flags & NO_FOLLOW) != 0) sysFlags |= O_NOFOLLOW;
  int fd = UX::open(path, sysFlags, static_cast<unsigned short>(rights & 0777));
  // Readers and MULTI_WRITERS take no lock. A failed open leaves lockFailed false, which tells it
  // from a failed lock.
  if (fd == -1 || mode == READ_ONLY || (flags & MULTI_WRITERS) != 0) return fd;
  errno = 0;
  int rc = fileLockExclusive(fd);
  if (rc == 0) return fd;
  lockFailed = true;
  UX::close(fd);
  // close may change errno, so the lock's error is stored after it.
  errno = rc;
  return -1;
}

int fileClose(int fd) { return result(UX::close(fd)); }
int fileSync(int fd) { return result(UX::fsync(fd)); }
int fileDataSync(int fd) { return result(UX::fdatasync(fd)); }
int fileResize(int fd, std::int64_t size) { return result(UX::ftrunc(fd, size)); }
int fileRename(const char* from, const char* to) { return result(UX::rename(from, to)); }
int fileDelete(const char* path) { return result(UX::unlink(path)); }

namespace impl {

int forceFileSync(int fd, int (*syncCall)(int), unsigned long long pauseMs) {
  int retries = 0;
  for (;;) {
    if (syncCall(fd) == 0) return 0;
    int rc = errno;
    // A lasting EIO costs four sync calls and three pauses, 1500 ms at 500 each. An error not
    // listed here, such as EBADF, returns after the first call.
    if ((rc != EINTR && rc != EIO && rc != ENOSPC && rc != EAGAIN) || retries == 3) return rc;
    ++retries;
    UX::sleep(pauseMs);
  }
}

}  // namespace impl

int forceFileSync(int fd) { return impl::forceFileSync(fd, &UX::fsync, 500); }

ssize_t fileRead(int fd, void* buffer, std::size_t n) { return UX::read(fd, buffer, n); }
ssize_t fileWrite(int fd, const void* buffer, std::size_t n) { return UX::write(fd, buffer, n); }

// Record locks belong to the process: they do not keep out a second open within it, and closing
// any of its descriptors for the file drops them.
int fileLock(int fd, bool lock, bool exclusive) {
  struct flock l;
  std::memset(&l, 0, sizeof l);
  l.l_type = static_cast<short>(!lock ? F_UNLCK : exclusive ? F_WRLCK : F_RDLCK);
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 0;
  // F_SETLK does not wait: a conflicting lock comes back as an error number at once.
  return UX::fcntl(fd, F_SETLK, &l) == 0 ? 0 : errno;
}

int fileLockExclusive(int fd) { return fileLock(fd, true, true); }
int fileUnlock(int fd) { return fileLock(fd, false, false); }

// Each early return reads errno before the guards' destructors close the descriptors and might
// change it. A failure midway leaves the partly written target in place.
int fileCopy(const char* from, const char* to, bool failIfExists, bool append, bool sync, int rights) {
  FileGuard source(UX::open(from, O_RDONLY | O_CLOEXEC));
  if (source.get() == -1) return errno;
  bool lockFailed = false;
  const Flags flags = static_cast<Flags>((append ? APPEND : 0) | (failIfExists ? CREATE_EXCLUSIVE : 0));
  FileGuard target(fileOpen(to, WRITE_ONLY, rights, flags, lockFailed));
  if (target.get() == -1) return errno;
  // Replacing a longer file must not leave its old tail behind; truncate only
  // once the lock is ours, so a file another writer holds stays untouched.
  if (!append && UX::ftrunc(target.get(), 0) != 0) return errno;
  char block[4096];
  for (;;) {
    ssize_t n = UX::read(source.get(), block, sizeof block);
    if (n == 0) break;
    if (n < 0) return errno;
    errno = 0;
    ssize_t written = UX::writeFull(target.get(), block, static_cast<std::size_t>(n));
    // errno was cleared before the write, so a short write that set no error is reported as EIO.
    if (written != n) return errno != 0 ? errno : EIO;
  }
  if (sync) return forceFileSync(target.get());
  return 0;
}

bool fileExists(const char* path) {
  struct stat st;
  return UX::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t fileSize(const char* path) {
  // Cleared so that a value seen after -1 is not left over from an earlier call.
  errno = 0;
  struct stat st;
  return UX::stat(path, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

std::int64_t fileSize(int fd) {
  errno = 0;
  struct stat st;
  return UX::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

std::uint64_t fileModificationTime(const char* path) {
  errno = 0;
  struct stat st;
  return UX::stat(path, &st) == 0 ? localMillis(st.st_mtime) : 0;
}

std::uint64_t fileModificationTime(int fd) {
  errno = 0;
  struct stat st;
  return UX::fstat(fd, &st) == 0 ? localMillis(st.st_mtime) : 0;
}

std::uint64_t fileModificationTimeUTC(const char* path) {
  struct stat st;
  // A time before 1970 is negative and would turn into a huge unsigned number, so it gives 0.
  return UX::stat(path, &st) == 0 && st.st_mtime > 0 ? static_cast<std::uint64_t>(st.st_mtime) * 1000ULL : 0;
}

std::uint64_t fileModificationTimeUTC(int fd) {
  struct stat st;
  return UX::fstat(fd, &st) == 0 && st.st_mtime > 0 ? static_cast<std::uint64_t>(st.st_mtime) * 1000ULL : 0;
}

std::int64_t freeSpace(const char* path) {
  struct statvfs st;
  if (UX::statvfs(path, &st) != 0) return -1;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 give 4096000 bytes.
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

std::int64_t getDeviceID(const char* path) {
  struct stat st;
  return UX::stat(path, &st) == 0 ? static_cast<std::int64_t>(st.st_dev) : -1;
}

AccessRights getPermissions(const char* path) {
  struct stat st;
  return UX::stat(path, &st) == 0 ? accessRights(static_cast<int>(st.st_mode)) : INVALID_RIGHTS;
}

int setPermissions(const char* path, AccessRights rights) {
  return result(UX::chmod(path, static_cast<mode_t>(rights & 0777)));
}

int makeReadOnly(const char* path, bool& changed) {
  changed = false;
  struct stat st;
  if (UX::stat(path, &st) != 0) return errno;
  if ((st.st_mode & S_IWUSR) == 0) return 0;
  // Set before chmod runs, so it can be true along with an error number.
  changed = true;
  // Only the owner's write bit is taken away: 0664 becomes 0464.
  return result(UX::chmod(path, static_cast<mode_t>(((st.st_mode & 07777) | S_IRUSR) & ~S_IWUSR)));
}

int makeWritable(const char* path, bool& changed) {
  changed = false;
  struct stat st;
  if (UX::stat(path, &st) != 0) return errno;
  const bool dir = S_ISDIR(st.st_mode);
  // A directory also needs the owner's search bit before entries can be created in it.
  if ((st.st_mode & S_IWUSR) != 0 && (!dir || (st.st_mode & S_IXUSR) != 0)) return 0;
  mode_t wanted = (st.st_mode & 07777) | S_IRUSR | S_IWUSR;
  if (dir) wanted |= S_IXUSR;
  // Follows the write bit alone: a directory with 0600 becomes 0700 but reports false.
  changed = (st.st_mode & S_IWUSR) == 0;
  return result(UX::chmod(path, wanted));
}

// A mask of 022 gives 0755.
AccessRights getAllowedOpenFileAccessRights() { return accessRights(0777 & ~static_cast<int>(UMASK)); }

bool directoryExists(const char* path) {
  struct stat st;
  return UX::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int directoryCreate(const char* path, int rights) {
  return result(UX::mkdir(path, static_cast<mode_t>(rights & 0777)));
}

int pathCreate(const char* path, int rights) {
  const std::size_t length = std::strlen(path);
  // The longest accepted path has 511 characters; with the added slash and the terminator it fills
  // buf exactly.
  if (length >= PATH_MAX_LENGTH) return ENAMETOOLONG;
  char buf[PATH_MAX_LENGTH + 1];
  std::memcpy(buf, path, length + 1);
  if (length == 0 || buf[length - 1] != '/') {
    buf[length] = '/';
    buf[length + 1] = '\0';
  }
  bool created = false;
  // Each slash is briefly replaced by a terminator so that buf names one ancestor: "a/b" tests
  // "a", then "a/b". Starting at the second character skips a root slash, and an empty path
  // becomes "/" and yields EEXIST.
  for (char* p = buf + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    if (!directoryExists(buf)) {
      int rc = directoryCreate(buf, rights);
      if (rc != 0) return rc;
      created = true;
    }
    *p = '/';
  }
  return created ? 0 : EEXIST;
}

int directoryRemove(const char* path) { return result(UX::rmdir(path)); }

int directoryRemoveRecursively(const char* path) {
  struct stat st;
  // A link to a directory is not the tree to remove.
  if (UX::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return ENOENT;
  // removeEntriesAt reports no errors; whatever it could not delete makes the final rmdir fail.
  // When this open fails, rmdir can still remove an empty directory.
  int dirFd = UX::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd >= 0) {
    removeEntriesAt(dirFd);
    UX::close(dirFd);
  }
  return result(UX::rmdir(path));
}

namespace impl {

const char* accessRightsText(AccessRights rights, char* buf) noexcept {
  if (rights == INVALID_RIGHTS) {
    std::strcpy(buf, "<INVALID>");
    return buf;
  }
  static const char kLetters[] = "rwxrwxrwx";
  // The mask moves right one bit per letter: 0640 gives "rw-r-----".
  for (int i = 0; i < 9; ++i) buf[i] = (rights & (0400 >> i)) != 0 ? kLetters[i] : '-';
  buf[9] = '\0';
  return buf;
}

const char* flagsText(Flags flags, char* buf) noexcept {
  // Table order is output order. All five names with separators take 47 characters plus the
  // terminator, which the 64-byte buffers of the callers below can hold; added names must still
  // fit.
  static const struct {
    int bit;
    const char* name;
  } kNames[] = {{DIRECT, "DIRECT"},
                {MUST_EXIST, "MUST_EXIST"},
                {TRUNCATE, "TRUNCATE"},
                {APPEND, "APPEND"},
                {MULTI_WRITERS, "MULTI_WRITERS"}};
  buf[0] = '\0';
  for (const auto& n : kNames) {
    if ((flags & n.bit) == 0) continue;
    if (buf[0] != '\0') std::strcat(buf, "|");
    std::strcat(buf, n.name);
  }
  if (buf[0] == '\0') std::strcpy(buf, "<none>");
  return buf;
}

}  // namespace impl

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               AccessRights rights) {
  char buf[64];
  return os << impl::accessRightsText(rights, buf);
}

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               Flags flags) {
  char buf[64];
  return os << impl::flagsText(flags, buf);
}

mion::exception& operator<<(mion::exception& e, AccessRights rights) noexcept {
  char buf[64];
  return e << mion::msgarg_text("accessrights", impl::accessRightsText(rights, buf));
}

mion::exception& operator<<(mion::exception& e, Flags flags) noexcept {
  char buf[64];
  return e << mion::msgarg_text("flags", impl::flagsText(flags, buf));
}

}  // namespace FileAccess
