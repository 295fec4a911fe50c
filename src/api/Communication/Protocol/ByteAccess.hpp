#pragma once
// Unaligned, endian-aware loads and stores over packet bytes. Packet buffers come
// from the network and carry no alignment promise, so every field goes through
// memcpy rather than a typed pointer.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Communication::Protocol::detail {

// Every multi-byte field this client writes is in host order and the packet
// format is little-endian; the views rely on the two being the same.
static_assert(std::endian::native == std::endian::little, "the packet views assume a little-endian host");

template <class T>
inline T load(const void* p) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
inline void store(void* p, T v) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(p, &v, sizeof v);
}

template <class T>
inline T byteSwap(T v) noexcept {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(v);
  U r = 0;
  for (unsigned i = 0; i < sizeof(T); ++i) {
    r = static_cast<U>((r << 8) | (u & 0xFFu));
    u = static_cast<U>(u >> 8);
  }
  return static_cast<T>(r);
}

// Reads a field stored in the packet's byte order.
template <class T>
inline T loadOrder(const void* p, bool swapped) noexcept {
  T v = load<T>(p);
  return swapped ? byteSwap(v) : v;
}

// Reverses the bytes of a field in place.
template <class T>
inline void swapInPlace(void* p) noexcept {
  store<T>(p, byteSwap(load<T>(p)));
}

inline void swapBytesInPlace(void* p, unsigned width) noexcept {
  auto* b = static_cast<unsigned char*>(p);
  for (unsigned i = 0, j = width - 1; i < j; ++i, --j) {
    unsigned char t = b[i];
    b[i] = b[j];
    b[j] = t;
  }
}

constexpr std::uint64_t alignUp8(std::uint64_t n) noexcept { return (n + 7u) & ~std::uint64_t(7); }
constexpr std::uint64_t alignDown8(std::uint64_t n) noexcept { return n & ~std::uint64_t(7); }

}  // namespace Communication::Protocol::detail
