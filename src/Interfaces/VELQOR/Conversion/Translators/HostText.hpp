// Measuring and reading bound host text: the byte length of a value from its
// length indicator, the strict decoding of one character in each host
// encoding, and the grammar of number texts. Shared by every translator that
// takes character input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include "mio/base/impl/basic_string.hpp"

#include "Interfaces/Foundation/Encoding/CodecCore.hpp"

namespace VELQOR {
namespace Conversion {

// The indicator value that asks for a terminator search.
constexpr std::int64_t NullTerminatedIndicator = -3;
// The longest value the parameters part can carry.
constexpr std::int64_t MaxValueLength = 0x7FFFFFFF;

// Byte length of 8-bit host text: an indicator of 0 or more is the length;
// -3, or no indicator with the terminate flag, searches the first zero byte
// (within the buffer when its length is above 0); otherwise the buffer
// length. False for any other negative indicator. needsTerminatorSearch
// tells whether a search is needed (the data must then be readable). Inline:
// every text value asks, most with its length in the indicator.
[[nodiscard]] inline bool needsTerminatorSearch(const std::int64_t* indicator, bool terminate) noexcept {
  return indicator != nullptr ? *indicator == NullTerminatedIndicator : terminate;
}
inline bool byteTextLength(const unsigned char* data, const std::int64_t* indicator, std::int64_t bufferLength,
                           bool terminate, std::int64_t& length) noexcept {
  if (indicator != nullptr && *indicator >= 0) {
    length = *indicator;
  } else if (indicator != nullptr && *indicator != NullTerminatedIndicator) {
    return false;
  } else if (needsTerminatorSearch(indicator, terminate)) {
    if (bufferLength > 0) {
      const void* zero = std::memchr(data, 0, std::size_t(bufferLength));
      length = zero != nullptr ? static_cast<const unsigned char*>(zero) - data : bufferLength;
    } else {
      length = std::int64_t(std::strlen(reinterpret_cast<const char*>(data)));
    }
  } else {
    length = bufferLength;
  }
  return true;
}

// UCS-2: the terminator is a zero unit at an even offset; with trim the
// length is whole units without trailing U+0020.
bool ucs2_datalength(const unsigned char* data, const std::int64_t* indicator, std::int64_t bufferLength,
                     std::int64_t& length, bool terminate, bool trim, bool littleEndian) noexcept;
// UCS-4: the terminator is a zero unit at an offset divisible by 4.
bool ucs4_datalength(const unsigned char* data, const std::int64_t* indicator, std::int64_t bufferLength,
                     std::int64_t& length, bool terminate, bool trim, bool littleEndian) noexcept;
// Length in whole units without trailing pad characters.
std::int64_t ucs4_padlength(const unsigned char* data, std::int64_t length, unsigned char pad,
                            bool littleEndian) noexcept;

// True when no byte is 0x80 or above; eight bytes at a time, the last word
// overlapping the one before. Inline: every text value bound asks.
[[nodiscard]] inline bool isSevenBit(const unsigned char* data, std::size_t length) noexcept {
  if (length >= 8) {
    std::uint64_t bits = 0;
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 < length; i += 8) {
      std::memcpy(&word, data + i, 8);
      bits |= word;
    }
    std::memcpy(&word, data + length - 8, 8);
    return ((bits | word) & 0x8080808080808080ULL) == 0;
  }
  if (length >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, data, 4);
    std::memcpy(&last, data + length - 4, 4);
    return ((first | last) & 0x80808080U) == 0;
  }
  unsigned bits = 0;
  for (std::size_t i = 0; i < length; ++i) bits |= data[i];
  return bits < 0x80;
}
// The number of leading bytes below 0x80, found eight bytes at a time.
[[nodiscard]] std::size_t sevenBitPrefix(const unsigned char* data, std::size_t length) noexcept;

// Trailing bytes 0x20 dropped.
[[nodiscard]] inline std::size_t withoutTrailingBlanks(const unsigned char* data, std::size_t length) noexcept {
  while (length > 0 && data[length - 1] == 0x20) --length;
  return length;
}

// The byte length of bound host text in encoding N: the byte rule for 1, 4
// and 5, the unit rules for UCS-2 and UCS-4; with trim, trailing blanks go.
// No terminator search is made through a null address: the length is then
// 1, so that the caller refuses the address. False for a refused indicator.
template <int N>
bool hostTextLength(const unsigned char* data, const std::int64_t* indicator, std::int64_t bufferLength, bool terminate,
                    bool trim, std::int64_t& length) noexcept {
  if (data == nullptr && needsTerminatorSearch(indicator, terminate)) {
    length = 1;
    return true;
  }
  trim = trim && data != nullptr;
  if constexpr (N == 2 || N == 3) {
    return ucs2_datalength(data, indicator, bufferLength, length, terminate, trim, N == 3);
  } else if constexpr (N == 8 || N == 9) {
    return ucs4_datalength(data, indicator, bufferLength, length, terminate, trim, N == 9);
  } else {
    if (!byteTextLength(data, indicator, bufferLength, terminate, length)) {
      return false;
    }
    if (trim && length > 0) {
      length = std::int64_t(withoutTrailingBlanks(data, std::size_t(length)));
    }
    return true;
  }
}

// A decimal number: blanks, an optional sign, digits with at most one "." or
// "," (a digit on at least one side), an optional exponent with digits,
// blanks.
[[nodiscard]] bool isValidDecimalNumberString(const char* text, std::size_t length) noexcept;

// At most 1024 bytes of a text for an error message: longer ones keep 973
// and say how many bytes were left out.
mion::basic_string<char, mion::char_traits<char>> messageText(const char* text, std::size_t length,
                                                              mion::allocator& allocator);

// The byte length of a number or word text of host encoding N (1 bytes, 2/3
// UCS-2 BE/LE, 8/9 UCS-4 BE/LE; wide texts lose trailing blanks). False for
// an indicator that is no length. A null address is never read (length 0).
template <int N>
bool hostTextLength(const unsigned char* data, const std::int64_t* indicator, std::int64_t bufferLength, bool terminate,
                    std::int64_t& length) noexcept {
  length = 0;
  if (indicator != nullptr && *indicator < 0 && *indicator != NullTerminatedIndicator) {
    return false;
  }
  if (data == nullptr) {
    return true;
  }
  bool known;
  if constexpr (N == 2 || N == 3) {
    known = ucs2_datalength(data, indicator, bufferLength, length, terminate, true, N == 3);
  } else if constexpr (N == 8 || N == 9) {
    known = ucs4_datalength(data, indicator, bufferLength, length, terminate, true, N == 9);
  } else {
    known = byteTextLength(data, indicator, bufferLength, terminate, length);
  }
  return known && length >= 0;
}

// One character of host text in encoding N (1 ASCII, 2/3 UCS-2 BE/LE, 4
// UTF-8, 8/9 UCS-4 BE/LE), read strictly: UCS-2 surrogate pairs form one
// character, an unpaired surrogate or a cut unit is not a character.
template <int N>
inline support::codec::Decode decodeHostCharacter(const unsigned char* p, const unsigned char* end,
                                                  support::codec::Char& c) noexcept {
  using support::codec::Decode;
  if constexpr (N == 1) {
    c = {*p, 1};
    return Decode::ok;
  } else if constexpr (N == 2 || N == 3) {
    return support::codec::decodeUCS2(p, end, N == 3, c);
  } else if constexpr (N == 4) {
    return support::codec::decodeUTF8(p, end, c);
  } else {
    static_assert(N == 8 || N == 9, "unsupported host encoding");
    return support::codec::decodeUCS4(p, end, N == 9, c);
  }
}

// The CESU-8 length of host text in encoding N, or -1 when it is malformed,
// with the byte offset of the first malformed character in malformedAt.
// With pieceEdges a UCS-2 text may begin with a low surrogate and end with a
// high one (a pair split between two pieces). all7Bit tells whether every
// character is below U+0080.
template <int N>
std::int64_t cesu8Length(const unsigned char* data, std::size_t length, bool pieceEdges, bool& all7Bit,
                         std::size_t& malformedAt) noexcept;
// Writes the CESU-8 form of text that cesu8Length accepted.
template <int N>
unsigned char* writeCESU8(const unsigned char* data, std::size_t length, bool pieceEdges, unsigned char* out) noexcept;

// Host text in encoding N as a CESU-8 string; false for malformed text.
template <int N, class String>
bool toCESU8String(const unsigned char* data, std::size_t length, String& out) {
  bool all7Bit = true;
  std::size_t malformedAt = 0;
  const std::int64_t n = cesu8Length<N>(data, length, false, all7Bit, malformedAt);
  if (n < 0 || n > MaxValueLength) {
    return false;
  }
  out.resize(std::size_t(n));
  if (n != 0) {
    writeCESU8<N>(data, length, false, reinterpret_cast<unsigned char*>(&out[0]));
  }
  return true;
}

}  // namespace Conversion
}  // namespace VELQOR
