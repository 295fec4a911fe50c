// The provider over the maker's library: what only it offers (ARIA-256, KDF1/KDF2,
// SHA-384/512, RSA signatures), its AES bookkeeping of partial blocks and padding,
// its error texts, and the loader's start-up and failure reports.
#include "Crypto/VarbenCrypto/Provider/VarbenCryptoProvider.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "BasisClient/system_test_support.hpp"
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Ciphers/CipherARIA256.hpp"
#include "Crypto/Shared/Ciphers/CipherRSA.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Configuration/DefaultConfiguration.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoLib.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoCertificate.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace {

using Crypto::Provider::VarbenCryptoLib;
using CryptoTest::hex;
using CryptoTest::unhex;

Crypto::Provider::Provider& maker() { return CryptoTest::startedProvider(Crypto::Provider::VARBENCRYPTO); }

std::vector<unsigned char> const kKey = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// RFC 5794 A.3: ARIA-256, one block; CBC under a zero IV encrypts the first block the same.
TEST(MakerAria256, Rfc5794VectorAndPaddedRoundTrips) {
  std::vector<unsigned char> const zero(16, 0);
  auto const plain = unhex("00112233445566778899aabbccddeeff");
  Crypto::Ciphers::CipherARIA256Encrypt enc(maker(), kKey.data(), 32, zero.data(), 16, false);
  std::vector<char> out(16);
  std::size_t n = 0;
  enc.doAll(reinterpret_cast<char const*>(plain.data()), 16, out.data(), out.size(), n);
  ASSERT_EQ(n, 16u);
  EXPECT_EQ(hex(out.data(), n), "f92bd7c79fb72e2f2b8f80c1972d24fc");
  // doAll leaves the context ready: the same text gives the same cipher text.
  enc.doAll(reinterpret_cast<char const*>(plain.data()), 16, out.data(), out.size(), n);
  EXPECT_EQ(hex(out.data(), n), "f92bd7c79fb72e2f2b8f80c1972d24fc");

  for (std::size_t length : {0u, 15u, 16u, 17u, 100u}) {
    auto const text = CryptoTest::pattern(length, 7);
    auto const iv = CryptoTest::pattern(16, 3);
    Crypto::Ciphers::CipherARIA256Encrypt e(maker(), kKey.data(), 32, iv.data(), 16, true);
    std::vector<char> sealed(length + 16);
    std::size_t a = 0;
    std::size_t b = 0;
    e.update(reinterpret_cast<char const*>(text.data()), length, sealed.data(), sealed.size(), a);
    e.doFinal(sealed.data() + a, sealed.size() - a, b);
    EXPECT_EQ(a + b, (length / 16 + 1) * 16) << length;
    Crypto::Ciphers::CipherARIA256Decrypt d(maker(), kKey.data(), 32, iv.data(), 16, true);
    std::vector<char> back(a + b);
    std::size_t c = 0;
    d.doAll(sealed.data(), a + b, back.data(), back.size(), c);
    EXPECT_EQ(hex(back.data(), c), hex(text.data(), text.size())) << length;
  }
}

TEST(MakerAria256, InitFailuresFreeTheContextAndTheFirstPaddingStays) {
  auto& p = maker();
  std::vector<unsigned char> const iv(16, 1);
  void* ctx = nullptr;
  p.ARIA256_initCipher(ctx);
  EXPECT_CRYPTO_THROW(p.ARIA256_encryptInit(ctx, "aes-256-cbc", kKey.data(), iv.data(), true), mion::invalid_argument,
                      "Cipher not supported (was: aes-256-cbc, supported cipher: aria-256-cbc)");
  EXPECT_EQ(ctx, nullptr);
  p.ARIA256_initCipher(ctx);
  EXPECT_CRYPTO_THROW(p.ARIA256_decryptInit(ctx, nullptr, kKey.data(), iv.data(), true), mion::invalid_argument,
                      "Cipher not supported (was: NULL, , supported cipher: aria-256-cbc)");
  EXPECT_EQ(ctx, nullptr);

  // A second Init without padding keeps the padding mode of the first.
  p.ARIA256_initCipher(ctx);
  p.ARIA256_encryptInit(ctx, "aria-256-cbc", kKey.data(), iv.data(), true);
  p.ARIA256_encryptInit(ctx, "aria-256-cbc", kKey.data(), iv.data(), false);
  std::vector<unsigned char> out(48);
  std::uint64_t n = out.size();
  p.ARIA256_encryptAll(ctx, kKey.data(), 16, out.data(), n);
  EXPECT_EQ(n, 32u);
  p.ARIA256_cleanupCipher(ctx);
  EXPECT_EQ(ctx, nullptr);
}

struct Aes {
  Crypto::Provider::Provider& p = maker();
  void* ctx = nullptr;
  Aes(bool encrypting, bool padding) {
    std::vector<unsigned char> const iv(16, 9);
    p.initCipher(ctx);
    if (encrypting)
      p.encryptInit(ctx, "aes-256-cbc", kKey.data(), iv.data(), padding);
    else
      p.decryptInit(ctx, "aes-256-cbc", kKey.data(), iv.data(), padding);
  }
  ~Aes() { p.cleanupCipher(ctx); }
};

TEST(MakerAes256, PartialBlocksAndPaddingAreKeptByTheProvider) {
  std::vector<unsigned char> const text = CryptoTest::pattern(16, 5);
  std::vector<unsigned char> sealed(64);
  std::uint32_t n = 64;
  {
    Aes enc(true, true);
    enc.p.encryptUpdate(enc.ctx, text.data(), 16, sealed.data(), n);
    EXPECT_EQ(n, 16u);
    std::uint32_t last = 48;
    enc.p.encryptFinal(enc.ctx, sealed.data() + 16, last);
    EXPECT_EQ(last, 16u);
    // 15 bytes in total give nothing before the final block.
    std::uint32_t none = 64;
    enc.p.encryptReInit(enc.ctx, kKey.data(), std::vector<unsigned char>(16, 9).data());
    enc.p.encryptUpdate(enc.ctx, text.data(), 10, sealed.data() + 32, none);
    EXPECT_EQ(none, 0u);
    enc.p.encryptUpdate(enc.ctx, text.data(), 5, sealed.data() + 32, none);
    EXPECT_EQ(none, 0u);
  }
  {
    Aes dec(false, true);
    std::vector<unsigned char> back(32);
    std::uint32_t got = 32;
    dec.p.decryptUpdate(dec.ctx, sealed.data(), 32, back.data(), got);
    EXPECT_EQ(got, 16u);
    EXPECT_EQ(hex(back.data(), 16), hex(text.data(), 16));
    std::uint32_t last = 16;
    dec.p.decryptFinal(dec.ctx, back.data() + 16, last);
    EXPECT_EQ(last, 0u);
  }
  {
    // A last byte that is no padding fails the final block.
    Aes dec(false, true);
    std::vector<unsigned char> back(32);
    std::uint32_t got = 32;
    sealed[31] ^= 0x55;
    dec.p.decryptUpdate(dec.ctx, sealed.data(), 32, back.data(), got);
    std::uint32_t last = 16;
    EXPECT_CRYPTO_THROW(dec.p.decryptFinal(dec.ctx, back.data() + 16, last), mion::runtime_error,
                        "decryptFinal: error during decryption");
  }
  {
    Aes enc(true, false);
    std::uint32_t none = 64;
    enc.p.encryptUpdate(enc.ctx, text.data(), 5, sealed.data(), none);
    std::uint32_t last = 16;
    EXPECT_CRYPTO_THROW(enc.p.encryptFinal(enc.ctx, sealed.data(), last), mion::runtime_error, "Should be padded");
    Aes dec(false, false);
    dec.p.decryptUpdate(dec.ctx, text.data(), 5, sealed.data(), none);
    EXPECT_CRYPTO_THROW(dec.p.decryptFinal(dec.ctx, sealed.data(), last), mion::runtime_error, "Should be aligned");
  }
}

TEST(MakerAes256, OtherCipherNamesAreAssertions) {
  systest::ThrowingAsserts asserts;
  auto& p = maker();
  void* ctx = nullptr;
  p.initCipher(ctx);
  std::vector<unsigned char> const iv(16, 0);
  for (char const* name : {"aria-256-cbc", static_cast<char const*>(nullptr)}) {
    try {
      p.encryptInit(ctx, name, kKey.data(), iv.data(), true);
      ADD_FAILURE() << "no assertion";
    } catch (Diagnose::AssertError const& e) {
      std::string const expected =
          std::string("Cipher not supported (was: ") + (name ? name : "NULL") + ", , supported cipher: aes-256-cbc)";
      EXPECT_EQ(CryptoTest::message(e).substr(0, expected.size()), expected);
      e.mark_processed();
    }
  }
  p.cleanupCipher(ctx);
  void* none = nullptr;
  try {
    std::uint32_t n = 0;
    p.encryptFinal(none, nullptr, n);
    ADD_FAILURE() << "no assertion";
  } catch (Diagnose::AssertError const& e) {
    EXPECT_EQ(CryptoTest::message(e), "ctx is NULL; $condition$=ctx != __null");
    e.mark_processed();
  }
}

TEST(MakerHashesAndKeyDerivation, VectorsAndRefusals) {
  auto& p = maker();
  void* ctx = nullptr;
  EXPECT_CRYPTO_THROW(p.initHash(ctx, static_cast<Crypto::Provider::HashType>(3)), mion::runtime_error,
                      "initHash: Unsupported hash type (3)");
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(p.getHashLength(nullptr), 0u);
  // A second digest covers only what came after the first.
  p.initHash(ctx, static_cast<Crypto::Provider::HashType>(4));
  EXPECT_EQ(p.getHashLength(ctx), 48u);
  p.updateHash(ctx, "xyz", 3);
  std::vector<unsigned char> d(48);
  p.finalHash(ctx, d.data(), d.size());
  p.updateHash(ctx, "abc", 3);
  p.finalHash(ctx, d.data(), d.size());
  EXPECT_EQ(hex(d.data(), 48),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
  p.freeHash(ctx);
  EXPECT_EQ(ctx, nullptr);

  auto const salt = unhex("0102030405060708");
  Crypto::DynamicBuffer key;
  p.createKeyUsingKdf("pass phrase", Crypto::Provider::KDF1_SHA1, 20, salt.data(), 8, key);
  EXPECT_EQ(hex(key.get(), key.size_used()), "7951c48951d8ecbbc2c230ddff13cffd37a8a132");
  p.createKeyUsingKdf("pass phrase", Crypto::Provider::KDF2_SHA256, 48, salt.data(), 8, key);
  EXPECT_EQ(hex(key.get(), key.size_used()),
            "56c8da4abd77ac5f15e4394a2ea1ff6ce47050a646dbb4f5a7cebb0a8ed6ff71e3373688ef66d7b8733b0d0154803c9d");
  EXPECT_CRYPTO_THROW(p.createKeyUsingKdf("x", Crypto::Provider::KDF1_SHA1, 32, salt.data(), 8, key),
                      mion::runtime_error, "Invalid key length for a KDF1 key");
  EXPECT_CRYPTO_THROW(p.createKeyUsingKdf("x", static_cast<Crypto::Provider::KDFTYPE>(2), 32, salt.data(), 8, key),
                      mion::runtime_error, "The KDF type not set");
  EXPECT_CRYPTO_THROW(p.hashKeyUsingPBKDF2WithHmacSHA256(mion::basic_string<char>(Crypto::getAllocator()),
                                                         Crypto::ReferenceBuffer(), 32, 1, key),
                      mion::runtime_error, "The password not set");
  std::vector<unsigned char> random(32, 0);
  p.getRandomBytes(random.data(), random.size());
  EXPECT_FALSE(CryptoTest::allZero(random));
}

TEST(MakerRsa, SignaturesExportsAndMissingHalves) {
  Crypto::CipherRSA pair(maker());
  pair.generateKeyPair(2048);
  Crypto::ReferenceBuffer const data("signed text");
  Crypto::DynamicBuffer signature;
  pair.sign(Crypto::Provider::HASH_SHA256, data, signature);
  EXPECT_EQ(signature.size_used(), 256u);
  EXPECT_TRUE(pair.verify(Crypto::Provider::HASH_SHA256, data, signature));
  EXPECT_FALSE(pair.verify(Crypto::Provider::HASH_SHA256, Crypto::ReferenceBuffer("other text"), signature));
  EXPECT_FALSE(pair.verify(Crypto::Provider::HASH_SHA1, data, signature));  // a new context for the other hash

  mion::auto_ptr<Crypto::Ciphers::AsymmetricCipher> raw = maker().createRsaCipher();
  raw->generateKeyPair(1024);
  EXPECT_CRYPTO_THROW(raw->sign(static_cast<Crypto::Provider::HashType>(3), data, signature), mion::runtime_error,
                      "Unsupported hash algorithm");
  Crypto::DynamicBuffer pem;
  raw->exportPrivateKey(Crypto::Provider::RSA_KEY_FORMAT_1, pem);
  ASSERT_GT(pem.size_used(), 1u);
  EXPECT_EQ(pem.get()[pem.size_used() - 1], 0);  // a C string, its zero counted
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(pem.get())).rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
  raw->importPrivateKey(pem);
  EXPECT_EQ(raw->getKeySize(), 1024u);
  EXPECT_CRYPTO_THROW(raw->exportPublicKey(Crypto::Provider::RSA_KEY_FORMAT_2, pem), mion::runtime_error,
                      "No public key loaded");
}

TEST(MakerCertificates, PublicKeyVerifiesAndYieldedCertificatesAnswerEmpty) {
  auto const& pki = CryptoTest::TestPki::instance();
  std::string const pem = CryptoTest::readFile(pki.serverCert);
  Crypto::X509::CertificateHandle cert = maker().X509FromPEM(pem.c_str(), pem.size());
  ASSERT_TRUE(cert);
  mion::smartptr_handle<Crypto::X509::PublicKey> key = cert->getPublicKey();
  EXPECT_EQ(key->getCryptoType(), Crypto::Provider::SIGN_RSA);
  EXPECT_EQ(key->getSize(), 2048);
  // A signature made with the certificate's key (by openssl) verifies.
  std::string const dataFile = pki.path("signed.txt");
  CryptoTest::writeFile(dataFile, "ten bytes!twenty bytes!!");
  CryptoTest::run("openssl dgst -sha256 -sign " + pki.serverKey + " -out " + pki.path("signed.sig") + " " + dataFile);
  std::string const sig = CryptoTest::readFile(pki.path("signed.sig"));
  void* ctx = nullptr;
  key->verifyInit(ctx, Crypto::Provider::HASH_SHA256);
  key->verifyUpdate(ctx, "ten bytes!", 10);
  key->verifyUpdate(ctx, "twenty bytes!!", 14);
  EXPECT_TRUE(
      key->verifyFinal(ctx, reinterpret_cast<unsigned char const*>(sig.data()), static_cast<unsigned int>(sig.size())));
  EXPECT_FALSE(key->verifyFinal(ctx, nullptr, 0));
  key->verifyFree(ctx);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_FALSE(key->verify(Crypto::Provider::HASH_SHA256, Crypto::ReferenceBuffer("other"),
                           Crypto::ReferenceBuffer(sig.data(), sig.size())));

  void* handle = cert->yieldOwnerShip();
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(cert->getSubject());
  EXPECT_FALSE(cert->getPublicKey());
  EXPECT_FALSE(cert->isValidNow());
  Crypto::X509::StringList names(Crypto::getAllocator());
  names.push_back(mion::basic_string<char>("old", Crypto::getAllocator()));
  cert->getDNSNames(names);
  EXPECT_TRUE(names.empty());
  ZyrCertificate* raw = static_cast<ZyrCertificate*>(handle);
  VarbenCryptoLib::getInstance()->fn().aux_free_Certificate(&raw);
}

TEST(MakerKeyLength, ParsedAsUnsignedDecimal) {
  using Crypto::X509::VarbenCrypto::PublicKey;
  EXPECT_EQ(PublicKey::parseKeyLength(" +2048"), 2048u);
  EXPECT_EQ(PublicKey::parseKeyLength("-5"), 0u);
  EXPECT_EQ(PublicKey::parseKeyLength(""), 0u);
  EXPECT_EQ(PublicKey::parseKeyLength("99999999999999999999"), UINT64_MAX);
}

TEST(MakerLoader, StartedLibraryReportsItselfAndTracesIntoAkl) {
  maker();
  VarbenCryptoLib* lib = VarbenCryptoLib::getInstance();
  ASSERT_TRUE(lib->m_Loaded);
  EXPECT_EQ(std::string(lib->getVersion()).rfind("VarbenCrypto", 0), 0u);
  EXPECT_EQ(lib->getFipsVersion(), nullptr);  // no FIPS kernel asked for
  EXPECT_STREQ(lib->getSecudirName(), std::getenv("SECUDIR"));
  // With SECUDIR and the library started, a connection naming no provider takes it.
  EXPECT_EQ(Crypto::Configuration::findProviderType(), Crypto::Provider::VARBENCRYPTO);
  EXPECT_EQ(VarbenCryptoLib::convertTraceLevel(Diagnose::Warning), 2);
  EXPECT_EQ(VarbenCryptoLib::convertTraceLevel(Diagnose::Debug), 5);
  CryptoTest::TraceCapture capture(Diagnose::Debug, {&TRACE_AKL});
  EXPECT_EQ(VarbenCryptoLib::convertTraceLevel(static_cast<Diagnose::TraceLevel>(8)), 1);
  EXPECT_EQ(VarbenCryptoLib::trace(4, "a", "b", "c"), 4);
  EXPECT_EQ(capture.texts(Diagnose::Error), (std::vector<std::string>{"wrong trace level: 8"}));
  EXPECT_EQ(capture.texts(Diagnose::Debug), (std::vector<std::string>{"[a|b] c"}));
  // The library's last error reads back as text once and is then cleared.
  mion::basic_string<char> text(Crypto::getAllocator());
  EXPECT_EQ(lib->fn().zyrcr_set_property_string("NO_SUCH_PROPERTY", "x") != 0, true);
  lib->getLastErrorText(text);
  EXPECT_NE(std::string(text.c_str()).find("unknown property NO_SUCH_PROPERTY (ErrCode: "), std::string::npos);
  lib->getLastErrorText(text);
  EXPECT_EQ(std::string(text.c_str()), "Unknown error");
}

// Start-up failures need a loader that has not loaded yet: each runs in a fresh process.
class MakerLoaderFailures : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MakerLoaderFailures, WithoutSecudirTheLibraryIsNotAvailable) {
  EXPECT_EXIT(
      {
        ::unsetenv("SECUDIR");
        VarbenCryptoLib* lib = VarbenCryptoLib::getInstance();
        bool ok = !lib->m_Loaded &&
                  std::string(lib->getErrorText()) == "SECUDIR unknown or default SECUDIR not found in environment";
        try {
          VarbenCryptoLib::throwInitError();
        } catch (mion::exception const& e) {
          ok = ok && e.error_no() == 300005 &&
               CryptoTest::message(e) ==
                   "ZYR crypto lib is not available: SECUDIR unknown or default SECUDIR not found in environment";
          e.mark_processed();
        }
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(MakerLoaderFailures, FipsKernelAskedForButNotInstalled) {
  EXPECT_EXIT(
      {
        Crypto::DefaultConfiguration::getInstance(false).setAklFipsEnabled(true);
        VarbenCryptoLib* lib = VarbenCryptoLib::getInstance();
        std::string const text = lib->getErrorText() != nullptr ? lib->getErrorText() : "";
        // With OpenSSL's FIPS provider installed the kernel starts instead.
        bool const ok = lib->m_Loaded ? lib->getFipsVersion() != nullptr
                                      : text ==
                                            "FIPS 140-2 mode can not be enabled. Error during VarbenCryptoLib "
                                            "initialization";
        // _exit: LeakSanitizer's exit-time tracer crashes in this child in some builds
        // (a tool failure, not a leak), which would hide the answer.
        ::_exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// ECDSA through the crypt factory: signatures the library makes verify with openssl
// and the other way round; a key of the wrong algorithm is refused.
TEST(MakerFactory, EcdsaSignaturesInteroperateWithOpenssl) {
  auto const& pki = CryptoTest::TestPki::instance();
  std::string const key = pki.path("ec.key");
  std::string const pub = pki.path("ec.pub");
  std::string const data = pki.path("ec.txt");
  CryptoTest::run("openssl ecparam -name prime256v1 -genkey -noout -out " + key);
  CryptoTest::run("openssl ec -in " + key + " -pubout -out " + pub);
  CryptoTest::writeFile(data, "ecdsa signed text");
  AKLCryptFactory* f = static_cast<Crypto::Provider::VarbenCryptoProvider&>(maker()).retrieveAKLFactory();
  ASSERT_NE(f, nullptr);
  auto release = [](AKLObject*& o) {
    if (o != nullptr) o->ops->release(o);
    o = nullptr;
  };
  std::string const keyPem = CryptoTest::readFile(key);
  std::string const pubPem = CryptoTest::readFile(pub);
  AKLObject* priv = nullptr;
  AKLObject* pubKey = nullptr;
  ASSERT_EQ(f->importPrivateKey(f, keyPem.data(), keyPem.size(), &priv), 0);
  ASSERT_EQ(f->importPublicKey(f, pubPem.data(), pubPem.size(), &pubKey), 0);
  AKLObject* param = nullptr;
  ASSERT_EQ(f->createAlgParamSignatureByParams(f, "ECDSA", "SHA256", nullptr, &param), 0);
  AKLObject* signer = nullptr;
  AKLObject* verifier = nullptr;
  ASSERT_EQ(f->createSignatureCtx(f, param, &signer), 0);
  ASSERT_EQ(f->createVerificationCtx(f, param, &verifier), 0);
  ASSERT_EQ(signer->ops->init(signer, priv), 0);
  ASSERT_EQ(verifier->ops->init(verifier, pubKey), 0);

  std::string const text = "ecdsa signed text";
  std::vector<unsigned char> signature(128);
  std::size_t length = signature.size();
  ASSERT_EQ(signer->ops->sign(signer, 0, text.data(), text.size(), signature.data(), &length), 0);
  CryptoTest::writeFile(pki.path("ec.sig"), std::string(reinterpret_cast<char const*>(signature.data()), length));
  CryptoTest::run("openssl dgst -sha256 -verify " + pub + " -signature " + pki.path("ec.sig") + " " + data);

  CryptoTest::run("openssl dgst -sha256 -sign " + key + " -out " + pki.path("ec2.sig") + " " + data);
  std::string const theirs = CryptoTest::readFile(pki.path("ec2.sig"));
  EXPECT_EQ(verifier->ops->verify(verifier, 0, text.data(), text.size(), theirs.data(), theirs.size()), 0);
  EXPECT_EQ(verifier->ops->verify(verifier, 0, "other", 5, theirs.data(), theirs.size()), ZYR_ERR_SIGNATURE);

  // An RSA signature context does not take the EC key.
  AKLObject* rsaParam = nullptr;
  AKLObject* rsaSigner = nullptr;
  ASSERT_EQ(f->createAlgParamSignatureByParams(f, "RSA", "SHA256", "PKCS_BT_01", &rsaParam), 0);
  ASSERT_EQ(f->createSignatureCtx(f, rsaParam, &rsaSigner), 0);
  EXPECT_EQ(rsaSigner->ops->init(rsaSigner, priv), ZYR_ERR_ARGUMENT);
  for (AKLObject** o : {&priv, &pubKey, &param, &signer, &verifier, &rsaParam, &rsaSigner}) release(*o);
}

}  // namespace
