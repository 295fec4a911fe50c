// Destination of the 16-bit printf family: a stream (written as UTF-8) or a
// 16-bit buffer, bounded by a capacity in units or unbounded (capacity -1).
// A stream takes precedence over a buffer. The functions are exported under
// their C names.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "i18n/zyru16/u16_unit.hpp"

struct OutputStream {
  FILE* stream;
  ZYR_UTF16* buffer;
  std::size_t written;
  std::size_t capacity;
};

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {
void OutputStreamCtor(OutputStream* out, FILE* stream, ZYR_UTF16* buffer, std::size_t capacity);
void OutputStreamXtor(OutputStream* out);
int OutputStream_isFileOutputStream(const OutputStream* out);
// Lenient (strict 0): a full bounded buffer takes what fits; only a single unit that finds no
// room fails. Strict: a write that would leave no room for the terminator zeroes the buffer's
// first unit and fails.
long OutputStream_writeSingleChar(OutputStream* out, ZYR_UTF16 unit, int strict);
long OutputStream_writeMultipleChar(OutputStream* out, ZYR_UTF16 unit, long count, int strict);
long OutputStream_writeString(OutputStream* out, const ZYR_UTF16* units, std::size_t count, int strict);
std::size_t OutputStream_getMaxLength(const OutputStream* out);
std::size_t OutputStream_getWrittenChars(const OutputStream* out);
// Terminates a buffer at the count, or over its last unit when full (strict: the count then
// drops by one). The buffer, or null for a stream or no buffer.
ZYR_UTF16* OutputStream_writeNullTermination(OutputStream* out, int strict);
}  // extern "C"

// One call of the family: the destination, the format, a copy of the caller's
// arguments and the writing mode (0, lenient, in every entry).
struct FormattedOutput {
  OutputStream out;
  const ZYR_UTF16* format;
  va_list arguments;
  int strict;
};

extern "C" {
void FormattedOutputCtor(FormattedOutput* output, FILE* stream, ZYR_UTF16* buffer, std::size_t capacity,
                         const ZYR_UTF16* format, int strict, va_list arguments);
void FormattedOutputXtor(FormattedOutput* output);
// Units written, or -1 (an invalid conversion, a failed write); the buffer is terminated either way.
int FormattedOutput_parse(FormattedOutput* output);
}  // extern "C"
#pragma GCC visibility pop
