// A routed row that cannot go to the session of its volume goes to another
// session of the connection, and the call says so: it succeeds, and the
// warning -11001 "Routing to node with Site Type '...', Volume ID '<v>'
// failed (falling back to an existing connection): <why>" reaches the warning
// callback. Two reasons, on a four-port server with a hash-partitioned table:
// the volume's port is stopped (its session cannot be opened), and the server
// refuses the XA JOIN of its session to the routed write transaction (an
// error without the flags of a rollback: the session did not join, and the
// row must not run there outside the transaction). Either way the row is
// stored with the transaction's commit, and rows of the other volumes warn of
// nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/impl/VolumeOfKey.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace routing_fallback_warning {

using qesa::test::errorText;
using qesa::test::TestServer;
using qesa::test::volumeOfKey;

constexpr int32_t RoutingFallback = -11001;
constexpr long long AwayVolume = 3;  // port index 2

struct Warning {
  int32_t code;
  std::string text;
};

struct Warnings {
  std::vector<Warning> seen;
  static void collect(kintar_stmt*, const char* message, int32_t code, const char*, void* self) {
    static_cast<Warnings*>(self)->seen.push_back({code, message});
  }
};

int32_t keyOnVolume(int32_t first, long long volume) {
  int32_t key = first;
  while (volumeOfKey(key) != volume) ++key;
  return key;
}

enum class Reason { PortStopped, JoinRefused };

struct Case {
  const char* name;
  Reason reason;
  const char* properties;
};

class RoutingFallbackWarningTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    TestServer::Options options;
    options.ports = 4;
    if (GetParam().reason == Reason::JoinRefused) {
      options.faults = {
          "error at=XAJOIN port_index=2 times=0 code=3120 text=\"unknown distributed transaction token\""};
    }
    server = std::make_unique<TestServer>(options);
    ASSERT_NO_FATAL_FAILURE(qesa::test::connectWithoutAutocommit(connection, connectString() + GetParam().properties));
    ASSERT_EQ(kintar_register_warning_callback(connection, &Warnings::collect, &warnings), 1);
    qesa::test::runSql(connection, "CREATE TABLE LT (ID INTEGER PRIMARY KEY) PARTITION BY HASH (ID) PARTITIONS 4");
    ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
    statement = kintar_prepare(connection, "INSERT INTO LT VALUES (?)");
    ASSERT_NE(statement, nullptr) << errorText(connection);
    kintar_bind_data binding = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &key, sizeof key, &length, &notNull);
    ASSERT_EQ(kintar_bind_param(statement, 0, &binding), 1) << errorText(connection);
    if (GetParam().reason == Reason::PortStopped) server->stopPort(2);
  }
  void TearDown() override {
    if (statement != nullptr) kintar_free_stmt(statement);
    if (connection != nullptr) qesa::test::disconnectTestUser(connection);
  }

  std::string connectString() const {
    return "SERVERNODE=127.0.0.1:" + std::to_string(server->port()) + ";UID=TESTUSER;PWD=Test1234";
  }

  std::unique_ptr<TestServer> server;
  kintar_connection* connection = nullptr;
  kintar_stmt* statement = nullptr;
  Warnings warnings;
  int32_t key = 0;
  int64_t length = 4;
  int32_t notNull = 0;
};

TEST_P(RoutingFallbackWarningTest, TheRowIsStoredAndTheCallbackIsTold) {
  // A write of another volume first: the transaction writes, so that a further session must join it.
  const std::vector<int32_t> keys = {keyOnVolume(1, 2), keyOnVolume(1, AwayVolume), keyOnVolume(100, 4),
                                     keyOnVolume(200, AwayVolume)};
  for (const int32_t k : keys) {
    key = k;
    const std::size_t before = warnings.seen.size();
    ASSERT_EQ(kintar_execute(statement), 1) << "key " << k << ": " << errorText(connection);
    if (volumeOfKey(k) != AwayVolume) {
      EXPECT_EQ(warnings.seen.size(), before) << "key " << k << " of a volume whose session answers";
      continue;
    }
    ASSERT_EQ(warnings.seen.size(), before + 1) << "key " << k << ": no warning of the fallback";
    const Warning& w = warnings.seen.back();
    EXPECT_EQ(w.code, RoutingFallback) << w.text;
    EXPECT_NE(w.text.find("Volume ID '3' failed (falling back to an existing connection): "), std::string::npos)
        << w.text;
  }
  ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  const std::set<int32_t> stored = qesa::test::integersSeenBy(connectString(), "SELECT ID FROM LT");
  EXPECT_EQ(stored, std::set<int32_t>(keys.begin(), keys.end()));
}

// A batch split over the volumes: the stopped port's rows go to another
// session; the batch succeeds with the one warning, and every row is stored.
TEST_P(RoutingFallbackWarningTest, ABatchOverTheVolumesSaysSoOnce) {
  if (GetParam().reason != Reason::PortStopped) GTEST_SKIP() << "a refused join of a batch's volume ends its split";
  constexpr uint32_t Rows = 22;
  std::vector<int32_t> keys(Rows);
  std::vector<int64_t> lengths(Rows, 4);
  std::vector<int32_t> nulls(Rows, 0);
  for (uint32_t r = 0; r < Rows; ++r) keys[r] = int32_t(r + 1);
  ASSERT_EQ(kintar_set_batch_size(statement, Rows), 1) << errorText(connection);
  kintar_bind_data binding =
      qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, keys.data(), sizeof(int32_t), lengths.data(), nulls.data());
  ASSERT_EQ(kintar_bind_param(statement, 0, &binding), 1) << errorText(connection);
  ASSERT_EQ(kintar_execute(statement), 1) << errorText(connection);
  ASSERT_EQ(warnings.seen.size(), 1u) << "warnings passed to the callback";
  EXPECT_EQ(warnings.seen[0].code, RoutingFallback) << warnings.seen[0].text;
  EXPECT_NE(warnings.seen[0].text.find("Volume ID '3' failed"), std::string::npos) << warnings.seen[0].text;
  ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  const std::set<int32_t> stored = qesa::test::integersSeenBy(connectString(), "SELECT ID FROM LT");
  EXPECT_EQ(stored, std::set<int32_t>(keys.begin(), keys.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, RoutingFallbackWarningTest,
    ::testing::Values(Case{"PortStopped", Reason::PortStopped, ""},
                      Case{"PortStoppedLastExecute", Reason::PortStopped, ";PRIMARYCONNECTION=LASTEXECUTE"},
                      Case{"JoinRefused", Reason::JoinRefused, ""},
                      Case{"JoinRefusedLastExecute", Reason::JoinRefused, ";PRIMARYCONNECTION=LASTEXECUTE"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace routing_fallback_warning
