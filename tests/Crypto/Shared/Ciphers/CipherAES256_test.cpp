// AES-256-CBC cipher objects over the OpenSSL back-end: the SP 800-38A
// CBC-AES256 vectors, message restarts, padding sizes and the length checks.
#include "Crypto/Shared/Ciphers/CipherAES256.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BasisClient/system_test_support.hpp"
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using Crypto::Ciphers::CipherAES256Decrypt;
using Crypto::Ciphers::CipherAES256Encrypt;
using CryptoTest::hex;
using CryptoTest::unhex;

Crypto::Provider::Provider& openssl() { return *Crypto::Provider::Provider::getInstance(Crypto::Provider::OPENSSL); }

// SP 800-38A, F.2.5 and F.2.6.
std::vector<unsigned char> const key = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
std::vector<unsigned char> const iv = unhex("000102030405060708090a0b0c0d0e0f");
std::string const plainHex =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
std::string const cipherHex =
    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";

std::string run(Crypto::Ciphers::Cipher& c, std::vector<unsigned char> const& in, std::size_t room) {
  std::vector<char> out(room + 1);
  std::size_t length = 0;
  c.doAll(reinterpret_cast<char const*>(in.data()), in.size(), out.data(), room, length);
  return hex(out.data(), length);
}

int errorOf(std::function<void()> const& call, std::string* text = nullptr) {
  systest::ThrowingAsserts asserts;
  try {
    call();
  } catch (mion::exception const& e) {
    if (text != nullptr) *text = CryptoTest::message(e);
    return e.error_no();
  }
  return 0;
}

}  // namespace

TEST(CipherAES256, Sp800_38aVectorsWholeAndInPieces) {
  CipherAES256Encrypt enc(openssl(), key.data(), key.size(), iv.data(), iv.size(), false);
  EXPECT_STREQ(enc.getName(), "aes-256-cbc");
  EXPECT_TRUE(enc.isForEncryption());
  EXPECT_FALSE(enc.isForDecryption());
  // The back-end wants room for one block more than the input, also without padding.
  EXPECT_EQ(run(enc, unhex(plainHex), 80), cipherHex);
  EXPECT_EQ(run(enc, unhex(plainHex), 80), cipherHex) << "each message starts from the stored key and IV";

  CipherAES256Decrypt dec(openssl(), key.data(), key.size(), iv.data(), iv.size(), false);
  EXPECT_EQ(run(dec, unhex(cipherHex), 80), plainHex);

  // update in two uneven pieces, then doFinal: the same ciphertext.
  std::vector<unsigned char> const plain = unhex(plainHex);
  char out[80];
  std::size_t first = 0, second = 0, last = 0;
  enc.update(reinterpret_cast<char const*>(plain.data()), 20, out, sizeof out, first);
  enc.update(reinterpret_cast<char const*>(plain.data()) + 20, 44, out + first, sizeof out - first, second);
  enc.doFinal(out + first + second, sizeof out - first - second, last);
  EXPECT_EQ(hex(out, first + second + last), cipherHex);
}

TEST(CipherAES256, KeyAndIvSetLaterAndChanged) {
  CipherAES256Encrypt late(openssl(), true);
  late.setKey(key.data(), key.size());
  EXPECT_EQ(errorOf([&] { run(late, unhex(plainHex), 80); }), 2120042);
  late.setIv(iv.data(), iv.size());
  std::string const withIv = run(late, unhex(plainHex), 80);
  EXPECT_EQ(withIv.substr(0, 128), cipherHex);
  EXPECT_EQ(withIv.size(), 160u) << "a whole padding block";

  std::vector<unsigned char> const otherIv = unhex("0f0e0d0c0b0a09080706050403020100");
  late.setIv(otherIv.data(), otherIv.size());
  CipherAES256Encrypt fresh(openssl(), key.data(), key.size(), otherIv.data(), otherIv.size(), true);
  EXPECT_EQ(run(late, unhex(plainHex), 80), run(fresh, unhex(plainHex), 80));
}

TEST(CipherAES256, PaddedLengthsRoundTrip) {
  for (std::size_t const length : {0u, 15u, 16u, 17u, 1000u}) {
    std::vector<unsigned char> const plain = CryptoTest::pattern(length, static_cast<unsigned>(length) + 1);
    std::size_t const expected = (length / 16 + 1) * 16;
    CipherAES256Encrypt enc(openssl(), key.data(), key.size(), iv.data(), iv.size(), true);
    std::string const encrypted = run(enc, plain, expected + 16);
    EXPECT_EQ(encrypted.size(), expected * 2) << length;
    CipherAES256Decrypt dec(openssl(), key.data(), key.size(), iv.data(), iv.size(), true);
    EXPECT_EQ(run(dec, unhex(encrypted), expected + 16), hex(plain)) << length;
  }
}

TEST(CipherAES256, LengthChecks) {
  std::string text;
  EXPECT_NE(errorOf([&] { CipherAES256Encrypt bad(openssl(), key.data(), 16, iv.data(), iv.size(), true); }, &text), 0);
  EXPECT_EQ(text.rfind("invalid key length (expected: 32, got: 16)", 0), 0u) << text;
  EXPECT_NE(errorOf([&] { CipherAES256Encrypt bad(openssl(), key.data(), key.size(), iv.data(), 8, true); }, &text), 0);
  EXPECT_EQ(text.rfind("Initialization vector with wrong length (expected: 16, got: 8)", 0), 0u) << text;

  CipherAES256Encrypt enc(openssl(), key.data(), key.size(), iv.data(), iv.size(), true);
  EXPECT_NE(errorOf([&] { run(enc, unhex(plainHex), 64); }, &text), 0);
  EXPECT_EQ(text.rfind("Output buffer too small (inputLen: 64, outputSize: 64)", 0), 0u)
      << "padding needs a whole block more: " << text;
  CipherAES256Encrypt unpadded(openssl(), key.data(), key.size(), iv.data(), iv.size(), false);
  EXPECT_NE(errorOf([&] { run(unpadded, unhex("00112233"), 32); }), 0) << "no partial block without padding";
}
