/*
 * Asks the kernel to populate a range ahead of writing, leaving out the partly covered pages at
 * both ends.
 */
#include "BasisClient/System/PagePrefault.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "BasisClient/System/UX.hpp"

namespace System {

bool prefaultForWrite(void* start, std::size_t length) noexcept {
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it with EINVAL
#endif
  const std::uintptr_t page = getSystemPageSize();
  // With 4096-byte pages, start 5000 and length 10000 give from 8192 and to 12288: one whole page.
  // The masks need a power-of-two page size.
  const auto from = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(start) + length) & ~(page - 1);
  if (length == 0 || to <= from) return false;
  return ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
#else
  (void)start;
  (void)length;
  return false;
#endif
}

}  // namespace System
