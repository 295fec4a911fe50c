// One strict reading of every encoding, shared by the conversion routines,
// the string measures and the character iterators, so that all of them agree
// on what is a character and what is malformed.
//
// UTF-8: the shortest form only, at most U+10FFFF, no surrogate values.
// CESU-8: sequences of 1 to 3 bytes in shortest form; a character above
// U+FFFF is a high surrogate sequence followed by a low one, and a surrogate
// anywhere else is malformed. UCS-2 as UTF-16 (a high unit followed by a low
// unit is one character). UCS-4 values above U+10FFFF or in D800-DFFF are
// malformed. A sequence that is valid as far as the input goes but ends early
// is "cut", not malformed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace support {
namespace codec {

enum class Decode : std::uint8_t { ok, cut, invalid };

struct Char {
  std::uint32_t value;
  std::uint32_t length;  // bytes of the source
};

inline std::uint32_t load16(const unsigned char* p, bool littleEndian) noexcept {
  return littleEndian ? (std::uint32_t{p[1]} << 8 | p[0]) : (std::uint32_t{p[0]} << 8 | p[1]);
}

inline void store16(unsigned char* p, std::uint32_t v, bool littleEndian) noexcept {
  const auto hi = static_cast<unsigned char>(v >> 8);
  const auto lo = static_cast<unsigned char>(v);
  p[littleEndian ? 1 : 0] = hi;
  p[littleEndian ? 0 : 1] = lo;
}

inline std::uint32_t load32(const unsigned char* p, bool littleEndian) noexcept {
  if (littleEndian) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  }
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline void store32(unsigned char* p, std::uint32_t v, bool littleEndian) noexcept {
  for (int i = 0; i < 4; ++i) {
    p[littleEndian ? i : 3 - i] = static_cast<unsigned char>(v >> (8 * i));
  }
}

inline bool isSurrogate(std::uint32_t v) noexcept { return v >= 0xD800 && v <= 0xDFFF; }
inline bool isHighSurrogate(std::uint32_t v) noexcept { return v >= 0xD800 && v <= 0xDBFF; }
inline bool isLowSurrogate(std::uint32_t v) noexcept { return v >= 0xDC00 && v <= 0xDFFF; }
inline std::uint32_t combineSurrogates(std::uint32_t high, std::uint32_t low) noexcept {
  return ((high - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
}
inline std::uint32_t highSurrogateOf(std::uint32_t v) noexcept { return 0xD800 + ((v - 0x10000) >> 10); }
inline std::uint32_t lowSurrogateOf(std::uint32_t v) noexcept { return 0xDC00 + (v & 0x3FF); }

// One sequence of 1 to 4 (UTF-8) or 1 to 3 (CESU-8) bytes; in CESU-8 form
// the surrogate values D800-DFFF are let through for the caller to pair.
inline Decode decodeSequence(const unsigned char* p, const unsigned char* end, bool cesu8, Char& out) noexcept {
  const unsigned b = p[0];
  if (b < 0x80) {
    out = {b, 1};
    return Decode::ok;
  }
  unsigned n;
  unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  std::uint32_t v;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    v = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    v = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED && !cesu8) hi = 0x9F;
  } else if (!cesu8 && b >= 0xF0 && b <= 0xF4) {
    n = 4;
    v = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return Decode::invalid;
  }
  const std::size_t avail = static_cast<std::size_t>(end - p);
  const std::size_t have = avail < n ? avail : n;
  for (std::size_t i = 1; i < have; ++i) {
    const unsigned c = p[i];
    if (i == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) return Decode::invalid;
    v = (v << 6) | (c & 0x3F);
  }
  if (have < n) return Decode::cut;
  out = {v, n};
  return Decode::ok;
}

inline Decode decodeUTF8(const unsigned char* p, const unsigned char* end, Char& out) noexcept {
  return decodeSequence(p, end, false, out);
}

// One CESU-8 character; a surrogate pair (6 bytes) gives its code point.
inline Decode decodeCESU8(const unsigned char* p, const unsigned char* end, Char& out) noexcept {
  const Decode d = decodeSequence(p, end, true, out);
  if (d != Decode::ok || !isSurrogate(out.value)) return d;
  if (!isHighSurrogate(out.value)) return Decode::invalid;
  const unsigned char* q = p + 3;
  if (q == end) return Decode::cut;
  Char low;
  const Decode d2 = decodeSequence(q, end, true, low);
  if (d2 == Decode::cut) {
    // Only ED B0-BF begins a low surrogate.
    const bool lowSoFar = q[0] == 0xED && (end - q < 2 || q[1] >= 0xB0);
    return lowSoFar ? Decode::cut : Decode::invalid;
  }
  if (d2 != Decode::ok || !isLowSurrogate(low.value)) return Decode::invalid;
  out = {combineSurrogates(out.value, low.value), 6};
  return Decode::ok;
}

inline Decode decodeUCS2(const unsigned char* p, const unsigned char* end, bool littleEndian, Char& out) noexcept {
  if (end - p < 2) return Decode::cut;
  const std::uint32_t v = load16(p, littleEndian);
  if (!isSurrogate(v)) {
    out = {v, 2};
    return Decode::ok;
  }
  if (!isHighSurrogate(v)) return Decode::invalid;
  if (end - p < 4) return Decode::cut;
  const std::uint32_t w = load16(p + 2, littleEndian);
  if (!isLowSurrogate(w)) return Decode::invalid;
  out = {combineSurrogates(v, w), 4};
  return Decode::ok;
}

inline Decode decodeUCS4(const unsigned char* p, const unsigned char* end, bool littleEndian, Char& out) noexcept {
  if (end - p < 4) return Decode::cut;
  const std::uint32_t v = load32(p, littleEndian);
  if (v > 0x10FFFF || isSurrogate(v)) return Decode::invalid;
  out = {v, 4};
  return Decode::ok;
}

inline std::uint32_t utf8Length(std::uint32_t v) noexcept { return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4; }
inline std::uint32_t cesu8Length(std::uint32_t v) noexcept {
  return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 6;
}

// Writes v (at most U+FFFF for the 3-byte form) as 1 to 4 bytes.
inline unsigned char* encodeUTF8(std::uint32_t v, unsigned char* out) noexcept {
  if (v < 0x80) {
    *out++ = static_cast<unsigned char>(v);
  } else if (v < 0x800) {
    *out++ = static_cast<unsigned char>(0xC0 | (v >> 6));
    *out++ = static_cast<unsigned char>(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    *out++ = static_cast<unsigned char>(0xE0 | (v >> 12));
    *out++ = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (v & 0x3F));
  } else {
    *out++ = static_cast<unsigned char>(0xF0 | (v >> 18));
    *out++ = static_cast<unsigned char>(0x80 | ((v >> 12) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (v & 0x3F));
  }
  return out;
}

inline unsigned char* encodeCESU8(std::uint32_t v, unsigned char* out) noexcept {
  if (v < 0x10000) return encodeUTF8(v, out);
  out = encodeUTF8(highSurrogateOf(v), out);
  return encodeUTF8(lowSurrogateOf(v), out);
}

}  // namespace codec
}  // namespace support
