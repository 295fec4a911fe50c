// 16-bit strings at the POSIX file, directory, process and environment calls:
// arguments go to UTF-8 in fixed buffers (cut before the first character that
// does not fit, reported, ENAMETOOLONG), text results come back as 16-bit
// copies. getenvU16 copies stay valid until a later call finds its table full;
// callers never free them.
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <ctime>

#include "flat/nlsui1.hpp"

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

int openU16(const ZYR_UTF16* path, int flags, ...);
int vopenU16(const ZYR_UTF16* path, int flags, va_list arguments);
FILE* fopenU16(const ZYR_UTF16* path, const ZYR_UTF16* mode);
int renameU16(const ZYR_UTF16* from, const ZYR_UTF16* to);
int removeU16(const ZYR_UTF16* path);
int chdirU16(const ZYR_UTF16* path);
int accessU16(const ZYR_UTF16* path, int mode);
int chmodU16(const ZYR_UTF16* path, mode_t mode);
int mkdirU16(const ZYR_UTF16* path, mode_t mode);
int systemU16(const ZYR_UTF16* command);
// Null destination: a fresh copy of `units` units that the caller frees.
ZYR_UTF16* getcwdU16(ZYR_UTF16* buffer, std::size_t units);
ZYR_UTF16* getenvU16(const ZYR_UTF16* name);
int putenvU16(const ZYR_UTF16* string);
// Units written without the terminator; 0 when it does not fit `units` with its terminator.
std::size_t strftimeU16(ZYR_UTF16* out, std::size_t units, const ZYR_UTF16* format, const struct tm* broken);

// Null-terminated arrays of 16-bit copies, released by nlsui_freeenvironU.
ZYR_UTF16** nlsui_alloc_wcsar(int argc, char** argv);
// Mode 0: command line (invalid UTF-8 ends the process); 1: environment (such entries are dropped).
ZYR_UTF16** nlsui_alloc_wcsarBase(int n, char** strings, int mode);
ZYR_UTF16** nlsui_alloc_env(char** envp);
ZYR_UTF16** nlsui_getenvironU(void);
int nlsui_freeenvironU(ZYR_UTF16** array);

}  // extern "C"
#pragma GCC visibility pop
