// printf family for 16-bit text: a 16-bit format and variable arguments give
// 16-bit text written to a stream (as UTF-8) or into a 16-bit buffer, bounded
// or not. %s and %c take 16-bit strings and units; positional arguments and
// byte-string conversions are not supported. Results are units written or -1.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "i18n/zyru16/u16_unit.hpp"

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

// 0: nothing to do; -1 with EBADF or EINVAL; 1: go on.
int checkArgs(FILE* stream, ZYR_UTF16* buffer, const ZYR_UTF16* format, std::size_t size);

int vvfprintfU16(FILE* stream, ZYR_UTF16* buffer, std::size_t* size, const ZYR_UTF16* format, va_list arguments);
int vvfprintf_sU16(FILE* stream, ZYR_UTF16* buffer, std::size_t* size, const ZYR_UTF16* format, void* ignored,
                   va_list arguments);
int fprintfU16(FILE* stream, const ZYR_UTF16* format, ...);
int vfprintfU16(FILE* stream, const ZYR_UTF16* format, va_list arguments);
int printfU16(const ZYR_UTF16* format, ...);
int vprintfU16(const ZYR_UTF16* format, va_list arguments);
int sprintfU16(ZYR_UTF16* buffer, const ZYR_UTF16* format, ...);
int vsprintfU16(ZYR_UTF16* buffer, const ZYR_UTF16* format, va_list arguments);
// Capacity N: up to N-1 units returned whole; a longer text leaves N-1 units and the terminator and gives N.
int snprintfU16(ZYR_UTF16* buffer, std::size_t size, const ZYR_UTF16* format, ...);
int vsnprintfU16(ZYR_UTF16* buffer, std::size_t size, const ZYR_UTF16* format, va_list arguments);
// -1 when the text did not fit (the buffer holds it cut and terminated) or size is 0.
int sprintf_sU16(ZYR_UTF16* buffer, std::size_t size, const ZYR_UTF16* format, ...);
int vsprintf_sU16(ZYR_UTF16* buffer, std::size_t size, const ZYR_UTF16* format, va_list arguments);
// The result of the formatting in every case; the last unit is a terminator when it did not fit.
int snprintf_sU16(ZYR_UTF16* buffer, std::size_t size, const ZYR_UTF16* format, ...);
int vsnprintf_sU16(ZYR_UTF16* buffer, std::size_t size, const ZYR_UTF16* format, va_list arguments);

}  // extern "C"
#pragma GCC visibility pop
