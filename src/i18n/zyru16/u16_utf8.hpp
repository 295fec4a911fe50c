// Conversion between UTF-8 byte strings and 16-bit strings of UTF-16 code units.
// UTF-8 written here encodes every unit on its own (surrogates as three-byte
// sequences); the readers accept that form and four-byte sequences. Errors go
// through errno: EILSEQ for invalid UTF-8, ERANGE for a full destination.
#pragma once

#include <cstddef>
#include <cstdint>

#include "i18n/zyru16/u16_unit.hpp"

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

// (size_t)-1 as a length means "up to and including the zero".
// Units produced without the terminator, which is stored while it fits; a
// result equal to `capacity` means full and unterminated. Null destination:
// counts only. Invalid UTF-8: EILSEQ and (size_t)-1.
std::size_t Utf8sToU2s(ZYR_UTF16* destination, const unsigned char* source, std::size_t capacity);
// Converts `length` bytes. With `errors` given, each invalid sequence counts
// and yields `replacement`; without, EILSEQ and 0. Full destination: ERANGE and 0.
std::size_t Utf8snToU2n(ZYR_UTF16* destination, std::size_t capacity, const unsigned char* source, std::size_t length,
                        std::size_t* errors, ZYR_UTF16 replacement);
// Null destination: bytes needed. A unit that does not fit ends the text
// (terminated there); exactly full: capacity returned, no terminator.
std::size_t U2sToUtf8s(unsigned char* destination, const ZYR_UTF16* source, std::size_t capacity);
// Exactly `count` units, unbounded, no terminator; null destination: (size_t)-1.
std::size_t U2nToUtf8(unsigned char* destination, const ZYR_UTF16* source, std::size_t count);
// Each unit needs its whole encoding within `capacity`, else ERANGE and 0.
std::size_t U2snToUtf8n(unsigned char* destination, std::size_t capacity, const ZYR_UTF16* source, std::size_t count);

}  // extern "C"
#pragma GCC visibility pop

// The single-sequence reader and writer behind the converters, shared with the
// invalid-UTF-8 report and the fixed-size writers.
namespace zyr_internal {

// Decodes one sequence at s, reading at most `available` bytes ((size_t)-1: up
// to the terminator, which fails as a continuation byte). Returns the sequence
// length, 0 when it is invalid.
std::size_t decodeUtf8(const unsigned char* s, std::size_t available, std::uint32_t& value);
// Bytes the writers use for one unit: 1 to 3.
std::size_t utf8UnitLength(ZYR_UTF16 unit);
// Writes one unit at d; returns the bytes written.
std::size_t encodeUtf8Unit(unsigned char* d, ZYR_UTF16 unit);

}  // namespace zyr_internal
