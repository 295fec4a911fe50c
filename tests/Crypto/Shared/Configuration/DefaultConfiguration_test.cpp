#include "Crypto/Shared/Configuration/DefaultConfiguration.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using Crypto::DefaultConfiguration;

namespace {
std::string plainText(mion::basic_string<char> const& s) { return std::string(s.data(), s.size()); }
}  // namespace

TEST(DefaultConfiguration, NamesTheMakersLibraryAndItsStores) {
  DefaultConfiguration& config = DefaultConfiguration::getInstance(false);
  EXPECT_EQ(&DefaultConfiguration::getInstance(true), &config);
  EXPECT_EQ(DefaultConfiguration::getConfigurationHndl(), &config);
  EXPECT_EQ(config.getProviderType(), Crypto::Provider::VARBENCRYPTO);
  EXPECT_FALSE(config.aklFipsEnabled());  // the flag of the first call

  // Store names follow SECUDIR.
  ::unsetenv("SECUDIR");
  config.setAKLDefaults();
  EXPECT_EQ(plainText(config.getExternalKeyStoreName()), "zyrcli.pse");
  EXPECT_EQ(plainText(config.getExternalTrustStoreName()), "zyrcli.pse");
  EXPECT_EQ(plainText(config.getInternalKeyStoreName()), "zyrsrv_internal.pse");
  ::setenv("SECUDIR", "/sec", 1);
  config.setAKLDefaults();
  EXPECT_EQ(plainText(config.getExternalKeyStoreName()), "/sec/zyrcli.pse");
  EXPECT_EQ(plainText(config.getInternalTrustStoreName()), "/sec/zyrsrv_internal.pse");
  ::unsetenv("SECUDIR");
  config.setAKLDefaults();
}

TEST(DefaultConfiguration, KeyFilePathLiesUnderTheGlobalDirectory) {
  std::string const longDir(600, 'd');
  struct Case {
    char const* dirGlobal;  // null: not set
    char const* zyrDirGlobal;
    std::string expected;
  } const cases[] = {
      {"/g", "/z", "/g/qdx/security/vkst"},
      {"/g/", nullptr, "/g/qdx/security/vkst"},
      {"", "/z", "/z/qdx/security/vkst"},  // an empty DIR_GLOBAL does not count
      {nullptr, nullptr, "qdx/security/vkst"},
      {longDir.c_str(), nullptr, ""},  // too long for a path: none rather than a cut one
  };
  DefaultConfiguration::getInstance(false);
  for (Case const& c : cases) {
    std::string const dirGlobal = c.dirGlobal != nullptr ? c.dirGlobal : "";
    if (c.dirGlobal != nullptr)
      ::setenv("DIR_GLOBAL", dirGlobal.c_str(), 1);
    else
      ::unsetenv("DIR_GLOBAL");
    if (c.zyrDirGlobal != nullptr)
      ::setenv("ZYR_DIR_GLOBAL", c.zyrDirGlobal, 1);
    else
      ::unsetenv("ZYR_DIR_GLOBAL");
    DefaultConfiguration& config = DefaultConfiguration::initialize(true);
    EXPECT_EQ(plainText(config.getPathToVKSTKeyFiles()), c.expected) << dirGlobal.substr(0, 10);
    EXPECT_FALSE(config.aklFipsEnabled());  // the flag only reaches a new instance
  }
  ::unsetenv("DIR_GLOBAL");
  ::unsetenv("ZYR_DIR_GLOBAL");
}

namespace {

// In a fresh process: many threads ask for the instance at once. Exits with the
// number of times the set-up ran.
[[noreturn]] void concurrentFirstUse() {
  int runs = 0;
  {
    CryptoTest::TraceCapture capture(Diagnose::Debug, {&TRACE_CRYPTO});
    std::vector<DefaultConfiguration*> seen(32, nullptr);
    std::atomic<std::size_t> waiting{seen.size()};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
      threads.emplace_back([&seen, &waiting, i] {
        // All start together, so that several look before the first sets up.
        waiting.fetch_sub(1);
        while (waiting.load() != 0) std::this_thread::yield();
        seen[i] = &DefaultConfiguration::getInstance(false);
      });
    for (auto& t : threads) t.join();
    for (DefaultConfiguration* c : seen)
      if (c != seen[0]) std::_Exit(100);
    for (std::string const& text : capture.texts())
      if (text.rfind("setPathToVKSTKeyFiles=", 0) == 0) ++runs;
  }
  std::_Exit(runs);
}

}  // namespace

TEST(DefaultConfigurationDeathTest, ConcurrentFirstUseSetsUpOnce) {
  // The threadsafe style runs the statement in a newly started process, where
  // no instance exists yet.
  std::string const style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int attempt = 0; attempt < 3; ++attempt)  // the race is not hit every time
    EXPECT_EXIT(concurrentFirstUse(), ::testing::ExitedWithCode(1), "");
  GTEST_FLAG_SET(death_test_style, style);
}
