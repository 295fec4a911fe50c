/*
 * Pins the first two draws of the 48-bit generator for unseeded and seeded starts, and checks that
 * its doubles stay within [0, 1).
 */
#include "mio/impl/rng_48.hpp"

#include <gtest/gtest.h>

namespace {

// dRand() is k / 2^31; compare k exactly.
std::uint32_t next31(mion::rng_48& g) { return static_cast<std::uint32_t>(g.dRand() * 2147483648.0); }

TEST(Rng48, SequencesFromKnownStates) {
  struct Case {
    const char* name;
    bool seeded;
    std::int64_t seed;
    std::uint32_t first, second;
  };
  // Seed 2^48 has its low 48 bits clear and must repeat seed 0, whereas an unseeded generator
  // starts from another state.
  const Case cases[] = {
      {"new generator (4711)", false, 0, 224078337u, 975656122u},
      {"zero restarts from the fixed state", true, 0, 1512995607u, 1658066144u},
      {"only the low 48 bits count", true, std::int64_t{1} << 48, 1512995607u, 1658066144u},
      {"negative seed", true, -5, 1024956555u, 1324560426u},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh generator, because every draw advances the state.
    mion::rng_48 g;
    if (c.seeded) g.sRand(c.seed);
    EXPECT_EQ(next31(g), c.first) << c.name;
    EXPECT_EQ(next31(g), c.second) << c.name;
  }
}

TEST(Rng48, StaysBelowOne) {
  mion::rng_48 g;
  for (int i = 0; i < 100000; ++i) {
    const double d = g.dRand();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
  }
}

}  // namespace
