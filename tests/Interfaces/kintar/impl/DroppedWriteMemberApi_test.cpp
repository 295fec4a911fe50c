// A routed transaction whose write member the server drops is never committed
// in part. A four-port server, a table hash-partitioned over its volumes,
// autocommit off: a session of a volume other than the anchor's answers its
// INSERT and is reset right after; no later request of the transaction goes
// there. The server rolls the whole distributed transaction back: a later
// write of another member (a split batch's request too, and a row whose
// session joins the transaction) fails with its error, and so does the
// commit; a commit that comes next, once the reset has reached the library,
// fails with the loss (-10806) without asking the server. Nothing of the
// transaction is stored: every key reported done is stored and none reported
// failed; the connection works on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/impl/VolumeOfKey.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"

namespace dropped_write_member {

using qesa::test::errorText;
using qesa::test::TestServer;
using qesa::test::volumeOfKey;

constexpr int32_t ConnectionDownRolledBack = -10806;
constexpr int32_t RolledBackForALostMember = 129;  // the test server's error

// Keys from first on, none of them on volume `avoid` (0: any), count of them.
std::vector<int32_t> keysAvoiding(int32_t first, long long avoid, std::size_t count) {
  std::vector<int32_t> keys;
  for (int32_t key = first; keys.size() < count; ++key) {
    if (volumeOfKey(key) != avoid) keys.push_back(key);
  }
  return keys;
}

int32_t keyOnVolume(int32_t first, long long volume) {
  int32_t key = first;
  while (volumeOfKey(key) != volume) ++key;
  return key;
}

class DroppedWriteMemberTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (statement != nullptr) kintar_free_stmt(statement);
    if (connection != nullptr) qesa::test::disconnectTestUser(connection);
  }

  // A new connection to a server whose sessions on port `port` reset right
  // after answering their first EXECUTE.
  void start(std::size_t port, const std::string& properties) {
    TestServer::Options options;
    options.ports = 4;
    options.faults = {"reset_after_reply at=EXECUTE port_index=" + std::to_string(port)};
    server = std::make_unique<TestServer>(options);
    ASSERT_NO_FATAL_FAILURE(qesa::test::connectWithoutAutocommit(connection, connectString() + properties));
    qesa::test::runSql(connection, "CREATE TABLE LT (ID INTEGER PRIMARY KEY) PARTITION BY HASH (ID) PARTITIONS 4");
    ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  }

  std::string connectString() const {
    return "SERVERNODE=127.0.0.1:" + std::to_string(server->port()) + ";UID=TESTUSER;PWD=Test1234";
  }

  // The prepared insert, its parameter bound to the batch of keys (one row: key).
  void prepare(std::size_t rows) {
    statement = kintar_prepare(connection, "INSERT INTO LT VALUES (?)");
    ASSERT_NE(statement, nullptr) << errorText(connection);
    batch.assign(rows, 0);
    lengths.assign(rows, 4);
    nulls.assign(rows, 0);
    ASSERT_EQ(kintar_set_batch_size(statement, uint32_t(rows)), 1) << errorText(connection);
    kintar_bind_data binding =
        qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, batch.data(), sizeof(int32_t), lengths.data(), nulls.data());
    ASSERT_EQ(kintar_bind_param(statement, 0, &binding), 1) << errorText(connection);
  }

  // Runs the keys through the prepared insert, rows at a time; false (and the
  // transaction rolled back) on the first failure. sent: the keys of every
  // execute that answered 1.
  bool insert(const std::vector<int32_t>& keys, std::vector<int32_t>& sent) {
    for (std::size_t at = 0; at < keys.size(); at += batch.size()) {
      for (std::size_t r = 0; r < batch.size(); ++r) batch[r] = keys[at + r];
      if (kintar_execute(statement) != 1) {
        failure = "execute: " + errorText(connection);
        failedCode = kintar_error(connection, nullptr, 0);
        (void)kintar_rollback(connection);
        return false;
      }
      sent.insert(sent.end(), keys.begin() + long(at), keys.begin() + long(at + batch.size()));
    }
    return true;
  }

  // Commits; the keys sent count as done when it answered 1.
  int32_t commit(const std::vector<int32_t>& sent) {
    if (kintar_commit(connection) != 1) {
      failure = "commit: " + errorText(connection);
      return kintar_error(connection, nullptr, 0);
    }
    done.insert(sent.begin(), sent.end());
    return 0;
  }

  std::set<int32_t> storedKeys() { return qesa::test::integersSeenBy(connectString(), "SELECT ID FROM LT"); }

  std::unique_ptr<TestServer> server;
  kintar_connection* connection = nullptr;
  kintar_stmt* statement = nullptr;
  std::vector<int32_t> batch;
  std::vector<int64_t> lengths;
  std::vector<int32_t> nulls;
  std::set<int32_t> done;
  std::string failure;
  int32_t failedCode = 0;  // the error of the execute that failed
};

// FAILS on the old library and test server: the commit answered 1 and stored
// the transaction without the dropped session's rows; and a row whose session
// joined after the loss went on in a new transaction, its join's error dropped.
TEST_F(DroppedWriteMemberTest, TheTransactionIsNeverCommittedInPart) {
  for (std::size_t port = 1; port < 4; ++port) {
    const long long dropped = static_cast<long long>(port) + 1;
    for (const char* policy : {"", ";PRIMARYCONNECTION=LASTEXECUTE"}) {
      // A batch spans every volume, so that some of its requests reach members after the reset.
      for (std::size_t rows : {std::size_t(1), std::size_t(22)}) {
        for (bool rowsBeforeCommit : {false, true}) {
          SCOPED_TRACE(std::to_string(rows) + " rows an execute, port " + std::to_string(port) + ", policy '" + policy +
                       "'" + (rowsBeforeCommit ? ", rows of the other volumes, then the commit" : ", the commit next"));
          ASSERT_NO_FATAL_FAILURE(start(port, policy));
          ASSERT_NO_FATAL_FAILURE(prepare(rows));
          done.clear();
          failure.clear();
          std::vector<int32_t> sent;
          const std::vector<int32_t> first =
              rows == 1 ? std::vector<int32_t>{keyOnVolume(1, dropped == 2 ? 3 : 2), keyOnVolume(1, dropped)}
                        : keysAvoiding(1, 0, rows);
          bool ran = insert(first, sent);
          if (ran) {
            ASSERT_TRUE(qesa::test::awaitPeerEnd(server->port(port)));
            if (!rowsBeforeCommit) {
              EXPECT_EQ(commit(sent), ConnectionDownRolledBack) << failure;
            } else if ((ran = insert(keysAvoiding(1000, dropped, 3 * rows), sent))) {
              EXPECT_NE(commit(sent), 0) << "a transaction that lost a write member was committed";
            }
          }
          // The rollback, or the loss of the session that a row reached (-10807:
          // the transaction is lost, its commit would fail with -10806).
          if (!ran) EXPECT_TRUE(failedCode == RolledBackForALostMember || failedCode == -10807) << failure;

          // The connection works on: a transaction of the volumes left commits.
          std::vector<int32_t> next;
          ASSERT_TRUE(insert(keysAvoiding(5000, dropped, rows), next)) << failure;
          ASSERT_EQ(commit(next), 0) << failure;
          kintar_free_stmt(statement);
          statement = nullptr;
          const std::set<int32_t> stored = storedKeys();
          for (int32_t k : done) EXPECT_EQ(stored.count(k), 1u) << "key " << k << " reported done";
          for (int32_t k : stored) EXPECT_EQ(done.count(k), 1u) << "key " << k << " reported failed";
          qesa::test::disconnectTestUser(connection);
          connection = nullptr;
          server.reset();
        }
      }
    }
  }
}

}  // namespace dropped_write_member
