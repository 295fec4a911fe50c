// Core of the kernel thread layer: its return codes and texts, the process
// initialisation, the registry of the threads it created, keys and guarded
// counters. Until the host application calls ThrProcInit the layer is not
// threaded: creation fails with THR_ERR_NOT_INITIALIZED and the lock
// operations that say so do nothing. Operations on a thread id look it up in
// the registry first, so an id that is not (or no longer) known is refused
// instead of being handed to the system.
#pragma once

#include <cstddef>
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

typedef unsigned long THR_ID;
typedef long THR_KEY;
typedef void* (*THR_START)(void* argument);
typedef void (*THR_DESTRUCTOR)(void* value);
#define THR_INVALID_ID (static_cast<THR_ID>(-1))

enum { THR_SCOPE_SYSTEM = 1, THR_SCOPE_PROCESS = 2 };
enum { THR_JOINABLE = 1, THR_DETACHED = 2 };

struct THR_ATTRIBUTES {
  int scope;
  int detach;
  std::uint64_t stack_size;
};

extern int thr_threaded;
extern int thr_init_done;

int ThrProcInit(void);
int ThrIProcInit(void);
void ThrProcExit(void);
void ThrSharedLibraryAware(void);
int ThrIsThreaded(void);
const char* ThrErrToStr(int code);

// --- threads ---
int ThrCreate(THR_START start, void* argument, THR_ID* id);
int ThrCreate2(const THR_ATTRIBUTES* attributes, THR_START start, void* argument, THR_ID* id);
int ThrDetach(THR_ID id);
int ThrCancel(THR_ID id);
int ThrKill(THR_ID id, int signal);
void ThrExit(void* result);
void ThrCleanup(void);
void ThrCleanupKeyMem(void);
THR_ID ThrGetCurrentId(void);
int ThrIdEqual(THR_ID a, THR_ID b);
// `buffer` holds at least 21 bytes.
char* ThrId2Str(char* buffer, THR_ID id);
// 1 while the thread runs; 0 with its result once it ended (and it is forgotten).
int ThrExitCode(THR_ID id, void** result);
// THR_INVALID_ID waits for every thread but the caller.
int ThrWait(THR_ID id, void** result);
// Waits for any one thread but the caller; its id comes back in `id`.
int ThrWaitAll(THR_ID* id, void** result);
void* ThrMalloc(std::size_t size);
int ThrFree(void* pointer);

// --- keys and guarded counters ---
int ThrKeyGet(THR_KEY* key, THR_DESTRUCTOR destructor);
int ThrKeyDel(THR_KEY* key);
// A key of -1 is created first.
int ThrKeyVarSet(THR_KEY* key, void* value);
void* ThrKeyVarGet(THR_KEY* key);
std::int64_t ThrVarSet(std::int64_t* variable, std::int64_t value);
std::int64_t ThrVarIncrement(std::int64_t* variable);
std::int64_t ThrVarDecrement(std::int64_t* variable);

}  // extern "C"
