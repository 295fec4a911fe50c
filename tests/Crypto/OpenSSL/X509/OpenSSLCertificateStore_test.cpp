// Lookup by subject in the trust store of the process's external TLS
// context (its trust store is the shared test PKI's CA).
#include "Crypto/OpenSSL/X509/OpenSSLCertificateStore.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/Shared/X509/Principal.hpp"

TEST(OpenSSLCertificateStore, FindCertificateBySubjectInTheTrustStore) {
  CryptoTest::TestPki const& pki = CryptoTest::TestPki::instance();
  Crypto::Configuration::Handle config = Crypto::Configuration::getConfiguration();
  config->setProviderType(Crypto::Provider::OPENSSL);
  config->setExternalKeyStoreName("");
  config->setExternalTrustStoreName(pki.caCert.c_str());
  config->setClientOpenSSLDefaultStoreUsed(false);
  auto store = Crypto::X509::CertificateStore::createInstance(Crypto::Provider::OPENSSL, pki.path("find.pem").c_str(),
                                                              Crypto::getAllocator());
  ASSERT_TRUE(store);

  auto found = store->findCertificate("CN=QESA Test CA");
  ASSERT_TRUE(found);
  mion::basic_string<char> name(Crypto::getAllocator());
  found->getSubject()->getName(name);
  EXPECT_NE(std::string(name.c_str()).find("QESA Test CA"), std::string::npos) << name.c_str();

  for (char const* subject : {"CN=Unknown CA", "CN=nobody", "", "no name at all"}) {
    EXPECT_FALSE(store->findCertificate(subject)) << subject;
  }
  EXPECT_FALSE(store->findCertificate(nullptr));
}
