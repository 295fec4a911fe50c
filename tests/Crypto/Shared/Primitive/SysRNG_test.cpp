/*
 * Checks that SysRNG refuses a caller's seed, accepts a read of nothing, and fills two 4096-byte
 * buffers with differing bytes from the kernel.
 */
#include "Crypto/Shared/Primitive/SysRNG.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace Crypto::Primitive;

TEST(SysRNG, ReadsFromTheKernel) {
  SysRNG rng;
  EXPECT_EQ(rng.getType(), RNG::TYPE_SYSRNG);
  EXPECT_TRUE(rng.read(nullptr, 0));
  unsigned char seed[4] = {1, 2, 3, 4};
  EXPECT_FALSE(rng.setSeed(seed, sizeof seed));
  std::vector<unsigned char> a(4096), b(4096);
  ASSERT_TRUE(rng.read(a.data(), a.size()));
  ASSERT_TRUE(rng.read(b.data(), b.size()));
  EXPECT_NE(a, b);
}
