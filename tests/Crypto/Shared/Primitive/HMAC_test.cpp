// HMAC over the three own hashes: RFC 2202 (MD5, SHA-1) and RFC 4231 (SHA-256).
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/Shared/Primitive/HMACMD5.hpp"
#include "Crypto/Shared/Primitive/HMACSHA1.hpp"
#include "Crypto/Shared/Primitive/HMACSHA256.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Crypto::Primitive;
using namespace CryptoTest;

namespace {

struct Case {
  std::vector<unsigned char> key;
  std::vector<unsigned char> data;
  std::string mac;  // hex; shorter than the MAC for the truncation cases
};

std::string const kLargeKeyMsg = "Test Using Larger Than Block-Size Key - Hash Key First";
std::string const kLargeKeyData2202 = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
std::string const kLargeKeyData4231 =
    "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
    "hashed before being used by the HMAC algorithm.";

std::vector<unsigned char> seq(unsigned char from, unsigned char to) {
  std::vector<unsigned char> v;
  for (unsigned c = from; c <= to; ++c) v.push_back(static_cast<unsigned char>(c));
  return v;
}

std::vector<Case> const kMd5 = {
    {repeat(0x0b, 16), bytes("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
    {bytes("Jefe"), bytes("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
    {repeat(0xaa, 16), repeat(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6"},
    {seq(1, 25), repeat(0xcd, 50), "697eaf0aca3a3aea3a75164746ffaa79"},
    {repeat(0x0c, 16), bytes("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c"},
    {repeat(0xaa, 80), bytes(kLargeKeyMsg), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    {repeat(0xaa, 80), bytes(kLargeKeyData2202), "6f630fad67cda0ee1fb1f562db3aa53e"},
};

std::vector<Case> const kSha1 = {
    {repeat(0x0b, 20), bytes("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
    {bytes("Jefe"), bytes("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {repeat(0xaa, 20), repeat(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
    {seq(1, 25), repeat(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
    {repeat(0x0c, 20), bytes("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
    {repeat(0xaa, 80), bytes(kLargeKeyMsg), "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    {repeat(0xaa, 80), bytes(kLargeKeyData2202), "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
};

std::vector<Case> const kSha256 = {
    {repeat(0x0b, 20), bytes("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {bytes("Jefe"), bytes("what do ya want for nothing?"),
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {repeat(0xaa, 20), repeat(0xdd, 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {seq(1, 25), repeat(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {repeat(0x0c, 20), bytes("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
    {repeat(0xaa, 131), bytes(kLargeKeyMsg), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {repeat(0xaa, 131), bytes(kLargeKeyData4231), "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
};

std::string mac(HMAC& h, std::vector<unsigned char> const& key, std::vector<unsigned char> const& data,
                std::size_t outLength) {
  h.initialize(key.data(), key.size());
  // Two updates, so the split does not matter.
  std::size_t const half = data.size() / 2;
  h.update(data.data(), half);
  h.update(data.data() + half, data.size() - half);
  std::vector<unsigned char> out(outLength);
  h.final(out.data(), out.size());
  return hex(out);
}

void runCases(HMAC& h, std::vector<Case> const& cases) {
  for (auto const& c : cases) {
    // A repeated initialize under the same key gives the same MAC.
    for (int round = 0; round < 2; ++round)
      EXPECT_EQ(mac(h, c.key, c.data, c.mac.size() / 2), c.mac)
          << "type " << h.getType() << " key size " << c.key.size();
  }
}

}  // namespace

TEST(HMAC, PublishedVectors) {
  HMACMD5 md5;
  HMACSHA1 sha1;
  HMACSHA256 sha256;
  runCases(md5, kMd5);
  runCases(sha1, kSha1);
  runCases(sha256, kSha256);
  EXPECT_EQ(md5.getLength(), 16u);
  EXPECT_EQ(sha1.getLength(), 20u);
  EXPECT_EQ(sha256.getLength(), 32u);
  EXPECT_EQ(md5.getType(), HMAC::TYPE_MD5);
  EXPECT_EQ(sha256.getType(), HMAC::TYPE_SHA256);
}

TEST(HMAC, LongKeyIsItsDigestAndEmptyKeyWorks) {
  std::vector<unsigned char> const key = pattern(100);
  SHA256 sha;
  sha.initialize();
  sha.update(key.data(), key.size());
  std::vector<unsigned char> hashed(32);
  sha.final(hashed.data(), hashed.size());

  HMACSHA256 h;
  std::vector<unsigned char> const data = bytes("message");
  EXPECT_EQ(mac(h, key, data, 32), mac(h, hashed, data, 32));
  // RFC 2104 with the empty key (python: hmac.new(b"", b"", "sha256")).
  EXPECT_EQ(mac(h, {}, {}, 32), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(HMAC, FinalWritesAtMostTheMacLength) {
  HMACSHA256 h;
  unsigned char out[40];
  std::memset(out, 0xEE, sizeof out);
  h.initialize("Jefe", 4);
  h.update("what do ya want for nothing?", 28);
  h.final(out, sizeof out);
  EXPECT_EQ(hex(out, 32), kSha256[1].mac);
  for (std::size_t i = 32; i < sizeof out; ++i) EXPECT_EQ(out[i], 0xEE);
}

TEST(HMAC, CopiesCarryTheKeyedState) {
  // Copies of a keyed object continue independently, which PBKDF2 relies on.
  HMACSHA256 keyed;
  keyed.initialize("Jefe", 4);
  HMACSHA256 a = keyed, b = keyed;
  a.update("what do ya want for nothing?", 28);
  b.update("other", 5);
  unsigned char outA[32], outB[32];
  a.final(outA, 32);
  b.final(outB, 32);
  EXPECT_EQ(hex(outA, 32), kSha256[1].mac);
  EXPECT_NE(hex(outB, 32), kSha256[1].mac);
}
