// A call that loses its session where nothing was at stake rebuilds it and
// goes on; what the old session held (schema, session variables, held
// cursors) is gone, and the call tells so with the warning -10108; one whose
// rebuilt sessions are lost as well fails with the loss. A session that a
// failed call lost is rebuilt by the next call, whatever statement it runs
// (the isolation level's setting too); after a disconnect only a connect
// opens one again.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::errorText;
using qesa::test::TestServer;

struct Warning {
  int32_t code;
  std::string text;
  std::string sqlState;
};

void collect(kintar_stmt*, const char* message, int32_t code, const char* sqlstate, void* self) {
  static_cast<std::vector<Warning>*>(self)->push_back({code, message, sqlstate});
}

// The commit's reply does not come within COMMUNICATIONTIMEOUT (the server
// holds it): with no row written, the session is rebuilt and the commit
// succeeds, with the warning; the implicit commit of autocommit switched on
// answers as the commit does.
struct CommitCall {
  const char* name;
  int (*call)(kintar_connection*);
};

class CommitRebuildingItsSession : public ::testing::TestWithParam<CommitCall> {};

TEST_P(CommitRebuildingItsSession, WarnsThatItsSessionWasRebuilt) {
  const TestServer server;
  ASSERT_EQ(kintar_init(nullptr), 1);
  kintar_connection* connection = kintar_new_connection();
  ASSERT_NE(connection, nullptr);
  // The time-out bounds the logon too: long enough for a starved machine.
  const std::string text =
      "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234;COMMUNICATIONTIMEOUT=3000";
  ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
  std::vector<Warning> warnings;
  ASSERT_EQ(kintar_register_warning_callback(connection, &collect, &warnings), 1);
  ASSERT_EQ(kintar_set_autocommit(connection, 0), 1) << errorText(connection);
  qesa::test::runSql(connection, "SELECT 1 FROM DUMMY");
  qesa::test::runSql(connection, "SET QESA FAULT 'delay ms=60000 at=COMMIT'");
  EXPECT_EQ(GetParam().call(connection), 1) << errorText(connection);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].code, -10108);
  EXPECT_EQ(warnings[0].text.rfind("Session has been reconnected after an error (89009 : Reply timeout", 0), 0u)
      << warnings[0].text;
  EXPECT_EQ(warnings[0].sqlState, "HY000");
  // The rebuilt session works; the next commit has nothing to tell.
  warnings.clear();
  qesa::test::runSql(connection, "SELECT 1 FROM DUMMY");
  EXPECT_EQ(kintar_commit(connection), 1) << errorText(connection);
  EXPECT_TRUE(warnings.empty());
  qesa::test::disconnectTestUser(connection);
}

INSTANTIATE_TEST_SUITE_P(NothingWritten, CommitRebuildingItsSession,
                         ::testing::Values(CommitCall{"Commit", [](kintar_connection* c) { return kintar_commit(c); }},
                                           CommitCall{
                                               "AutocommitSwitchedOn",
                                               [](kintar_connection* c) { return kintar_set_autocommit(c, 1); }}),
                         [](const ::testing::TestParamInfo<CommitCall>& info) { return info.param.name; });

// Every session the call rebuilds is lost too (the server closes each at its
// PREPARE, or resets each right after its logon): the call gives up and fails
// with the loss itself, -10807 with the network's error, not with the warning
// of a call that went on (-10108).
struct LossAgainCase {
  const char* name;
  const char* fault;  // armed in every session
  bool resetAfterLogon;
  bool (*call)(kintar_connection*);
};

bool prepares(kintar_connection* c) {
  kintar_stmt* statement = kintar_prepare(c, "SELECT 1 FROM DUMMY");
  if (statement != nullptr) kintar_free_stmt(statement);
  return statement != nullptr;
}

bool executesDirectly(kintar_connection* c) {
  kintar_stmt* statement = kintar_execute_direct(c, "SELECT 1 FROM DUMMY");
  if (statement != nullptr) kintar_free_stmt(statement);
  return statement != nullptr;
}

bool executesImmediately(kintar_connection* c) {
  return kintar_execute_immediate(c, "CREATE TABLE T (ID INTEGER)") == 1;
}

class SessionLostAgain : public ::testing::TestWithParam<LossAgainCase> {};

TEST_P(SessionLostAgain, TheCallFailsWithTheLoss) {
  TestServer::Options options;
  options.faults = {GetParam().fault};
  const TestServer server(options);
  kintar_connection* connection = nullptr;
  ASSERT_NO_FATAL_FAILURE(qesa::test::connectTestUser(connection, server.port()));
  // The logon's session reset: the call's first send fails for certain.
  if (GetParam().resetAfterLogon) ASSERT_TRUE(qesa::test::awaitPeerEnd(server.port()));
  EXPECT_FALSE(GetParam().call(connection));
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10807) << errorText(connection);
  EXPECT_EQ(errorText(connection).rfind("Connection down: [", 0), 0u) << errorText(connection);
  qesa::test::disconnectTestUser(connection);
}

INSTANTIATE_TEST_SUITE_P(
    EverySession, SessionLostAgain,
    ::testing::Values(LossAgainCase{"PrepareClosedAtEachPrepare", "close_after_read at=PREPARE", false, &prepares},
                      LossAgainCase{"PrepareResetAfterEachLogon", "reset_after_reply at=CONNECT", true, &prepares},
                      LossAgainCase{"ExecuteDirectResetAfterEachLogon", "reset_after_reply at=CONNECT", true,
                                    &executesDirectly},
                      LossAgainCase{"ExecuteImmediateResetAfterEachLogon", "reset_after_reply at=CONNECT", true,
                                    &executesImmediately}),
    [](const ::testing::TestParamInfo<LossAgainCase>& info) { return info.param.name; });

// A scrollable query prepared before the loss prepares itself on the rebuilt
// session at its next execute, as any prepared statement does.
class ScrollableQueryTest : public qesa::test::LostSessionBase, public ::testing::Test {
 protected:
  ScrollableQueryTest() : LostSessionBase(scrollable()) {}
  void SetUp() override { connect(";SCROLLABLERESULT=1"); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }

  static TestServer::Options scrollable() {
    TestServer::Options options;
    options.extraArguments = {"--scrollable"};
    return options;
  }
};

TEST_F(ScrollableQueryTest, PreparedQueryRunsOnTheRebuiltSession) {
  ASSERT_EQ(insert(7), 1) << errorText(connection);
  ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  kintar_stmt* query = kintar_prepare(connection, "SELECT ID FROM T");
  ASSERT_NE(query, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
  loseSession(false);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("execute " + std::to_string(round + 1) + " after the loss");
    ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
    ASSERT_EQ(kintar_fetch_absolute(query, 1), 1) << errorText(connection);
    kintar_data_value value{};
    ASSERT_EQ(kintar_get_column(query, 0, &value), 1) << errorText(connection);
    EXPECT_EQ(qesa::test::integerOf(value), 7);
  }
  kintar_free_stmt(query);
}

// A disconnect leaves the connection disconnected, lost sessions or not: the
// statements after it fail as not connected, nothing logs on again with the
// old credentials, and a row written before the loss is not stored.
struct DisconnectCase {
  const char* name;
  bool written;  // a row written without autocommit before the session went
  bool lost;
};

class DisconnectedConnection : public qesa::test::LostSessionBase, public ::testing::TestWithParam<DisconnectCase> {
 protected:
  void SetUp() override { connect(); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }
};

TEST_P(DisconnectedConnection, StaysDisconnectedUntilAConnect) {
  const DisconnectCase& c = GetParam();
  if (c.written) {
    ASSERT_EQ(insert(1), 1) << errorText(connection);
  }
  if (c.lost) loseSession(false);
  ASSERT_EQ(kintar_disconnect(connection), 1) << errorText(connection);
  EXPECT_EQ(insert(2), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10821) << errorText(connection);
  EXPECT_EQ(kintar_execute_direct(connection, "SELECT ID FROM T"), nullptr);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10821) << errorText(connection);
  EXPECT_EQ(kintar_prepare(connection, "SELECT ID FROM T"), nullptr);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10821) << errorText(connection);
  // Not connected: the commit has nothing to do.
  EXPECT_EQ(kintar_commit(connection), 1) << errorText(connection);
  EXPECT_EQ(storedRows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Disconnect, DisconnectedConnection,
                         ::testing::Values(DisconnectCase{"AfterALossWithARowWritten", true, true},
                                           DisconnectCase{"AfterALossOfAReadingSession", false, true},
                                           DisconnectCase{"WithoutALoss", true, false}),
                         [](const ::testing::TestParamInfo<DisconnectCase>& info) { return info.param.name; });

// The isolation level set twice while no session stands. A session lost to
// the network, or to a server error of fatal level outside a written
// transaction, is rebuilt by the call after the one that met the loss, and
// the level is set there and kept; without a server to go back to (never
// connected, disconnected, or closed with a written transaction by the fatal
// error) the call says it is not connected, at the level it holds too. A
// failed call sets no level.
struct IsolationCase {
  const char* name;
  enum Road { NeverConnected, Disconnected, LostToAStatement, LostToTheCall, FatalError, FatalErrorWhileWriting } road;
  int level;
  int codes[2];  // each call's error; 0: it succeeded
};

void PrintTo(const IsolationCase& c, std::ostream* os) { *os << c.name; }

constexpr int kNotConnectedCode = -10821;
constexpr int kConnectionDownCode = -10807;
// READ COMMITTED (the connection's level until set): each statement of a
// reading transaction sees the latest commit; REPEATABLE READ keeps the
// transaction's first snapshot.
constexpr int kReadCommitted = 1;
constexpr int kRepeatableRead = 2;

class IsolationWithoutASession : public qesa::test::LostSessionBase, public ::testing::TestWithParam<IsolationCase> {
 protected:
  // A request above the limit ends its session with the server's 1033 of fatal level.
  IsolationWithoutASession() : LostSessionBase(smallPacketLimit()) {}
  static TestServer::Options smallPacketLimit() {
    TestServer::Options options;
    options.extraArguments = {"--packet-limit", "65536"};
    return options;
  }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }

  void reach(IsolationCase::Road road) {
    if (road == IsolationCase::NeverConnected) {
      ASSERT_EQ(kintar_init(nullptr), 1);
      connection = kintar_new_connection();
      ASSERT_NE(connection, nullptr);
      return;
    }
    connect();
    switch (road) {
      case IsolationCase::Disconnected:
        ASSERT_EQ(kintar_disconnect(connection), 1) << errorText(connection);
        break;
      case IsolationCase::LostToAStatement:
        loseSession(false);
        break;
      case IsolationCase::LostToTheCall:
        qesa::test::runSql(connection, "SET QESA FAULT 'close_after_read'");
        break;
      case IsolationCase::FatalErrorWhileWriting:
        ASSERT_EQ(insert(1), 1) << errorText(connection);
        [[fallthrough]];
      case IsolationCase::FatalError: {
        const std::string large = "SELECT LENGTH('" + std::string(std::size_t{1} << 20, 'x') + "') FROM DUMMY";
        EXPECT_EQ(kintar_execute_immediate(connection, large.c_str()), 0);
        EXPECT_EQ(kintar_error(connection, nullptr, 0), 1033) << errorText(connection);
        break;
      }
      default:
        break;
    }
  }

  // The rows of T this connection reads, in one transaction, before and after
  // another connection commits a row.
  std::vector<int64_t> countsAroundACommitOfAnother() {
    kintar_connection* writer = kintar_new_connection();
    EXPECT_NE(writer, nullptr);
    if (writer == nullptr) return {};
    EXPECT_EQ(kintar_connect(writer, connectString().c_str()), 1) << errorText(writer);
    EXPECT_EQ(kintar_set_autocommit(writer, 1), 1) << errorText(writer);
    std::vector<int64_t> counts{qesa::test::numberOf(connection, "SELECT COUNT(*) FROM T")};
    EXPECT_EQ(kintar_execute_immediate(writer, "INSERT INTO T VALUES (2)"), 1) << errorText(writer);
    counts.push_back(qesa::test::numberOf(connection, "SELECT COUNT(*) FROM T"));
    kintar_free_connection(writer);
    return counts;
  }
};

TEST_P(IsolationWithoutASession, RebuildsALostSessionOrSaysItIsNotConnected) {
  const IsolationCase& c = GetParam();
  reach(c.road);
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE("call " + std::to_string(call + 1));
    EXPECT_EQ(kintar_set_transaction_isolation(connection, c.level), c.codes[call] == 0 ? 1 : 0);
    EXPECT_EQ(kintar_error(connection, nullptr, 0), c.codes[call]) << errorText(connection);
  }
  const bool set = c.codes[1] == 0;
  EXPECT_EQ(connection->connection->getTransactionIsolation(), set ? c.level : kReadCommitted);
  if (!set) return;
  // In force on the rebuilt session.
  EXPECT_EQ(countsAroundACommitOfAnother(), (std::vector<int64_t>{0, c.level == kReadCommitted ? 1 : 0}));
  ASSERT_EQ(kintar_rollback(connection), 1) << errorText(connection);
  EXPECT_EQ(qesa::test::numberOf(connection, "SELECT COUNT(*) FROM T"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    TwoCalls, IsolationWithoutASession,
    ::testing::Values(
        IsolationCase{
            "NeverConnected", IsolationCase::NeverConnected, kRepeatableRead, {kNotConnectedCode, kNotConnectedCode}},
        IsolationCase{"NeverConnectedAtItsLevel",
                      IsolationCase::NeverConnected,
                      kReadCommitted,
                      {kNotConnectedCode, kNotConnectedCode}},
        IsolationCase{
            "Disconnected", IsolationCase::Disconnected, kRepeatableRead, {kNotConnectedCode, kNotConnectedCode}},
        IsolationCase{"DisconnectedAtItsLevel",
                      IsolationCase::Disconnected,
                      kReadCommitted,
                      {kNotConnectedCode, kNotConnectedCode}},
        IsolationCase{"LostToAStatement", IsolationCase::LostToAStatement, kRepeatableRead, {0, 0}},
        IsolationCase{"LostToAStatementAtItsLevel", IsolationCase::LostToAStatement, kReadCommitted, {0, 0}},
        IsolationCase{"LostToTheCall", IsolationCase::LostToTheCall, kRepeatableRead, {kConnectionDownCode, 0}},
        IsolationCase{"FatalServerError", IsolationCase::FatalError, kRepeatableRead, {kConnectionDownCode, 0}},
        IsolationCase{"FatalServerErrorWhileWriting",
                      IsolationCase::FatalErrorWhileWriting,
                      kRepeatableRead,
                      {kNotConnectedCode, kNotConnectedCode}}),
    [](const ::testing::TestParamInfo<IsolationCase>& info) { return info.param.name; });

}  // namespace
