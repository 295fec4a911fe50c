// Connections of one process logging on and off at the same moments: each
// logon sets the crypto provider up for its password proof, so threads meet
// there. Under ThreadSanitizer (scripts/tsan.sh) a race in that set-up fails
// the run; here every logon must succeed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::errorText;
using qesa::test::TestServer;

TEST(ConcurrentLogonsTest, FourThreadsConnectAndDisconnectTheirOwnConnections) {
  qesa::test::WithoutSecudir withoutSecudir;
  TestServer server;
  ASSERT_EQ(kintar_init(nullptr), 1);
  const std::string at = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
  constexpr int Threads = 4;
  // A few rounds each, and no more than a few seconds in all on a slow machine.
  constexpr int Rounds = 25;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::atomic<bool> go{false};
  std::vector<std::string> failures(Threads);
  std::vector<int> rounds(Threads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      kintar_connection* connection = kintar_new_connection();
      if (connection == nullptr) {
        failures[t] = "no connection";
        return;
      }
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < Rounds && failures[t].empty() && (i == 0 || std::chrono::steady_clock::now() < end); ++i) {
        if (kintar_connect(connection, at.c_str()) != 1) {
          failures[t] = "connect: " + errorText(connection);
        } else if (kintar_disconnect(connection) != 1) {
          failures[t] = "disconnect: " + errorText(connection);
        }
        ++rounds[t];
      }
      kintar_free_connection(connection);
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  kintar_fini();
  for (int t = 0; t < Threads; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t << " after " << rounds[t] << " rounds";
    EXPECT_GE(rounds[t], 1);
  }
}

}  // namespace
