// The anchor session (the logon's) lost in a routed transaction where it only
// reads: the server resets it right after it answered the transaction's
// first PREPARE, and the write of a row of its volume, which has to join it
// to the transaction, finds it gone. The transaction goes on, on the other
// sessions, and ends as the application says: its commit stores every row
// reported done, its rollback none. The next call then connects again, under
// either primary-connection policy: every later call works, and a row of the
// anchor's volume reaches that volume again.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/impl/VolumeOfKey.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"

namespace lost_anchor {

using qesa::test::errorText;
using qesa::test::integerOf;
using qesa::test::keyOn;
using qesa::test::numberOf;
using qesa::test::TestServer;
using qesa::test::volumeOfKey;

struct EndCase {
  const char* name;
  const char* properties;
  bool commit;  // else a rollback ends the transaction that met the loss
};

class LostAnchorTest : public ::testing::TestWithParam<EndCase> {
 protected:
  void SetUp() override {
    TestServer::Options options;
    options.ports = 4;
    server = std::make_unique<TestServer>(options);
    ASSERT_NO_FATAL_FAILURE(
        qesa::test::connectWithoutAutocommit(connection, "SERVERNODE=127.0.0.1:" + std::to_string(server->port()) +
                                                             ";UID=TESTUSER;PWD=Test1234" + GetParam().properties));
  }
  void TearDown() override {
    for (kintar_stmt* statement : statements) kintar_free_stmt(statement);
    if (connection != nullptr) qesa::test::disconnectTestUser(connection);
  }

  // A statement of one integer parameter, bound to `key`.
  kintar_stmt* prepareWithKey(const char* sql) {
    kintar_stmt* statement = kintar_prepare(connection, sql);
    EXPECT_NE(statement, nullptr) << sql << ": " << errorText(connection);
    if (statement == nullptr) return nullptr;
    statements.push_back(statement);
    kintar_bind_data data = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &key, sizeof key, &keyLength, &notNull);
    EXPECT_EQ(kintar_bind_param(statement, 0, &data), 1) << errorText(connection);
    return statement;
  }

  int executeWith(kintar_stmt* statement, int32_t value) {
    key = value;
    return kintar_execute(statement);
  }

  // Rows of T the server took in through sessions of that volume.
  int64_t receivedOn(int volume) {
    return numberOf(
        connection,
        ("SELECT COALESCE(SUM(ROWS_RECEIVED), 0) FROM QESA_VOLUME_COUNTS WHERE TABLE_NAME = 'T' AND VOLUME = " +
         std::to_string(volume))
            .c_str());
  }

  std::unique_ptr<TestServer> server;
  kintar_connection* connection = nullptr;
  std::vector<kintar_stmt*> statements;
  int32_t key = 0;
  int64_t keyLength = sizeof(int32_t);
  int32_t notNull = 0;
};

TEST_P(LostAnchorTest, TheTransactionEndsAndTheNextCallConnectsAgain) {
  qesa::test::runSql(connection, "CREATE TABLE T (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4");
  ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  // On the anchor's session alone: the sessions that replace it serve as usual.
  qesa::test::runSql(connection, "SET QESA FAULT 'reset_after_reply at=PREPARE'");
  kintar_stmt* insert = prepareWithKey("INSERT INTO T VALUES (?)");
  ASSERT_NE(insert, nullptr);
  // The reset has arrived: the next request on the anchor fails as it is sent.
  ASSERT_TRUE(qesa::test::awaitPeerEnd(server->port(0)));

  // Volume 2's row first: its session becomes the transaction's primary and
  // the anchor stays a reader, which volume 1's row then has to join.
  const std::vector<int32_t> keys{keyOn(2), keyOn(1), keyOn(3), keyOn(4)};
  for (const int32_t k : keys) EXPECT_EQ(executeWith(insert, k), 1) << k << ": " << errorText(connection);
  kintar_stmt* query = prepareWithKey("SELECT ID FROM T WHERE ID = ?");
  ASSERT_NE(query, nullptr);
  for (const int32_t k : keys) {
    ASSERT_EQ(executeWith(query, k), 1) << k << ": " << errorText(connection);
    kintar_data_value value{};
    ASSERT_EQ(kintar_fetch_next(query), 1) << k << ": " << errorText(connection);
    ASSERT_EQ(kintar_get_column(query, 0, &value), 1) << errorText(connection);
    EXPECT_EQ(integerOf(value), k);
  }
  EXPECT_EQ(numberOf(connection, "SELECT COUNT(*) FROM T"), 4);
  const bool commit = GetParam().commit;
  ASSERT_EQ(commit ? kintar_commit(connection) : kintar_rollback(connection), 1) << errorText(connection);
  const int64_t stored = commit ? 4 : 0;

  // Every later call works; a row of volume 1 goes to a session of volume 1.
  kintar_stmt* later = prepareWithKey("INSERT INTO T VALUES (?)");
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(numberOf(connection, "SELECT COUNT(*) FROM T"), stored);
  EXPECT_EQ(
      kintar_execute_immediate(connection, ("INSERT INTO T VALUES (" + std::to_string(keyOn(2, 100)) + ")").c_str()), 1)
      << errorText(connection);
  EXPECT_EQ(executeWith(later, keyOn(1, 100)), 1) << errorText(connection);
  EXPECT_EQ(kintar_commit(connection), 1) << errorText(connection);
  EXPECT_EQ(numberOf(connection, "SELECT COUNT(*) FROM T"), stored + 2);
  EXPECT_EQ(receivedOn(1), 1);
}

INSTANTIATE_TEST_SUITE_P(PrimaryConnection, LostAnchorTest,
                         ::testing::Values(EndCase{"AnchorCommit", "", true}, EndCase{"AnchorRollback", "", false},
                                           EndCase{"LastExecuteCommit", ";PRIMARYCONNECTION=LASTEXECUTE", true},
                                           EndCase{"LastExecuteRollback", ";PRIMARYCONNECTION=LASTEXECUTE", false}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace lost_anchor
