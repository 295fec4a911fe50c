// The HMAC-SHA-1 generator and the entropy pool that seeds it.
#include "Crypto/Shared/Primitive/SHA1PRNG.hpp"
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/Shared/Primitive/EntropyPool.hpp"
#include "Crypto/Shared/Primitive/HMACSHA1.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Crypto::Primitive;
using CryptoTest::hex;

namespace {

std::vector<unsigned char> hmacSha1(std::vector<unsigned char> const& key, std::vector<unsigned char> const& data) {
  HMACSHA1 h;
  h.initialize(key.data(), key.size());
  h.update(data.data(), data.size());
  std::vector<unsigned char> out(20);
  h.final(out.data(), out.size());
  return out;
}

std::vector<unsigned char> cat(std::vector<unsigned char> a, std::vector<unsigned char> const& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The generator written out step by step, as the HMAC_DRBG description reads.
struct ReferenceDrbg {
  // K starts as zeros and V as 0x01 bytes, both one SHA-1 digest (20 bytes) long; these are the
  // HMAC_DRBG starting values.
  std::vector<unsigned char> K = std::vector<unsigned char>(20, 0x00);
  std::vector<unsigned char> V = std::vector<unsigned char>(20, 0x01);
  // Two passes mix the data in, told apart by the bytes 0x00 and 0x01. V is recomputed after K
  // each time because it has to use the new key.
  void update(std::vector<unsigned char> const& data) {
    K = hmacSha1(K, cat(cat(V, {0x00}), data));
    V = hmacSha1(K, V);
    K = hmacSha1(K, cat(cat(V, {0x01}), data));
    V = hmacSha1(K, V);
  }
  std::vector<unsigned char> generate(std::size_t n) {
    std::vector<unsigned char> out;
    while (out.size() < n) {
      V = hmacSha1(K, V);
      // The last V is cut to what is missing: 45 bytes are 20, 20 and 5. The rest of it is dropped
      // and not kept for the next call.
      out.insert(out.end(), V.begin(), V.begin() + std::min<std::size_t>(20, n - out.size()));
    }
    // Moves the state on after the output, even for n = 0, so the next call does not continue from
    // the V just handed out.
    K = hmacSha1(K, cat(V, {0x00}));
    V = hmacSha1(K, V);
    return out;
  }
};

}  // namespace

TEST(SHA1PRNG, SeededGeneratorFollowsTheDrbgSteps) {
  std::vector<unsigned char> seed = CryptoTest::pattern(20, 3);
  ReferenceDrbg reference;
  reference.update(seed);

  SHA1PRNG a, b;
  EXPECT_TRUE(a.setSeed(seed.data(), seed.size()));
  EXPECT_TRUE(b.setSeed(seed.data(), seed.size()));
  EXPECT_EQ(a.getSeedState(), SHA1PRNG::SEEDED_BY_CALLER);

  // 45 bytes are three V values; the state afterwards is that of the reference.
  std::vector<unsigned char> first(45), again(45);
  ASSERT_TRUE(a.read(first.data(), first.size()));
  // The reference runs in step with `a`, one generate per read. The second comparison would fail
  // if the state change after the first output were missing.
  EXPECT_EQ(hex(first), hex(reference.generate(45)));
  ASSERT_TRUE(a.read(again.data(), again.size()));
  EXPECT_EQ(hex(again), hex(reference.generate(45)));
  EXPECT_EQ(a.getSeedState(), SHA1PRNG::SEEDED_BY_CALLER);  // no bytes from the pool

  // Same seed, same sequence.
  std::vector<unsigned char> fromB(90);
  // Two reads of 45, not one of 90: the state changes after a read, so a single long read would
  // differ from the 46th byte on.
  ASSERT_TRUE(b.read(fromB.data(), 45));
  ASSERT_TRUE(b.read(fromB.data() + 45, 45));
  EXPECT_EQ(hex(fromB), hex(cat(first, again)));

  // A read of nothing still moves the state.
  SHA1PRNG c;
  c.setSeed(seed.data(), seed.size());
  ASSERT_TRUE(c.read(nullptr, 0));
  ReferenceDrbg afterEmpty;
  afterEmpty.update(seed);
  afterEmpty.generate(0);
  std::vector<unsigned char> next(20);
  c.read(next.data(), 20);
  EXPECT_EQ(hex(next), hex(afterEmpty.generate(20)));
}

TEST(SHA1PRNG, UnseededGeneratorsSeedThemselvesDifferently) {
  SHA1PRNG a, b;
  std::vector<unsigned char> x(32), y(32);
  ASSERT_TRUE(a.read(x.data(), x.size()));
  ASSERT_TRUE(b.read(y.data(), y.size()));
  EXPECT_EQ(a.getSeedState(), SHA1PRNG::SEEDED_FROM_POOL);
  // Two 32-byte outputs agree by chance with odds of 1 in 2^256.
  EXPECT_NE(x, y);
}

TEST(SHA1PRNG, PoolIsMadeOnceUnderConcurrentFirstUse) {
  std::vector<EntropyPool*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector already at full size, so the threads need no
  // lock; join makes the results visible here.
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      seen[i] = EntropyPool::getInstance();
      unsigned char bytes[16];
      EXPECT_TRUE(seen[i]->read(bytes, sizeof bytes));
    });
  for (auto& t : threads) t.join();
  for (EntropyPool* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(SHA1PRNG, ConcurrentPoolReadsNeverRepeatAnOutput) {
  // Two unserialised reads could generate from the same generator state and
  // hand out the same bytes.
  constexpr int kThreads = 8;
  constexpr int kReads = 200;
  std::vector<std::vector<std::string>> outputs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&outputs, t] {
      EntropyPool* pool = EntropyPool::getInstance();
      for (int i = 0; i < kReads; ++i) {
        unsigned char bytes[20];
        EXPECT_TRUE(pool->read(bytes, sizeof bytes));
        outputs[t].emplace_back(reinterpret_cast<char const*>(bytes), sizeof bytes);
      }
    });
  for (auto& t : threads) t.join();
  std::set<std::string> distinct;
  for (auto const& perThread : outputs) distinct.insert(perThread.begin(), perThread.end());
  // 8 threads with 200 reads give 1600 outputs of 20 bytes. A set drops duplicates, so a single
  // repeated output makes the count smaller.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kReads));
}
