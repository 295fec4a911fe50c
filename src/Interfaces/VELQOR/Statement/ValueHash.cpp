/*
 * Computes lookup2 hashes of byte ranges for partition routing. The whole 12-byte groups and the
 * length are first folded into three words; OsHash then adds the remaining 0 to 11 bytes one at a
 * time, while OsHashZeroPadded takes them as three words, zeros included. Both end in one more mix
 * and return c. getHash is the entry that catches null and empty input before anything is read.
 */
#include "Interfaces/VELQOR/Statement/ValueHash.hpp"

namespace VulmUtils {

using detail::Golden;
using detail::lastMix;
using detail::mix;

namespace {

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
  // The full length goes in, not what is left: 14 bytes run one block, leave 2 and add 14 to c.
  s.c += static_cast<std::uint32_t>(length);
  return s;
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
  // When the length is a multiple of 12, k already stands behind the data and the 12 bytes read
  // are padding alone.
  return lastMix(a, b, c, le32(k), le32(k + 4), le32(k + 8));
}

}  // namespace VulmUtils

namespace VELQOR {
namespace ValueHash {

std::uint32_t getHash(const void* data, long long length) noexcept {
  // Negative lengths stop here too; cast to unsigned long they would become huge.
  if (data == nullptr || length <= 0) return nullHash;
  return VulmUtils::OsHash(data, static_cast<unsigned long>(length));
}

}  // namespace ValueHash
}  // namespace VELQOR
