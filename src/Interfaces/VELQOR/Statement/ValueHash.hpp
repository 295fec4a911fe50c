// The hash by which the server places the rows of a hash-partitioned table:
// lookup2 with the initial value 0 over the canonical text of a value. The
// client's routing is only right where it gives the server's number bit for
// bit, so nothing about it is configurable.
#pragma once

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

// The same as OsHash for a text shorter than 12 bytes held in registers: its
// first eight bytes in `low`, the next three in `high`, little-endian, zero
// past the length. Nothing goes through memory.
[[nodiscard]] std::uint32_t OsHashShort(std::uint64_t low, std::uint32_t high, unsigned long length) noexcept;

}  // namespace VulmUtils

namespace VELQOR {
namespace ValueHash {

// The hash of the empty text (a NULL value hashes as that).
inline constexpr std::uint32_t nullHash = 0xbd49d10du;

// The hash of the bytes; a null pointer or length 0 reads nothing and gives nullHash.
[[nodiscard]] std::uint32_t getHash(const void* data, long long length) noexcept;

}  // namespace ValueHash
}  // namespace VELQOR
