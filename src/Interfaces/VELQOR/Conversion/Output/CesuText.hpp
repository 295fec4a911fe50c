// The CESU-8 walking rules of the output converters: sequence lengths by lead
// byte (including the 4- to 6-byte forms, which the converters must
// recognise to refuse or skip them) and surrogate pairs as two 3-byte
// sequences.
#pragma once

#include <cstdint>
#include <cstring>

namespace VELQOR {
namespace Conversion {
namespace cesu {

// 0 for a byte that cannot start a sequence (0x80-0xBF).
[[nodiscard]] constexpr int sequenceLength(unsigned char lead) noexcept {
  return lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : lead < 0xFC ? 5 : 6;
}

// Length of the run of plain ASCII bytes at the start of p (at most length),
// looked at eight bytes at a time.
[[nodiscard]] inline std::int64_t asciiRunLength(const unsigned char* p, std::int64_t length) noexcept {
  std::int64_t n = 0;
  for (; length - n >= 8; n += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + n, 8);
    if ((word & 0x8080808080808080ull) != 0) {
      break;
    }
  }
  if (length - n < 8 && n != length && length >= 8) {
    // Fewer than eight bytes left after plain words: the last eight, overlapping
    // the ones seen, tell in one look whether the run reaches the end.
    std::uint64_t word;
    std::memcpy(&word, p + length - 8, 8);
    if ((word & 0x8080808080808080ull) == 0) {
      return length;
    }
  }
  while (n < length && p[n] < 0x80) {
    ++n;
  }
  return n;
}

// The code point of one sequence of the given length (continuation bits only).
[[nodiscard]] inline std::uint32_t decodeSequence(const unsigned char* p, int size) noexcept {
  static constexpr unsigned char LeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
  std::uint32_t cp = p[0] & LeadMask[size];
  for (int i = 1; i < size; ++i) {
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  return cp;
}

[[nodiscard]] constexpr bool isHighSurrogate(std::uint32_t v) noexcept { return v >= 0xD800 && v <= 0xDBFF; }
[[nodiscard]] constexpr bool isLowSurrogate(std::uint32_t v) noexcept { return v >= 0xDC00 && v <= 0xDFFF; }
[[nodiscard]] constexpr std::uint32_t combineSurrogates(std::uint32_t high, std::uint32_t low) noexcept {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

inline void encodeUtf8Supplementary(std::uint32_t cp, unsigned char* out) noexcept {
  out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
}

template <bool BigEndian>
inline void storeUnit16(unsigned char* out, std::uint32_t unit) noexcept {
  out[BigEndian ? 0 : 1] = static_cast<unsigned char>(unit >> 8);
  out[BigEndian ? 1 : 0] = static_cast<unsigned char>(unit);
}

// Characters of the text, a surrogate pair counting once. A high surrogate
// that is not followed by a 3-byte sequence, or a pair or sequence that passes
// the end, counts once and ends the count.
[[nodiscard]] inline std::int64_t countCharacters(const unsigned char* p, std::int64_t length) noexcept {
  const unsigned char* const end = p + length;
  std::int64_t count = 0;
  while (p < end) {
    int size = sequenceLength(*p);
    if (size == 0) {
      size = 1;
    }
    ++count;
    if (end - p < size) {
      break;
    }
    if (size == 3 && isHighSurrogate(decodeSequence(p, 3))) {
      if (end - p < 4 || sequenceLength(p[3]) != 3 || end - p < 6) {
        break;
      }
      size = 6;
    }
    p += size;
  }
  return count;
}

}  // namespace cesu
}  // namespace Conversion
}  // namespace VELQOR
