// The file-based certificate store over the maker's library: where the PSE
// file lies, PKCS#12 import, the own certificate, chain and root, PEM export,
// single certificates, a self-signed PSE, PKCS#12 export and deletion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/X509/CertificateStore.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoCertificateStore.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using Crypto::X509::CertificateHandle;
using Crypto::X509::CertificateList;
using Crypto::X509::CertificateStore;
using Crypto::X509::VarbenCrypto::FileBasedCertificateStore;
using Store = mion::smartptr_handle<CertificateStore>;

class MakerPseStore : public ::testing::Test {
 protected:
  void SetUp() override { (void)CryptoTest::startedProvider(Crypto::Provider::VARBENCRYPTO); }
  static Store make(char const* name) {
    return CertificateStore::createInstance(Crypto::Provider::VARBENCRYPTO, name, Crypto::getAllocator());
  }
  static std::string subject(CertificateHandle const& c) {
    mion::basic_string<char> name(Crypto::getAllocator());
    c->getSubject()->getName(name);
    return name.c_str();
  }
  std::string const secudir_ = std::getenv("SECUDIR");
};

TEST_F(MakerPseStore, RelativeNamesLieUnderSecudir) {
  struct Case {
    char const* given;
    std::string name;
  } const cases[] = {{"mykey.pse", secudir_ + "/mykey.pse"}, {"/etc/p.pse", "/etc/p.pse"}, {"", secudir_ + "/"}};
  for (auto const& c : cases) EXPECT_EQ(std::string(make(c.given)->getName()), c.name) << c.given;
  Store missing = make("missing.pse");
  EXPECT_FALSE(missing->open());
  EXPECT_FALSE(missing->getOwnCertificate());
  CertificateList list(Crypto::getAllocator());
  EXPECT_FALSE(missing->getCertificateList(list));
}

TEST_F(MakerPseStore, Pkcs12ImportGivesOwnCertificateChainRootAndPem) {
  auto const& pki = CryptoTest::TestPki::instance();
  std::string const p12 = pki.path("store.p12");
  CryptoTest::run("openssl pkcs12 -export -in " + pki.serverCert + " -inkey " + pki.serverKey + " -certfile " +
                  pki.caCert + " -passout pass:pw -out " + p12);
  std::string const data = CryptoTest::readFile(p12);
  Store store = make("server.pse");
  mion::basic_string<char> password("pw", Crypto::getAllocator());
  // Length 0: taken from the DER header.
  ASSERT_TRUE(store->importPKCS12(data.data(), 0, password));
  ASSERT_TRUE(store->open());
  CertificateHandle own = store->getOwnCertificate();
  ASSERT_TRUE(own);
  EXPECT_NE(subject(own).find("localhost"), std::string::npos);
  CertificateList chain(Crypto::getAllocator());
  ASSERT_TRUE(store->getCertificateChain(own, chain));
  ASSERT_EQ(chain.size(), 2u);
  CertificateHandle root = store->getRootCertificate();
  ASSERT_TRUE(root);
  EXPECT_NE(subject(root).find("QESA Test CA"), std::string::npos);

  Crypto::DynamicBuffer pem;
  ASSERT_TRUE(store->getCertificateAndKeyAsPEM(pem));
  std::string const text(reinterpret_cast<char const*>(pem.get()), pem.size_used());
  EXPECT_NE(text.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_TRUE(static_cast<FileBasedCertificateStore&>(*store).isOpen()) << "reopened after the export";

  std::string const ca = CryptoTest::readFile(pki.caCert);
  EXPECT_TRUE(store->importCert(ca.data(), ca.size())) << "already there counts as success";
  EXPECT_FALSE(store->importCert("junk", 4));

  std::string const out = pki.path("again.p12");
  EXPECT_TRUE(store->exportPKCS12("", "pw2", out.c_str()));
  EXPECT_FALSE(store->exportPKCS12("", "pw2", out.c_str())) << "an existing file is kept";
  EXPECT_TRUE(store->cleanup());
  EXPECT_NE(::access((secudir_ + "/server.pse").c_str(), F_OK), 0);
  EXPECT_TRUE(store->cleanup());
}

TEST_F(MakerPseStore, SelfSignedPseIsMadeOnce) {
  Store store = make("self.pse");
  ASSERT_TRUE(store->createSelfSignedCertificate("CN=self signed"));
  CertificateHandle own = store->getOwnCertificate();
  ASSERT_TRUE(own);
  EXPECT_NE(subject(own).find("self signed"), std::string::npos);
  EXPECT_FALSE(store->createSelfSignedCertificate("CN=self signed")) << "store already open";
  Store other = make("self.pse");
  EXPECT_FALSE(other->createSelfSignedCertificate("CN=other")) << "the file exists";
  EXPECT_TRUE(static_cast<FileBasedCertificateStore&>(*other).isOpen());
}

}  // namespace
