// What a DynamicBuffer leaves in the memory it returns, and how storage moves.
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/FixedSizeBuffer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

using namespace Crypto;
using CryptoTest::RecordingAllocator;

TEST(DynamicBuffer, StorageIsWipedWheneverItIsReturned) {
  RecordingAllocator recording;
  {
    DynamicBuffer secret(recording, 8);
    secret.assign("password", 8);
    secret._resize(16, true, false);  // grows: the old block goes back wiped
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(secret.get()), 8), "password");
    secret._resize(4, true, true);  // shrinks: the same
    EXPECT_EQ(secret.size_used(), 4u);
  }  // destroyed: the last block goes back wiped
  ASSERT_EQ(recording.freed.size(), 3u);
  for (auto const& block : recording.freed) EXPECT_TRUE(CryptoTest::allZero(block));

  recording.freed.clear();
  {
    DynamicBuffer b(recording, 4);
    b.assign("abcd", 4);
    b._clear(true);
    EXPECT_EQ(b.get(), nullptr);
  }
  ASSERT_EQ(recording.freed.size(), 1u);
  EXPECT_TRUE(CryptoTest::allZero(recording.freed[0]));
}

TEST(DynamicBuffer, ReleaseHandsOutTheBytesUnwiped) {
  RecordingAllocator recording;
  DynamicBuffer b(recording, 4);
  b.assign("abcd", 4);
  void* p = b.release();
  EXPECT_EQ(b.get(), nullptr);
  EXPECT_EQ(b.size_used(), 0u);
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  recording.deallocate(p);
  ASSERT_EQ(recording.freed.size(), 1u);
  EXPECT_EQ(std::string(recording.freed[0].begin(), recording.freed[0].end()), "abcd");
}

TEST(DynamicBuffer, ClearWithoutReleaseKeepsTheStorage) {
  DynamicBuffer b("abc");
  unsigned char const* storage = b.get();
  b._clear(false);
  EXPECT_EQ(b.size_used(), 0u);
  EXPECT_EQ(b.get(), storage);
}

TEST(DynamicBuffer, OwnershipMovesBetweenBuffers) {
  DynamicBuffer a("first"), b("second!");
  a.takeOwnership(b);
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(a.get()), a.size_used()), "second!");
  EXPECT_EQ(b.get(), nullptr);
  EXPECT_EQ(b.size_reserved(), 0u);

  void* raw = Crypto::getAllocator().allocate(3);
  std::memcpy(raw, "raw", 3);
  b.takeOwnership(raw, 3);
  EXPECT_EQ(b.size_used(), 3u);
  EXPECT_EQ(b.get(), raw);

  a.swap(b);
  EXPECT_EQ(a.get(), raw);
  EXPECT_EQ(b.size_used(), 7u);
}

TEST(DynamicBuffer, CopiesLandOnTheCryptoAllocator) {
  RecordingAllocator recording;
  DynamicBuffer source(recording, 3);
  source.assign("abc", 3);
  DynamicBuffer copy(source);
  EXPECT_EQ(&copy.getAllocator(), &Crypto::getAllocator());
  EXPECT_TRUE(copy.equals("abc", 3));
}

TEST(FixedSizeBuffer, SecureFormZeroesItsBytes) {
  using Secure = FixedSizeBuffer<32, true>;
  alignas(Secure) unsigned char storage[sizeof(Secure)];
  Secure* key = new (storage) Secure;
  key->assign("0123456789abcdef0123456789abcdef", 32);
  unsigned char const* bytes = key->get();
  key->_clear(false);
  EXPECT_EQ(key->size_used(), 0u);
  for (std::size_t i = 0; i < 32; ++i) ASSERT_EQ(bytes[i], 0);
  key->assign("0123456789abcdef0123456789abcdef", 32);
  key->~Secure();
  for (std::size_t i = 0; i < 32; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i << " left after destruction";

  FixedSizeBuffer<16, false> iv;
  iv.assign("0123456789abcdef", 16);
  iv._clear(true);
  EXPECT_EQ(iv.size_used(), 0u);
  EXPECT_EQ(iv.get()[0], '0');  // the plain form only forgets the size
}
