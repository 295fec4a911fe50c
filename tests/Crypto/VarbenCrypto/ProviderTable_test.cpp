// The same cases over both back-ends: hashes, PBKDF2, AES-256-CBC, RSA-OAEP and
// certificates, with published vectors; results of one back-end are read by the other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Ciphers/CipherAES256.hpp"
#include "Crypto/Shared/Ciphers/CipherRSA.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using Crypto::Provider::OPENSSL;
using Crypto::Provider::Type;
using Crypto::Provider::VARBENCRYPTO;
using CryptoTest::hex;
using CryptoTest::unhex;

// GetParam() names the back-end under test, and other() always gives the opposite one. As the
// suite is instantiated with both, each exchange between them is tested in both directions.
class BothProviders : public ::testing::TestWithParam<Type> {
 protected:
  Crypto::Provider::Provider& provider() { return CryptoTest::startedProvider(GetParam()); }
  Crypto::Provider::Provider& other() {
    return CryptoTest::startedProvider(GetParam() == OPENSSL ? VARBENCRYPTO : OPENSSL);
  }
};

// One pass through the hash interface: initHash fills the null ctx, and the length is asked from
// it to size the buffer before finalHash. freeHash comes last, since the context is used until
// then.
std::string digest(Crypto::Provider::Provider& p, int type, std::string const& text) {
  void* ctx = nullptr;
  p.initHash(ctx, static_cast<Crypto::Provider::HashType>(type));
  p.updateHash(ctx, text.data(), text.size());
  std::vector<unsigned char> out(p.getHashLength(ctx));
  p.finalHash(ctx, out.data(), out.size());
  p.freeHash(ctx);
  return hex(out.data(), out.size());
}

TEST_P(BothProviders, HashesOfAbc) {
  // The type is the bare number of a HashType, which digest() casts back. Comparing the hex text
  // checks the length too: 16, 20 and 32 bytes for types 0, 1 and 2.
  struct Case {
    int type;
    char const* expected;
  };
  std::vector<Case> cases = {{0, "900150983cd24fb0d6963f7d28e17f72"},
                             {1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
                             {2, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}};
  // Types 4 and 5, with digests of 48 and 64 bytes, are tried with this back-end only.
  if (GetParam() == VARBENCRYPTO) {
    cases.push_back({4,
                     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
                     "34c825a7"});
    cases.push_back({5,
                     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3"
                     "feebbd454d4423643ce80e2a9ac94fa54ca49f"});
  }
  for (Case const& c : cases) EXPECT_EQ(digest(provider(), c.type, "abc"), c.expected) << c.type;
}

TEST_P(BothProviders, Pbkdf2HmacSha256) {
  struct Case {
    char const* password;
    char const* salt;
    std::size_t rounds;
    std::size_t length;
    char const* expected;
  };
  // RFC 7914 section 11 and a two-round case.
  Case const cases[] = {
      {"passwd", "salt", 1, 64,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30b"
       "d509112041d3a19783"},
      {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"}};
  for (Case const& c : cases) {
    Crypto::DynamicBuffer out;
    // The length goes before the rounds here, the other way round than in Case. Both are
    // std::size_t, so the compiler would not notice if they were swapped.
    provider().hashKeyUsingPBKDF2WithHmacSHA256(mion::basic_string<char>(c.password, Crypto::getAllocator()),
                                                Crypto::ReferenceBuffer(c.salt), c.length, c.rounds, out);
    EXPECT_EQ(hex(out.get(), out.size_used()), c.expected) << c.password;
  }
}

// NIST SP 800-38A F.2.5, CBC-AES256, through the cipher classes; with padding a
// whole block of 16s follows.
TEST_P(BothProviders, Aes256CbcVectorsThroughTheCipherClasses) {
  auto const key = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  auto const iv = unhex("000102030405060708090a0b0c0d0e0f");
  auto const plain = unhex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710");
  std::string const cipher =
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461"
      "b2eb05e2c39be9fcda6c19078c6a9d1b";
  for (bool padding : {false, true}) {
    Crypto::Ciphers::CipherAES256Encrypt enc(provider(), key.data(), key.size(), iv.data(), iv.size(), padding);
    // One block more than the plain text, because padding always adds to text that is a multiple
    // of 16: 64 bytes become 80, and stay 64 without padding.
    std::vector<char> out(plain.size() + 16);
    std::size_t n = 0;
    enc.doAll(reinterpret_cast<char const*>(plain.data()), plain.size(), out.data(), out.size(), n);
    ASSERT_EQ(n, plain.size() + (padding ? 16 : 0));
    // Only the first 64 bytes are compared. In CBC a block depends on those before it and not on
    // those after, so the padding block leaves them unchanged and the same vector serves both
    // runs.
    EXPECT_EQ(hex(out.data(), 64), cipher);
    // Split updates decrypt to the same text.
    Crypto::Ciphers::CipherAES256Decrypt dec(provider(), key.data(), key.size(), iv.data(), iv.size(), padding);
    std::vector<char> back(n + 16);
    std::size_t got = 0;
    std::size_t part = 0;
    // Seven bytes are less than one block, so the cipher has to keep them until the next update
    // brings the rest. Each call writes behind the bytes already delivered, and got adds up
    // whatever each part turns out to be.
    dec.update(out.data(), 7, back.data(), back.size(), part);
    got += part;
    dec.update(out.data() + 7, n - 7, back.data() + got, back.size() - got, part);
    got += part;
    // Needed even though all input is in: with padding the last block can only be released, and
    // its 16 padding bytes dropped, once the end is known. Both runs must therefore end with 64
    // bytes.
    dec.doFinal(back.data() + got, back.size() - got, part);
    got += part;
    EXPECT_EQ(hex(back.data(), got), hex(plain.data(), plain.size())) << padding;
  }
}

// A key made by one back-end is read by the other: OAEP text encrypted on one side
// is decrypted on the other.
TEST_P(BothProviders, RsaOaepAcrossBackEnds) {
  Crypto::CipherRSA mine(provider());
  mine.generateKeyPair(2048);
  EXPECT_EQ(mine.getKeySize(), 2048u);
  // Only the public half crosses to the other back-end, which encrypts with it; the private key
  // stays in mine for the decryption.
  Crypto::DynamicBuffer publicPem;
  mine.exportPublicKey(Crypto::Provider::RSA_KEY_FORMAT_2, publicPem);
  Crypto::CipherRSA theirs(other());
  theirs.importPublicKey(publicPem);
  Crypto::DynamicBuffer sealed;
  theirs.encrypt(Crypto::ReferenceBuffer("column key"), sealed);
  // RSA output is as long as the modulus, 2048 / 8 = 256 bytes, however short the text is.
  EXPECT_EQ(sealed.size_used(), 256u);
  Crypto::DynamicBuffer opened;
  mine.decrypt(sealed, opened);
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(opened.get()), opened.size_used()), "column key");
  // Both key encodings read back.
  for (auto format : {Crypto::Provider::RSA_KEY_FORMAT_1, Crypto::Provider::RSA_KEY_FORMAT_2}) {
    Crypto::DynamicBuffer privatePem;
    mine.exportPrivateKey(format, privatePem);
    // The private key now crosses over as well. It has to open the text sealed earlier, so an
    // import that merely succeeds is not enough: it must yield the same key.
    Crypto::CipherRSA again(other());
    again.importPrivateKey(privatePem);
    Crypto::DynamicBuffer opened2;
    again.decrypt(sealed, opened2);
    // "column key" has 10 characters; the terminating zero is not part of the sealed text.
    EXPECT_EQ(opened2.size_used(), 10u) << format;
  }
}

TEST_P(BothProviders, CertificatesReadTheSameOnBothSides) {
  auto const& pki = CryptoTest::TestPki::instance();
  std::string const pem = CryptoTest::readFile(pki.serverCert);
  Crypto::X509::CertificateHandle mine = provider().X509FromPEM(pem.c_str(), pem.size());
  Crypto::X509::CertificateHandle theirs = other().X509FromPEM(pem.c_str(), pem.size());
  ASSERT_TRUE(mine);
  ASSERT_TRUE(theirs);
  // The handle must come from the back-end that was asked, or the comparisons below would set one
  // back-end against itself.
  EXPECT_EQ(mine->getType(), GetParam());
  mion::basic_string<char> name(Crypto::getAllocator());
  mine->getSubject()->getName(name);
  EXPECT_EQ(std::string(name.c_str()), "CN=localhost");
  EXPECT_EQ(std::string(mine->getSubject()->getCommonName(Crypto::getAllocator())->c_str()), "localhost");
  // The same string is used again: getName must replace its content, as the expected issuer does
  // not begin with the subject.
  mine->getIssuer()->getName(name);
  EXPECT_EQ(std::string(name.c_str()), "CN=QESA Test CA");
  EXPECT_FALSE(*mine->getSubject() == *mine->getIssuer());
  Crypto::X509::StringList dns(Crypto::getAllocator());
  mine->getDNSNames(dns);
  ASSERT_EQ(dns.size(), 2u);
  EXPECT_EQ(std::string(dns[0].c_str()), "localhost");
  EXPECT_EQ(std::string(dns[1].c_str()), "db1.example.test");
  // The two back-ends are compared with each other and not with fixed times, which would tie the
  // test to the moment the certificates were made.
  EXPECT_EQ(mine->getValidFrom(), theirs->getValidFrom());
  EXPECT_EQ(mine->getValidTo(), theirs->getValidTo());
  EXPECT_LT(mine->getValidFrom(), mine->getValidTo());
  EXPECT_TRUE(mine->isValidNow());
  Crypto::DynamicBuffer der1;
  Crypto::DynamicBuffer der2;
  mine->getASN1Encoded(der1);
  theirs->getASN1Encoded(der2);
  // DER is the form the certificate's signature rests on, so both sides must return exactly the
  // same bytes.
  EXPECT_EQ(hex(der1.get(), der1.size_used()), hex(der2.get(), der2.size_used()));
  // DER bytes parse as well as PEM text; garbage gives an empty handle.
  EXPECT_TRUE(provider().X509FromDER(der1.get(), der1.size_used()));
  // 17 is the length of the text without its terminating zero.
  EXPECT_FALSE(provider().X509FromDER("not a certificate", 17));
  mion::basic_string<char> pemOut(Crypto::getAllocator());
  // PEM text written by one back-end has to be readable by the other.
  mine->getPEMEncoded(pemOut);
  EXPECT_TRUE(other().X509FromPEM(pemOut.c_str(), pemOut.size()));
  // The expired certificate is not valid now.
  std::string const old = CryptoTest::readFile(pki.expiredCert);
  EXPECT_FALSE(provider().X509FromPEM(old.c_str(), old.size())->isValidNow());
}

INSTANTIATE_TEST_SUITE_P(Providers, BothProviders, ::testing::Values(OPENSSL, VARBENCRYPTO),
                         [](::testing::TestParamInfo<Type> const& info) {
                           // The names replace the plain index in the test names, as in
                           // Providers/BothProviders.HashesOfAbc/Maker. GoogleTest accepts only
                           // letters, digits and underscores here.
                           return std::string(info.param == OPENSSL ? "OpenSSL" : "Maker");
                         });

}  // namespace
