// Lookup by subject in the trust store of the process's external TLS
// context (its trust store is the shared test PKI's CA). The process-wide
// configuration is changed for it, so the check runs in a child process.
#include "Crypto/OpenSSL/X509/OpenSSLCertificateStore.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/Shared/X509/Principal.hpp"

namespace {

// 0 when every check holds; otherwise the failed check is named on stderr.
int findChecks() {
  CryptoTest::TestPki const& pki = CryptoTest::TestPki::instance();
  Crypto::Configuration::Handle config = Crypto::Configuration::getConfiguration();
  config->setProviderType(Crypto::Provider::OPENSSL);
  config->setExternalKeyStoreName("");
  config->setExternalTrustStoreName(pki.caCert.c_str());
  config->setClientOpenSSLDefaultStoreUsed(false);
  auto store = Crypto::X509::CertificateStore::createInstance(Crypto::Provider::OPENSSL, pki.path("find.pem").c_str(),
                                                              Crypto::getAllocator());
  if (!store) return std::fprintf(stderr, "no store\n"), 1;
  auto found = store->findCertificate("CN=QESA Test CA");
  if (!found) return std::fprintf(stderr, "the CA was not found\n"), 2;
  mion::basic_string<char> name(Crypto::getAllocator());
  found->getSubject()->getName(name);
  if (std::string(name.c_str()).find("QESA Test CA") == std::string::npos) {
    return std::fprintf(stderr, "found %s\n", name.c_str()), 3;
  }
  for (char const* subject : {"CN=Unknown CA", "CN=nobody", "", "no name at all"}) {
    if (store->findCertificate(subject)) return std::fprintf(stderr, "found for '%s'\n", subject), 4;
  }
  if (store->findCertificate(nullptr)) return std::fprintf(stderr, "found for null\n"), 5;
  return 0;
}

}  // namespace

TEST(OpenSSLCertificateStore, FindCertificateBySubjectInTheTrustStore) {
  CryptoTest::TestPki::instance();  // made here; the forked child uses it and leaves it
  EXPECT_EXIT(_exit(findChecks()), ::testing::ExitedWithCode(0), "");
}
