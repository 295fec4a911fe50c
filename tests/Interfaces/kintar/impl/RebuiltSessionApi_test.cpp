// A call that loses its session where nothing was at stake rebuilds it and
// goes on; what the old session held (schema, session variables, held
// cursors) is gone, and the call tells so with the warning -10108; one whose
// rebuilt sessions are lost as well fails with the loss. A session that a
// failed call lost is rebuilt by the next call, whatever statement it runs;
// after a disconnect only a connect opens one again.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
};

void collect(kintar_stmt*, const char* message, int32_t code, const char*, void* self) {
  static_cast<std::vector<Warning>*>(self)->push_back({code, message});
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

}  // namespace
