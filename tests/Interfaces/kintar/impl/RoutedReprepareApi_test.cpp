// A prepared statement routed over the volumes of a four-port server, outside
// autocommit, keeps working from one transaction to the next: its sessions of
// the other volumes joined the transaction, and what they prepared or opened
// there is theirs after its end. So also after those sessions are gone (every
// non-anchor port stops and restarts): the next executes of the same handle go
// to new sessions of those volumes, where it is prepared again. The loss fails
// the transaction it met; every other round of executes and its commit
// succeeds. Every key reported done is stored, none reported failed is.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/impl/VolumeOfKey.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"

namespace routed_reprepare {

using qesa::test::errorText;
using qesa::test::TestServer;
using qesa::test::volumeOfKey;

constexpr int32_t KeysPerRound = 8;
constexpr int Rounds = 6;

TestServer::Options fourPorts() {
  TestServer::Options o;
  o.ports = 4;
  return o;
}

struct Case {
  const char* name;
  const char* properties;
  bool sessionsLost;  // every non-anchor port stops and restarts after the first round
};

class RoutedSessionsTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(qesa::test::connectWithoutAutocommit(connection, connectString() + GetParam().properties));
  }
  void TearDown() override {
    if (statement != nullptr) kintar_free_stmt(statement);
    qesa::test::disconnectTestUser(connection);
  }

  std::string connectString() const {
    return "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
  }

  void run(const std::string& sql) { qesa::test::runSql(connection, sql.c_str()); }

  // Prepares sql with its one parameter bound to key.
  void prepare(const char* sql) {
    statement = kintar_prepare(connection, sql);
    ASSERT_NE(statement, nullptr) << errorText(connection);
    kintar_bind_data binding = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &key, sizeof key, &length, &notNull);
    ASSERT_EQ(kintar_bind_param(statement, 0, &binding), 1) << errorText(connection);
  }

  TestServer server{fourPorts()};
  kintar_connection* connection = nullptr;
  kintar_stmt* statement = nullptr;
  int32_t key = 0;
  int64_t length = 4;
  int32_t notNull = 0;
};

class RoutedInsertRounds : public RoutedSessionsTest {
 protected:
  // Keys [first, first + KeysPerRound) through the prepared insert, then the
  // commit; on the first failure the round is rolled back. The error of the
  // call that failed, 0 when the round was committed.
  int32_t round(int32_t first, std::string& failure) {
    for (key = first; key < first + KeysPerRound; ++key) {
      if (kintar_execute(statement) != 1) {
        failure = "execute of " + std::to_string(key) + ": " + errorText(connection);
        const int32_t code = kintar_error(connection, nullptr, 0);
        (void)kintar_rollback(connection);
        return code;
      }
    }
    if (kintar_commit(connection) != 1) {
      failure = "commit: " + errorText(connection);
      return kintar_error(connection, nullptr, 0);
    }
    for (int32_t k = first; k < first + KeysPerRound; ++k) done.insert(k);
    return 0;
  }

  // The keys of LT as a new connection sees them.
  std::set<int32_t> storedKeys() { return qesa::test::integersSeenBy(connectString(), "SELECT ID FROM LT"); }

  std::set<int32_t> done;
};

// FAILS on the old test server: a session joined to the transaction kept what
// it prepared in the transaction, so after the commit every execute on it
// answered 2048 "invalid statement id", round after round.
TEST_P(RoutedInsertRounds, TheSameHandleRunsInEveryRound) {
  run("CREATE TABLE LT (ID INTEGER PRIMARY KEY) PARTITION BY HASH (ID) PARTITIONS 4");
  ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  ASSERT_NO_FATAL_FAILURE(prepare("INSERT INTO LT VALUES (?)"));
  std::string failure;
  ASSERT_EQ(round(1, failure), 0) << failure;

  const bool lost = GetParam().sessionsLost;
  if (lost) {
    for (std::size_t port = 1; port < 4; ++port) server.stopPort(port);
    for (std::size_t port = 1; port < 4; ++port) server.restartPort(port);
    // Every routed session has seen its end: the next request on one fails.
    for (std::size_t port = 1; port < 4; ++port) ASSERT_TRUE(qesa::test::awaitPeerEnd(server.port(port)));
  }
  int failedRounds = 0;
  for (int r = 1; r <= Rounds; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    failure.clear();
    const int32_t code = round(1 + r * KeysPerRound, failure);
    if (code == 0) continue;
    ++failedRounds;
    // Only the round that met the loss fails, with the loss: the connection
    // down (-10807), or the commit of a transaction that lost a session (-10806).
    EXPECT_TRUE(lost && r == 1) << failure;
    EXPECT_TRUE(code == -10807 || code == -10806) << failure;
  }
  EXPECT_LE(failedRounds, lost ? 1 : 0);

  kintar_free_stmt(statement);
  statement = nullptr;
  const std::set<int32_t> stored = storedKeys();
  for (int32_t k : done) EXPECT_EQ(stored.count(k), 1u) << "key " << k << " reported done";
  for (int32_t k : stored) EXPECT_EQ(done.count(k), 1u) << "key " << k << " reported failed";
}

INSTANTIATE_TEST_SUITE_P(Policies, RoutedInsertRounds,
                         ::testing::Values(Case{"Anchor", "", false},
                                           Case{"LastExecute", ";PRIMARYCONNECTION=LASTEXECUTE", false},
                                           Case{"AnchorSessionsLost", "", true},
                                           Case{"LastExecuteSessionsLost", ";PRIMARYCONNECTION=LASTEXECUTE", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

using RoutedQueryAcrossCommit = RoutedSessionsTest;

// A prepared query by key runs on the session of the key's volume, joined to a
// transaction that has written: its result, held over the commit (the
// default), reads on after the commit, past the rows of its first chunk.
// FAILS on the old test server: the fetch after the commit answered 2049
// "invalid result set id".
TEST_P(RoutedQueryAcrossCommit, AHeldResultReadsOnAfterTheCommit) {
  int32_t routed = 100;
  while (volumeOfKey(routed) != 2) ++routed;
  int32_t anchored = 100;
  while (volumeOfKey(anchored) != 1) ++anchored;
  constexpr int Rows = 200;
  run("CREATE TABLE QT (ID INTEGER, V INTEGER) PARTITION BY HASH (ID) PARTITIONS 4");
  std::string values;
  for (int i = 0; i < Rows; ++i)
    values += (i != 0 ? ", (" : "(") + std::to_string(routed) + ", " + std::to_string(i) + ")";
  run("INSERT INTO QT VALUES " + values);
  ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);

  run("INSERT INTO QT VALUES (" + std::to_string(anchored) + ", -1)");
  ASSERT_NO_FATAL_FAILURE(prepare("SELECT V FROM QT WHERE ID = ?"));
  key = routed;
  ASSERT_EQ(kintar_execute(statement), 1) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  int fetched = 1;
  while (kintar_fetch_next(statement) == 1) ++fetched;
  EXPECT_EQ(fetched, Rows) << errorText(connection);
}

INSTANTIATE_TEST_SUITE_P(Policies, RoutedQueryAcrossCommit,
                         ::testing::Values(Case{"Anchor", "", false},
                                           Case{"LastExecute", ";PRIMARYCONNECTION=LASTEXECUTE", false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace routed_reprepare
