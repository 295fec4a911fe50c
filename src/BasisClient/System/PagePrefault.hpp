// Memory about to be written whole, made present in one system call instead
// of one page fault per page: where faults are dear (a virtual machine pays
// tens of microseconds for each) a megabyte written at once costs a fraction.
// A hint only: nothing happens where the system does not offer it.
#pragma once

#include <cstddef>

namespace System {

// The whole pages inside [start, start + length) become present and
// writable; their contents stay as they are. Returns false when nothing was done.
bool prefaultForWrite(void* start, std::size_t length) noexcept;

}  // namespace System
