// Connections that log on at the same moment each ask the providers to set
// themselves up, and without a usable library to look for it again. The
// set-up runs under the process's provider lock: ThreadSanitizer
// (scripts/tsan.sh) sees no race, and every thread gets the same answer.
// The maker's library is not found here (no SECUDIR), so that each call
// looks for it; in a process that loaded it already the calls only find it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/Shared/Provider/Provider.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"

namespace {

using Crypto::Provider::Provider;

TEST(ProviderTest, SetUpFromFourThreadsAtOnce) {
  const char* secudir = ::getenv("SECUDIR");
  const std::string saved = secudir != nullptr ? secudir : "";
  ::unsetenv("SECUDIR");
  const Crypto::Provider::Type types[] = {Crypto::Provider::VARBENCRYPTO, Crypto::Provider::OPENSSL};
  bool expected[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    Provider* provider = Provider::getInstance(types[i]);
    ASSERT_NE(provider, nullptr);
    expected[i] = provider->initialize();
  }
  std::atomic<bool> go{false};
  std::atomic<int> differing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 2; ++i) {
          if (Provider::getInstance(types[i])->initialize() != expected[i]) ++differing;
        }
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  if (!saved.empty()) ::setenv("SECUDIR", saved.c_str(), 1);
  EXPECT_EQ(differing.load(), 0);
}

}  // namespace
