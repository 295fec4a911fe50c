/*
 * Checks the DES ciphers and the Base64 coding against known answers, against a reference built
 * from single blocks, and by undoing what was done. The calls work in place on the caller's
 * buffer, so the tests keep a copy of the plain text to compare with. The ciphers keep the length
 * of the data even when it is no multiple of 8.
 */
#include "krn/zsec/zsecdes.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/HexTestSupport.hpp"
#include "krn/zsec/zsecstoc.hpp"

namespace {

using test_support::unhex;

// FIPS 46-3 known answers: v1 over exactly one block is plain DES.
TEST(DesV1, KnownAnswers) {
  // Each row holds the key, the plain block and the expected cipher block.
  const char* const cases[][3] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> const key = unhex(c[0]);
    std::vector<unsigned char> data = unhex(c[1]);
    zsecebv1__encode_block_v1(key.data(), 8, data.data(), 8);
    EXPECT_EQ(unhex(c[2]), data) << c[0];
    zsecdbv1__decode_block_v1(key.data(), 8, data.data(), 8);
    EXPECT_EQ(unhex(c[1]), data);
  }
}

TEST(DesV1, ChainingAndResidualBytes) {
  std::vector<unsigned char> const key = unhex("0123456789ABCDEF");
  unsigned char ks[16][8];
  zsec_setkey(key.data(), ks);
  // The lengths cover a tail alone (5), one block and a tail (8 + 3), two blocks without a tail,
  // and two with one (16 + 3).
  for (std::uint32_t length : {5u, 11u, 16u, 19u}) {
    std::vector<unsigned char> plain(length);
    for (std::uint32_t i = 0; i < length; ++i) plain[i] = static_cast<unsigned char>(i * 7 + 1);
    // The expected form built from single blocks: CBC with zero start, the tail XORed with E(last ciphertext).
    std::vector<unsigned char> want = plain;
    unsigned char chain[8] = {};
    // Rounds down to whole blocks: 19 gives 16 with 3 bytes over, and 5 gives 0.
    std::uint32_t const full = length & ~7u;
    for (std::uint32_t off = 0; off < full; off += 8) {
      // The previous cipher block has to go in before this block is encrypted; the result then
      // becomes the next chain value.
      for (int i = 0; i < 8; ++i) want[off + i] ^= chain[i];
      zsec_des_block(ks, &want[off], 0);
      std::memcpy(chain, &want[off], 8);
    }
    // For length 5 no block has been encrypted yet, so the tail is XORed with the encryption of
    // the zero start value. For length 16 the result goes unused.
    zsec_des_block(ks, chain, 0);
    for (std::uint32_t i = full; i < length; ++i) want[i] ^= chain[i - full];

    std::vector<unsigned char> data = plain;
    zsecebv1__encode_block_v1(key.data(), 8, data.data(), length);
    EXPECT_EQ(want, data) << length;
    zsecdbv1__decode_block_v1(key.data(), 8, data.data(), length);
    EXPECT_EQ(plain, data);
  }
  // A key of 5 bytes is padded with zeros.
  std::vector<unsigned char> a(8, 1), b(8, 1);
  unsigned char const k8[8] = {1, 2, 3, 4, 5, 0, 0, 0};
  zsecebv1__encode_block_v1(k8, 5, a.data(), 8);
  zsecebv1__encode_block_v1(k8, 8, b.data(), 8);
  EXPECT_EQ(a, b);
}

TEST(TripleDes, TwoKeyFormsInvert) {
  std::vector<unsigned char> const key = unhex("0123456789ABCDEFFEDCBA9876543210");
  // 21 bytes make two blocks and a tail of 5, so chaining and the odd end are both covered.
  std::vector<unsigned char> plain(21);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i);
  std::vector<unsigned char> inner = plain, outer = plain;
  zsecte__t_encryptiC(key.data(), 16, inner.data(), 21);
  zsecte__t_encryptoC(key.data(), 16, outer.data(), 21);
  EXPECT_NE(plain, inner);
  // The two forms chain differently and give different ciphertext, so data must be decrypted by
  // the counterpart of the call that encrypted it.
  EXPECT_NE(inner, outer);
  zsectd__t_decryptiC(key.data(), 16, inner.data(), 21);
  zsectd__t_decryptoC(key.data(), 16, outer.data(), 21);
  EXPECT_EQ(plain, inner);
  EXPECT_EQ(plain, outer);
  // With K1 = K2 both forms fall back to single DES over one block.
  std::vector<unsigned char> same = unhex("133457799BBCDFF1133457799BBCDFF1"), block = unhex("0123456789ABCDEF");
  // With equal halves the middle decryption cancels the first encryption and one encryption is
  // left. A single block from a zero start has no chaining effect, so the DES known answer from
  // the first test must appear.
  zsecte__t_encryptoC(same.data(), 16, block.data(), 8);
  EXPECT_EQ(unhex("85E813540F0AB405"), block);
}

TEST(PayloadCipher, DefaultKeyAndMixing) {
  std::vector<unsigned char> plain(128);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 3);
  unsigned char zero[24] = {};
  std::vector<unsigned char> a = plain;
  ZSecPEncrypt(zero, 24, a.data(), 128, nullptr);
  EXPECT_NE(plain, a);
  ZSecPDecrypt(zero, 24, a.data(), 128, nullptr);
  EXPECT_EQ(plain, a);

  unsigned char key[24];
  for (int i = 0; i < 24; ++i) key[i] = static_cast<unsigned char>(0x40 + i);
  unsigned char const mixing[5] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  std::vector<unsigned char> b = plain, c = plain;
  ZSecPEncrypt(key, 24, b.data(), 128, mixing);
  ZSecPEncrypt(key, 24, c.data(), 128, nullptr);
  // Key and text are the same and only the mixing bytes differ. Decryption therefore needs the
  // very mixing bytes that were used to encrypt.
  EXPECT_NE(b, c);
  ZSecPDecrypt(key, 24, b.data(), 128, mixing);
  EXPECT_EQ(plain, b);
}

TEST(DefaultCoder, ShortDataIsLeftAlone) {
  unsigned char data[7] = {1, 2, 3, 4, 5, 6, 7};
  // Seven bytes are less than one block. The caller has to look at the 1 returned, since the data
  // is still plain.
  EXPECT_EQ(1, zsecedv1_encode_default_v1(data, 7));
  EXPECT_EQ(7, data[6]);
  unsigned char block[16] = {};
  EXPECT_EQ(0, zsecedv1_encode_default_v1(block, 16));
  EXPECT_EQ(0, zsecddv1_decode_default_v1(block, 16));
  EXPECT_EQ(0, block[15]);
}

TEST(InPlaceBase64, LengthsAndErrors) {
  char buf[16] = "abc";
  std::uint32_t n = 0;
  // The text grows in its own buffer, 3 bytes to 4 characters and 4 bytes to 8, so the capacity is
  // passed as well. The result is read by the length in n, not up to a terminator.
  ASSERT_EQ(0, zseceb64_encode_base64(buf, 3, sizeof buf, &n));
  EXPECT_EQ("YWJj", std::string(buf, n));
  std::strcpy(buf, "abcd");
  ASSERT_EQ(0, zseceb64_encode_base64(buf, 4, sizeof buf, &n));
  EXPECT_EQ("YWJjZA==", std::string(buf, n));
  ASSERT_EQ(0, zsecdb64_decode_base64(buf, 8, &n));
  EXPECT_EQ("abcd", std::string(buf, n));
  // One byte needs 4 characters but only 3 are allowed, so the call is refused.
  EXPECT_EQ(1, zseceb64_encode_base64(buf, 1, 3, &n));
  char blank[] = "YW Jj";
  // Blanks are not skipped: one inside the text makes decoding fail.
  EXPECT_EQ(3, zsecdb64_decode_base64(blank, 5, &n));
}

}  // namespace
