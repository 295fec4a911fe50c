#include "Interfaces/VELQOR/Statement/HashModulo.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace VELQOR {
namespace {

// The remainder decides the volume of every hashed row: it must equal % for
// every hash, at the edges of both operands and at random, also summed over
// a row's values.
TEST(HashModulo, EqualsTheRemainderForEveryHashAndDivisor) {
  std::vector<std::uint32_t> divisors = {
      1u,   2u,    3u,     4u,     5u,     7u,          10u,         16u,         100u,        255u,       256u,
      257u, 1000u, 65535u, 65536u, 65537u, 0x7fffffffu, 0x80000000u, 0x80000001u, 0xfffffffeu, 0xffffffffu};
  std::vector<std::uint32_t> hashes = {0u, 1u, 2u, 3u, 0x7fffffffu, 0x80000000u, 0x80000001u, 0xfffffffeu, 0xffffffffu};
  std::mt19937 random(20261216u);
  for (int i = 0; i < 20; ++i) divisors.push_back(random() % 4096u + 1u);
  for (int i = 0; i < 20; ++i) divisors.push_back(random() | 1u);
  for (const std::uint32_t n : divisors) {
    const HashModulo modulo(n);
    ASSERT_EQ(modulo.divisor(), n);
    std::vector<std::uint32_t> probes = hashes;
    for (std::uint32_t k : {1u, 2u, 3u, 0x10000u}) {
      const std::uint64_t multiple = std::uint64_t(n) * k;
      if (multiple <= 0xffffffffu) {
        probes.push_back(std::uint32_t(multiple));
        probes.push_back(std::uint32_t(multiple - 1));
        if (multiple < 0xffffffffu) probes.push_back(std::uint32_t(multiple + 1));
      }
    }
    for (int i = 0; i < 2000; ++i) probes.push_back(random());
    for (const std::uint32_t h : probes) {
      ASSERT_EQ(modulo.of(h), h % n) << h << " % " << n;
      // A row's parts summed: the largest part plus the largest remainder wraps once.
      for (const std::uint32_t part : {0u, n / 2, n - 1}) {
        ASSERT_EQ(modulo.add(part, h), (std::uint64_t(part) + h % n) % n) << part << " + " << h << " % " << n;
      }
    }
  }
}

}  // namespace
}  // namespace VELQOR
