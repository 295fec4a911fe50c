// Per-connection TLS configuration: provider choice, OpenSSL store defaults,
// cipher-suite and version settings, and the contexts it makes.
#include "Crypto/Shared/Configuration/ClientConfiguration.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Configuration/DefaultConfiguration.hpp"
#include "Crypto/Shared/SSL/Context.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

std::string str(mion::basic_string<char> const& s) { return std::string(s.c_str(), s.size()); }

// Sets or clears an environment variable for one scope.
class EnvScope {
 public:
  EnvScope(char const* name, char const* value) : name_(name) {
    char const* old = ::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvScope() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  char const* name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace

TEST(ClientConfiguration, WithoutSecudirOpenSSLAndItsStoresUnderHome) {
  EnvScope secudir("SECUDIR", nullptr);
  EnvScope retrieval("ZYR_RETRIEVAL_PATH", "/r");
  EXPECT_EQ(Crypto::Configuration::findProviderType(), Crypto::Provider::OPENSSL);
  auto config = Crypto::Configuration::create(Crypto::getAllocator());
  EXPECT_EQ(config->getProviderType(), Crypto::Provider::OPENSSL);
  EXPECT_TRUE(config->externalCertificateVerificationRequired());
  std::string const key = str(config->getExternalKeyStoreName());
  EXPECT_EQ(key.substr(key.size() - std::string("/.ssl/key.pem").size()), "/.ssl/key.pem");
  EXPECT_NE(str(config->getExternalTrustStoreName()).find("/.ssl/trust.pem"), std::string::npos);
  EXPECT_EQ(str(config->getInternalKeyStoreName()), "/r/ssl/key.pem");
  EXPECT_EQ(str(config->getInternalTrustStoreName()), "/r/ssl/trust.pem");
  // A SECUDIR the maker's library cannot start with leaves OpenSSL.
  EnvScope set("SECUDIR", "/nonexistent-secudir");
  EXPECT_EQ(Crypto::Configuration::findProviderType(), Crypto::Provider::OPENSSL);
  // The default configuration keeps the maker's library.
  EXPECT_EQ(Crypto::Configuration::getConfiguration()->getProviderType(), Crypto::Provider::VARBENCRYPTO);
}

TEST(ClientConfiguration, WrongProvidersAreRefused) {
  for (auto type : {Crypto::Provider::MSCRYPTO, Crypto::Provider::NONE}) {
    try {
      Crypto::Configuration::create(type, Crypto::getAllocator());
      FAIL() << type;
    } catch (mion::exception const& e) {
      EXPECT_EQ(CryptoTest::message(e),
                type == Crypto::Provider::MSCRYPTO ? "wrong provider for this platform" : "wrong provider");
    }
  }
}

TEST(ClientConfiguration, CipherSuitesVersionsAndProviderNames) {
  auto config = Crypto::Configuration::create(Crypto::Provider::OPENSSL, Crypto::getAllocator());
  config->removeEllipticCurvesOptimizationFromCipherSuites(true);
  struct Case {
    char const* in;
    char const* out;
  } const cases[] = {
      {"HIGH:+EC_OPT:!aNULL", "HIGH:!aNULL"}, {"+EC_OPT:HIGH", "+EC_OPT:HIGH"}, {"A:+EC_OPT:B:+EC_OPT", "A:B:+EC_OPT"}};
  for (auto const& c : cases) {
    config->setExternalSSLCipherSuites(c.in);
    EXPECT_EQ(str(config->getExternalSSLCipherSuites()), c.out) << c.in;
  }
  Crypto::SSL::ProtocolVersion min, max;
  config->setSSLVersions(Crypto::SSL::TLS12, Crypto::SSL::TLS10);
  config->getSSLVersions(min, max);
  EXPECT_EQ(min, Crypto::SSL::TLS10);
  EXPECT_EQ(max, Crypto::SSL::MAX);
  EXPECT_STREQ(Crypto::SSL::protocolversion_tostring(3), "tls12");
  EXPECT_STREQ(Crypto::SSL::convertContextTypeToString(7), "INVALID");
  EXPECT_STREQ(Crypto::SSL::sessioncachemode_tostring(3), "both");

  config->setNewExternalConfiguration("OpenSSL", nullptr, nullptr);
  EXPECT_EQ(config->getProviderType(), Crypto::Provider::OPENSSL);
  config->setNewExternalConfiguration("varbencrypto", "k.pem", "t.pem");
  EXPECT_EQ(config->getProviderType(), Crypto::Provider::VARBENCRYPTO);
  EXPECT_EQ(str(config->getExternalKeyStoreName()), "k.pem");
}

TEST(ClientConfiguration, ContextsFromFilesAndPemText) {
  CryptoTest::TestPki const& pki = CryptoTest::TestPki::instance();
  auto config = Crypto::Configuration::create(Crypto::Provider::OPENSSL, Crypto::getAllocator());
  config->setClientOpenSSLDefaultStoreUsed(false);
  config->setExternalKeyStoreName("/nonexistent/key.pem");  // not an error: no own certificate
  config->setExternalTrustStoreName(pki.caCert.c_str());
  auto fromFiles = config->getExternalSSLContext();
  ASSERT_TRUE(fromFiles);
  EXPECT_NE(fromFiles->getHandle(), nullptr);
  EXPECT_NE(config->getExternalSSLContext().get(), fromFiles.get());  // a new one each time

  // Key store as PEM text: certificate, key and chain; a key of another certificate fails.
  std::string const own =
      CryptoTest::readFile(pki.serverCert) + CryptoTest::readFile(pki.serverKey) + CryptoTest::readFile(pki.caCert);
  config->setExternalKeyStoreName(own.c_str());
  config->setExternalTrustStoreName(
      (CryptoTest::readFile(pki.caCert) + CryptoTest::readFile(pki.unknownCaCert)).c_str());
  EXPECT_TRUE(config->getExternalSSLContext());
  std::string const mismatched = CryptoTest::readFile(pki.serverCert) + CryptoTest::readFile(pki.sharedKey);
  config->setExternalKeyStoreName(mismatched.c_str());
  try {
    config->getExternalSSLContext();
    FAIL() << "mismatched key";
  } catch (mion::exception const& e) {
    EXPECT_EQ(e.error_no(), 300010);
  }
  config->setExternalKeyStoreName("");
  config->setExternalSSLCipherSuites("NO-SUCH-SUITE");
  try {
    config->getExternalSSLContext();
    FAIL() << "invalid cipher list";
  } catch (mion::exception const& e) {
    EXPECT_EQ(e.error_no(), 300010);
  }
  EXPECT_THROW(config->getInternalSSLContext(), mion::exception);
}

TEST(DefaultConfiguration, MakerLibraryContextNeedsTheLoadedLibrary) {
  auto config = Crypto::Configuration::getConfiguration();
  ASSERT_EQ(config->getProviderType(), Crypto::Provider::VARBENCRYPTO);
  // No SECUDIR in this suite: the library does not start, and the context says so.
  try {
    config->getExternalSSLContext();
    ADD_FAILURE() << "a context without the library";
  } catch (mion::exception const& e) {
    EXPECT_EQ(e.error_no(), 300005);
  }
}

TEST(ClientConfiguration, SecureStoreAndSystemPkiSettingsAreCopied) {
  auto config = Crypto::Configuration::create(Crypto::Provider::OPENSSL, Crypto::getAllocator());
  EXPECT_TRUE(config->getPathToSystemPkiVKSTKeyFiles().empty());
  EXPECT_FALSE(config->getDisableVkstLocking());
  EXPECT_TRUE(config->getSystemPKIActivated());
  config->setPathToSystemPkiVKSTKeyFiles("/pki/keys");
  config->setDisableVkstLocking(true);
  config->setSystemPKIActivated(false);
  auto copy = static_cast<Crypto::ClientConfiguration&>(*config).copy(Crypto::getAllocator());
  EXPECT_EQ(str(copy->getPathToSystemPkiVKSTKeyFiles()), "/pki/keys");
  EXPECT_TRUE(copy->getDisableVkstLocking());
  EXPECT_FALSE(copy->getSystemPKIActivated());
}

TEST(ClientConfiguration, ReconfigureAndCleanupChangeNothingAndCopiesNeedNoLock) {
  auto config = Crypto::Configuration::create(Crypto::Provider::OPENSSL, Crypto::getAllocator());
  config->setHostname("db1.example.test");
  config->addSNIEntry(Crypto::SNIEntry(Crypto::getAllocator()));
  {
    CryptoTest::TraceCapture capture(Diagnose::Interface, {&TRACE_CRYPTO});
    config->reconfigure();
    config->cleanup();
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"ENTER ClientConfiguration::reconfigure",
                                                         "EXIT ClientConfiguration::reconfigure"}));
  }
  EXPECT_EQ(str(config->getHostname()), "db1.example.test");
  EXPECT_EQ(config->getSNIEntryList().size(), 1u);
  // The virtual hosts' contexts are made from such copies.
  auto copy = config->copyWithoutLock(Crypto::getAllocator());
  EXPECT_NE(dynamic_cast<Crypto::ClientConfiguration*>(copy.get()), nullptr);
  EXPECT_EQ(str(copy->getHostname()), "db1.example.test");
  EXPECT_TRUE(copy->getSNIEntryList().empty());
}
