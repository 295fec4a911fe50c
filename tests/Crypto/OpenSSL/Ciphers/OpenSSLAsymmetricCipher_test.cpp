// RSA-OAEP over OpenSSL: key forms, limits, and interoperation with
// `openssl pkeyutl` in both directions.
#include "Crypto/OpenSSL/Ciphers/OpenSSLAsymmetricCipher.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using Crypto::Provider::RSA_KEY_FORMAT_1;
using Crypto::Provider::RSA_KEY_FORMAT_2;
using Crypto::Provider::RSA_KEY_FORMAT_3;

mion::auto_ptr<Crypto::Ciphers::AsymmetricCipher> newCipher() {
  return Crypto::Provider::Provider::getInstance(Crypto::Provider::OPENSSL)->createRsaCipher();
}

std::string text(Crypto::Buffer const& b) { return std::string(reinterpret_cast<char const*>(b.get()), b.size_used()); }

std::string failure(std::function<void()> const& call) {
  try {
    call();
  } catch (mion::exception const& e) {
    return CryptoTest::message(e);
  }
  return "";
}

// One generated pair for the whole suite: 2048-bit generation takes a while.
class RsaCipher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    owner_ = new mion::auto_ptr<Crypto::Ciphers::AsymmetricCipher>(newCipher());
    pair_ = owner_->get();
    pair_->generateKeyPair(2048);
  }
  static void TearDownTestSuite() {
    delete owner_;
    pair_ = nullptr;
  }
  static mion::auto_ptr<Crypto::Ciphers::AsymmetricCipher>* owner_;
  static Crypto::Ciphers::AsymmetricCipher* pair_;
};

mion::auto_ptr<Crypto::Ciphers::AsymmetricCipher>* RsaCipher::owner_ = nullptr;
Crypto::Ciphers::AsymmetricCipher* RsaCipher::pair_ = nullptr;

}  // namespace

TEST_F(RsaCipher, KeyFormsRoundTrip) {
  EXPECT_EQ(pair_->getKeySize(), 2048u);
  Crypto::DynamicBuffer pkcs1, spki, priv1, priv8;
  pair_->exportPublicKey(RSA_KEY_FORMAT_1, pkcs1);
  pair_->exportPublicKey(RSA_KEY_FORMAT_2, spki);
  pair_->exportPrivateKey(RSA_KEY_FORMAT_1, priv1);
  pair_->exportPrivateKey(RSA_KEY_FORMAT_2, priv8);
  EXPECT_EQ(text(pkcs1).rfind("-----BEGIN RSA PUBLIC KEY-----", 0), 0u);
  EXPECT_EQ(text(spki).rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
  EXPECT_EQ(text(priv1).rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
  EXPECT_EQ(text(priv8).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  Crypto::DynamicBuffer out;
  EXPECT_EQ(failure([&] { pair_->exportPublicKey(RSA_KEY_FORMAT_3, out); }), "not implemented");

  for (Crypto::DynamicBuffer const* pub : {&pkcs1, &spki}) {
    auto c = newCipher();
    c->importPublicKey(*pub);
    Crypto::DynamicBuffer back;
    c->exportPublicKey(RSA_KEY_FORMAT_2, back);
    EXPECT_EQ(text(back), text(spki));
  }
  for (Crypto::DynamicBuffer const* priv : {&priv1, &priv8}) {
    auto c = newCipher();
    c->importPrivateKey(*priv);
    Crypto::DynamicBuffer back;
    c->exportPublicKey(RSA_KEY_FORMAT_2, back);
    EXPECT_EQ(text(back), text(spki));
  }
}

TEST_F(RsaCipher, OaepLimitsAndMissingHalves) {
  Crypto::DynamicBuffer spki;
  pair_->exportPublicKey(RSA_KEY_FORMAT_2, spki);
  auto publicOnly = newCipher();
  publicOnly->importPublicKey(spki);
  auto message = CryptoTest::pattern(214);
  Crypto::ReferenceBuffer longest(message.data(), 214);  // 256 - 42
  Crypto::DynamicBuffer cipher, plain;
  publicOnly->encrypt(longest, cipher);
  EXPECT_EQ(cipher.size_used(), 256u);
  pair_->decrypt(cipher, plain);
  EXPECT_EQ(text(plain), std::string(message.begin(), message.end()));

  message.push_back(0);
  Crypto::ReferenceBuffer tooLong(message.data(), 215);
  EXPECT_NE(failure([&] { publicOnly->encrypt(tooLong, cipher); }).find("Error occurred in EVP_PKEY_encrypt"),
            std::string::npos);
  EXPECT_EQ(failure([&] { publicOnly->decrypt(cipher, plain); }), "No private key loaded");
  EXPECT_EQ(failure([&] { publicOnly->exportPrivateKey(RSA_KEY_FORMAT_2, plain); }), "No private key loaded");
  auto empty = newCipher();
  EXPECT_EQ(empty->getKeySize(), 0u);
  EXPECT_EQ(failure([&] { empty->encrypt(tooLong, cipher); }), "No public key loaded");
  Crypto::ReferenceBuffer notPem("not a key");
  EXPECT_NE(failure([&] { empty->importPublicKey(notPem); }), "");
  EXPECT_EQ(empty->getKeySize(), 0u);  // a failed import keeps the state
}

TEST_F(RsaCipher, InteroperatesWithPkeyutl) {
  std::string const dir = CryptoTest::TestPki::instance().dir;
  Crypto::DynamicBuffer spki, priv8;
  pair_->exportPublicKey(RSA_KEY_FORMAT_2, spki);
  pair_->exportPrivateKey(RSA_KEY_FORMAT_2, priv8);
  CryptoTest::writeFile(dir + "/rsa.pub", text(spki));
  CryptoTest::writeFile(dir + "/rsa.key", text(priv8));

  // Ours to theirs.
  Crypto::ReferenceBuffer secret("column key material, 32 bytes!!");
  Crypto::DynamicBuffer cipher;
  pair_->encrypt(secret, cipher);
  CryptoTest::writeFile(dir + "/rsa.enc", text(cipher));
  CryptoTest::run("openssl pkeyutl -decrypt -inkey " + dir + "/rsa.key -pkeyopt rsa_padding_mode:oaep -in " + dir +
                  "/rsa.enc -out " + dir + "/rsa.dec");
  EXPECT_EQ(CryptoTest::readFile(dir + "/rsa.dec"), text(secret));

  // Theirs to ours.
  CryptoTest::writeFile(dir + "/rsa.msg", "from the command line");
  CryptoTest::run("openssl pkeyutl -encrypt -pubin -inkey " + dir + "/rsa.pub -pkeyopt rsa_padding_mode:oaep -in " +
                  dir + "/rsa.msg -out " + dir + "/rsa.enc2");
  std::string const theirs = CryptoTest::readFile(dir + "/rsa.enc2");
  Crypto::ReferenceBuffer in(theirs.data(), theirs.size());
  Crypto::DynamicBuffer plain;
  pair_->decrypt(in, plain);
  EXPECT_EQ(text(plain), "from the command line");
}
