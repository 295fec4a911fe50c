/*
 * Maps a file window at any byte offset, although mmap accepts only page-aligned ones. The mapping
 * therefore starts at the page boundary below, and m_pageOffset records the distance to the
 * caller's first byte. Flushing and unmapping work on the whole range, page offset plus length,
 * while getLength reports the caller's part alone.
 */
#include "BasisClient/System/MemoryMapping.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Diagnose/SystemError.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/System/UX.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace System {

namespace {

[[noreturn]] void raiseOpenError(const char* file, int line, const char* path, int sysrc) {
  mion::exception e(file, line, System__ERR_SYS_MEMORYMAP_OPEN_ERR());
  // Building the exception may change errno, so the saved code is put back before the arguments
  // are streamed.
  errno = sysrc;
  e << mion::msgarg_text("name", path) << mion::msgarg_sysrc(sysrc);
  mion::tThrow(e);
}

}  // namespace

mion::releasable_handle<MemoryMapping> MemoryMapping::open(mion::allocator& allocator, const char* path,
                                                           std::size_t length, std::size_t offset, int mode) {
  // With 4096-byte pages, offset 5000 and length 100, pageOffset is 904: mmap gets file offset
  // 4096 and 1004 bytes, and getAddress returns base + 904.
  const std::size_t pageOffset = offset % getSystemPageSize();
  const bool writable = (mode & Writable) != 0;
  // A shared mapping with PROT_WRITE needs a descriptor opened for reading and writing, otherwise
  // mmap refuses it.
  int fd = UX::open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) raiseOpenError(__FILE__, __LINE__, path, Diagnose::getSystemError());

  if (length == static_cast<std::size_t>(-1)) {
    struct stat st;
    if (UX::fstat(fd, &st) != 0) {
      // The error is fetched before the close, which could replace it with its own.
      int rc = Diagnose::getSystemError();
      UX::close(fd);
      raiseOpenError(__FILE__, __LINE__, path, rc);
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // An offset at or beyond the end leaves nothing to map: mmap refuses a length of 0.
    length = size > offset ? static_cast<std::size_t>(size - offset) : 0;
  }

  int prot = PROT_READ;
  if (writable) prot |= PROT_WRITE;
  if ((mode & Executable) != 0) prot |= PROT_EXEC;
  const int share = (mode & Private) != 0 ? MAP_PRIVATE : MAP_SHARED;
  void* base = UX::mmap(nullptr, pageOffset + length, prot, share, fd, static_cast<std::int64_t>(offset - pageOffset));
  if (base == MAP_FAILED) {
    int rc = Diagnose::getSystemError();
    UX::close(fd);
    raiseOpenError(__FILE__, __LINE__, path, rc);
  }
  // The mapping stays valid without the descriptor, so nothing has to keep it open.
  UX::close(fd);

  void* memory;
  try {
    memory = allocator.allocate(sizeof(MemoryMapping));
  } catch (...) {
    // No object owns the mapping yet, so a failed allocation must undo it here.
    UX::munmap(base, pageOffset + length);
    throw;
  }
  return mion::releasable_handle<MemoryMapping>(new (memory) MemoryMapping(allocator, base, pageOffset, length, mode));
}

MemoryMapping::~MemoryMapping() {
  if (m_base == nullptr) return;
  const std::size_t total = m_pageOffset + m_length;
  if (UX::munmap(m_base, total) != 0) {
    int rc = Diagnose::getSystemError();
    // A destructor must not throw, so a failed unmap is only traced.
    if (TRACE_BASIS.isActive(Diagnose::Error)) {
      Diagnose::TraceStream record(TRACE_BASIS, Diagnose::Error, __FILE__, __LINE__);
      record << "Unmap failed (~MemoryMapping()): RC=" << rc << ", length=" << total
             << ", base=" << static_cast<const void*>(m_base);
    }
  }
}

int MemoryMapping::flushMapping() {
  const std::size_t total = m_pageOffset + m_length;
  // Just the Writable and Private bits count. Writable with Executable (12) passes, as 12 & 6 is
  // 4; Writable with Private (6) does not, because copy-on-write changes never reach the file.
  // Modes that fail the test raise the second error instead of returning quietly.
  if ((m_mode & (Writable | Private)) == Writable) {
    if (::msync(m_base, total, MS_SYNC) == 0) return 0;
    int rc = Diagnose::getSystemError();
    mion::exception e(__FILE__, __LINE__, System__ERR_SYS_MEMORYMAP_FLUSH_ERR());
    errno = rc;
    e << mion::msgarg_ptr("base", m_base) << mion::message_argument<std::uint64_t>("length", total)
      << mion::msgarg_sysrc(rc);
    mion::tThrow(e);
  }
  int rc = errno;
  mion::exception e(__FILE__, __LINE__, System__ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR());
  errno = rc;
  e << mion::msgarg_ptr("base", m_base) << mion::message_argument<std::uint64_t>("length", total)
    << mion::message_argument<int>("flags", m_mode);
  mion::tThrow(e);
}

}  // namespace System
