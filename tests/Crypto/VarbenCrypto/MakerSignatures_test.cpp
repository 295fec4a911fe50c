// Signatures, certificate validation, lookup by name and certificate signing
// with PSEs of the maker's library, checked against the openssl tool on the
// same keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/X509/CertificateStore.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoCertificateStore.hpp"

namespace {

using Crypto::Provider::HashType;
using Crypto::Provider::SignType;
using Crypto::X509::CertificateHandle;
using Crypto::X509::CertificateList;
using Crypto::X509::CertificateStore;
using Store = mion::smartptr_handle<CertificateStore>;
using Text = mion::basic_string<char>;

bool shell(std::string const& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class MakerSignatures : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_ = &CryptoTest::startedProvider(Crypto::Provider::VARBENCRYPTO);
    // An ECDSA key with a certificate of the test CA.
    std::string const d = pki_.dir + "/";
    CryptoTest::run("openssl ecparam -name prime256v1 -genkey -noout -out " + d + "ec.key");
    CryptoTest::run("openssl req -new -key " + d + "ec.key -subj '/CN=ec signer' -out " + d + "ec.csr");
    CryptoTest::run("openssl x509 -req -sha256 -days 30 -in " + d + "ec.csr -CA " + pki_.caCert + " -CAkey " + d +
                    "ca.key -CAcreateserial -out " + d + "ec.pem");
  }

  static Store make(char const* name) {
    return CertificateStore::createInstance(Crypto::Provider::VARBENCRYPTO, name, Crypto::getAllocator());
  }

  // A PSE holding the key and certificate, with the extra certificates as trusted ones.
  Store pse(std::string const& name, std::string const& cert, std::string const& key, std::string const& extra) {
    std::string const p12 = pki_.path(name + ".p12");
    CryptoTest::run("openssl pkcs12 -export -in " + cert + " -inkey " + key +
                    (extra.empty() ? "" : " -certfile " + extra) + " -passout pass:pw -out " + p12);
    std::string const data = CryptoTest::readFile(p12);
    Store store = make(name.c_str());
    Text password("pw", Crypto::getAllocator());
    if (!store->importPKCS12(data.data(), data.size(), password) || !store->open())
      throw std::runtime_error("no PSE " + name);
    return store;
  }
  // A PSE without key holding the certificate and the extra ones.
  Store certificatesOnly(std::string const& name, std::string const& cert, std::string const& extra = "") {
    std::string const p12 = pki_.path(name + ".p12");
    CryptoTest::run("openssl pkcs12 -export -nokeys -in " + cert + (extra.empty() ? "" : " -certfile " + extra) +
                    " -passout pass:pw -out " + p12);
    std::string const data = CryptoTest::readFile(p12);
    Store store = make(name.c_str());
    if (!store->importPKCS12(data.data(), data.size(), Text("pw", Crypto::getAllocator())))
      throw std::runtime_error("no PSE " + name);
    return store;
  }
  Store rsaPse() { return pse("rsa.pse", pki_.serverCert, pki_.serverKey, pki_.caCert); }
  Store ecPse() { return pse("ec.pse", pki_.path("ec.pem"), pki_.path("ec.key"), pki_.caCert); }
  Store caPse() { return pse("ca.pse", pki_.caCert, pki_.path("ca.key"), ""); }

  CertificateHandle certificate(std::string const& pemFile) {
    std::string const pem = CryptoTest::readFile(pemFile);
    return provider_->X509FromPEM(pem.data(), pem.size());
  }

  Crypto::Provider::Provider* provider_ = nullptr;
  CryptoTest::TestPki const& pki_ = CryptoTest::TestPki::instance();
};

TEST_F(MakerSignatures, SignaturesAgreeWithOpensslBothWays) {
  struct Case {
    char const* name;
    bool ec;
    HashType hash;
    char const* digest;  // what the library must have used
  } const cases[] = {
      {"rsa-sha256", false, Crypto::Provider::HASH_SHA256, "sha256"},
      {"rsa-sha512", false, Crypto::Provider::HASH_SHA512, "sha512"},
      {"rsa-md5-is-sha1", false, Crypto::Provider::HASH_MD5, "sha1"},
      {"ec-sha384", true, Crypto::Provider::HASH_SHA384, "sha384"},
      {"ec-sha256", true, Crypto::Provider::HASH_SHA256, "sha256"},
  };
  Store rsa = rsaPse();
  Store ec = ecPse();
  std::string const data = "challenge of the server, with the chain before it";
  std::string const dataFile = pki_.path("data.bin");
  CryptoTest::writeFile(dataFile, data);
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Store& store = c.ec ? ec : rsa;
    SignType const type = c.ec ? Crypto::Provider::SIGN_DSA : Crypto::Provider::SIGN_RSA;
    std::string const key = c.ec ? pki_.path("ec.key") : pki_.serverKey;
    std::string const sigFile = pki_.path(std::string(c.name) + ".sig");
    Text signature(Crypto::getAllocator());
    ASSERT_TRUE(store->signData(data.data(), data.size(), signature, c.hash, type));
    CryptoTest::writeFile(sigFile, std::string(signature.c_str(), signature.size()));
    EXPECT_TRUE(shell("openssl dgst -" + std::string(c.digest) + " -prverify " + key + " -signature " + sigFile + " " +
                      dataFile));

    // and what openssl signs, the store accepts; altered data or signature it refuses
    CryptoTest::run("openssl dgst -" + std::string(c.digest) + " -sign " + key + " -out " + sigFile + " " + dataFile);
    std::string theirs = CryptoTest::readFile(sigFile);
    Text none(Crypto::getAllocator());
    EXPECT_TRUE(store->verifySignature(theirs.data(), theirs.size(), data.data(), data.size(), none, c.hash, type));
    std::string altered = data;
    altered[0] ^= 1;
    EXPECT_FALSE(
        store->verifySignature(theirs.data(), theirs.size(), altered.data(), altered.size(), none, c.hash, type));
    theirs[theirs.size() / 2] ^= 0x10;
    EXPECT_FALSE(store->verifySignature(theirs.data(), theirs.size(), data.data(), data.size(), none, c.hash, type));
  }
}

TEST_F(MakerSignatures, SigningAndVerifyingRefuseWhatDoesNotFit) {
  Store rsa = rsaPse();
  std::string const data = "data";
  Text signature(Crypto::getAllocator());
  signature.assign("stale");
  // an RSA key makes no DSA-format signature, and the output is emptied
  EXPECT_FALSE(
      rsa->signData(data.data(), data.size(), signature, Crypto::Provider::HASH_SHA256, Crypto::Provider::SIGN_DSA));
  EXPECT_TRUE(signature.empty());
  EXPECT_FALSE(rsa->signData(data.data(), 0, signature, Crypto::Provider::HASH_SHA256, Crypto::Provider::SIGN_RSA));

  // A PSE of certificates only cannot sign.
  Store noKey = certificatesOnly("nokey.pse", pki_.caCert);
  EXPECT_FALSE(
      noKey->signData(data.data(), data.size(), signature, Crypto::Provider::HASH_SHA256, Crypto::Provider::SIGN_RSA));

  // A signature by a key none of the PSE's certificates holds is refused; one
  // whose certificate is in the PSE is accepted while that certificate is
  // valid, and refused once it has expired.
  std::string const sigFile = pki_.path("shared.sig");
  CryptoTest::writeFile(pki_.path("data.bin"), data);
  CryptoTest::run("openssl dgst -sha256 -sign " + pki_.sharedKey + " -out " + sigFile + " " + pki_.path("data.bin"));
  std::string const sig = CryptoTest::readFile(sigFile);
  Text none(Crypto::getAllocator());
  struct Case {
    Store store;
    bool valid;
  } const cases[] = {{rsa, false},
                     {certificatesOnly("shared.pse", pki_.wrongHostCert), true},
                     {certificatesOnly("expired.pse", pki_.expiredCert), false}};
  for (Case const& c : cases)
    EXPECT_EQ(c.store->verifySignature(sig.data(), sig.size(), data.data(), data.size(), none,
                                       Crypto::Provider::HASH_SHA256, Crypto::Provider::SIGN_RSA),
              c.valid)
        << c.store->getName();
}

// r and s of an openssl ECDSA signature, each as 32 big-endian bytes.
void splitEcdsa(std::string const& der, std::string& r, std::string& s) {
  std::size_t at = 2;
  auto next = [&](std::string& out) {
    std::size_t const n = static_cast<unsigned char>(der.at(at + 1));
    std::string v = der.substr(at + 2, n);
    at += 2 + n;
    while (v.size() > 32 && v[0] == '\0') v.erase(0, 1);
    out = std::string(32 - v.size(), '\0') + v;
  };
  next(r);
  next(s);
}

TEST_F(MakerSignatures, EcdsaNumbersAreCheckedAndTheSignerValidated) {
  Store ec = ecPse();
  std::string const data = "ecdsa data";
  CryptoTest::writeFile(pki_.path("data.bin"), data);
  CryptoTest::run("openssl dgst -sha256 -sign " + pki_.path("ec.key") + " -out " + pki_.path("ec.sig") + " " +
                  pki_.path("data.bin"));
  std::string r;
  std::string s;
  splitEcdsa(CryptoTest::readFile(pki_.path("ec.sig")), r, s);
  Crypto::ReferenceBuffer const rb(r.data(), r.size());
  Crypto::ReferenceBuffer const sb(s.data(), s.size());
  Crypto::ReferenceBuffer const db(data.data(), data.size());
  EXPECT_TRUE(ec->verifyECDSASignature(rb, sb, db, Crypto::Provider::HASH_SHA256));

  std::string const altered = "ecdsa dat4";
  Crypto::ReferenceBuffer const ab(altered.data(), altered.size());
  EXPECT_FALSE(ec->verifyECDSASignature(rb, sb, ab, Crypto::Provider::HASH_SHA256));
  std::string const shortS = s.substr(1);
  std::string const long67(67, '\x01');
  struct Case {
    std::string r, s;
  } const malformed[] = {{r, shortS}, {"", ""}, {long67, long67}};
  for (Case const& c : malformed)
    EXPECT_FALSE(ec->verifyECDSASignature(Crypto::ReferenceBuffer(c.r.data(), c.r.size()),
                                          Crypto::ReferenceBuffer(c.s.data(), c.s.size()), db,
                                          Crypto::Provider::HASH_SHA256))
        << c.r.size() << "/" << c.s.size();

  // The same key, but its certificate's issuer is not in the PSE: the
  // signature verifies, the signer does not validate.
  Store untrusted = pse("ec-alone.pse", pki_.path("ec.pem"), pki_.path("ec.key"), "");
  EXPECT_FALSE(untrusted->verifyECDSASignature(rb, sb, db, Crypto::Provider::HASH_SHA256));
}

// A signature whose r is below 2^247: the minimal INTEGER is shorter than the
// number's 32 bytes, and a kept zero byte makes the signature refused.
TEST_F(MakerSignatures, EcdsaNumberWithLeadingZeroBytesVerifies) {
  std::string const d = pki_.dir + "/";
  CryptoTest::writeFile(
      d + "captured.pub",
      "-----BEGIN PUBLIC KEY-----\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE6l5OOv15cRw7xh3NGJ/By/Qrsq5W3pxDlPtidbFSpTdJLz8iJNIkX3CGXtjCutUCeVi6"
      "Lwwm5qgoWBEn/GJAZw==\n"
      "-----END PUBLIC KEY-----\n");
  CryptoTest::run("openssl x509 -new -subj '/CN=captured signer' -force_pubkey " + d + "captured.pub -CA " +
                  pki_.caCert + " -CAkey " + d + "ca.key -days 30 -out " + d + "captured.pem");
  Store store = certificatesOnly("captured.pse", d + "captured.pem", pki_.caCert);
  ASSERT_TRUE(store->open());
  auto const bytes = [](std::string const& hex) {
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  };
  std::string const r = bytes("0029b435bfe832b51a7b1147ce73754a1bd37fb090be0884053401c682ae73e5");
  std::string const s = bytes("c7f4f9995270c3d3d81b518f61efd9568343cfe88d09331467daec7061a35c07");
  std::string const data = "ecdsa data";
  Crypto::ReferenceBuffer const db(data.data(), data.size());
  EXPECT_TRUE(store->verifyECDSASignature(Crypto::ReferenceBuffer(r.data(), r.size()),
                                          Crypto::ReferenceBuffer(s.data(), s.size()), db,
                                          Crypto::Provider::HASH_SHA256));
  // r and s swapped: the leading zero now in s, and the signature wrong
  EXPECT_FALSE(store->verifyECDSASignature(Crypto::ReferenceBuffer(s.data(), s.size()),
                                           Crypto::ReferenceBuffer(r.data(), r.size()), db,
                                           Crypto::Provider::HASH_SHA256));
}

TEST_F(MakerSignatures, ValidationNeedsATrustedRootOfThePseAndValidity) {
  Store store = rsaPse();  // trusts the test CA
  struct Case {
    std::string file;
    bool valid;
  } const cases[] = {
      {pki_.serverCert, true},           {pki_.wildcardCert, true}, {pki_.caCert, true},
      {pki_.expiredCert, false},          // expired
      {pki_.unknownCaCert, false},        // issued by a CA the PSE does not hold
      {pki_.path("unknown.pem"), false},  // self-signed, not in the PSE
  };
  CertificateList none(Crypto::getAllocator());
  for (Case const& c : cases) {
    CertificateHandle cert = certificate(c.file);
    ASSERT_TRUE(cert) << c.file;
    EXPECT_EQ(store->validateCertificate(cert, none), c.valid) << c.file;
  }
  // An untrusted chain given along does not make its root trusted.
  CertificateHandle leaf = certificate(pki_.unknownCaCert);
  CertificateList chain(Crypto::getAllocator());
  chain.push_back(certificate(pki_.path("unknown.pem")));
  EXPECT_FALSE(store->validateCertificate(leaf, chain));
  // A PSE that is not open validates nothing.
  store->close();
  CertificateHandle server = certificate(pki_.serverCert);
  EXPECT_FALSE(store->validateCertificate(server, none));
}

TEST_F(MakerSignatures, CertificatesAreFoundBySubjectName) {
  Store store = rsaPse();
  auto subjectOf = [](CertificateHandle const& c) {
    Text name(Crypto::getAllocator());
    c->getSubject()->getName(name);
    return std::string(name.c_str());
  };
  struct Case {
    char const* name;
    char const* found;  // null: nothing
  } const cases[] = {
      {"CN=localhost", "CN=localhost"},
      {"CN=QESA Test CA", "CN=QESA Test CA"},
      {"/CN=QESA Test CA", "CN=QESA Test CA"},
      {"CN=qesa  test ca", "CN=QESA Test CA"},
      {"CN=Unknown CA", nullptr},
      {"not a name", nullptr},
      {"", nullptr},
      {"CN=\xe2\x82\xac", nullptr},  // no Latin-1 form
  };
  for (Case const& c : cases) {
    CertificateHandle found = store->findCertificate(c.name);
    EXPECT_EQ(found ? subjectOf(found) : std::string("(none)"), c.found ? c.found : "(none)") << c.name;
  }
  store->close();
  EXPECT_FALSE(store->findCertificate("CN=localhost")) << "closed store";
}

TEST_F(MakerSignatures, SignedCertificateVerifiesWithOpenssl) {
  Store ca = caPse();
  Store server = make("tosign.pse");
  ASSERT_TRUE(server->createSelfSignedCertificate("CN=db2.example.test, O=QESA"));
  ASSERT_TRUE(ca->signCertificate(*server));
  CertificateHandle own = server->getOwnCertificate();
  ASSERT_TRUE(own);
  Crypto::DynamicBuffer der(Crypto::getAllocator(), 0);
  own->getASN1Encoded(der);
  CryptoTest::writeFile(pki_.path("signed.der"),
                        std::string(reinterpret_cast<char const*>(der.get()), der.size_used()));
  CryptoTest::run("openssl x509 -inform DER -in " + pki_.path("signed.der") + " -out " + pki_.path("signed.pem"));
  EXPECT_TRUE(shell("openssl verify -CAfile " + pki_.caCert + " " + pki_.path("signed.pem")));
  // its PSE now holds the issuer, so it validates there
  CertificateList none(Crypto::getAllocator());
  EXPECT_TRUE(server->validateCertificate(own, none));
  // and it still signs with the same key
  std::string const data = "after signing";
  Text signature(Crypto::getAllocator());
  EXPECT_TRUE(
      server->signData(data.data(), data.size(), signature, Crypto::Provider::HASH_SHA256, Crypto::Provider::SIGN_RSA));

  // With names and an end of validity given.
  Crypto::X509::VarbenCrypto::CertificateStoreImpl impl(Crypto::getAllocator());
  mion::vector<Text> names(Crypto::getAllocator());
  names.push_back(Text("a.example.test", Crypto::getAllocator()));
  names.push_back(Text("b.example.test", Crypto::getAllocator()));
  ASSERT_TRUE(impl.signCertificate(*ca, *server, "20300101000000Z", names));
  // the store keeps its own certificate cached; a new one reads the PSE
  Store reread = make("tosign.pse");
  CertificateHandle fresh = reread->getOwnCertificate();
  ASSERT_TRUE(fresh);
  der.size_used(0);
  fresh->getASN1Encoded(der);
  CryptoTest::writeFile(pki_.path("sans.der"), std::string(reinterpret_cast<char const*>(der.get()), der.size_used()));
  CryptoTest::run("openssl x509 -inform DER -in " + pki_.path("sans.der") + " -noout -text -out " +
                  pki_.path("sans.txt"));
  std::string const text = CryptoTest::readFile(pki_.path("sans.txt"));
  EXPECT_NE(text.find("DNS:a.example.test, DNS:b.example.test"), std::string::npos) << text;
  EXPECT_NE(text.find("Not After : Jan  1 00:00:00 2030 GMT"), std::string::npos) << text;

  // A signer without own certificate, a past end of validity, and a name that
  // would smuggle in another kind of entry are refused.
  Store empty = make("empty.pse");
  EXPECT_FALSE(impl.signCertificate(*empty, *server, "20380101020001Z", mion::vector<Text>(Crypto::getAllocator())));
  EXPECT_FALSE(impl.signCertificate(*ca, *server, "20200101000000Z", mion::vector<Text>(Crypto::getAllocator())));
  mion::vector<Text> smuggled(Crypto::getAllocator());
  smuggled.push_back(Text("a.example.test,GN-dNSName:other.example.org", Crypto::getAllocator()));
  EXPECT_FALSE(impl.signCertificate(*ca, *server, "20380101020001Z", smuggled));
  smuggled[0].assign("a.example.test,GN-iPAddress:10.0.0.1");
  EXPECT_FALSE(impl.signCertificate(*ca, *server, "20380101020001Z", smuggled));
}

}  // namespace
