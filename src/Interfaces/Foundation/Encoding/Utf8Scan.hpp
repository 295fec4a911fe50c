// Large UTF-8 texts checked and turned into CESU-8 in bulk: a bound value of
// megabytes would otherwise be decoded one character at a time, twice (once
// to measure it, once to write it). The check is as strict as the
// character decoder (no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut sequence at the end).
#pragma once

#include <cstddef>
#include <cstdint>

namespace support {
namespace codec {

// Whether all of the text is well-formed UTF-8; fourByte counts its
// characters of four bytes (above U+FFFF), which CESU-8 writes in six.
bool scanUTF8(const unsigned char* data, std::size_t length, std::size_t& fourByte) noexcept;

// The ways of the check: character by character, or in blocks of 16 or 32
// bytes where the processor has the instructions. scanUTF8 takes the
// fastest for texts of some length; the tests take each.
enum class ScanPath { Characters, Blocks16, Blocks32 };
[[nodiscard]] ScanPath fastestScanPath() noexcept;
bool scanUTF8(ScanPath path, const unsigned char* data, std::size_t length, std::size_t& fourByte) noexcept;

// The byte offset of the first malformed character of text that scanUTF8
// refused (the character check's verdict); the length when there is none.
std::size_t malformedUTF8Offset(const unsigned char* data, std::size_t length) noexcept;

// Writes the CESU-8 form of text that scanUTF8 accepted (the same bytes but
// for the four-byte characters, which become surrogate pairs); the end of
// what was written.
unsigned char* writeCESU8FromUTF8(const unsigned char* data, std::size_t length, unsigned char* out) noexcept;

}  // namespace codec
}  // namespace support
