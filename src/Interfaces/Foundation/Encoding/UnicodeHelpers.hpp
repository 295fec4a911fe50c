// The face of the encoding layer that the rest of the library uses: works on
// encoding numbers instead of descriptors, measures texts in UTF-8 and CESU-8,
// converts with a simple result and a terminator of the right width.
#pragma once

#include <cstddef>
#include <cstdint>

namespace support {
namespace UC {

// The same numbers as VELQOR_StringEncodingType::Encoding.
enum char_encoding : int {
  ascii = 1,
  ucs2 = 2,          // big-endian
  ucs2_swapped = 3,  // little-endian, native
  utf8 = 4,
  cesu8 = 5,
  ucs4 = 8,          // big-endian
  ucs4_swapped = 9,  // little-endian, native
};

// Results of convertString.
enum ConvertResult : int {
  Success = 0,
  SourceExhausted = 1,  // the source ends inside a character
  SourceCorrupted = 2,  // invalid or unsupported (also: no room for the terminator)
  TargetExhausted = 3,
};

// Width of the zero character: 2 for UCS-2, 4 for UCS-4, else 1.
[[nodiscard]] constexpr std::size_t terminatorWidth(int encoding) noexcept {
  return encoding == ucs2 || encoding == ucs2_swapped ? 2 : encoding == ucs4 || encoding == ucs4_swapped ? 4 : 1;
}

// The encoding's own string measure (see LegacyEncoding.hpp). An encoding
// number without a descriptor reports a corrupted text of length 0.
bool stringInfo(int encoding, const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted) noexcept;

// Bytes the text (byteLength bytes of encoding 1 to 5) takes in UTF-8 or in
// CESU-8. Other encodings raise invalid_character_encoding. A malformed or cut
// sequence counts one byte and ends the count.
[[nodiscard]] std::size_t utf8ByteLength(int encoding, const void* text, std::size_t byteLength);
[[nodiscard]] std::size_t cesu8ByteLength(int encoding, const void* text, std::size_t byteLength);

// Converts between any two encodings; either count pointer may be null.
// With a terminator request the terminator is always written when it fits,
// behind whatever was converted.
ConvertResult convertString(int targetEncoding, void* target, std::size_t targetSize, std::size_t* written,
                            bool addTerminator, int sourceEncoding, const void* source, std::size_t sourceLength,
                            std::size_t* consumed) noexcept;

// Writes one zero character of the encoding's terminator width.
void terminateString(int encoding, void* target) noexcept;

// CESU-8 bytes of one code point: 1, 2, 3, or 6 (a surrogate pair) above U+FFFF.
[[nodiscard]] constexpr unsigned cesu8_character_length(std::uint32_t codePoint) noexcept {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 6;
}

}  // namespace UC
}  // namespace support
