// The hash of an integer's decimal text (with a minus when negative) made in
// registers, for magnitudes below 2^32: the text never goes through memory.
// Inline: the routing of a hashed batch runs it for every row.
#pragma once

#include <cstdint>
#include <cstring>

#include "Interfaces/VELQOR/Statement/ValueHash.hpp"

namespace VELQOR {
namespace DecimalDigitsHash {

// ASCII '0' in every byte.
inline constexpr std::uint64_t AsciiZeros = 0x3030303030303030ull;

// The digits of v < 10^8 as byte values, the most significant in the lowest
// byte: the two halves of four digits, their pairs, then the digits, each
// split in the lanes of one word at once (no product leaves its lane).
[[nodiscard]] inline std::uint64_t eightDigits(std::uint32_t v) noexcept {
  std::uint64_t x = (v / 10000) | std::uint64_t(v % 10000) << 32;
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
  x = hundreds | (x - hundreds * 100) << 16;
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
  return tens | (x - tens * 10) << 8;
}

// The decimal text of m, with a minus when negative, as OsHashShort takes it:
// the first eight bytes, the next three, the length (at most 11).
struct ShortText {
  std::uint64_t low;
  std::uint32_t high;
  std::uint32_t length;
};

[[nodiscard]] inline ShortText textOf(std::uint32_t m, bool negative) noexcept {
  unsigned __int128 text;
  unsigned length;
  if (m < 100000000u) {
    const std::uint64_t digits = eightDigits(m);
    // The leading zeros are the low bytes that hold 0; the last digit stays.
    const unsigned shift = unsigned(__builtin_ctzll(digits | std::uint64_t(1) << 56)) & ~7u;
    text = (digits >> shift) + (AsciiZeros >> shift);
    length = 8 - shift / 8;
  } else {
    const std::uint32_t top = m / 100000000u;  // 1 to 42
    const std::uint64_t rest = eightDigits(m % 100000000u) + AsciiZeros;
    const unsigned topLength = top < 10 ? 1 : 2;
    const std::uint32_t topText = top < 10 ? '0' + top : ('0' + top / 10) | ('0' + top % 10) << 8;
    text = topText | static_cast<unsigned __int128>(rest) << (8 * topLength);
    length = topLength + 8;
  }
  if (negative) {
    text = text << 8 | '-';
    ++length;
  }
  return ShortText{static_cast<std::uint64_t>(text), static_cast<std::uint32_t>(text >> 64), length};
}

// The hash of the decimal text of m, with a minus when negative.
[[nodiscard]] inline std::uint32_t ofMagnitude(std::uint32_t m, bool negative) noexcept {
  const ShortText text = textOf(m, negative);
  return VulmUtils::OsHashShort(text.low, text.high, text.length);
}

// The text of the four-byte integer at data (signed or not).
[[nodiscard]] inline ShortText textOfFourBytes(const unsigned char* data, bool isSigned) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, data, 4);
  const bool negative = isSigned && std::int32_t(bits) < 0;
  return textOf(negative ? 0u - bits : bits, negative);
}

// Its hash, as integerDigitsHash gives it.
[[nodiscard]] inline std::uint32_t ofFourBytes(const unsigned char* data, bool isSigned) noexcept {
  const ShortText text = textOfFourBytes(data, isSigned);
  return VulmUtils::OsHashShort(text.low, text.high, text.length);
}

}  // namespace DecimalDigitsHash
}  // namespace VELQOR
