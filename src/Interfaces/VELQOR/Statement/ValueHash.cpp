#include "Interfaces/VELQOR/Statement/ValueHash.hpp"

namespace VulmUtils {

namespace {

inline void mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) noexcept {
  a -= b;
  a -= c;
  a ^= c >> 13;
  b -= c;
  b -= a;
  b ^= a << 8;
  c -= a;
  c -= b;
  c ^= b >> 13;
  a -= b;
  a -= c;
  a ^= c >> 12;
  b -= c;
  b -= a;
  b ^= a << 16;
  c -= a;
  c -= b;
  c ^= b >> 5;
  a -= b;
  a -= c;
  a ^= c >> 3;
  b -= c;
  b -= a;
  b ^= a << 10;
  c -= a;
  c -= b;
  c ^= b >> 15;
}

// The initial a and b.
constexpr std::uint32_t Golden = 0x9e3779b9u;

inline std::uint32_t le32(const unsigned char* p) noexcept {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The state after the 12-byte blocks and the length: k points at the tail
// of `left` bytes.
struct Blocks {
  const unsigned char* k;
  unsigned long left;
  std::uint32_t a;
  std::uint32_t b;
  std::uint32_t c;
};

inline Blocks blocks(const void* data, unsigned long length) noexcept {
  Blocks s{static_cast<const unsigned char*>(data), length, Golden, Golden, 0};
  while (s.left >= 12) {
    s.a += le32(s.k);
    s.b += le32(s.k + 4);
    s.c += le32(s.k + 8);
    mix(s.a, s.b, s.c);
    s.k += 12;
    s.left -= 12;
  }
  s.c += static_cast<std::uint32_t>(length);
  return s;
}

// The tail of fewer than 12 bytes as three words, zeros after it: they add
// nothing, and the fourth byte of the last word has no room in c.
inline std::uint32_t lastMix(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t tailA,
                             std::uint32_t tailB, std::uint32_t tailC) noexcept {
  a += tailA;
  b += tailB;
  c += tailC << 8;
  mix(a, b, c);
  return c;
}

}  // namespace

std::uint32_t OsHash(const void* data, unsigned long length) noexcept {
  auto [k, left, a, b, c] = blocks(data, length);
  // The lowest byte of c keeps the length: the tail starts at its second byte.
  switch (left) {
    case 11:
      c += std::uint32_t(k[10]) << 24;
      [[fallthrough]];
    case 10:
      c += std::uint32_t(k[9]) << 16;
      [[fallthrough]];
    case 9:
      c += std::uint32_t(k[8]) << 8;
      [[fallthrough]];
    case 8:
      b += std::uint32_t(k[7]) << 24;
      [[fallthrough]];
    case 7:
      b += std::uint32_t(k[6]) << 16;
      [[fallthrough]];
    case 6:
      b += std::uint32_t(k[5]) << 8;
      [[fallthrough]];
    case 5:
      b += k[4];
      [[fallthrough]];
    case 4:
      a += std::uint32_t(k[3]) << 24;
      [[fallthrough]];
    case 3:
      a += std::uint32_t(k[2]) << 16;
      [[fallthrough]];
    case 2:
      a += std::uint32_t(k[1]) << 8;
      [[fallthrough]];
    case 1:
      a += k[0];
      [[fallthrough]];
    default:
      break;
  }
  mix(a, b, c);
  return c;
}

std::uint32_t OsHashZeroPadded(const void* data, unsigned long length) noexcept {
  const auto [k, left, a, b, c] = blocks(data, length);
  return lastMix(a, b, c, le32(k), le32(k + 4), le32(k + 8));
}

std::uint32_t OsHashShort(std::uint64_t low, std::uint32_t high, unsigned long length) noexcept {
  return lastMix(Golden, Golden, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(low),
                 static_cast<std::uint32_t>(low >> 32), high);
}

}  // namespace VulmUtils

namespace VELQOR {
namespace ValueHash {

std::uint32_t getHash(const void* data, long long length) noexcept {
  if (data == nullptr || length <= 0) return nullHash;
  return VulmUtils::OsHash(data, static_cast<unsigned long>(length));
}

}  // namespace ValueHash
}  // namespace VELQOR
