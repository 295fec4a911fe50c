// UCS-2 string helpers over native 16-bit units, the fixed-width string
// measures and fill routines, and the UCS-2 case maps (simple mappings of
// Unicode 3.0 for the rows 00-05, 1E, 1F, 21, 24 and FF).
#pragma once

#include <cstddef>
#include <cstdint>

namespace support {
namespace legacy {

using tsp81_UCS2Char = std::uint16_t;

// Single-byte code page: the UCS-2 value of every byte and a replacement
// byte for characters it lacks (0: none).
struct tsp81_CodePage {
  tsp81_UCS2Char map[256];
  unsigned char replacement;
};

extern const tsp81_UCS2Char sp81UCS2EmptyString[1];
// 256 rows by high byte; a null row maps its values to themselves.
extern const tsp81_UCS2Char* const sp81UCS2UpperCaseMap[256];
extern const tsp81_UCS2Char* const sp81UCS2LowerCaseMap[256];

[[nodiscard]] inline tsp81_UCS2Char sp81UCS2ToUpper(tsp81_UCS2Char c) noexcept {
  const tsp81_UCS2Char* row = sp81UCS2UpperCaseMap[c >> 8];
  return row != nullptr ? row[c & 0xFF] : c;
}
[[nodiscard]] inline tsp81_UCS2Char sp81UCS2ToLower(tsp81_UCS2Char c) noexcept {
  const tsp81_UCS2Char* row = sp81UCS2LowerCaseMap[c >> 8];
  return row != nullptr ? row[c & 0xFF] : c;
}

std::size_t sp81UCS2strlen(const tsp81_UCS2Char* s) noexcept;
tsp81_UCS2Char* sp81UCS2strcpy(tsp81_UCS2Char* target, const tsp81_UCS2Char* source) noexcept;
tsp81_UCS2Char* sp81UCS2strcat(tsp81_UCS2Char* target, const tsp81_UCS2Char* source) noexcept;
// At most n units; stops after the zero unit and zero-fills the rest of n.
tsp81_UCS2Char* sp81UCS2strncpy(tsp81_UCS2Char* target, const tsp81_UCS2Char* source, std::size_t n) noexcept;
int sp81UCS2strcmp(const tsp81_UCS2Char* a, const tsp81_UCS2Char* b) noexcept;
const tsp81_UCS2Char* sp81UCS2strchr(const tsp81_UCS2Char* s, tsp81_UCS2Char c) noexcept;

// Upper-cases every unit of a buffer (byte length) in place.
void sp81UCS2StringToupper(void* buffer, std::size_t byteLength) noexcept;
void sp81UCS2SwappedStringToupper(void* buffer, std::size_t byteLength) noexcept;
// The same, leaving quoted stretches ('...' or "...") and their quotes alone.
void sp81UCS2QuotesContainingStringToupper(void* buffer, std::size_t byteLength) noexcept;
void sp81UCS2QuotesContainingSwappedStringToupper(void* buffer, std::size_t byteLength) noexcept;
void sp81AnyUCS2QuotedStringToupper(void* buffer, std::size_t byteLength, bool littleEndian) noexcept;

// Fixed-width measures: units before the first zero unit within the length.
bool sp81UCS2StringInfo(const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                        std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted) noexcept;
bool sp81UCS4StringInfo(const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                        std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted) noexcept;

void sp81UCS2FillString(void** out, std::size_t* room, std::size_t count, char fill, bool littleEndian) noexcept;
void sp81UCS4FillString(void** out, std::size_t* room, std::size_t count, char fill, bool littleEndian) noexcept;

}  // namespace legacy
}  // namespace support
