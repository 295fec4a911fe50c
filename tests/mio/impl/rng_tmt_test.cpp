/*
 * Checks the 64-bit outputs for seed 1 against fixed values, and that seeding restarts the stream.
 */
#include "mio/impl/rng_tmt.hpp"

#include <gtest/gtest.h>

namespace {

TEST(RngTmt, PublishedOutputForSeedOne) {
  mion::rng_tmt g;
  g.seed(1);
  const std::uint64_t expected[] = {15503804787016557143ull, 17280942441431881838ull, 2177846447079362065ull,
                                    10087979609567186558ull, 8925138365609588954ull};
  for (std::uint64_t e : expected) EXPECT_EQ(g.uRand64(), e);
}

TEST(RngTmt, SeedRestartsAndNewGeneratorActsAsSeedZero) {
  mion::rng_tmt a, b;
  b.seed(0);
  // Two generators stuck at zero would still agree with each other, so the bits drawn are
  // collected to rule that out.
  std::uint64_t orAll = 0;
  for (int i = 0; i < 100; ++i) {
    const std::uint64_t x = a.uRand64();
    EXPECT_EQ(x, b.uRand64());
    orAll |= x;
  }
  EXPECT_NE(orAll, 0u);

  a.seed(99);
  const std::uint64_t first = a.uRand64();
  a.uRand64();
  a.seed(99);
  EXPECT_EQ(a.uRand64(), first);
}

}  // namespace
