/*
 * Checks the hash functions against known digests and against each other. A digest is computed
 * either in one call with haHashAll, or through haInit, repeated haUpdate, haFinal and then
 * haHexEncodeDigest, and both ways must agree. Further tests fix the return codes, the lookup of
 * algorithm names and the grouping of hex output.
 */
#include "krn/ha/haxx.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The last two arguments ask for the hex and the Base64 text; only hex is wanted here. The length
// is taken from the context.
std::string hexDigest(std::uint32_t algorithm, const std::string& text) {
  HA_CONTEXT c;
  EXPECT_EQ(0, haHashAll(&c, text.data(), static_cast<std::int32_t>(text.size()), algorithm, 1, 0));
  return std::string(c.hexDigest, static_cast<std::size_t>(c.hexLength));
}

TEST(HashLibrary, PublishedDigests) {
  // 56 bytes long: with the padding byte and the 8-byte length that SHA-1 and SHA-256 append, it
  // no longer fits one 64-byte block, so a second one is needed.
  std::string const two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  struct Case {
    std::uint32_t algorithm;
    std::string text;
    const char* digest;
  } const cases[] = {
      {HA_MD5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
      {HA_SHA1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {HA_SHA1, two, "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {HA_SHA256, "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {HA_SHA256, two, "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {HA_SHA384, "abc",
       "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED8086072BA1E7CC2358BAECA134C825A7"},
      {HA_SHA512, "abc",
       "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE8"
       "0E2A9AC94FA54CA49F"},
      {HA_CRC32, "123456789", "CBF43926"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.digest, hexDigest(c.algorithm, c.text)) << haGetAlgorithmName(c.algorithm);
}

TEST(HashLibrary, ChunkedUpdatesEqualOneUpdate) {
  std::string data(1000, '\0');
  // The bytes repeat only after 256 positions, so mixing up neighbouring blocks would change the
  // digest.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  for (std::uint32_t a : {HA_MD5, HA_SHA1, HA_SHA256, HA_SHA384, HA_SHA512, HA_CRC32}) {
    // Sizes just below, at and above the 64-byte block, and around the 128-byte block of SHA-384
    // and SHA-512, exercise the carry-over of partial blocks.
    for (int chunk : {1, 63, 64, 65, 127, 129}) {
      HA_CONTEXT c;
      ASSERT_EQ(0, haInit(&c, a));
      for (std::size_t at = 0; at < data.size(); at += static_cast<std::size_t>(chunk)) {
        // The last piece is shorter: with chunks of 129, seven make 903 bytes and 97 remain.
        auto const n = std::min<std::size_t>(static_cast<std::size_t>(chunk), data.size() - at);
        ASSERT_EQ(0, haUpdate(&c, data.data() + at, static_cast<std::int32_t>(n)));
      }
      ASSERT_EQ(0, haFinal(&c));
      ASSERT_EQ(0, haHexEncodeDigest(&c));
      EXPECT_EQ(hexDigest(a, data), std::string(c.hexDigest)) << a << " chunk " << chunk;
    }
  }
}

TEST(HashLibrary, ReturnCodes) {
  HA_CONTEXT c;
  EXPECT_EQ(0, haUpdate(nullptr, nullptr, 0));
  ASSERT_EQ(0, haInit(&c, HA_SHA1));
  // Null data is an error only with a nonzero length.
  EXPECT_EQ(1, haUpdate(&c, nullptr, 1));
  EXPECT_EQ(4, haInit(&c, HA_SHA384 + 1));
  // A failed haInit also clears the algorithm left by the earlier SHA-1 start.
  EXPECT_EQ(0u, c.algorithm);

  HA_SHA1_CONTEXT s;
  unsigned char d[20];
  haSHA1Reset(&s);
  ASSERT_EQ(0, haSHA1Input(&s, "abc", 3));
  ASSERT_EQ(0, haSHA1Result(&s, d));
  // Once the result has been taken, the context refuses input with 3 and keeps doing so, also for
  // a second result, until it is reset.
  EXPECT_EQ(3, haSHA1Input(&s, "x", 1));
  EXPECT_EQ(3, haSHA1Input(&s, "x", 1));
  EXPECT_EQ(3, haSHA1Result(&s, d));

  ASSERT_EQ(0, haHashAll(&c, "123456789", 9, HA_CRC32, 0, 1));
  // Base64 of the bytes CB F4 39 26, so the checksum is stored with its high byte first.
  EXPECT_STREQ("y/Q5Jg==", c.base64Digest);
}

// Case does not matter and the hyphen is optional, but surplus or missing characters give 0, the
// value for no algorithm.
TEST(HashLibrary, AlgorithmNames) {
  struct Case {
    const char* name;
    std::uint32_t id;
  } const cases[] = {{"sha-256", HA_SHA256},
                     {"Sha256", HA_SHA256},
                     {"md5", HA_MD5},
                     {"CRC-32", HA_CRC32},
                     {"SHA5256", HA_SHA256},
                     {"SHA1", HA_SHA1},
                     {"sha-384", HA_SHA384},
                     {"SHA512", HA_SHA512},
                     {"SHA-2567", 0},
                     {"SHA4", 0},
                     {"MD55", 0},
                     {"SH", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.id, haGetAlgorithm(c.name, static_cast<std::int32_t>(std::strlen(c.name)))) << c.name;
  }
  EXPECT_EQ(nullptr, haGetAlgorithmName(0));
}

TEST(HashLibrary, HexBlobGroups) {
  unsigned char const bytes[] = {0x01, 0xAB, 0x00, 0xFF};
  char out[16] = {};
  // Each group of two bytes is followed by a blank, the last one too: 8 digits + 2 blanks = 10.
  EXPECT_EQ(10, haHexEncodeBlob(bytes, 4, out, 2));
  EXPECT_STREQ("01AB 00FF ", out);
}

}  // namespace
