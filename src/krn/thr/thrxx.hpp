// Core of the kernel thread layer: its return codes and texts, the process
// initialisation, the registry of the threads it created, keys and guarded
// counters (declared in the installed header). Until the host application
// calls ThrProcInit the layer is not threaded: creation fails with
// THR_ERR_NOT_INITIALIZED and the lock operations that say so do nothing.
// Operations on a thread id look it up in the registry first, so an id that is
// not (or no longer) known is refused instead of being handed to the system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "krn/include/kintar_kernel.h"

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

// The process initialisation without making the layer threaded; 0.
int ThrIProcInit(void);
// Set-up and tear-down steps of the process initialisation and exit; 0.
int ThrIInit(void);
int ThrIExit(void);
int ThrPModInit(void);
int ThrPModExit(void);
// The POSIX thread with the layer's attributes: stack of at least 8192 bytes,
// 524288 when none is given. The system's error number, 0 on success.
int ThrPCreate(const THR_ATTRIBUTES* attributes, THR_START start, void* argument, THR_ID* id);

}  // extern "C"
#pragma GCC visibility pop
