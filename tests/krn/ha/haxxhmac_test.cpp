/*
 * Checks keyed hashes and password-based key derivation against published values, then their
 * argument checks. HMAC is run through the one-call form haHMACAll, whose result is read from the
 * context, and through a SHA-1 form that writes to the caller's buffer. PBKDF2 also writes to a
 * caller's buffer, so the tests size it to the requested length.
 */
#include "krn/ha/haxxhmac.hpp"

#include <gtest/gtest.h>

#include "common/HexTestSupport.hpp"

#include <string>
#include <vector>

namespace {

using test_support::hex;

// The raw digest is turned into hex here, because the call is told with two zeros not to produce
// text itself.
std::string hmac(std::uint32_t a, const std::string& key, const std::string& data) {
  HA_CONTEXT c;
  EXPECT_EQ(0, haHMACAll(a, data.data(), static_cast<std::int32_t>(data.size()), key.data(),
                         static_cast<std::int32_t>(key.size()), 0, 0, &c));
  return hex(c.digest, c.digestLength);
}

// RFC 2202 and RFC 4231, keys shorter than, equal to and longer than the block.
TEST(Hmac, PublishedVectors) {
  // Used with keys of 80 and 131 bytes, which exceed the 64-byte block of MD5, SHA-1 and SHA-256.
  // HMAC then hashes the key first and works with the digest in its place.
  std::string const big = "Test Using Larger Than Block-Size Key - Hash Key First";
  struct Case {
    std::uint32_t algorithm;
    std::string key;
    std::string data;
    const char* mac;
  } const cases[] = {
      {HA_MD5, std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {HA_MD5, "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {HA_MD5, std::string(80, '\xaa'), big, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {HA_SHA1, std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {HA_SHA1, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {HA_SHA1, std::string(80, '\xaa'), big, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {HA_SHA256, std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {HA_SHA256, std::string(131, '\xaa'), big, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {HA_SHA384, std::string(20, '\x0b'), "Hi There",
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
      {HA_SHA512, std::string(20, '\x0b'), "Hi There",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1"
       "702e696c203a126854"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.mac, hmac(c.algorithm, c.key, c.data)) << c.algorithm << " " << c.data;
}

TEST(Hmac, ArgumentsAndOneShotOutput) {
  HA_CONTEXT c;
  // Empty data is refused with 1 in the one-call form, and likewise in an update after a good
  // haHMACInit. Callers therefore have to skip empty pieces.
  EXPECT_EQ(1, haHMACAll(HA_SHA1, "", 0, "k", 1, 0, 0, &c));
  ASSERT_EQ(0, haHMACInit(HA_SHA1, "k", 1, &c));
  EXPECT_EQ(1, haHMACUpdate("x", 0, &c));
  unsigned char out[24];
  // The filler shows whether more than the 20 digest bytes are written: out[20] must still hold
  // 0xEE.
  std::fill(std::begin(out), std::end(out), 0xEE);
  // The temporary key string lives until the call has returned, so its data pointer stays valid.
  ASSERT_EQ(0, haHMACAll_SHA1("Hi There", 8, std::string(20, '\x0b').data(), 20, out));
  EXPECT_EQ("b617318655057264e28bc0b6fb378c8ef146be00", hex(out, 20));
  EXPECT_EQ(0xEE, out[20]);
}

// RFC 6070.
TEST(Pbkdf2, Sha1Vectors) {
  // A length of 25 needs two SHA-1 blocks: 20 bytes from the first and 5 from the second. This
  // covers the block counter and the cut at the end.
  struct Case {
    std::string password;
    std::string salt;
    std::uint32_t iterations;
    std::uint32_t length;
    const char* key;
  } const cases[] = {
      {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
  };
  for (const Case& c : cases) {
    // Sized to exactly the requested length, so the derivation must not write a full last block.
    std::vector<unsigned char> out(c.length);
    ASSERT_EQ(0, haPBKDF2(HA_SHA1, c.password.data(), static_cast<std::int32_t>(c.password.size()), c.salt.data(),
                          static_cast<std::int32_t>(c.salt.size()), c.iterations, c.length, out.data()));
    EXPECT_EQ(c.key, hex(out.data(), out.size()));
  }
  unsigned char one[1];
  EXPECT_EQ(2, haPBKDF2(HA_SHA1, "p", 1, "s", 1, 1, 0, one));
  // CRC-32 yields 4 bytes per block, and one byte more than 65535 blocks is refused. The buffer
  // holds a single byte, so the length has to be checked before anything is written.
  EXPECT_EQ(2, haPBKDF2(HA_CRC32, "p", 1, "s", 1, 1, 65535u * 4 + 1, one));
  // An unknown algorithm has its own code, 4, as in haInit.
  EXPECT_EQ(4, haPBKDF2(0, "p", 1, "s", 1, 1, 1, one));
}

}  // namespace
