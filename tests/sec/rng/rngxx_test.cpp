/*
 * Exercises a random generator whose initialised flag, strength, entropy pool and step counter are
 * shared by the whole process. Tests that need a working generator therefore initialise it first,
 * and those that clear the flag take care to put it back. Draws return 0 on success and 1 when the
 * generator has not been initialised.
 */
#include "sec/rng/rngxx.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "krn/dptrc/dptrace.hpp"

namespace {

using Block = std::array<unsigned char, 16>;

TEST(RandomGenerator, NotInitialisedWritesNothing) {
  unsigned char const saved = iRng_GetPrngInitialized();
  iRng_SetPrngInitialized(0);
  unsigned char buffer[8] = {};
  EXPECT_EQ(1, Rng_PseudoRandom(buffer, sizeof buffer));
  // The missing initialisation is reported even for length 0, a request that succeeds once the
  // generator is set up.
  EXPECT_EQ(1, Rng_PseudoRandom(buffer, 0));
  EXPECT_EQ(std::vector<unsigned char>(8, 0), std::vector<unsigned char>(buffer, buffer + 8));
  EXPECT_EQ(0U, iRng_GetPrngStrength());
  EXPECT_EQ(1, iRng_SetPrngStrength(99));
  iRng_SetPrngInitialized(saved);
}

TEST(RandomGenerator, StrengthIsClampedAndKept) {
  // Strength is held between 40 and 256, so 10 is raised to 40 and 1000 cut to 256. The return
  // value is not the strength and must stay the same across these calls.
  std::uint32_t const resolution = Rng_PseudoRandomInit(10, 1);
  EXPECT_EQ(40U, iRng_GetPrngStrength());
  EXPECT_EQ(resolution, Rng_PseudoRandomInit(1000, 1));
  EXPECT_EQ(256U, iRng_GetPrngStrength());
  EXPECT_EQ(resolution, Rng_PseudoRandomInit(128, 0));  // already stronger: nothing to do
  EXPECT_EQ(256U, iRng_GetPrngStrength());

  unsigned char buffer[40];
  EXPECT_EQ(0, Rng_PseudoRandom(buffer, 0));
  EXPECT_EQ(0, Rng_PseudoRandom(buffer, sizeof buffer));
  // 40 bytes take three 16-byte steps, the last used only in part; the empty draw before must not
  // add one.
  EXPECT_EQ(3U, nCallsOfRandomStep);  // 16 + 16 + 8
  EXPECT_NE(0, std::memcmp(buffer, buffer + 16, 16));
}

TEST(RandomGenerator, EntropyPoolHoldsAtMost256Values) {
  ASSERT_EQ(0, Rng_PseudoRandomConvenience(nullptr, 0));
  // Earlier tests may have left values in the pool, so filling continues from the count returned
  // here instead of assuming an empty pool.
  std::uint32_t count = iRng_AddRandomness(1, 0);
  while (count < 256) count = iRng_AddRandomness(7, 1);
  EXPECT_EQ(256U, iRng_AddRandomness(8, 1));
  Block b{};
  EXPECT_EQ(0, Rng_PseudoRandom(b.data(), b.size()));
  EXPECT_LE(iRng_AddRandomness(9, 0), 1U);  // the full pool was folded in first
}

// Threads drawing at once never receive the same step output.
TEST(RandomGenerator, ConcurrentDrawsAreDistinct) {
  ASSERT_EQ(0, Rng_PseudoRandomConvenience(nullptr, 0));
  constexpr int kThreads = 4;
  constexpr int kDraws = 200;
  // All blocks are allocated before the threads start and each thread writes only to its own row,
  // so the test needs no lock.
  std::vector<std::vector<Block>> drawn(kThreads, std::vector<Block>(kDraws));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      for (auto& b : drawn[t]) EXPECT_EQ(0, Rng_PseudoRandom(b.data(), static_cast<std::uint32_t>(b.size())));
    });
  }
  for (auto& t : threads) t.join();
  std::set<Block> seen;
  for (auto const& v : drawn) seen.insert(v.begin(), v.end());
  // A set drops duplicates, so one repeated block among the 4 * 200 draws would leave fewer than
  // 800 entries.
  EXPECT_EQ(static_cast<std::size_t>(kThreads * kDraws), seen.size());
}

TEST(RandomGenerator, RealRandomFillsTheBuffer) {
  unsigned char a[20] = {};
  unsigned char b[20] = {};
  // Only 5 of the 20 bytes are requested; the other 15 must still be zero afterwards.
  ASSERT_EQ(0, Rng_RealRandom(a, 5));
  ASSERT_EQ(0, Rng_RealRandom(b, 5));
  EXPECT_NE(0, std::memcmp(a, b, 5));
  EXPECT_EQ(std::vector<unsigned char>(15, 0), std::vector<unsigned char>(a + 5, a + 20));
}

TEST(RandomGenerator, TraceLinesThroughItsOwnHandle) {
  FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  Rng_SetTracefile(file);
  int const savedLevel = ct_level;
  unsigned char const wasInitialized = iRng_GetPrngInitialized();
  ct_level = 2;
  iRng_SetPrngInitialized(0);
  unsigned char block[4];
  EXPECT_EQ(1, Rng_PseudoRandom(block, sizeof block));
  Rng_PseudoRandomInit(64, 1);
  ct_level = 0;
  EXPECT_EQ(0, Rng_PseudoRandom(block, sizeof block));  // nothing traced at level 0
  ct_level = savedLevel;
  // The generator must let go of the file before fclose, or later traces would go to a closed
  // stream.
  Rng_SetTracefile(nullptr);
  // The initialisation above has set the flag, so only a previously cleared flag needs restoring.
  if (wasInitialized == 0) iRng_SetPrngInitialized(0);

  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  // After the time stamp line.
  EXPECT_NE(std::string::npos,
            text.find("\n*** ERROR => Rng_PseudoRandom() The Pseudo-RNG was not initialized. [rngxx.cpp    "));
  std::string const separator = "-----------------------------------------------------------\n";
  EXPECT_NE(
      std::string::npos,
      text.find(separator + "Rng_PseudoRandomInit() : Initialization of the Pseudo-RNG  (64/0/256)\n" + separator));
  EXPECT_EQ(std::string::npos, text.find("Error in function"));
}

}  // namespace
