// Thread-safe forms of classic system functions (declared in the installed
// header). The terminal name lives in a buffer of the calling thread; it is
// ThrTtyname, not ttyname, so the C library's own function is never replaced.
#pragma once

#include <cstddef>
#include <ctime>

#include "krn/include/kintar_kernel.h"

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

// Valid until the same thread calls again; null when fd is no terminal.
char* ThrTtyname(int fd);
// Frees a thread's wrapper buffers; null: the calling thread's, which are then forgotten.
void ThrIDestructor(void* record);

}  // extern "C"
#pragma GCC visibility pop
