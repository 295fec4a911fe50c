// Setter traces of the configuration: key stores given as PEM text never reach a trace.
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Configuration/DefaultConfiguration.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::string plain(mion::basic_string<char> const& s) { return std::string(s.data(), s.size()); }

char const* const kPem =
    "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"
    "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n";
}  // namespace

TEST(Configuration, KeyStoreAsPemTextIsMaskedInTraces) {
  Crypto::DefaultConfiguration config(Crypto::getAllocator());
  CryptoTest::TraceCapture capture(Diagnose::Debug, {&TRACE_CRYPTO});
  config.setExternalKeyStoreName(kPem);
  config.setInternalKeyStoreName(kPem);
  config.setExternalKeyStoreName("/home/u/.ssl/key.pem");
  config.setExternalTrustStoreName("trust.pem");
  config.setProviderType(Crypto::Provider::OPENSSL);
  EXPECT_EQ(capture.texts(Diagnose::Debug),
            (std::vector<std::string>{"setExternalKeyStoreName=***", "setInternalKeyStoreName=***",
                                      "setExternalKeyStoreName=/home/u/.ssl/key.pem",
                                      "setExternalTrustStoreName=trust.pem", "setProviderType=openssl"}));
  // The setting itself keeps the text.
  EXPECT_EQ(plain(config.getInternalKeyStoreName()), kPem);
  EXPECT_EQ(config.getProviderType(), Crypto::Provider::OPENSSL);
}

TEST(Configuration, SetterTracesNeedDebugLevel) {
  Crypto::DefaultConfiguration config(Crypto::getAllocator());
  CryptoTest::TraceCapture capture(Diagnose::Interface, {&TRACE_CRYPTO});
  config.setExternalKeyStoreName("key.pem");
  config.setPathToVKSTKeyFiles("/g/qdx/security/vkst");
  EXPECT_TRUE(capture.records().empty());
  EXPECT_EQ(plain(config.getPathToVKSTKeyFiles()), "/g/qdx/security/vkst");
}

namespace {
// A kind of configuration that brings no copy of its own without locks.
class PlainConfiguration : public Crypto::Configuration {
 public:
  using Configuration::Configuration;
  Handle copy(mion::allocator&) const override { return Handle(); }
  void reconfigure() override {}
  void cleanup() override {}
};
}  // namespace

TEST(ConfigurationDeathTest, CopyWithoutLockIsNotThereForEveryKind) {
  PlainConfiguration config(Crypto::getAllocator());
  EXPECT_DEATH(config.copyWithoutLock(Crypto::getAllocator()), "Not yet implemented");
}
