// A file, or a window of it, mapped into memory and shared by reference count.
#pragma once

#include <cstddef>

#include "mio/base/impl/allocated_refcounted.hpp"
#include "mio/base/impl/refcounted.hpp"

namespace System {

class MemoryMapping : public mion::allocated_refcounted {
 public:
  // Mode bits: private (copy-on-write) instead of shared, writable, executable.
  enum : int { Private = 2, Writable = 4, Executable = 8 };

  // Maps length bytes from offset; a length of all ones maps to the end of the
  // file. Failures raise ERR_SYS_MEMORYMAP_OPEN_ERR with the path and system error.
  static mion::releasable_handle<MemoryMapping> open(mion::allocator& allocator, const char* path, std::size_t length,
                                                     std::size_t offset, int mode);

  ~MemoryMapping() override;

  // Writes a shared writable mapping back synchronously; 0 on success.
  int flushMapping();

  // The caller's data: base + page offset.
  void* getAddress() const noexcept { return static_cast<char*>(m_base) + m_pageOffset; }
  void* getBase() const noexcept { return m_base; }
  std::size_t getPageOffset() const noexcept { return m_pageOffset; }
  std::size_t getLength() const noexcept { return m_length; }
  int getMode() const noexcept { return m_mode; }

 private:
  MemoryMapping(mion::allocator& allocator, void* base, std::size_t pageOffset, std::size_t length, int mode) noexcept
      : mion::allocated_refcounted(allocator), m_base(base), m_pageOffset(pageOffset), m_length(length), m_mode(mode) {}

  void* m_base;
  std::size_t m_pageOffset;
  std::size_t m_length;
  int m_mode;
};

}  // namespace System
