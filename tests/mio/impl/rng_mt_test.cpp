/*
 * Compares the Mersenne Twister with fixed outputs, and with itself under seeds that must lead to
 * the same stream.
 */
#include "mio/impl/rng_mt.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint32_t> draw(mion::rng_mt& g, std::size_t n) {
  std::vector<std::uint32_t> v(n);
  for (auto& x : v) x = g.uRand0();
  return v;
}

// Values of the standard MT19937 output over the state s * 69069^i.
TEST(RngMt, SeededStreamIsStandardAcrossRegenerations) {
  mion::rng_mt g;
  g.sRand(4357);
  // 1250 values span three fills of the 624-word state: indices 0 to 623, 624 to 1247, then 1248
  // and 1249.
  const auto v = draw(g, 1250);
  EXPECT_EQ(v[0], 3510405877u);
  EXPECT_EQ(v[1], 4290933890u);
  EXPECT_EQ(v[2], 2191955339u);
  EXPECT_EQ(v[623], 730882493u);   // last of the first regeneration
  EXPECT_EQ(v[624], 2222118351u);  // first of the second
  EXPECT_EQ(v[1247], 3705639611u);
  EXPECT_EQ(v[1249], 2576564054u);
}

TEST(RngMt, SeedFoldsHighHalfIntoLowAndSetsLowestBit) {
  mion::rng_mt g;
  // The halves are XORed, 0x12345678 ^ 0x9ABCDEF0 = 0x88888888, and setting bit 0 gives the seed
  // used.
  g.sRand(0x123456789abcdef0LL);  // folds to 0x88888889
  EXPECT_EQ(draw(g, 3), (std::vector<std::uint32_t>{413124797u, 3625928140u, 2382540642u}));

  struct Pair {
    std::int64_t a, b;
  };
  // -1 folds to 0 and then becomes 1; 4356 and 4357 differ only in the bit that is forced.
  const Pair sameSequence[] = {{0, 1}, {0x100000000LL, 1}, {-1, 1}, {4356, 4357}};
  for (const auto& p : sameSequence) {
    mion::rng_mt ga, gb;
    ga.sRand(p.a);
    gb.sRand(p.b);
    EXPECT_EQ(draw(ga, 700), draw(gb, 700)) << p.a << " vs " << p.b;
  }
  mion::rng_mt g1;
  g1.sRand(1);
  EXPECT_EQ(draw(g1, 3), (std::vector<std::uint32_t>{3796174982u, 4182529786u, 2180050607u}));
}

TEST(RngMt, UnseededStartsAsSeed4357AndReseedRestarts) {
  mion::rng_mt seeded;
  seeded.sRand(4357);
  const auto expected = draw(seeded, 1300);

  mion::rng_mt fresh;
  EXPECT_EQ(draw(fresh, 1300), expected);

  mion::rng_mt direct;
  // Called on an unseeded generator, this must apply the default seed itself and return the first
  // output.
  EXPECT_EQ(direct.reload_(), expected[0]);

  fresh.sRand(4357);
  EXPECT_EQ(draw(fresh, 5), std::vector<std::uint32_t>(expected.begin(), expected.begin() + 5));
}

}  // namespace
