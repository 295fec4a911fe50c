// Certificates, principals, keys and the PEM store over OpenSSL, against
// certificates made by the openssl command line.
#include "Crypto/OpenSSL/X509/OpenSSLCertificate.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/OpenSSL/X509/OpenSSLCertificateStore.hpp"
#include "Crypto/OpenSSL/X509/OpenSSLPrincipal.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"

namespace {

using CryptoTest::TestPki;

Crypto::Provider::OpenSSL& binding() { return Crypto::Provider::OpenSSL::getInstance(); }

Crypto::X509::CertificateHandle load(std::string const& path) {
  std::string const pem = CryptoTest::readFile(path);
  return Crypto::X509::OpenSSL::Certificate::createCertficateFromPEM(pem.data(), pem.size(), binding(),
                                                                     Crypto::getAllocator());
}

std::string str(mion::basic_string<char> const& s) { return std::string(s.c_str(), s.size()); }

std::string commandOutput(std::string const& command) {
  std::string const file = TestPki::instance().dir + "/command.out";
  std::string const redirected = command + " > " + file + " 2>/dev/null";
  EXPECT_EQ(std::system(redirected.c_str()), 0) << command;
  std::string text = CryptoTest::readFile(file);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

TEST(OpenSSLCertificate, NamesAndValidityAgreeWithTheCommandLine) {
  auto certificate = load(TestPki::instance().serverCert);
  ASSERT_TRUE(certificate);
  Crypto::X509::StringList dns(Crypto::getAllocator());
  certificate->getDNSNames(dns);
  ASSERT_EQ(dns.size(), 2u);  // the address entry is not a DNS name
  EXPECT_EQ(str(dns[0]), "localhost");
  EXPECT_EQ(str(dns[1]), "db1.example.test");

  auto subject = certificate->getSubject();
  mion::basic_string<char> name(Crypto::getAllocator());
  subject->getName(name);
  EXPECT_EQ(str(name), "CN=localhost");
  EXPECT_EQ(str(*subject->getCommonName(Crypto::getAllocator())), "localhost");
  auto issuer = certificate->getIssuer();
  EXPECT_EQ(str(*issuer->getCommonName(Crypto::getAllocator())), "qesa test ca");
  EXPECT_FALSE(*subject == *issuer);
  EXPECT_TRUE(certificate->isValidNow());
  EXPECT_FALSE(load(TestPki::instance().expiredCert)->isValidNow());

  // notAfter as the command line prints it.
  std::string const end = commandOutput("openssl x509 -noout -enddate -in " + TestPki::instance().serverCert);
  mion::basic_string<char> validity(Crypto::getAllocator());
  certificate->getValidity(validity);
  EXPECT_EQ(str(validity).find("NotBefore: "), 0u);
  EXPECT_NE(str(validity).find(" - NotAfter: " + end.substr(std::string("notAfter=").size()) + " ("), std::string::npos)
      << str(validity) << " / " << end;
  auto expired = load(TestPki::instance().expiredCert);
  EXPECT_EQ(expired->getValidFrom(), 1577836800LL * 1000000);  // 2020-01-01T00:00:00Z
  EXPECT_EQ(expired->getValidTo(), 1580515200LL * 1000000);    // 2020-02-01T00:00:00Z
}

TEST(OpenSSLCertificate, PrincipalFromText) {
  Crypto::X509::OpenSSL::Principal principal("CN=Host, O=Org, C=DE", binding(), Crypto::getAllocator());
  ASSERT_NE(principal.getHandle(), nullptr);
  mion::basic_string<char> name(Crypto::getAllocator());
  principal.getName(name);
  EXPECT_EQ(str(name), "CN=Host, O=Org, C=DE");
  EXPECT_EQ(str(*principal.getCommonName(Crypto::getAllocator())), "host");
  Crypto::X509::OpenSSL::Principal broken("CN=Host,", binding(), Crypto::getAllocator());
  EXPECT_EQ(broken.getHandle(), nullptr);
  Crypto::X509::OpenSSL::Principal longName("CN=abcdefghijklmnopqrstuvwxy", binding(), Crypto::getAllocator());
  EXPECT_EQ(str(*longName.getCommonName(Crypto::getAllocator())), "abcdefghijklmnopqrstuvwxy");
}

TEST(OpenSSLCertificate, SignAndVerifyWithTheStore) {
  std::string const dir = TestPki::instance().dir;
  std::string const storePath = dir + "/own.pem";
  CryptoTest::writeFile(storePath, CryptoTest::readFile(TestPki::instance().serverKey) +
                                       CryptoTest::readFile(TestPki::instance().serverCert) +
                                       CryptoTest::readFile(TestPki::instance().caCert));
  auto store = Crypto::X509::CertificateStore::createInstance(Crypto::Provider::OPENSSL, storePath.c_str(),
                                                              Crypto::getAllocator());
  ASSERT_TRUE(store);
  auto own = store->getOwnCertificate();
  ASSERT_TRUE(own);
  Crypto::X509::CertificateList chain(Crypto::getAllocator());
  ASSERT_TRUE(store->getCertificateChain(Crypto::X509::CertificateHandle(), chain));
  ASSERT_EQ(chain.size(), 2u);  // own, then the CA that signed it
  EXPECT_EQ(Crypto::Provider::Provider::getCertificateLeafFromChain(chain).get()->getHandle() != nullptr, true);
  mion::basic_string<char> leafName(Crypto::getAllocator());
  Crypto::Provider::Provider::getCertificateLeafFromChain(chain)->getSubject()->getName(leafName);
  EXPECT_EQ(str(leafName), "CN=localhost");

  mion::basic_string<char> signature(Crypto::getAllocator());
  char const data[] = "challenge";
  ASSERT_TRUE(
      store->signData(data, sizeof(data), signature, Crypto::Provider::HASH_SHA256, Crypto::Provider::SIGN_RSA));
  EXPECT_EQ(signature.size(), 256u);
  EXPECT_TRUE(store->verifySignature(signature.c_str(), signature.size(), data, sizeof(data), signature,
                                     Crypto::Provider::HASH_SHA256, Crypto::Provider::SIGN_RSA));
  signature.c_str();
  mion::basic_string<char> wrong(signature, Crypto::getAllocator());
  const_cast<char*>(wrong.c_str())[10] ^= 1;
  EXPECT_FALSE(store->verifySignature(wrong.c_str(), wrong.size(), data, sizeof(data), wrong,
                                      Crypto::Provider::HASH_SHA256, Crypto::Provider::SIGN_RSA));
  EXPECT_FALSE(
      store->signData(data, sizeof(data), signature, Crypto::Provider::HASH_SHA256, Crypto::Provider::SIGN_DSA));
  EXPECT_FALSE(store->signData(data, sizeof(data), signature, Crypto::Provider::HASH_MD5, Crypto::Provider::SIGN_RSA));

  // The hash types by number: 3 (DSS1) is refused for signing, 4 and 5 sign
  // with SHA-384 and SHA-512, byte for byte as the command line does.
  EXPECT_FALSE(store->signData(data, sizeof(data), signature, static_cast<Crypto::Provider::HashType>(3),
                               Crypto::Provider::SIGN_RSA));
  CryptoTest::writeFile(dir + "/challenge.bin", std::string(data, sizeof(data)));
  struct Case {
    int hash;
    char const* digest;
  };
  for (Case const c : {Case{4, "sha384"}, Case{5, "sha512"}}) {
    SCOPED_TRACE(c.digest);
    ASSERT_TRUE(store->signData(data, sizeof(data), signature, static_cast<Crypto::Provider::HashType>(c.hash),
                                Crypto::Provider::SIGN_RSA));
    std::string const expected = dir + "/challenge." + c.digest;
    CryptoTest::run(std::string("openssl dgst -") + c.digest + " -sign " + TestPki::instance().serverKey + " -out " +
                    expected + " " + dir + "/challenge.bin");
    EXPECT_EQ(str(signature), CryptoTest::readFile(expected));
  }
}

TEST(OpenSSLCertificate, SelfSignedStoreIsPrivateAndReadable) {
  std::string const path = TestPki::instance().dir + "/selfsigned.pem";
  auto store =
      Crypto::X509::CertificateStore::createInstance(Crypto::Provider::OPENSSL, path.c_str(), Crypto::getAllocator());
  ASSERT_TRUE(store->createSelfSignedCertificate("CN=test"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string const text = commandOutput("openssl x509 -noout -subject -issuer -serial -text -in " + path);
  EXPECT_NE(text.find("subject=CN = test"), std::string::npos);
  EXPECT_NE(text.find("issuer=CN = test"), std::string::npos);
  EXPECT_NE(text.find("serial=01"), std::string::npos);
  EXPECT_NE(text.find("sha256WithRSAEncryption"), std::string::npos);
  auto fresh =
      Crypto::X509::CertificateStore::createInstance(Crypto::Provider::OPENSSL, path.c_str(), Crypto::getAllocator());
  auto own = fresh->getOwnCertificate();
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->isValidNow());
  EXPECT_EQ(own->getPublicKey()->getSize(), 4096);
  EXPECT_TRUE(fresh->cleanup());
  EXPECT_NE(::stat(path.c_str(), &info), 0);
}

TEST(OpenSSLCertificate, Pkcs12ImportTakesThePasswordOnce) {
  std::string const dir = TestPki::instance().dir;
  CryptoTest::run("openssl pkcs12 -export -inkey " + TestPki::instance().serverKey + " -in " +
                  TestPki::instance().serverCert + " -passout pass:secret -out " + dir + "/p.p12");
  std::string const p12 = CryptoTest::readFile(dir + "/p.p12");
  std::string const path = dir + "/imported.pem";
  auto store =
      Crypto::X509::CertificateStore::createInstance(Crypto::Provider::OPENSSL, path.c_str(), Crypto::getAllocator());
  mion::basic_string<char> wrong("other", Crypto::getAllocator());
  EXPECT_FALSE(store->importPKCS12(p12.data(), p12.size(), wrong));
  EXPECT_FALSE(store->importPKCS12(p12.data(), p12.size()));  // the empty password is no fallback
  mion::basic_string<char> right("secret", Crypto::getAllocator());
  ASSERT_TRUE(store->importPKCS12(p12.data(), 0, right));  // length from the DER header
  std::string const written = CryptoTest::readFile(path);
  EXPECT_NE(written.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
  EXPECT_NE(written.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(CryptoUtil, PemSplittingAndCertificateTimes) {
  std::string const text = CryptoTest::readFile(TestPki::instance().serverCert) +
                           CryptoTest::readFile(TestPki::instance().serverKey) +
                           CryptoTest::readFile(TestPki::instance().caCert);
  Crypto::CryptoUtil::PEMBlocks certificates(Crypto::getAllocator());
  mion::basic_string<char> key(Crypto::getAllocator());
  Crypto::CryptoUtil::parseOwnCertificatePEM(text.c_str(), certificates, key);
  EXPECT_EQ(certificates.size(), 2u);
  EXPECT_NE(str(key).find("PRIVATE KEY-----"), std::string::npos);
  Crypto::CryptoUtil::PEMBlocks only(Crypto::getAllocator());
  mion::basic_string<char> none(Crypto::getAllocator());
  std::string const noKey = CryptoTest::readFile(TestPki::instance().caCert);
  try {
    Crypto::CryptoUtil::parseOwnCertificatePEM(noKey.c_str(), only, none);
    FAIL() << "no key";
  } catch (mion::exception const& e) {
    EXPECT_EQ(CryptoTest::message(e), "No private key given in own certificate");
  }
  auto time = [](char const* t) {
    return Crypto::CryptoUtil::convertGeneralizedTime(mion::basic_string<char>(t, Crypto::getAllocator()));
  };
  EXPECT_EQ(time("201231235959Z"), 1609459199LL * 1000000);
  EXPECT_EQ(time("20201231235959Z"), 1609459199LL * 1000000);
  EXPECT_EQ(time("491231235959Z"), 2524607999LL * 1000000);
  EXPECT_EQ(time("700101000000Z"), 0);
  EXPECT_THROW(time("2020123123595Z"), mion::exception);
  EXPECT_THROW(time("20201331235959Z"), mion::exception);
}
