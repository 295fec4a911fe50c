// The RSA wrapper: OAEP with a key of the shared test PKI against `openssl
// pkeyutl`, key-pair validation, and each failure under its own number with
// the back-end's error kept behind it.
#include "Crypto/Shared/Ciphers/CipherRSA.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using CryptoTest::TestPki;

Crypto::Provider::Provider& opensslProvider() {
  return *Crypto::Provider::Provider::getInstance(Crypto::Provider::OPENSSL);
}

std::string text(Crypto::Buffer const& b) { return std::string(reinterpret_cast<char const*>(b.get()), b.size_used()); }

struct Failure {
  int number = 0;
  std::string message;
  int causeNumber = 0;  // the back-end's error behind it
};

Failure failure(std::function<void()> const& call) {
  Failure f;
  try {
    call();
  } catch (mion::exception const& e) {
    f.number = e.error_no();
    f.message = CryptoTest::message(e);
    f.causeNumber = e.get_next().error_no();
  }
  return f;
}

// PEM texts of the test server's key pair and of another key.
struct Keys {
  std::string publicPem, privatePem, otherPrivatePem;
  Keys() {
    TestPki const& pki = TestPki::instance();
    CryptoTest::run("openssl rsa -in " + pki.serverKey + " -pubout -out " + pki.path("server.pub"));
    publicPem = CryptoTest::readFile(pki.path("server.pub"));
    privatePem = CryptoTest::readFile(pki.serverKey);
    otherPrivatePem = CryptoTest::readFile(pki.sharedKey);
  }
};

Keys const& keys() {
  static Keys k;
  return k;
}

}  // namespace

TEST(CipherRSA, OaepInteroperatesWithOpenSSLCommandLine) {
  TestPki const& pki = TestPki::instance();
  Crypto::CipherRSA pub(opensslProvider());
  pub.importPublicKey(Crypto::ReferenceBuffer(keys().publicPem.c_str()));
  EXPECT_EQ(pub.getKeySize(), 2048u);
  std::string const secret = "a fresh AES key for the directory logon";
  Crypto::DynamicBuffer encrypted;
  pub.encrypt(Crypto::ReferenceBuffer(secret.c_str()), encrypted);
  EXPECT_EQ(encrypted.size_used(), 256u);
  CryptoTest::writeFile(pki.path("rsa.enc"), text(encrypted));
  CryptoTest::run("openssl pkeyutl -decrypt -inkey " + pki.serverKey + " -pkeyopt rsa_padding_mode:oaep -in " +
                  pki.path("rsa.enc") + " -out " + pki.path("rsa.dec"));
  EXPECT_EQ(CryptoTest::readFile(pki.path("rsa.dec")), secret);

  CryptoTest::writeFile(pki.path("rsa.plain"), secret);
  CryptoTest::run("openssl pkeyutl -encrypt -pubin -inkey " + pki.path("server.pub") +
                  " -pkeyopt rsa_padding_mode:oaep -in " + pki.path("rsa.plain") + " -out " + pki.path("rsa.enc2"));
  std::string const theirs = CryptoTest::readFile(pki.path("rsa.enc2"));
  Crypto::CipherRSA priv(opensslProvider());
  priv.importPrivateKey(Crypto::ReferenceBuffer(keys().privatePem.c_str()));
  Crypto::DynamicBuffer decrypted;
  priv.decrypt(Crypto::ReferenceBuffer(theirs.data(), theirs.size()), decrypted);
  EXPECT_EQ(text(decrypted), secret);
}

TEST(CipherRSA, ValidateKeyPair) {
  Crypto::ReferenceBuffer const pub(keys().publicPem.c_str());
  EXPECT_EQ(failure([&] {
              Crypto::CipherRSA::validateKeyPair(opensslProvider(), pub,
                                                 Crypto::ReferenceBuffer(keys().privatePem.c_str()));
            }).number,
            0);
  Failure const other = failure([&] {
    Crypto::CipherRSA::validateKeyPair(opensslProvider(), pub, Crypto::ReferenceBuffer(keys().otherPrivatePem.c_str()));
  });
  EXPECT_EQ(other.number, 301175);
  EXPECT_EQ(other.message, "The validation of the RSA keypair failed.");
}

TEST(CipherRSA, FailuresCarryTheOperationNumberAndTheCause) {
  Crypto::ReferenceBuffer const garbage("not a key");
  Crypto::ReferenceBuffer const data("data");
  struct Case {
    char const* what;
    std::function<void(Crypto::CipherRSA&)> call;
    int number;
    char const* message;
  } const cases[] = {
      {"import public", [&](Crypto::CipherRSA& c) { c.importPublicKey(garbage); }, 301173,
       "Importing the RSA public key failed."},
      {"import private", [&](Crypto::CipherRSA& c) { c.importPrivateKey(garbage); }, 301174,
       "Importing the RSA private key failed."},
      {"encrypt without key",
       [&](Crypto::CipherRSA& c) {
         Crypto::DynamicBuffer out;
         c.encrypt(data, out);
       },
       301141, "The RSA Encryption failed."},
      {"decrypt without key",
       [&](Crypto::CipherRSA& c) {
         Crypto::DynamicBuffer out;
         c.decrypt(data, out);
       },
       301142, "The RSA Decryption failed."},
      {"export without key",
       [&](Crypto::CipherRSA& c) {
         Crypto::DynamicBuffer out;
         c.exportPublicKey(Crypto::Provider::RSA_KEY_FORMAT_1, out);
       },
       301171, "Exporting the RSA public key failed."},
      {"sign without key",
       [&](Crypto::CipherRSA& c) {
         Crypto::DynamicBuffer out;
         c.sign(Crypto::Provider::HASH_SHA256, data, out);
       },
       301202, "The RSA signing failed."},
  };
  for (auto const& k : cases) {
    Crypto::CipherRSA c(opensslProvider());
    Failure const f = failure([&] { k.call(c); });
    EXPECT_EQ(f.number, k.number) << k.what;
    EXPECT_EQ(f.message, k.message) << k.what;
    EXPECT_NE(f.causeNumber, 0) << k.what << ": the back-end's error follows";
    EXPECT_NE(f.causeNumber, f.number) << k.what;
  }
  Crypto::CipherRSA empty(opensslProvider());
  EXPECT_EQ(empty.getKeySize(), 0u);
}
