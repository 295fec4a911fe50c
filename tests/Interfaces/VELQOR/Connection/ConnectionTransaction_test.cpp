// Transaction control against the test server: the bookkeeping follows the
// replies, commit and rollback end the transaction, autocommit and the
// session settings, the connect's schema and isolation steps, and close.

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"

namespace {

using namespace request_cycle_test;
using VELQOR::Transaction;

// Uses the profile counters to tell what really went to the server: a test notes a counter, acts,
// and compares the difference.
class TransactionControlTest : public RequestCycleTest {
 protected:
  std::uint64_t counter(VELQOR::VELQOR_ProfileCountValues index) { return connection->getCounter(index); }
};

TEST_F(TransactionControlTest, BookkeepingFollowsTheReplies) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  // The whole test depends on autocommit being off, otherwise each statement would end its own
  // transaction and the states below could not build up.
  ASSERT_FALSE(connection->getAutoCommit());
  ASSERT_EQ(run("CREATE TABLE T (A INTEGER)"), VELQOR_OK) << lastError;
  // DDL commits at once by default, so creating the table leaves no transaction open and the steps
  // start clean.
  EXPECT_EQ(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);

  const std::uint64_t commits = counter(VELQOR::VELQOR_COMMITCOUNT);
  const std::uint64_t rollbacks = counter(VELQOR::VELQOR_ROLLBACKCOUNT);
  // The steps build on each other. A SELECT opens a read transaction, the INSERT turns it into a
  // write transaction, and a later SELECT must not turn it back. Only commit or rollback returns
  // to NO_TRANSACTION.
  struct Step {
    const char* sql;  // null: commit, "-": rollback
    Transaction::TransactionStatus state;
  } steps[] = {
      {"SELECT * FROM T", Transaction::READ_TRANSACTION},
      {"INSERT INTO T VALUES (1)", Transaction::WRITE_TRANSACTION},
      {"SELECT * FROM T", Transaction::WRITE_TRANSACTION},
      {"INSERT INTO T VALUES (3)", Transaction::WRITE_TRANSACTION},  // a write in its own write transaction
      {nullptr, Transaction::NO_TRANSACTION},
      {"INSERT INTO T VALUES (2)", Transaction::WRITE_TRANSACTION},
      {"-", Transaction::NO_TRANSACTION},
  };
  std::int32_t writeCommands = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.sql != nullptr ? step.sql : "COMMIT");
    // Taken before the step runs, because the first write of a transaction has no earlier count to
    // be compared with.
    const bool wasWriting = connection->m_transaction.getState() == Transaction::WRITE_TRANSACTION;
    if (step.sql == nullptr) {
      ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->m_error.getErrorText();
    } else if (std::string(step.sql) == "-") {
      ASSERT_EQ(connection->rollback(), VELQOR_OK) << connection->m_error.getErrorText();
    } else {
      ASSERT_EQ(run(step.sql), VELQOR_OK) << lastError;
    }
    EXPECT_EQ(connection->m_transaction.getState(), step.state);
    if (step.state == Transaction::WRITE_TRANSACTION) {
      EXPECT_TRUE(connection->m_transaction.isWriteTransactionParticipant(connectionId));
      EXPECT_TRUE(connection->m_transaction.islastExecutedWriteTransactionMember(connectionId));
      EXPECT_EQ(connection->m_transaction.getPrimaryConnection(), connectionId);
      EXPECT_GT(connection->m_transaction.getWriteCommandCount(), 0);
      // Each statement of the open write transaction counts once.
      if (wasWriting) {
        // Reads count as well: if the first INSERT leaves the count at n, the SELECT after it
        // gives n + 1 and the next INSERT n + 2.
        EXPECT_EQ(connection->m_transaction.getWriteCommandCount(), writeCommands + 1);
      }
    }
    writeCommands = connection->m_transaction.getWriteCommandCount();
  }
  EXPECT_EQ(counter(VELQOR::VELQOR_COMMITCOUNT), commits + 1);
  EXPECT_EQ(counter(VELQOR::VELQOR_ROLLBACKCOUNT), rollbacks + 1);
  // The committed rows stayed, the rolled back one went.
  EXPECT_EQ(rowsOf("SELECT * FROM T"), 2);
}

// The second argument of setAutoCommit decides whether an open transaction is committed along with
// the change of the flag.
TEST_F(TransactionControlTest, AutocommitCommitsTheOpenTransactionOnlyWhenAsked) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  ASSERT_EQ(run("CREATE TABLE T (A INTEGER)"), VELQOR_OK);
  ASSERT_EQ(run("INSERT INTO T VALUES (1)"), VELQOR_OK);
  connection->setAutoCommit(true, false);  // the flag only
  EXPECT_EQ(connection->m_transaction.getState(), Transaction::WRITE_TRANSACTION);
  // Takes the flag back first, so that the next call is a real change from off to on with the
  // write transaction still open.
  connection->setAutoCommit(false, false);
  connection->setAutoCommit(true, true);
  EXPECT_EQ(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);
  EXPECT_STREQ(connection->m_connectProperties.getProperty("AUTOCOMMIT", nullptr), "1");
  // Under autocommit every statement ends its own transaction.
  ASSERT_EQ(run("INSERT INTO T VALUES (2)"), VELQOR_OK);
  EXPECT_EQ(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);

  // Set by hand, as no XA transaction is started here. While it is set, changing autocommit must
  // fail with -10718 and leave the flag as it was, which is still true.
  connection->m_xaOpen = true;
  connection->setAutoCommit(false, true);
  EXPECT_EQ(connection->m_error.getErrorCode(), -10718);
  EXPECT_TRUE(connection->getAutoCommit());
  connection->m_xaOpen = false;
}

TEST_F(TransactionControlTest, SessionSettingsGoToTheSessionsAndAreStoredOnSuccess) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  const std::uint64_t sends = counter(VELQOR::VELQOR_SENDCOUNT);
  // Level 1 is the one in force after connect, so the call succeeds without a request, as the
  // unchanged send counter shows.
  EXPECT_EQ(connection->setTransactionIsolation(1, false, false, true), VELQOR_OK);
  EXPECT_EQ(counter(VELQOR::VELQOR_SENDCOUNT), sends);  // unchanged level: nothing sent

  // The order of the rows matters: the two refused levels, 4 and -1, expect the 0 stored by the
  // row before them. A refused level must change neither the member nor the property.
  struct Case {
    int level;
    VELQOR_Retcode rc;
    int stored;
  } cases[] = {{2, VELQOR_OK, 2}, {3, VELQOR_OK, 3}, {0, VELQOR_OK, 0}, {4, VELQOR_NOT_OK, 0}, {-1, VELQOR_NOT_OK, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // Clears the error of the previous row, so that the code checked below was raised by this one.
    connection->m_error.clear();
    EXPECT_EQ(connection->setTransactionIsolation(c.level, false, false, true), c.rc);
    EXPECT_EQ(connection->getTransactionIsolation(), c.stored);
    EXPECT_EQ(std::string(connection->m_connectProperties.getProperty("ISOLATIONLEVEL", "")), std::to_string(c.stored));
    if (c.rc != VELQOR_OK) {
      EXPECT_EQ(connection->m_error.getErrorCode(), -10101);
    }
  }

  EXPECT_EQ(connection->setDDLAutocommit(false), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_FALSE(connection->m_ddlAutoCommit);
  // DDL now runs in the transaction instead of committing at once.
  ASSERT_EQ(run("CREATE TABLE T (A INTEGER)"), VELQOR_OK);
  EXPECT_NE(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);
  EXPECT_EQ(connection->setDDLAutocommit(true), VELQOR_OK);
  EXPECT_TRUE(connection->m_ddlAutoCommit);

  // No request is running at this point, so there is nothing to abort, and that is reported as
  // VELQOR_NO_DATA_FOUND rather than as an error.
  EXPECT_EQ(connection->abort(), VELQOR_NO_DATA_FOUND);
}

// One connection is connected and closed once per row, so each row also shows that a connection
// can be used again, both after a close and after a connect that failed.
TEST_F(TransactionControlTest, ConnectSetsSchemaAndIsolationFromTheProperties) {
  TestServer server;
  struct Case {
    const char* schema;
    const char* isolation;
    VELQOR_Retcode rc;
    int code;
  } cases[] = {
      {"MYSCHEMA", "2", VELQOR_OK, 0},
      {"\"Quoted\"\"Name\"", nullptr, VELQOR_OK, 0},
      // Not an identifier as it stands: sent quoted, never as SQL of its own.
      {"x; DROP TABLE DUMMY", "3", VELQOR_OK, 0},
      {"lower case", nullptr, VELQOR_OK, 0},
      {nullptr, "TRANSACTION_SERIALIZABLE", VELQOR_OK, 0},
      {"S0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "012345678901234567890123456",
       nullptr, VELQOR_NOT_OK, -10709},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema != nullptr ? c.schema : "-");
    // Without this a row that leaves out the schema or the isolation level would inherit the one
    // from the row before.
    properties.clear();
    if (c.schema != nullptr) properties.put("CURRENTSCHEMA", c.schema);
    if (c.isolation != nullptr) properties.put("ISOLATIONLEVEL", c.isolation);
    EXPECT_EQ(connect(server), c.rc) << connection->m_error.getErrorText();
    if (c.rc != VELQOR_OK) {
      EXPECT_EQ(connection->m_error.getErrorCode(), c.code);
      EXPECT_TRUE(connection->isClosed());
      continue;
    }
    EXPECT_EQ(connection->getTransactionIsolation(), connection->getIsolationLevel());
    // DUMMY still answers with its one row. After the schema "x; DROP TABLE DUMMY" this shows that
    // the text was taken as a name and its second half did not run.
    EXPECT_EQ(rowsOf("SELECT * FROM DUMMY"), 1);
    EXPECT_EQ(connection->close(), VELQOR_OK);
  }
}

// Both passes use the same server, so the table made in the first is still there in the second.
// That is why the result of CREATE TABLE is not looked at, and why the rows are deleted and
// committed before the insert under test.
TEST_F(TransactionControlTest, CloseRollsBackOrCommits) {
  TestServer server;
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
    (void)run("CREATE TABLE T (A INTEGER)");
    ASSERT_EQ(run("DELETE FROM T"), VELQOR_OK);
    ASSERT_EQ(connection->commit(), VELQOR_OK);
    ASSERT_EQ(run("INSERT INTO T VALUES (1)"), VELQOR_OK);
    EXPECT_EQ(connection->close(commit), VELQOR_OK) << connection->m_error.getErrorText();
    EXPECT_TRUE(connection->isClosed());
    ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
    // Counted over a new session, since only what close really committed can be seen there: 1 row
    // with commit, 0 without.
    EXPECT_EQ(rowsOf("SELECT * FROM T"), commit ? 1 : 0);
    EXPECT_EQ(connection->close(), VELQOR_OK);
  }
}

}  // namespace

namespace {

// A statement of the public handle's list that counts the rollbacks it hears of.
class RollbackCountingStatement : public VELQOR::Statement {
 public:
  using VELQOR::Statement::Statement;
  void onRollback() override { ++rollbacks; }
  int rollbacks = 0;
};

// The least a connection needs to reach the statements of a handle. It keeps a reference, so the
// statement must outlive the list; the test declares the statement first for that reason.
class OneStatementList : public VELQOR::ProfileStatementList {
 public:
  explicit OneStatementList(VELQOR::Statement& statement) : m_statement(statement) {}
  void submitStatementCounters(std::uint64_t*) override {}
  // Calls visit once, for the single statement, and hands the context through untouched.
  void forEachStatement(void (*visit)(VELQOR::Statement&, void*), void* context) override {
    visit(m_statement, context);
  }

 private:
  VELQOR::Statement& m_statement;
};

}  // namespace

// The statements of the public handle hear of every rollback, not of commits.
TEST_F(TransactionControlTest, RollbackReachesTheStatementsOfTheHandle) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  ASSERT_EQ(run("CREATE TABLE T (A INTEGER)"), VELQOR_OK) << lastError;
  RollbackCountingStatement statement(*connection);
  OneStatementList list(statement);
  int handle = 0;
  // The address of a local int serves as the handle; the test itself never uses the int for
  // anything else.
  connection->m_publicConnection = &handle;
  connection->setStatementList(&list);

  ASSERT_EQ(run("INSERT INTO T VALUES (1)"), VELQOR_OK) << lastError;
  EXPECT_EQ(connection->rollback(), VELQOR_OK);
  EXPECT_EQ(statement.rollbacks, 1);
  ASSERT_EQ(run("INSERT INTO T VALUES (2)"), VELQOR_OK) << lastError;
  EXPECT_EQ(connection->commit(), VELQOR_OK);
  // Still 1 from the rollback before, so the commit did not call onRollback.
  EXPECT_EQ(statement.rollbacks, 1);

  // Both pointers lead to locals of this test, while the connection lives on until the fixture is
  // torn down, so they have to be taken out first.
  connection->setStatementList(nullptr);
  connection->m_publicConnection = nullptr;
}

// A session the set no longer holds (the id of one closed or removed, which a
// held result or LOB still names) joins no transaction and never becomes the
// primary: every later request would go to it and fail. The request of the
// object fails with -10516; the connection's own requests go on.
TEST_F(TransactionControlTest, ASessionOutsideTheSetNeitherJoinsNorBecomesThePrimary) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  ASSERT_EQ(run("CREATE TABLE T (A INTEGER)"), VELQOR_OK) << lastError;
  // An id far from the real one; the next line confirms that the set does not hold it.
  const int gone = connectionId + 1000;
  ASSERT_EQ(connection->m_physicalConnections.findConnection(gone), nullptr);
  // The rows go through the three states in turn. Nothing is committed in between, so the INSERT
  // turns the read transaction left by the row before into a write transaction.
  for (const char* sql : {static_cast<const char*>(nullptr), "SELECT * FROM T", "INSERT INTO T VALUES (1)"}) {
    SCOPED_TRACE(sql != nullptr ? sql : "no transaction");
    if (sql != nullptr) ASSERT_EQ(run(sql), VELQOR_OK) << lastError;
    const Transaction::TransactionStatus state = connection->m_transaction.getState();
    EXPECT_FALSE(connection->updatePrimaryConnection(gone));
    // A separate error object, as the failure belongs to the object that asked and must not end up
    // in the connection's own error.
    Error error(*connection->allocator);
    // A refused join returns 0 and leaves the primary, the participants and the state as they
    // were, as the checks after it show.
    EXPECT_EQ(connection->joinToCurrentTransaction(gone, false, error), 0);
    EXPECT_EQ(error.getErrorCode(), -10516);
    EXPECT_EQ(connection->m_transaction.getPrimaryConnection(), connectionId);
    EXPECT_FALSE(connection->m_transaction.isTransactionParticipant(gone));
    EXPECT_EQ(connection->m_transaction.getState(), state);
    // A real request proves the point: had the missing id become the primary, this one would be
    // sent to it and fail.
    EXPECT_EQ(run("SELECT * FROM T"), VELQOR_OK) << lastError;
  }
  EXPECT_EQ(connection->commit(), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_EQ(rowsOf("SELECT * FROM T"), 1);
}
