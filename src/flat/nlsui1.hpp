// Bridge between byte strings (UTF-8 or the current multibyte code page) and
// 16-bit strings of UTF-16 code units, and whole-string helpers next to it.
// The plain UTF-8 converters come from the 16-bit layer (u16_utf8.hpp); errors
// go through errno as there.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "i18n/zyru16/u16_utf8.hpp"

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

// As U2sToUtf8s / Utf8sToU2s; a full destination is reported and gives
// ENAMETOOLONG, invalid UTF-8 is reported too.
std::size_t nlsui_U2sToUtf8s_checked(unsigned char* destination, const ZYR_UTF16* source, std::size_t capacity,
                                     const char* file, int line, const char* function, const char* array,
                                     const char* limit);
std::size_t nlsui_Utf8sToU2s_checked(ZYR_UTF16* destination, const unsigned char* source, std::size_t capacity,
                                     const char* file, int line, const char* function, const char* array,
                                     const char* limit);
// An odd pointer is reported and aborts unless ZYRCASTRAW2UCCHK is "0".
void* nlsui_cast_raw2uc(void* pointer, const ZYR_UTF16* file, int line);
// Converts to UTF-8 within `size` bytes, ending before the first unit that
// does not fit; a text cut one byte short of the limit is reported.
void nlsui_u16ToFixedUtf8(char* out, std::size_t size, const ZYR_UTF16* source, const char* limit, const char* function,
                          const char* array, const char* file, int line);

// --- the 16-bit layer's diagnostics (u16_aux.hpp) under this module's names ---
void nlsui_set_trace(void (*func)(const char* text, std::size_t length), int level);
void nlsui_internalErrorMsg(const char* file, int line);
void nlsui_array_short(const char* limit, const char* function, const char* array, const char* file, int line);
void nlsui_utf8conv_error(ZYR_UTF16* destination, const unsigned char* source, std::size_t capacity, const char* file,
                          int line, const char* function);
void nlsui_malloc_error(const char* function, const char* file, int line);
// The name narrowed to bytes: its last 80 units, each cut to its low byte.
void nlsui_traceFopen(const ZYR_UTF16* name, int descriptor, const char* function, const char* file, int line);

// --- 16-bit strings: ASCII letters by 32, other units by toupperU16 / tolowerU16 ---
ZYR_UTF16* strtoupperU16(ZYR_UTF16* s);
ZYR_UTF16* strtolowerU16(ZYR_UTF16* s);
ZYR_UTF16* strntoupperU16(ZYR_UTF16* s, std::size_t n);
ZYR_UTF16* strntolowerU16(ZYR_UTF16* s, std::size_t n);
ZYR_UTF16* strcpytoupperU16(ZYR_UTF16* d, const ZYR_UTF16* s);
ZYR_UTF16* strcpytolowerU16(ZYR_UTF16* d, const ZYR_UTF16* s);
// Difference of the first differing lowered units.
int strcasecmpU16(const ZYR_UTF16* a, const ZYR_UTF16* b);
int strncasecmpU16(const ZYR_UTF16* a, const ZYR_UTF16* b, std::size_t n);

// --- byte strings: ASCII letters by 32, other bytes by the locale's maps;
// two-byte characters of a double-byte locale stay unchanged ---
char* strtoupperR(char* s);
char* strtolowerR(char* s);
char* strntoupperR(char* s, std::size_t n);
char* strntolowerR(char* s, std::size_t n);
char* strcpytoupperR(char* d, const char* s);
char* strcpytolowerR(char* d, const char* s);
int strcasecmpR(const char* a, const char* b);
int strncasecmpR(const char* a, const char* b, std::size_t n);

// --- bounded formatted output; the buffer is always terminated when size > 0 ---
// Length, or -1 when the text was cut (or size is 0).
int sprintf_sRFB(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vsprintf_sRFB(char* buffer, std::size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
// Length, or `size` when the text was cut (0 when size is 0).
int snprintf_sRFB(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vsnprintf_sRFB(char* buffer, std::size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

}  // extern "C"
#pragma GCC visibility pop
