// The hash by which the server places the rows of a hash-partitioned table:
// lookup2 with the initial value 0 over the canonical text of a value. The
// client's routing is only right where it gives the server's number bit for
// bit, so nothing about it is configurable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VulmUtils {

// lookup2 over the bytes, initial value 0; the 4-byte groups are read
// little-endian whatever the machine's byte order.
[[nodiscard]] std::uint32_t OsHash(const void* data, unsigned long length) noexcept;

// Bytes of the padding OsHashZeroPadded needs after the data.
inline constexpr unsigned long HashPadding = 12;

// The same as OsHash for data followed by HashPadding zero bytes: the tail
// is read in whole words, without a case per length.
[[nodiscard]] std::uint32_t OsHashZeroPadded(const void* data, unsigned long length) noexcept;

namespace detail {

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

}  // namespace detail

// The same as OsHash for a text shorter than 12 bytes held in registers: its
// first eight bytes in `low`, the next three in `high`, little-endian, zero
// past the length. Nothing goes through memory; inline for the routing of
// every row of a batch.
[[nodiscard]] inline std::uint32_t OsHashShort(std::uint64_t low, std::uint32_t high, unsigned long length) noexcept {
  return detail::lastMix(detail::Golden, detail::Golden, static_cast<std::uint32_t>(length),
                         static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(low >> 32), high);
}

// OsHashShort for n texts at once, each given as the three words lastMix
// starts from (a, b and c, see there); the hashes replace c. The rows' mixes
// do not depend on one another, so they run side by side in vector lanes.
inline void OsHashShortMany(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t x = a[i], y = b[i], z = c[i];
    detail::mix(x, y, z);
    c[i] = z;
  }
}

}  // namespace VulmUtils

namespace VELQOR {
namespace ValueHash {

// The hash of the empty text (a NULL value hashes as that).
inline constexpr std::uint32_t nullHash = 0xbd49d10du;

// The hash of the bytes; a null pointer or length 0 reads nothing and gives nullHash.
[[nodiscard]] std::uint32_t getHash(const void* data, long long length) noexcept;

}  // namespace ValueHash
}  // namespace VELQOR
