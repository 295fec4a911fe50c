// Routed transactions of several rows under chaos: a prepared insert routed
// over the four volumes of the test server, eight keys a transaction, while a
// second thread stops and restarts the non-anchor ports and a third aborts the
// running call now and then. Whatever each call answers, the books hold: every
// key of a transaction whose commit answered 1 is stored, and none of one that
// failed with a rollback (the loss -10806, the server's rollback, or an insert
// that failed before the commit and was rolled back) is. A commit that failed
// otherwise (-10807, an abort) has an unknown outcome and is not judged.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace routed_chaos {

using qesa::test::errorText;
using qesa::test::TestServer;
using Clock = std::chrono::steady_clock;

constexpr int32_t KeysPerTransaction = 8;
constexpr auto Bound = std::chrono::seconds(12);

// A commit or insert error that says the transaction was rolled back.
bool rolledBack(int32_t code) {
  switch (code) {
    case -10806:  // the loss of a session that had written
    case 129:     // the server's rollback for a lost member
    case 131:
    case 133:
    case 139:
      return true;
    default:
      return false;
  }
}

struct Case {
  const char* name;
  const char* properties;
};

class RoutedChaosTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    TestServer::Options options;
    options.ports = 4;
    server = std::make_unique<TestServer>(options);
    ASSERT_NO_FATAL_FAILURE(qesa::test::connectWithoutAutocommit(connection, connectString() + GetParam().properties));
    qesa::test::runSql(connection, "CREATE TABLE LT (ID INTEGER PRIMARY KEY) PARTITION BY HASH (ID) PARTITIONS 4");
    ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }

  std::string connectString() const {
    return "SERVERNODE=127.0.0.1:" + std::to_string(server->port()) + ";UID=TESTUSER;PWD=Test1234";
  }

  std::unique_ptr<TestServer> server;
  kintar_connection* connection = nullptr;
};

TEST_P(RoutedChaosTest, EveryKeyReportedDoneIsStoredAndNoneReportedFailed) {
  std::atomic<bool> stop{false};
  // The non-anchor ports stop and restart in turn.
  std::thread outages([&] {
    std::mt19937 random(7);
    while (!stop) {
      const std::size_t port = 1 + random() % 3;
      server->stopPort(port);
      std::this_thread::sleep_for(std::chrono::milliseconds(10 + random() % 60));
      server->restartPort(port);
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 150));
    }
  });
  std::thread aborts([&] {
    std::mt19937 random(11);
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 400));
      (void)kintar_abort(connection);
    }
  });

  std::set<int32_t> done, failed;
  int committed = 0, rolledBackTransactions = 0, unknown = 0;
  kintar_stmt* statement = nullptr;
  int32_t key = 0, notNull = 0;
  int64_t length = 4;
  const Clock::time_point end = Clock::now() + Bound;
  for (int32_t first = 1; Clock::now() < end; first += KeysPerTransaction) {
    if (statement == nullptr) {
      statement = kintar_prepare(connection, "INSERT INTO LT VALUES (?)");
      if (statement == nullptr) continue;
      kintar_bind_data binding = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &key, 4, &length, &notNull);
      if (kintar_bind_param(statement, 0, &binding) != 1) {
        kintar_free_stmt(statement);
        statement = nullptr;
        continue;
      }
    }
    std::vector<int32_t> keys;
    int32_t code = 0;
    bool inserted = true;
    for (key = first; key < first + KeysPerTransaction; ++key) {
      keys.push_back(key);
      if (kintar_execute(statement) != 1) {
        inserted = false;
        code = kintar_error(connection, nullptr, 0);
        break;
      }
    }
    if (!inserted) {
      // Rolled back by the server, or by the rollback here once it succeeds.
      if (kintar_rollback(connection) == 1 || rolledBack(code)) {
        failed.insert(keys.begin(), keys.end());
        ++rolledBackTransactions;
      } else {
        ++unknown;
      }
      continue;
    }
    if (kintar_commit(connection) == 1) {
      done.insert(keys.begin(), keys.end());
      ++committed;
    } else if (rolledBack(kintar_error(connection, nullptr, 0))) {
      failed.insert(keys.begin(), keys.end());
      ++rolledBackTransactions;
    } else {
      ++unknown;
    }
  }
  stop = true;
  outages.join();
  aborts.join();
  if (statement != nullptr) kintar_free_stmt(statement);
  for (std::size_t port = 1; port < 4; ++port) server->restartPort(port);
  std::printf("transactions committed %d, rolled back %d, outcome unknown %d\n", committed, rolledBackTransactions,
              unknown);
  EXPECT_GT(committed, 0);

  const std::set<int32_t> stored = qesa::test::integersSeenBy(connectString(), "SELECT ID FROM LT");
  for (int32_t k : done) EXPECT_EQ(stored.count(k), 1u) << "key " << k << " reported done";
  for (int32_t k : failed) EXPECT_EQ(stored.count(k), 0u) << "key " << k << " reported failed";
}

INSTANTIATE_TEST_SUITE_P(Policies, RoutedChaosTest,
                         ::testing::Values(Case{"Anchor", ""}, Case{"LastExecute", ";PRIMARYCONNECTION=LASTEXECUTE"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace routed_chaos
