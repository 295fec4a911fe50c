#include "krn/thr/thrxx.hpp"

#include <cstdlib>

namespace {

bool thr_shr_lib = false;
bool exitRegistered = false;

const char* const kTexts[] = {
    "Operation completed successfully.",
    "Thread still alive.",
    "Invalid parameter passed.",
    "Attempt was made to initialize an item which already exists.",
    "Thread library internal error.",
    "Thread ID is invalid.",
    "Thread specific data key is invalid.",
    "Error occurred while attempting to allocate memory.",
    "Thread library not yet initialized.",
    "Attempt was made to unlock a critical section which is not currently locked.",
    "Attempt was made to unlock a critical section owned by another thread.",
    "Threads not supported on this platform.",
    "Operating system error occurred.",
    "Operation would cause the calling thread to deadlock.",
    "Operation failed due to lack of resources.",
    "Operation timed out.",
};

}  // namespace

extern "C" {

int thr_threaded = 0;
int thr_init_done = 0;

int ThrIProcInit(void) {
  if (thr_init_done != 0) return THR_ERR_OK;
  thr_init_done = 1;
  if (!thr_shr_lib && !exitRegistered) {
    exitRegistered = true;
    std::atexit(ThrProcExit);
  }
  return THR_ERR_OK;
}

int ThrProcInit(void) {
  int const rc = ThrIProcInit();
  if (rc == THR_ERR_OK) thr_threaded = 1;
  return rc;
}

void ThrProcExit(void) {
  if (thr_init_done == 0) return;
  thr_threaded = 0;
  thr_init_done = 0;
}

void ThrSharedLibraryAware(void) { thr_shr_lib = true; }

int ThrIsThreaded(void) { return thr_threaded; }

const char* ThrErrToStr(int code) {
  if (code < 0 || code >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) {
    return "Error code not defined by the thread library.";
  }
  return kTexts[code];
}

}  // extern "C"
