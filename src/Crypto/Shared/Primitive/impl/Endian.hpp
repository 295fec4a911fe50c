#pragma once

#include <cstdint>
#include <cstring>

namespace Crypto {
namespace Primitive {
namespace impl {

// The hashes run on little-endian hosts only (x86-64); a byte swap is one instruction.
inline std::uint32_t load32be(unsigned char const* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

inline void store32be(unsigned char* p, std::uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

inline void store64be(unsigned char* p, std::uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

}  // namespace impl
}  // namespace Primitive
}  // namespace Crypto

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the byte swaps above assume a little-endian host");
