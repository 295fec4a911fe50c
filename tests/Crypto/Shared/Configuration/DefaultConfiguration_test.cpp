#include "Crypto/Shared/Configuration/DefaultConfiguration.hpp"
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/Exception.hpp"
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
  EXPECT_EQ(DefaultConfiguration::getConfigurationHndl().get(), &config);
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

namespace {

// An unpublished default configuration over OpenSSL and the test CA, so that
// its contexts can be made without the maker's library.
Crypto::Configuration::Handle opensslCopy() {
  CryptoTest::TestPki const& pki = CryptoTest::TestPki::instance();
  auto copy = DefaultConfiguration::getInstance(false).copy(Crypto::getAllocator());
  copy->setProviderType(Crypto::Provider::OPENSSL);
  copy->setClientOpenSSLDefaultStoreUsed(false);
  copy->setExternalKeyStoreName("");
  copy->setExternalTrustStoreName(pki.caCert.c_str());
  copy->setInternalKeyStoreName("");
  copy->setInternalTrustStoreName(pki.caCert.c_str());
  return copy;
}

}  // namespace

TEST(DefaultConfiguration, CopiesKeepTheSettingsButNoContextsAndStayUnpublished) {
  DefaultConfiguration& published = DefaultConfiguration::getInstance(false);
  auto source = opensslCopy();
  source->setSNIName("sni.example.test");
  source->addSNIEntry(Crypto::SNIEntry(Crypto::getAllocator()));
  auto const cached = source->getExternalSSLContext();
  for (bool withoutLock : {false, true}) {
    auto copy = withoutLock ? source->copyWithoutLock(Crypto::getAllocator()) : source->copy(Crypto::getAllocator());
    EXPECT_NE(dynamic_cast<DefaultConfiguration*>(copy.get()), nullptr);
    EXPECT_EQ(copy->getProviderType(), Crypto::Provider::OPENSSL);
    EXPECT_EQ(plainText(copy->getSNIName()), "sni.example.test");
    EXPECT_EQ(plainText(copy->getPathToVKSTKeyFiles()), plainText(published.getPathToVKSTKeyFiles()));
    EXPECT_TRUE(copy->getSNIEntryList().empty());
    auto const own = copy->getExternalSSLContext();
    ASSERT_TRUE(own);
    EXPECT_NE(own.get(), cached.get());
  }
  EXPECT_EQ(DefaultConfiguration::getConfigurationHndl().get(), &published);
}

TEST(DefaultConfiguration, CleanupAndReconfigureDropTheCachedContexts) {
  auto config = opensslCopy();
  auto const external = config->getExternalSSLContext();
  auto const internal = config->getInternalSSLContext();
  ASSERT_TRUE(external);
  ASSERT_TRUE(internal);
  EXPECT_EQ(config->getExternalSSLContext().get(), external.get());
  EXPECT_EQ(config->getInternalSSLContext().get(), internal.get());
  // A virtual host's context and configuration are kept until the cleanup.
  auto const host = config->getHttpsSSLContext();
  config->addSNIContext(host, config->copy(Crypto::getAllocator()));
  EXPECT_EQ(host->getRefCount(), 2);

  config->cleanup();
  EXPECT_EQ(host->getRefCount(), 1);
  auto const afterCleanup = config->getExternalSSLContext();
  EXPECT_NE(afterCleanup.get(), external.get());
  EXPECT_NE(config->getInternalSSLContext().get(), internal.get());
  EXPECT_NE(external->getHandle(), nullptr);  // a holder keeps its context

  CryptoTest::TraceCapture capture(Diagnose::Interface, {&TRACE_CRYPTO});
  config->reconfigure();
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{"ENTER DefaultConfiguration::reconfigure", "Resetting SSL contexts",
                                      "EXIT DefaultConfiguration::reconfigure"}));
  EXPECT_NE(config->getExternalSSLContext().get(), afterCleanup.get());
}

TEST(DefaultConfiguration, HttpsAndSystemPkiContextsAreMadeAndReplicationHasNone) {
  auto config = opensslCopy();
  auto const https = config->getHttpsSSLContext();
  ASSERT_TRUE(https);
  EXPECT_NE(config->getHttpsSSLContext().get(), https.get());
  // A system PKI context is made, not refused as by a per-connection configuration; OpenSSL has none.
  try {
    config->getSystemPKISSLContext();
    ADD_FAILURE() << "a system PKI context from OpenSSL";
  } catch (mion::exception const& e) {
    EXPECT_EQ(CryptoTest::message(e), "Feature not supported: System PKI not possible with OpenSSL");
  }

  CryptoTest::TraceCapture capture(Diagnose::Error, {&TRACE_CRYPTO});
  EXPECT_FALSE(config->getDatabaseReplicationSSLContext());
  EXPECT_EQ(
      capture.texts(Diagnose::Error),
      (std::vector<std::string>{"Reach unreachable code: DefaultConfiguration::getDatabaseReplicationSSLContext()"}));
}

TEST(DefaultConfiguration, CachedContextsAreHandedOutSafelyWhileOthersCleanUp) {
  auto config = opensslCopy();
  std::atomic<bool> done{false};
  std::atomic<int> empty{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!done.load()) {
        auto const context = config->getExternalSSLContext();
        if (!context || context->getHandle() == nullptr) ++empty;
      }
    });
  for (int i = 0; i < 30; ++i) {
    config->cleanup();
    std::this_thread::yield();
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(empty.load(), 0);
}

TEST(DefaultConfiguration, TheInstanceSlotCanBeReplacedEmptiedAndRestored) {
  DefaultConfiguration& original = DefaultConfiguration::getInstance(false);
  DefaultConfiguration::InstanceHandle const kept = DefaultConfiguration::getConfigurationHndl();
  ASSERT_EQ(kept.get(), &original);

  auto replacement = original.copy(Crypto::getAllocator());
  replacement->addReference();
  DefaultConfiguration::setConfigurationHndl(
      DefaultConfiguration::InstanceHandle(&dynamic_cast<DefaultConfiguration&>(*replacement)));
  EXPECT_EQ(DefaultConfiguration::getConfigurationHndl().get(), replacement.get());
  EXPECT_EQ(&DefaultConfiguration::getInstance(false), replacement.get());
  EXPECT_EQ(Crypto::Configuration::getConfigurationHndl().get(), replacement.get());

  DefaultConfiguration::setConfigurationHndl(DefaultConfiguration::InstanceHandle());
  EXPECT_FALSE(DefaultConfiguration::getConfigurationHndl());
  try {
    Crypto::Configuration::getConfigurationHndl();
    ADD_FAILURE() << "no instance, no handle";
  } catch (mion::exception const& e) {
    EXPECT_EQ(e.error_no(), 301101);
    EXPECT_EQ(CryptoTest::message(e), "Crypto configuration not initialized");
  }

  DefaultConfiguration::setConfigurationHndl(kept);
  EXPECT_EQ(&DefaultConfiguration::getInstance(false), &original);
  EXPECT_EQ(plainText(replacement->getExternalKeyStoreName()), plainText(original.getExternalKeyStoreName()));
}
