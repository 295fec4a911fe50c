// AES-256-CBC, PBKDF2 and random bytes of the OpenSSL provider against
// published vectors and the openssl command line.
#include "Crypto/OpenSSL/Provider/OpenSSLProvider.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using CryptoTest::hex;
using CryptoTest::unhex;

Crypto::Provider::Provider& provider() {
  Crypto::Provider::Provider* p = Crypto::Provider::Provider::getInstance(Crypto::Provider::OPENSSL);
  EXPECT_NE(p, nullptr);
  EXPECT_TRUE(p->initialize());
  return *p;
}

// NIST SP 800-38A F.2.5 / F.2.6, CBC-AES256.
std::string const kKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
std::string const kIv = "000102030405060708090a0b0c0d0e0f";
std::string const kPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710";
std::string const kCipher =
    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461"
    "b2eb05e2c39be9fcda6c19078c6a9d1b";

std::vector<unsigned char> run(bool encrypting, std::vector<unsigned char> const& in, bool padding, std::size_t chunk) {
  auto& p = provider();
  auto key = unhex(kKey);
  auto iv = unhex(kIv);
  void* ctx = nullptr;
  p.initCipher(ctx);
  if (encrypting)
    p.encryptInit(ctx, "aes-256-cbc", key.data(), iv.data(), padding);
  else
    p.decryptInit(ctx, "aes-256-cbc", key.data(), iv.data(), padding);
  std::vector<unsigned char> out(in.size() + 32);
  std::size_t done = 0;
  for (std::size_t at = 0; at < in.size(); at += chunk) {
    std::uint32_t const n = static_cast<std::uint32_t>(std::min(chunk, in.size() - at));
    std::uint32_t produced = static_cast<std::uint32_t>(out.size() - done);
    if (encrypting)
      p.encryptUpdate(ctx, in.data() + at, n, out.data() + done, produced);
    else
      p.decryptUpdate(ctx, in.data() + at, n, out.data() + done, produced);
    done += produced;
  }
  std::uint32_t produced = static_cast<std::uint32_t>(out.size() - done);
  if (encrypting)
    p.encryptFinal(ctx, out.data() + done, produced);
  else
    p.decryptFinal(ctx, out.data() + done, produced);
  done += produced;
  p.cleanupCipher(ctx);
  EXPECT_EQ(ctx, nullptr);
  out.resize(done);
  return out;
}

int errorOf(std::function<void()> const& call, std::string* text = nullptr) {
  try {
    call();
  } catch (mion::exception const& e) {
    if (text != nullptr) *text = CryptoTest::message(e);
    return e.error_no();
  }
  return 0;
}

}  // namespace

TEST(OpenSSLProvider, Identity) {
  auto& p = provider();
  EXPECT_EQ(p.getType(), Crypto::Provider::OPENSSL);
  EXPECT_STREQ(p.getLibraryName(), "OpenSSL");
  EXPECT_EQ(p.getSecudirName(), nullptr);
  ASSERT_NE(p.getLibraryVersion(), nullptr);
  EXPECT_NE(std::string(p.getLibraryVersion()).find("OpenSSL 3"), std::string::npos);
}

TEST(OpenSSLProvider, Aes256CbcNistVectorsAtSeveralChunkSizes) {
  for (std::size_t chunk : {1u, 15u, 16u, 17u, 64u}) {
    EXPECT_EQ(hex(run(true, unhex(kPlain), false, chunk)), kCipher) << chunk;
    EXPECT_EQ(hex(run(false, unhex(kCipher), false, chunk)), kPlain) << chunk;
  }
}

TEST(OpenSSLProvider, PaddedMessagesMatchTheCommandLine) {
  std::string const dir = CryptoTest::TestPki::instance().dir;
  for (std::size_t size : {0u, 1u, 20u, 32u, 1000u}) {
    auto plain = CryptoTest::pattern(size, static_cast<unsigned>(size) + 3);
    CryptoTest::writeFile(dir + "/aes.in", std::string(plain.begin(), plain.end()));
    CryptoTest::run("openssl enc -aes-256-cbc -K " + kKey + " -iv " + kIv + " -in " + dir + "/aes.in -out " + dir +
                    "/aes.out");
    std::string const expected = CryptoTest::readFile(dir + "/aes.out");
    auto cipher = run(true, plain, true, 7);
    EXPECT_EQ(std::string(cipher.begin(), cipher.end()), expected) << size;
    EXPECT_EQ(cipher.size(), (size / 16 + 1) * 16) << size;
    EXPECT_EQ(run(false, cipher, true, 5), plain) << size;
  }
}

TEST(OpenSSLProvider, CipherMisuseIsRefused) {
  auto& p = provider();
  auto key = unhex(kKey);
  auto iv = unhex(kIv);
  void* ctx = nullptr;
  p.initCipher(ctx);
  std::string text;

  // Without padding a partial block is refused by the final step.
  p.encryptInit(ctx, "aes-256-cbc", key.data(), iv.data(), false);
  unsigned char in[20] = {};
  unsigned char out[64];
  std::uint32_t length = sizeof(out);
  EXPECT_NE(errorOf([&] { p.encryptAll(ctx, in, sizeof(in), out, length); }, &text), 0);
  EXPECT_NE(text.find("Error occurred in EVP_EncryptFinal_ex"), std::string::npos) << text;

  // Output room below input plus one block is never written into.
  p.encryptInit(ctx, "aes-256-cbc", key.data(), iv.data(), true);
  length = 20;
  EXPECT_NE(errorOf([&] { p.encryptUpdate(ctx, in, sizeof(in), out, length); }), 0);

  // Wrong padding on decryption.
  p.decryptInit(ctx, "aes-256-cbc", key.data(), iv.data(), true);
  length = sizeof(out);
  unsigned char garbage[32] = {1, 2, 3};
  EXPECT_NE(errorOf([&] { p.decryptAll(ctx, garbage, sizeof(garbage), out, length); }, &text), 0);
  EXPECT_NE(text.find("Error occurred in EVP_DecryptFinal_ex"), std::string::npos) << text;
  p.cleanupCipher(ctx);

  void* aria = nullptr;
  EXPECT_NE(errorOf([&] { p.ARIA256_initCipher(aria); }, &text), 0);
  EXPECT_EQ(text, "not implemented");
}

// Broken preconditions stop the process.
TEST(OpenSSLProviderDeathTest, WrongCipherNameOrMissingContext) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto key = unhex(kKey);
  auto iv = unhex(kIv);
  EXPECT_DEATH(
      {
        void* ctx = nullptr;
        provider().initCipher(ctx);
        provider().encryptInit(ctx, "AES-256-CBC", key.data(), iv.data(), true);
      },
      "");
  EXPECT_DEATH(
      {
        void* none = nullptr;
        provider().encryptReInit(none, key.data(), iv.data());
      },
      "");
}

TEST(OpenSSLProvider, Pbkdf2HmacSha256) {
  auto& p = provider();
  ASSERT_TRUE(p.supportsPBKDF2());
  mion::basic_string<char> password("password", Crypto::getAllocator());
  Crypto::ReferenceBuffer salt("salt");
  Crypto::DynamicBuffer out;
  // RFC 7914 section 11 (PBKDF2-HMAC-SHA256, c = 1) and the widely published c = 4096 value.
  p.hashKeyUsingPBKDF2WithHmacSHA256(password, salt, 32, 1, out);
  EXPECT_EQ(hex(std::vector<unsigned char>(out.get(), out.get() + out.size_used())),
            "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
  p.hashKeyUsingPBKDF2WithHmacSHA256(password, salt, 32, 4096, out);
  EXPECT_EQ(hex(std::vector<unsigned char>(out.get(), out.get() + out.size_used())),
            "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
  std::string text;
  errorOf([&] { p.hashKeyUsingPBKDF2WithHmacSHA256(password, salt, 0, 0, out); }, &text);
  EXPECT_EQ(text, "The rounds not set");
  mion::basic_string<char> empty(Crypto::getAllocator());
  errorOf([&] { p.hashKeyUsingPBKDF2WithHmacSHA256(empty, salt, 32, 1, out); }, &text);
  EXPECT_EQ(text, "The password not set");
}

TEST(OpenSSLProvider, RandomBytesAndCertificateParsing) {
  auto& p = provider();
  unsigned char a[32] = {};
  unsigned char b[32] = {};
  p.getRandomBytes(a, sizeof(a));
  p.getRandomBytes(b, sizeof(b));
  EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);

  std::string const pem = CryptoTest::readFile(CryptoTest::TestPki::instance().serverCert);
  auto fromPem = p.X509FromPEM(pem.data(), pem.size());
  ASSERT_TRUE(fromPem);
  Crypto::DynamicBuffer der;
  fromPem->getASN1Encoded(der);
  auto fromDer = p.X509FromDER(der.get(), der.size_used());
  ASSERT_TRUE(fromDer);
  mion::basic_string<char> again(Crypto::getAllocator());
  fromDer->getPEMEncoded(again);
  EXPECT_EQ(std::string(again.c_str(), again.size()), pem);
  unsigned char garbage[] = {0x30, 0x03, 0x01, 0x02, 0x03};
  EXPECT_FALSE(p.X509FromDER(garbage, sizeof(garbage)));
  EXPECT_FALSE(p.X509FromPEM("no certificate", 14));
}
