#pragma once

// Bit-at-a-time CRC register update and test data, the yardstick for every
// table and instruction path.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qesa_test {

inline std::uint32_t crcBitwise(std::uint32_t poly, std::uint32_t reg, const void* data, std::size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < len; ++i) {
    reg ^= p[i];
    for (int bit = 0; bit < 8; ++bit) reg = (reg >> 1) ^ ((reg & 1u) ? poly : 0u);
  }
  return reg;
}

constexpr std::uint32_t kPolyCrc32 = 0xEDB88320u;
constexpr std::uint32_t kPolyCrc32c = 0x82F63B78u;

// Deterministic bytes that are not all alike.
inline std::vector<unsigned char> testBytes(std::size_t n, std::uint32_t seed = 12345) {
  std::vector<unsigned char> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<unsigned char>(seed >> 23);
  }
  return v;
}

}  // namespace qesa_test
