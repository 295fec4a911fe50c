/*
 * Holds one store file open by descriptor and offers reads, writes, a whole-file lock and atomic
 * replacement of the contents. The first recorded system error clears m_okay, and reads, writes
 * and seeks then fail at once until ClearError or a new Open. Replace renames a new inode over the
 * path, so Lock checks after waiting that its descriptor still matches that path. Both can swap
 * m_fd and move the file position, so call Position before reading on.
 */
#include "Interfaces/KeyStore/ObjectStoreFile.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Interfaces/SecureStore/UserProfilePath.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {

constexpr mode_t OwnerOnly = S_IRUSR | S_IWUSR;

bool fullSync(int fd) {
#ifdef F_FULLFSYNC
  // On macOS fsync may leave data in the drive's cache; F_FULLFSYNC flushes that too, with fsync
  // as the fallback where it is refused.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return true;
#endif
  return ::fsync(fd) == 0;
}

bool writeAll(int fd, const void* data, std::size_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (length != 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    // A partial write just advances: if 4096 of 10000 bytes are taken, 5904 remain. Zero counts as
    // failure, or the loop might never end.
    if (n <= 0) return false;
    p += n;
    length -= std::size_t(n);
  }
  return true;
}

}  // namespace

ObjectStoreFile::~ObjectStoreFile() { Close(); }

void ObjectStoreFile::clearState() {
  // Close comes first because its Unlock may record an error, which ClearError then wipes.
  Close();
  ClearError();
}

// Call it directly after the failing call, before any cleanup can overwrite errno.
void ObjectStoreFile::recordSystemError() {
  m_error = ::strerror(errno);
  m_okay = false;
}

void ObjectStoreFile::ClearError() {
  m_okay = true;
  m_error.clear();
}

// Read-only wins over recreate, and recreate over create. Mode 0 opens an existing file read-write
// and fails if there is none.
bool ObjectStoreFile::openDescriptor(unsigned mode) {
  // Never through a link: the file's mode is set once it is known to be the store.
  const char* path = m_path.c_str();
  constexpr int Flags = O_NOFOLLOW | O_CLOEXEC;
  if (mode & ModeReadOnly) {
    m_fd = ::open(path, O_RDONLY | Flags);
  } else if (mode & ModeRecreate) {
    ::unlink(path);
    m_fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | Flags, OwnerOnly);
  } else if (mode & ModeCreate) {
    m_fd = ::open(path, O_RDWR | O_CREAT | Flags, OwnerOnly);
  } else {
    m_fd = ::open(path, O_RDWR | Flags);
  }
  if (m_fd < 0) {
    recordSystemError();
    return false;
  }
  return true;
}

bool ObjectStoreFile::Open(const char* path, unsigned mode) {
  clearState();
  if (path == nullptr) {
    errno = EINVAL;
    recordSystemError();
    return false;
  }
  m_path = path;
  return openDescriptor(mode);
}

void ObjectStoreFile::Close() {
  if (m_fd < 0) {
    return;
  }
  Unlock();
  ::close(m_fd);
  m_fd = -1;
  m_locked = false;
}

bool ObjectStoreFile::Position(unsigned long long offset) {
  if (!m_okay) return false;
  if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    recordSystemError();
    return false;
  }
  return true;
}

bool ObjectStoreFile::Write(const void* data, std::size_t length) {
  if (!m_okay) return false;
  if (!writeAll(m_fd, data, length)) {
    recordSystemError();
    return false;
  }
  return true;
}

bool ObjectStoreFile::Read(void* buffer, std::size_t length) {
  if (!m_okay) return false;
  auto* p = static_cast<unsigned char*>(buffer);
  while (length != 0) {
    const ssize_t n = ::read(m_fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of file leaves errno unset, so a short read needs its own code.
      if (n == 0) errno = EIO;  // end of file
      recordSystemError();
      return false;
    }
    p += n;
    length -= std::size_t(n);
  }
  return true;
}

// Zero means either an empty file or a failure, and no error is recorded.
unsigned long long ObjectStoreFile::GetFileSize() {
  struct stat st {};
  if (!m_okay || ::fstat(m_fd, &st) != 0) return 0;
  return static_cast<unsigned long long>(st.st_size);
}

bool ObjectStoreFile::Flush() {
  if (!m_okay) return false;
  if (!fullSync(m_fd)) {
    recordSystemError();
    return false;
  }
  return true;
}

bool ObjectStoreFile::sameFileAsPath() {
  struct stat mine {};
  struct stat named {};
  return ::fstat(m_fd, &mine) == 0 && ::stat(m_path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
}

// Zero start and length cover the whole file. Example: we wait on inode 10 while the holder
// renames inode 11 over the path; once granted, the comparison fails, and we reopen and lock 11.
void ObjectStoreFile::Lock() {
  if (!m_okay || m_locked || m_fd < 0) return;
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int rc;
    do {
      rc = ::fcntl(m_fd, F_SETLKW, &fl);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      recordSystemError();
      return;
    }
    if (sameFileAsPath()) {
      m_locked = true;
      return;
    }
    // Another process renamed a new file over ours while we waited.
    ::close(m_fd);
    m_fd = -1;
    if (!openDescriptor(0)) return;
  }
}

void ObjectStoreFile::Unlock() {
  if (!m_locked) return;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(m_fd, F_SETLK, &fl) != 0) {
    recordSystemError();
    return;
  }
  m_locked = false;
}

// Returns the earlier permission bits, so a caller seeing 0644 knows the mode was changed; -1
// means failure.
int ObjectStoreFile::RestrictToOwner() {
  struct stat st {};
  if (!m_okay || ::fstat(m_fd, &st) != 0) return -1;
  const int previous = int(st.st_mode & 07777);
  if (previous != int(OwnerOnly) && ::fchmod(m_fd, OwnerOnly) != 0) return -1;
  return previous;
}

bool ObjectStoreFile::IsOwnedByCurrentUser() {
  struct stat st {};
  return m_okay && ::fstat(m_fd, &st) == 0 && st.st_uid == ::getuid();
}

bool ObjectStoreFile::BuildPathToDataDir(std::string& path, bool create) {
  try {
    mion::string dir(mion::allocator::global_allocator());
    SecureStore::UserProfile::getQdxKeystoreProfilePath(dir, create);
    path.assign(dir.c_str(), dir.size());
    return true;
  } catch (const mion::exception& e) {
    e.mark_processed();
    return false;
  }
}

bool ObjectStoreFile::Replace(const unsigned char* data, std::size_t length) {
  if (!m_okay || m_fd < 0) return false;
  // The temporary file shares the store's directory because rename is atomic only within one
  // filesystem.
  std::string temp = m_path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    recordSystemError();
    return false;
  }
  (void)::fchmod(fd, OwnerOnly);
  // Contents must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  if (!writeAll(fd, data, length) || !fullSync(fd)) {
    recordSystemError();
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  // The new file is locked before it appears under the name, so nobody reads it half-owned.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const bool lockedNew = ::fcntl(fd, F_SETLK, &fl) == 0;
  if (::rename(temp.c_str(), m_path.c_str()) != 0) {
    recordSystemError();
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  const std::string::size_type slash = m_path.rfind('/');
  // "store" gives ".", "/store" gives "/" and "/a/store" gives "/a". Syncing that directory makes
  // the rename itself durable.
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : m_path.substr(0, slash));
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  const bool wasLocked = m_locked;
  // Releases the old inode while m_fd still refers to it; waiters there wake and reopen in Lock.
  Unlock();
  ::close(m_fd);
  m_fd = fd;
  m_locked = lockedNew;
  // A caller that held no lock before ends without one.
  if (!wasLocked) {
    Unlock();
  }
  return true;
}

}  // namespace VELQOR
