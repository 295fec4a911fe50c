// Standard string functions on 16-bit code units (U16) and their byte twins
// (RFB), bounded copies that take the destination's capacity and return 0 or
// ERANGE, and stream output of 16-bit text as UTF-8.
#pragma once

#include <cstddef>
#include <cstdio>

#include "i18n/zyru16/u16_unit.hpp"

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

std::size_t strlenU16(const ZYR_UTF16* s);
std::size_t strnlenU16(const ZYR_UTF16* s, std::size_t bound);
std::size_t strnlenRFB(const char* s, std::size_t bound);

ZYR_UTF16* strcpyU16(ZYR_UTF16* d, const ZYR_UTF16* s);
ZYR_UTF16* strncpyU16(ZYR_UTF16* d, const ZYR_UTF16* s, std::size_t n);
ZYR_UTF16* strcatU16(ZYR_UTF16* d, const ZYR_UTF16* s);
ZYR_UTF16* strncatU16(ZYR_UTF16* d, const ZYR_UTF16* s, std::size_t n);
ZYR_UTF16* strdupU16(const ZYR_UTF16* s);

int strcmpU16(const ZYR_UTF16* a, const ZYR_UTF16* b);
int strncmpU16(const ZYR_UTF16* a, const ZYR_UTF16* b, std::size_t n);
int memcmpU16(const ZYR_UTF16* a, const ZYR_UTF16* b, std::size_t n);

ZYR_UTF16* strchrU16(const ZYR_UTF16* s, int unit);
ZYR_UTF16* strrchrU16(const ZYR_UTF16* s, int unit);
ZYR_UTF16* strstrU16(const ZYR_UTF16* haystack, const ZYR_UTF16* needle);
ZYR_UTF16* strpbrkU16(const ZYR_UTF16* s, const ZYR_UTF16* accept);
std::size_t strspnU16(const ZYR_UTF16* s, const ZYR_UTF16* accept);
std::size_t strcspnU16(const ZYR_UTF16* s, const ZYR_UTF16* reject);
ZYR_UTF16* memchrU16(const ZYR_UTF16* s, int unit, std::size_t n);

ZYR_UTF16* strtokU16(ZYR_UTF16* s, const ZYR_UTF16* delimiters);
ZYR_UTF16* strtok_rU16(ZYR_UTF16* s, const ZYR_UTF16* delimiters, ZYR_UTF16** saved);
char* strtok_rRFB(char* s, const char* delimiters, char** saved);

ZYR_UTF16* memsetU16(ZYR_UTF16* s, int unit, std::size_t n);
std::size_t ascii7bitToU16(ZYR_UTF16* d, const char* s, std::size_t n);

// --- bounded copies: 0, or ERANGE (errno untouched) ---
int strcpy_sU16(ZYR_UTF16* d, std::size_t size, const ZYR_UTF16* s);
int strcpy_sRFB(char* d, std::size_t size, const char* s);
int strcat_sU16(ZYR_UTF16* d, std::size_t size, const ZYR_UTF16* s);
int strcat_sRFB(char* d, std::size_t size, const char* s);
int strncat_sU16(ZYR_UTF16* d, std::size_t size, const ZYR_UTF16* s, std::size_t count);
int strncat_sRFB(char* d, std::size_t size, const char* s, std::size_t count);
int strncpy_sU16(ZYR_UTF16* d, std::size_t size, const ZYR_UTF16* s, std::size_t count);
int strncpy_sRFB(char* d, std::size_t size, const char* s, std::size_t count);
int memcpy_sU16(ZYR_UTF16* d, std::size_t size, const ZYR_UTF16* s, std::size_t n);
int memmove_sU16(ZYR_UTF16* d, std::size_t size, const ZYR_UTF16* s, std::size_t n);
int memcpy_sRFB(void* d, std::size_t size, const void* s, std::size_t n);
int memmove_sRFB(void* d, std::size_t size, const void* s, std::size_t n);

// --- stream output as UTF-8 ---
// Whole elements written; `bytes` (may be null) receives the bytes written.
std::size_t fwrite_unlockedU16(const ZYR_UTF16* p, std::size_t size, std::size_t n, FILE* file, std::size_t* bytes,
                               int strict);
std::size_t fwriteU16(const ZYR_UTF16* p, std::size_t size, std::size_t n, FILE* file);
std::size_t fwriteU16_impl(const ZYR_UTF16* p, std::size_t size, std::size_t n, FILE* file, std::size_t* bytes);
std::size_t u16_fwriteU16(const ZYR_UTF16* p, std::size_t size, std::size_t n, FILE* file, std::size_t* bytes);
std::size_t u16_fwriteU(const ZYR_UTF16* p, std::size_t size, std::size_t n, FILE* file, std::size_t* bytes);
int fputcU16(int unit, FILE* file);
int putc_unlockedU16(int unit, FILE* file);
int fputsU16(const ZYR_UTF16* s, FILE* file);
int putsU16(const ZYR_UTF16* s);

// --- forwarders to the C library (sizes in bytes) ---
void* mallocU(std::size_t size);
void* reallocU(void* pointer, std::size_t size);
void* callocU(std::size_t count, std::size_t size);
void* memcpyU(void* d, const void* s, std::size_t n);
void* memmoveU(void* d, const void* s, std::size_t n);

// --- entries of a wider character form that is not built: any arguments, 0 ---
long strlenU(...);
long strcatU(...);
long strchrU(...);
long strcmpU(...);
long strcpyU(...);
long strcspnU(...);
long strdupU(...);
long strncatU(...);
long strncmpU(...);
long strncpyU(...);
long strpbrkU(...);
long strrchrU(...);
long strspnU(...);
long strstrU(...);
long strtokU(...);
long strtok_rU(...);
long memcmpU(...);
long memchrU(...);
long memsetU(...);
long fputcU(...);
long fputsU(...);
long putsU(...);

}  // extern "C"
#pragma GCC visibility pop
