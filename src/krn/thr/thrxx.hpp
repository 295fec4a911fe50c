// Core of the kernel thread layer: its return codes and texts, and the
// process initialisation. Until the host application calls ThrProcInit the
// layer is not threaded and the lock operations that say so do nothing.
#pragma once

#include <cstdint>

extern "C" {

enum {
  THR_ERR_OK = 0,
  THR_ERR_ALIVE = 1,
  THR_ERR_INVALID_PARAMETER = 2,
  THR_ERR_EXISTS = 3,
  THR_ERR_INTERNAL = 4,
  THR_ERR_INVALID_ID = 5,
  THR_ERR_INVALID_KEY = 6,
  THR_ERR_NO_MEMORY = 7,
  THR_ERR_NOT_INITIALIZED = 8,
  THR_ERR_NOT_LOCKED = 9,
  THR_ERR_NOT_OWNER = 10,
  THR_ERR_NOT_SUPPORTED = 11,
  THR_ERR_SYSTEM = 12,
  THR_ERR_DEADLOCK = 13,
  THR_ERR_RESOURCES = 14,
  THR_ERR_TIMEOUT = 15,
};

extern int thr_threaded;
extern int thr_init_done;

int ThrProcInit(void);
int ThrIProcInit(void);
void ThrProcExit(void);
void ThrSharedLibraryAware(void);
int ThrIsThreaded(void);
const char* ThrErrToStr(int code);

}  // extern "C"
