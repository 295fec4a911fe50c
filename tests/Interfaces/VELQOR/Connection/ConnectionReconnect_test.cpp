// Communication failures against the test server: what the application
// learns when a send or receive fails inside and outside a write
// transaction, when the session is re-established, and that a failed COMMIT
// is never reported as done.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"

namespace {

using namespace request_cycle_test;
using VELQOR::Transaction;
namespace P = Communication::Protocol;

constexpr int kRolledBack = -10806;

class ReconnectTest : public RequestCycleTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
    (void)run("CREATE TABLE T (A INTEGER)");
    ASSERT_EQ(run("DELETE FROM T"), VELQOR_OK);
    ASSERT_EQ(connection->commit(), VELQOR_OK);
  }

  // Rows of T seen by a fresh connection.
  int committedRows() {
    if (!connection->isClosed()) (void)connection->close();
    if (connect(server) != VELQOR_OK) return -2;
    return rowsOf("SELECT * FROM T");
  }

  TestServer server;
};

// The write-transaction rows of the outcome table, reached through COMMIT.
TEST_F(ReconnectTest, FailedCommitInAWriteTransactionIsNeverReportedAsDone) {
  struct Case {
    const char* name;
    bool sendSide;        // else the server closes after reading the COMMIT
    bool commandPending;  // a write reply was processed in the transaction
    bool rollbackError;   // connDownRollbackError
    int code;             // what the application learns
    bool reconnected;
  } cases[] = {
      {"receive fails", false, true, false, kConnectionDown, false},
      // The commit never reached the session: its transaction went with it.
      {"send fails, command pending", true, true, false, kRolledBack, false},
      {"send fails, command pending, rollback error", true, true, true, kRolledBack, false},
      {"send fails, nothing pending", true, false, false, kReconnected, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (connection->isClosed()) {
      ASSERT_EQ(connect(server), VELQOR_OK);
    }
    connection->m_connDownRollbackError = c.rollbackError;
    if (c.commandPending) {
      ASSERT_EQ(run("INSERT INTO T VALUES (1)"), VELQOR_OK);
      ASSERT_GT(connection->m_transaction.getWriteCommandCount(), 0);
    } else {
      // The session joined as writer before any write reply came back.
      connection->m_transaction.onWriteTransactionStarted(connectionId);
      ASSERT_EQ(connection->m_transaction.getWriteCommandCount(), 0);
    }
    ASSERT_EQ(connection->m_transaction.getState(), Transaction::WRITE_TRANSACTION);
    if (c.sendSide) {
      ASSERT_EQ(shutDownSendSide(server.port()), 1);
    } else {
      ASSERT_TRUE(armFault("close_after_read at=COMMIT"));
    }
    EXPECT_EQ(connection->commit(), VELQOR_NOT_OK);
    EXPECT_EQ(connection->m_error.getErrorCode(), c.code) << connection->m_error.getErrorText();
    EXPECT_EQ(connection->isClosed(), !c.reconnected);
    EXPECT_EQ(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);
    EXPECT_EQ(committedRows(), 0);
  }
}

TEST_F(ReconnectTest, CommitOutsideAWriteTransactionSurvivesAReconnect) {
  ASSERT_EQ(rowsOf("SELECT * FROM T"), 0);
  ASSERT_EQ(connection->m_transaction.getState(), Transaction::READ_TRANSACTION);
  const int before = connectionId;
  ASSERT_EQ(shutDownSendSide(server.port()), 1);
  // The session's state went with it: the rebuilt session is a warning.
  EXPECT_EQ(connection->commit(), VELQOR_SUCCESS_WITH_INFO) << connection->m_error.getErrorText();
  EXPECT_EQ(connection->m_error.getErrorCode(), -10108) << connection->m_error.getErrorText();
  EXPECT_FALSE(connection->isClosed());
  EXPECT_NE(connection->getPrimaryConnection(), before);
  EXPECT_EQ(rowsOf("SELECT * FROM T"), 0);
}

// A read-only request whose reply is lost: re-established under READ
// COMMITTED, where repeating it is harmless; connection down otherwise.
TEST_F(ReconnectTest, LostPrepareReconnectsOnlyUnderReadCommitted) {
  struct Case {
    int isolation;
    int code;
    bool reconnected;
  } cases[] = {{1, kReconnected, true}, {2, kConnectionDown, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isolation);
    if (connection->isClosed()) {
      ASSERT_EQ(connect(server), VELQOR_OK);
    }
    ASSERT_EQ(connection->setTransactionIsolation(c.isolation, false, false, true), VELQOR_OK);
    ASSERT_TRUE(armFault("close_after_read at=PREPARE"));
    const int before = connection->getPrimaryConnection();
    RequestPacket request(*connection);
    ReplyPacket reply;
    Error error(*connection->allocator);
    const Connection::ExecutionFlags flags(0x42 | Connection::ExecutionFlags::prepareCommand |
                                           Connection::ExecutionFlags::reexecuteAfterReconnect);
    EXPECT_EQ(executeDirect(request, reply, error, "SELECT * FROM T", 0, flags, P::MessageTypeEnum::Prepare),
              VELQOR_NOT_OK);
    EXPECT_EQ(error.getErrorCode(), c.code) << error.getErrorText();
    EXPECT_EQ(connection->m_error.getErrorCode(), c.code);
    EXPECT_EQ(connection->isClosed(), !c.reconnected);
    if (c.reconnected) {
      EXPECT_NE(connection->getPrimaryConnection(), before);
      // The new session got the isolation level back.
      EXPECT_EQ(connection->getTransactionIsolation(), c.isolation);
      EXPECT_EQ(rowsOf("SELECT * FROM T"), 0);
    }
  }
}

// The rows for a session the server reported closed (transaction action 5).
TEST_F(ReconnectTest, SessionClosedByTheServerIsReestablishedOnlyForAPrepare) {
  struct Case {
    const char* name;
    bool writing;
    std::uint32_t flags;
    int code;
    bool reconnected;
  } cases[] = {
      {"write transaction, command pending", true, 0x42, kConnectionDown, false},
      {"read transaction", false, 0x42, kConnectionDown, false},
      {"prepare", false,
       0x42 | Connection::ExecutionFlags::prepareCommand | Connection::ExecutionFlags::reexecuteAfterReconnect,
       kReconnected, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (connection->isClosed()) {
      ASSERT_EQ(connect(server), VELQOR_OK);
    }
    ASSERT_EQ(run(c.writing ? "INSERT INTO T VALUES (1)" : "SELECT * FROM T"), VELQOR_OK);
    VELQOR::Runtime::Error runtimeError;
    runtimeError.code = 1;
    std::snprintf(runtimeError.message, sizeof runtimeError.message, "%s", "session closed");
    Error error(*connection->allocator);
    connection->handleCommErrors("UPDATETRANSSTATUS", connection->getPrimaryConnection(), runtimeError, error,
                                 Connection::ExecutionFlags(c.flags), false, true);
    EXPECT_EQ(error.getErrorCode(), c.code) << error.getErrorText();
    EXPECT_EQ(connection->isClosed(), !c.reconnected);
    EXPECT_EQ(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);
  }
  EXPECT_EQ(committedRows(), 0);
}

TEST_F(ReconnectTest, NoReconnectFlagReportsConnectionDownWithoutReset) {
  ASSERT_TRUE(armFault("close_after_read at=EXECUTEDIRECT"));
  RequestPacket request(*connection);
  ReplyPacket reply;
  Error error(*connection->allocator);
  EXPECT_EQ(executeDirect(request, reply, error, "SELECT * FROM T", 0,
                          Connection::ExecutionFlags(0x42 | Connection::ExecutionFlags::noReconnect)),
            VELQOR_NOT_OK);
  EXPECT_EQ(error.getErrorCode(), kConnectionDown);
  EXPECT_EQ(std::string(error.getErrorText()).rfind("Connection down: [", 0), 0u) << error.getErrorText();
  EXPECT_EQ(connection->m_physicalConnections.size(), 1u);  // no reset happened
}

TEST_F(ReconnectTest, ReconnectToAServerThatIsGoneEndsWithinTheWaitTime) {
  connection->m_reconnectWaitTimeout = 2;
  server.stop();
  RequestPacket request(*connection);
  ReplyPacket reply;
  Error error(*connection->allocator);
  const Connection::ExecutionFlags flags(0x42 | Connection::ExecutionFlags::prepareCommand |
                                         Connection::ExecutionFlags::reexecuteAfterReconnect);
  EXPECT_EQ(executeDirect(request, reply, error, "SELECT * FROM T", 0, flags, P::MessageTypeEnum::Prepare),
            VELQOR_NOT_OK);
  EXPECT_EQ(error.getErrorCode(), kConnectionDown);
  EXPECT_TRUE(connection->isClosed());
  EXPECT_FALSE(connection->m_reconnecting);
}

}  // namespace
