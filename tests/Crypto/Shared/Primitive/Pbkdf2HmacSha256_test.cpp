// PBKDF2-HMAC-SHA-256: RFC 7914 section 11 and the checks of the derivation.
#include "Crypto/Shared/Primitive/Pbkdf2HmacSha256.hpp"
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/FixedSizeBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Primitive/HMACSHA256.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Crypto;
using Crypto::Primitive::Pbkdf2HmacSha256;
using CryptoTest::hex;

namespace {

mion::basic_string<char> str(char const* text) { return mion::basic_string<char>(text, Crypto::getAllocator()); }

// Returns the derived key as hex and checks on the way that the output buffer holds exactly
// keyLength bytes.
std::string derive(char const* password, char const* salt, unsigned long keyLength, unsigned long rounds) {
  DynamicBuffer out;
  Pbkdf2HmacSha256::getDerivedKey(str(password), ReferenceBuffer(salt), keyLength, rounds, out);
  EXPECT_EQ(out.size_used(), keyLength);
  return hex(out.get(), out.size_used());
}

}  // namespace

// 64 bytes are two HMAC-SHA-256 blocks, so the vectors also cover the block counter going from 1
// to 2 and the joining of blocks.
TEST(Pbkdf2HmacSha256, Rfc7914Vectors) {
  EXPECT_EQ(derive("passwd", "salt", 64, 1),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(derive("Password", "NaCl", 64, 80000),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(Pbkdf2HmacSha256, OneRoundIsTheFirstBlockHmac) {
  Primitive::HMACSHA256 hmac;
  hmac.initialize("pw", 2);
  // The HMAC input is the salt followed by the block number 1 as four big-endian bytes. The length
  // 8 is given explicitly because the literal contains zero bytes.
  hmac.update("salt\x00\x00\x00\x01", 8);
  unsigned char block[32];
  hmac.final(block, sizeof block);

  EXPECT_EQ(derive("pw", "salt", 32, 1), hex(block, 32));
  // 40 bytes need the whole first block and 8 bytes of the second. The second block must not
  // change the first, so the leading 64 hex digits stay the same.
  std::string const forty = derive("pw", "salt", 40, 1);
  EXPECT_EQ(forty.size(), 80u);
  EXPECT_EQ(forty.substr(0, 64), hex(block, 32));
}

TEST(Pbkdf2HmacSha256, OutputReplacesTheBufferContent) {
  // 44 characters of old content against a 16-byte key: appending, or keeping the old used size,
  // would show in the hex text.
  DynamicBuffer out("previous content that is longer than the key");
  Pbkdf2HmacSha256::getDerivedKey(str("passwd"), ReferenceBuffer("salt"), 16, 1, out);
  EXPECT_EQ(hex(out.get(), out.size_used()), "55ac046e56e3089fec1691c22544b605");

  FixedSizeBuffer<32, true> fixed;
  Pbkdf2HmacSha256::getDerivedKey(str("passwd"), ReferenceBuffer("salt"), 32, 1, fixed);
  EXPECT_EQ(hex(fixed.get(), 32), "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
}

// The first call asks for one byte more than the limit of 2^32 - 1 blocks of 32 bytes, which is
// 137438953440. Where a call breaks two rules at once, as with an empty salt and zero rounds, the
// message tells which check comes first.
TEST(Pbkdf2HmacSha256, RefusedArgumentsAreTracedAndThrown) {
  CryptoTest::TraceCapture capture(Diagnose::Debug, {&TRACE_CRYPTO});
  DynamicBuffer out;
  ReferenceBuffer const salt("salt");
  ReferenceBuffer const emptySalt;
  // The checks run in a fixed order: length, salt, rounds, output size.
  EXPECT_CRYPTO_THROW(Pbkdf2HmacSha256::getDerivedKey(str("pw"), salt, 137438953441UL, 1, out), mion::runtime_error,
                      "derived key too long");
  EXPECT_CRYPTO_THROW(Pbkdf2HmacSha256::getDerivedKey(str("pw"), emptySalt, 32, 0, out), mion::runtime_error,
                      "The salt must be set");
  EXPECT_CRYPTO_THROW(Pbkdf2HmacSha256::getDerivedKey(str("pw"), salt, 0, 0, out), mion::runtime_error,
                      "rounds must be at least one");
  EXPECT_CRYPTO_THROW(Pbkdf2HmacSha256::getDerivedKey(str("pw"), salt, 0, 1, out), mion::runtime_error,
                      "The outputSize must be set");
  EXPECT_EQ(capture.texts(Diagnose::Error),
            (std::vector<std::string>{"derived key too long", "The salt must be set", "rounds must be at least one",
                                      "The outputSize must be set"}));
}
