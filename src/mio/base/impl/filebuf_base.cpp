/*
 * Opens, reads, writes, seeks and maps files through POSIX calls on one descriptor. Both open
 * forms fill the same state, and m_open guards opening and closing; the transfer calls use m_fd
 * unchecked, so a successful open has to come first. A descriptor opened by path is owned and
 * closed here, while one passed in is borrowed. Errors are reported through return values.
 */
#include "mio/base/impl/filebuf_base.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mion {
namespace impl {

namespace {

constexpr IosOpenmode kApp = 0x01, kAte = 0x02, kBinary = 0x04, kIn = 0x08, kOut = 0x10, kTrunc = 0x20;

// -1 when the mode has no system form.
int systemFlags(IosOpenmode mode) noexcept {
  // The two masked bits do not affect the system flags; open handles kAte with a seek.
  // Combinations not listed, such as kIn with kTrunc, are refused.
  switch (mode & ~(kAte | kBinary)) {
    case kApp:
    case kOut | kApp:
      return O_WRONLY | O_APPEND | O_CREAT;
    case kIn:
      return O_RDONLY;
    case kIn | kApp:
    case kIn | kOut | kApp:
      return O_RDWR | O_APPEND | O_CREAT;
    case kOut:
    case kOut | kTrunc:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case kIn | kOut:
      return O_RDWR;
    case kIn | kOut | kTrunc:
      return O_RDWR | O_CREAT | O_TRUNC;
    case kOut | Filebuf_base::noreplace:
      return O_WRONLY | O_CREAT | O_TRUNC | O_EXCL;
    default:
      return -1;
  }
}

bool isRegular(int fd) noexcept {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool Filebuf_base::open(const char* path, IosOpenmode mode, long permissions) {
  if (m_open) return false;
  const int flags = systemFlags(mode);
  if (flags < 0) return false;
  int fd;
  do {
    // Descriptors of the streams are never inherited by child processes.
    fd = ::open(path, flags | O_CLOEXEC, flags == O_RDONLY ? 0 : static_cast<mode_t>(permissions));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // A file that cannot seek, such as a pipe, fails here, and the new descriptor is closed again.
  if ((mode & (kApp | kAte)) != 0 && ::lseek(fd, 0, SEEK_END) == -1) {
    ::close(fd);
    return false;
  }
  m_regular = isRegular(fd);
  m_fd = fd;
  m_mode = mode;
  m_open = true;
  m_owns = true;
  return true;
}

// Ignores the requested mode and derives it from the descriptor: O_RDWR with O_APPEND gives 0x19.
// The file position is not moved.
bool Filebuf_base::open(int fd, IosOpenmode) {
  if (fd < 0 || m_open) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return false;
  IosOpenmode mode;
  switch (flags & O_ACCMODE) {
    case O_RDONLY:
      mode = kIn;
      break;
    case O_WRONLY:
      mode = kOut;
      break;
    default:
      mode = kIn | kOut;
      break;
  }
  if ((flags & O_APPEND) != 0) mode |= kApp;
  m_regular = isRegular(fd);
  m_fd = fd;
  m_mode = mode;
  m_open = true;
  m_owns = false;
  return true;
}

bool Filebuf_base::close() {
  if (!m_open) return false;
  bool ok = true;
  if (m_owns) ok = ::close(m_fd) == 0;
  // Cleared even when the system call failed, so the same descriptor is not closed twice.
  m_open = false;
  m_owns = false;
  m_mode = 0;
  return ok;
}

long Filebuf_base::read(char* buffer, std::size_t n) { return static_cast<long>(::read(m_fd, buffer, n)); }

bool Filebuf_base::write(const char* data, std::size_t n) {
  // The system may take part of the data: if 4 of 10 bytes are written, the next round continues
  // with the remaining 6.
  while (n != 0) {
    ssize_t written = ::write(m_fd, data, n);
    if (written <= 0) return false;
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

streamoff Filebuf_base::seek(streamoff offset, IosSeekdir dir) {
  int whence;
  switch (dir) {
    case 0:
      if (offset < 0) return -1;
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      // Refuses targets before the start: size 100 with offset -120 gives -20. Files that are not
      // regular count as size 0.
      if (file_size() + offset < 0) return -1;
      whence = SEEK_END;
      break;
    default:
      return -1;
  }
  return static_cast<streamoff>(::lseek(m_fd, offset, whence));
}

streamoff Filebuf_base::file_size() {
  struct stat st;
  if (!m_regular || ::fstat(m_fd, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<streamoff>(st.st_size);
}

// The offset has to be a multiple of the page size. The file position moves behind the mapped
// range, as if it had been read.
void* Filebuf_base::mmap(streamoff offset, streamoff length) {
  void* address = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, m_fd, offset);
  if (address == MAP_FAILED) return nullptr;
  if (::lseek(m_fd, offset + length, SEEK_SET) == -1) {
    ::munmap(address, static_cast<std::size_t>(length));
    return nullptr;
  }
  return address;
}

void Filebuf_base::unmap(void* address, streamoff length) { ::munmap(address, static_cast<std::size_t>(length)); }

std::size_t Filebuf_base::page_size() {
  static const std::size_t s_pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return s_pageSize;
}

}  // namespace impl
}  // namespace mion
