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
#include <tuple>
#include <vector>

#include "Crypto/OpenSSL/TlsTestSupport.hpp"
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

// A member's server process ends before the transaction's end: its port
// stops, and the server closes the sessions there with a FIN, no reset. The
// member's rows went with it, and the end answers -10806 (rolled back), not
// -10807 (outcome unknown), whichever member it was: the primary (the session
// of the first write, where the commit goes) too, whose send of the commit
// succeeds with only its receive failing. Nothing is stored, the loss is
// reported once, and the connection works on.
enum class ClosedMember { Primary, Other };
enum class TransactionEnd { Commit, AutocommitOn, CommitAsSql, PreparedCommit };
// TLS: the server ends a session with a FIN alone, or sends close_notify
// first, which then waits unread before the FIN.
enum class Transport { Tcp, Tls, TlsCloseNotify };
using ClosedMemberCase = std::tuple<ClosedMember, TransactionEnd, bool /*lastExecute*/, Transport>;

class ClosedWriteMemberTest : public ::testing::TestWithParam<ClosedMemberCase> {
 protected:
  void SetUp() override {
    const auto [member, end, lastExecute, transport] = GetParam();
    TestServer::Options options;
    options.ports = 4;
    const CryptoTest::TestPki& pki = CryptoTest::TestPki::instance();
    const bool tls = transport != Transport::Tcp;
    if (tls) options.extraArguments = {"--tls-cert", pki.serverCert, "--tls-key", pki.serverKey};
    if (transport == Transport::TlsCloseNotify) options.extraArguments.push_back("--tls-close-notify");
    server = std::make_unique<TestServer>(options);
    connect = "SERVERNODE=127.0.0.1:" + std::to_string(server->port()) + ";UID=TESTUSER;PWD=Test1234";
    if (tls) connect += ";ENCRYPT=TRUE;sslTrustStore=" + pki.caCert + ";sslUseDefaultTrustStore=0";
    ASSERT_NO_FATAL_FAILURE(qesa::test::connectWithoutAutocommit(
        connection, connect + (lastExecute ? ";PRIMARYCONNECTION=LASTEXECUTE" : "")));
    qesa::test::runSql(connection, "CREATE TABLE LT (ID INTEGER PRIMARY KEY) PARTITION BY HASH (ID) PARTITIONS 4");
    ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
    statement = kintar_prepare(connection, "INSERT INTO LT VALUES (?)");
    ASSERT_NE(statement, nullptr) << errorText(connection);
    kintar_bind_data binding = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &key, sizeof key, &length, &notNull);
    ASSERT_EQ(kintar_bind_param(statement, 0, &binding), 1) << errorText(connection);
    // Prepared while every session is up: its prepare would meet the loss.
    if (end == TransactionEnd::PreparedCommit) {
      preparedCommit = kintar_prepare(connection, "COMMIT");
      ASSERT_NE(preparedCommit, nullptr) << errorText(connection);
    }
  }
  void TearDown() override {
    if (preparedCommit != nullptr) kintar_free_stmt(preparedCommit);
    if (statement != nullptr) kintar_free_stmt(statement);
    if (connection != nullptr) qesa::test::disconnectTestUser(connection);
  }

  // Rows of volume 2 (the first: its session is the primary) and of volume 3,
  // neither the anchor's; the keys from first on.
  void insertRows(int32_t first, std::set<int32_t>& keys) {
    for (const long long volume : {2, 3}) {
      key = keyOnVolume(first, volume);
      ASSERT_EQ(kintar_execute(statement), 1) << errorText(connection);
      keys.insert(key);
    }
  }

  int end(TransactionEnd how) {
    switch (how) {
      case TransactionEnd::Commit:
        return kintar_commit(connection);
      case TransactionEnd::AutocommitOn:
        return kintar_set_autocommit(connection, 1);
      case TransactionEnd::CommitAsSql:
        return kintar_execute_immediate(connection, "COMMIT");
      case TransactionEnd::PreparedCommit: {
        const int rc = kintar_execute(preparedCommit);
        code = kintar_error(connection, nullptr, 0);  // the free clears it
        text = errorText(connection);
        kintar_free_stmt(preparedCommit);
        preparedCommit = nullptr;
        return rc;
      }
    }
    return -1;
  }

  qesa::test::WithoutSecudir withoutSecudir;  // the trust store is a PEM file
  std::unique_ptr<TestServer> server;
  std::string connect;
  kintar_connection* connection = nullptr;
  kintar_stmt* statement = nullptr;
  kintar_stmt* preparedCommit = nullptr;
  int32_t key = 0;
  int64_t length = 4;
  int32_t notNull = 0;
  int code = 0;  // the end's error
  std::string text;
};

// FAILS on the old library: where the primary's port stopped, every end
// answered -10807 "Connection down: [89008] Socket closed by peer"; a COMMIT
// statement of the other member's case was sent and answered by the server
// (129); and behind a close_notify every end answered -10807.
TEST_P(ClosedWriteMemberTest, TheEndSaysRolledBack) {
  const auto [member, how, lastExecute, transport] = GetParam();
  std::set<int32_t> lost;
  ASSERT_NO_FATAL_FAILURE(insertRows(1, lost));
  const std::size_t stopped = member == ClosedMember::Primary ? 1 : 2;
  server->stopPort(stopped);
  ASSERT_TRUE(qesa::test::awaitPeerEnd(server->port(stopped)));

  EXPECT_EQ(end(how), 0);
  if (how != TransactionEnd::PreparedCommit) {
    code = kintar_error(connection, nullptr, 0);
    text = errorText(connection);
  }
  EXPECT_EQ(code, ConnectionDownRolledBack) << text;
  EXPECT_EQ(text, "Connection down due to '89008 : Socket closed by peer' and transaction rolled back");
  server->restartPort(stopped);
  // Reported once: the next commit has nothing to report.
  EXPECT_EQ(kintar_commit(connection), 1) << errorText(connection);
  EXPECT_EQ(qesa::test::integersSeenBy(connect, "SELECT ID FROM LT"), std::set<int32_t>{});

  // The connection works on: a transaction of the same volumes commits.
  std::set<int32_t> next;
  ASSERT_NO_FATAL_FAILURE(insertRows(1000, next));
  EXPECT_EQ(kintar_commit(connection), 1) << errorText(connection);
  EXPECT_EQ(qesa::test::integersSeenBy(connect, "SELECT ID FROM LT"), next);
}

std::string closedMemberCaseName(const ::testing::TestParamInfo<ClosedMemberCase>& info) {
  const auto [member, how, lastExecute, transport] = info.param;
  const char* const ends[] = {"Commit", "AutocommitOn", "CommitAsSql", "PreparedCommit"};
  const char* const transports[] = {"Tcp", "Tls", "TlsCloseNotify"};
  return std::string(member == ClosedMember::Primary ? "Primary" : "OtherMember") + ends[int(how)] +
         (lastExecute ? "LastExecute" : "Anchor") + transports[int(transport)];
}

INSTANTIATE_TEST_SUITE_P(
    PortStopped, ClosedWriteMemberTest,
    ::testing::Combine(::testing::Values(ClosedMember::Primary, ClosedMember::Other),
                       ::testing::Values(TransactionEnd::Commit, TransactionEnd::AutocommitOn,
                                         TransactionEnd::CommitAsSql, TransactionEnd::PreparedCommit),
                       ::testing::Bool(), ::testing::Values(Transport::Tcp, Transport::Tls, Transport::TlsCloseNotify)),
    closedMemberCaseName);

}  // namespace dropped_write_member
