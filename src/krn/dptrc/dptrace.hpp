// Kernel trace: trace files under a process-wide level, a table of component
// handles, and the writers that put lines, error lines and time stamps into
// them (declared in the installed header). A handle is null (standard error),
// a component handle (an entry of the component table) or any other value,
// taken as a FILE*. The facility takes no lock: callers bracket each call with
// DpLock/DpUnlock and serialise. Trace files are created exclusively with mode
// 0600 and never through a symbolic link.
#pragma once

#include <sys/time.h>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "krn/include/kintar_kernel.h"

extern "C" {

struct CTRC_THR_ADM {
  FILE* fp;
  int level;
  time_t last_sec;
  struct timeval last_tv;
  time_t last_size_check;
};

struct CTRC_COMP_ADM {
  unsigned char comp_id;
  int level;
  int indent;
  CTRC_HOOK hook;
  CTRC_THR_ADM* thr_adm;
};

struct CTRC_PATTERN {
  char* pattern;
  CTRC_PATTERN_CALLBACK callback;
};

enum { CTRC_MAX_COMPS = 2000, CTRC_MAX_PATTERNS = 32 };

FILE* CTrcOpen(const char* path, const char* mode);
// The active list into `buffer` (2010 bytes).
char* CTrcActComps(char* buffer);

}  // extern "C"
