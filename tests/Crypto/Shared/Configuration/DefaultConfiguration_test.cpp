#include "Crypto/Shared/Configuration/DefaultConfiguration.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using Crypto::DefaultConfiguration;

namespace {
std::string str(mion::basic_string<char> const& s) { return std::string(s.data(), s.size()); }
} // namespace

TEST(DefaultConfiguration, NamesTheMakersLibraryAndItsStores)
{
    DefaultConfiguration& config = DefaultConfiguration::getInstance(false);
    EXPECT_EQ(&DefaultConfiguration::getInstance(true), &config);
    EXPECT_EQ(DefaultConfiguration::getConfigurationHndl(), &config);
    EXPECT_EQ(config.getProviderType(), Crypto::Provider::VARBENCRYPTO);
    EXPECT_FALSE(config.aklFipsEnabled()); // the flag of the first call

    // Store names follow SECUDIR.
    ::unsetenv("SECUDIR");
    config.setAKLDefaults();
    EXPECT_EQ(str(config.getExternalKeyStoreName()), "zyrcli.pse");
    EXPECT_EQ(str(config.getExternalTrustStoreName()), "zyrcli.pse");
    EXPECT_EQ(str(config.getInternalKeyStoreName()), "zyrsrv_internal.pse");
    ::setenv("SECUDIR", "/sec", 1);
    config.setAKLDefaults();
    EXPECT_EQ(str(config.getExternalKeyStoreName()), "/sec/zyrcli.pse");
    EXPECT_EQ(str(config.getInternalTrustStoreName()), "/sec/zyrsrv_internal.pse");
    ::unsetenv("SECUDIR");
    config.setAKLDefaults();
}
