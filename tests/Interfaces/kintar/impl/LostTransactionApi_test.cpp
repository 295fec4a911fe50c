// What ends a transaction that a lost session took with it, and what the
// application is told: every commit of it fails once with -10806 and stores
// nothing of it, the application's own end of it (a rollback, autocommit
// switched on) ends the report, and a commit that met the loss itself says
// -10806 where its request never reached a live session.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/LoopbackPort.hpp"
#include "common/PeerRequirement.hpp"
#include "common/ScopedLocale.hpp"

namespace {

using qesa::test::errorText;

constexpr int kRolledBackCode = -10806;
constexpr int kConnectionDownCode = -10807;
// The server refuses the next rollback and keeps the transaction.
constexpr const char* kRollbackRefused = "error code=1 text=\"rollback refused\" at=ROLLBACK";

// One call of a script: what it does, and what it must return (and, unless 0, its error code).
struct ScriptStep {
  enum Kind { Insert, InsertThenReset, Query, LoseSession, Autocommit, Sql, Prepared, Fault, Commit, Rollback } kind;
  int id;           // Insert, InsertThenReset: the row; Autocommit: on or off
  const char* sql;  // Sql, Prepared (prepared, then executed); Fault: the fault armed for what follows
  int rc;
  int code;
};

struct ScriptCase {
  const char* name;
  std::vector<ScriptStep> steps;  // after row 1 was inserted without autocommit (and its session lost)
  int64_t stored;                 // rows of T afterwards
  bool lostFirst = true;          // row 1's session is lost before the steps
  const char* locale = nullptr;   // the application's locale during the steps
};

ScriptStep stepInsert(int id, int rc = 1, int code = 0) { return {ScriptStep::Insert, id, nullptr, rc, code}; }
ScriptStep stepSql(const char* text, int rc = 1, int code = 0) { return {ScriptStep::Sql, 0, text, rc, code}; }
ScriptStep stepAutocommit(int on, int rc = 1, int code = 0) { return {ScriptStep::Autocommit, on, nullptr, rc, code}; }
ScriptStep stepPrepared(const char* text, int rc = 1, int code = 0) {
  return {ScriptStep::Prepared, 0, text, rc, code};
}
ScriptStep stepCommit(int rc = 1, int code = 0) { return {ScriptStep::Commit, 0, nullptr, rc, code}; }
ScriptStep stepRollback(int rc = 1, int code = 0) { return {ScriptStep::Rollback, 0, nullptr, rc, code}; }
ScriptStep stepQuery() { return {ScriptStep::Query, 0, nullptr, 1, 0}; }
ScriptStep stepLoseSession() { return {ScriptStep::LoseSession, 0, nullptr, 0, 0}; }
// The session is reset after the row's reply: the next send fails.
ScriptStep stepInsertThenReset(int id) { return {ScriptStep::InsertThenReset, id, nullptr, 1, 0}; }
ScriptStep stepFault(const char* fault) { return {ScriptStep::Fault, 0, fault, 1, 0}; }

class LostTransactionScriptTest : public qesa::test::LostSessionBase, public ::testing::TestWithParam<ScriptCase> {
 protected:
  void SetUp() override { connect(); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }

  int run(const ScriptStep& step) {
    switch (step.kind) {
      case ScriptStep::Insert:
        return insert(step.id);
      case ScriptStep::InsertThenReset: {
        qesa::test::runSql(connection, "SET QESA FAULT 'reset_after_reply'");
        const int rc = insert(step.id);
        EXPECT_TRUE(qesa::test::awaitPeerEnd(server.port()));
        return rc;
      }
      case ScriptStep::Fault:
        qesa::test::runSql(connection, ("SET QESA FAULT '" + std::string(step.sql) + "'").c_str());
        return 1;
      case ScriptStep::Query:
        return kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY");
      case ScriptStep::LoseSession:
        loseSession(false);
        return 0;
      case ScriptStep::Autocommit:
        return kintar_set_autocommit(connection, step.id);
      case ScriptStep::Sql:
        return kintar_execute_immediate(connection, step.sql);
      case ScriptStep::Prepared: {
        kintar_stmt* statement = kintar_prepare(connection, step.sql);
        if (statement == nullptr) return -1;
        const int rc = kintar_execute(statement);
        preparedCode = kintar_error(connection, nullptr, 0);  // the free clears it
        kintar_free_stmt(statement);
        return rc;
      }
      case ScriptStep::Commit:
        return kintar_commit(connection);
      case ScriptStep::Rollback:
        return kintar_rollback(connection);
    }
    return -1;
  }

  int preparedCode = 0;
};

TEST_P(LostTransactionScriptTest, ReportedOnceForItsOwnTransaction) {
  const ScriptCase& c = GetParam();
  ASSERT_EQ(insert(1), 1) << errorText(connection);
  if (c.lostFirst) loseSession(false);
  {
    const qesa::test::ScopedLocale locale(c.locale != nullptr ? c.locale : "C");
    if (c.locale != nullptr) {
      QESA_SKIP_WITHOUT_PEER(locale.missing(c.locale));
    }
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const ScriptStep& step = c.steps[i];
      EXPECT_EQ(run(step), step.rc) << errorText(connection);
      const int code = step.kind == ScriptStep::Prepared ? preparedCode : kintar_error(connection, nullptr, 0);
      if (step.code != 0) {
        EXPECT_EQ(code, step.code) << errorText(connection);
      }
    }
  }
  EXPECT_EQ(storedRows(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheLoss, LostTransactionScriptTest,
    ::testing::Values(
        // A second loss, of a session that only read, keeps the report of the first.
        ScriptCase{"SecondLossOfAReadOnlySession",
                   {stepQuery(), stepLoseSession(), stepInsert(2), stepCommit(0, kRolledBackCode), stepCommit()},
                   0},
        // Autocommit switched on with nothing written since ends the transaction: what follows is new.
        ScriptCase{"AutocommitOnRightAfterTheLoss",
                   {stepAutocommit(1), stepInsert(2), stepAutocommit(0), stepInsert(3), stepCommit()},
                   2},
        // With a row written since, the implicit commit is the one that reports.
        ScriptCase{
            "AutocommitOnAfterARowSince", {stepInsert(2), stepAutocommit(1, 0, kRolledBackCode), stepInsert(3)}, 1},
        ScriptCase{"SqlRollbackEndsIt", {stepSql("ROLLBACK"), stepInsert(2), stepCommit()}, 1},
        // Statements the server commits are commits of the lost transaction: refused, nothing stored.
        ScriptCase{"SqlCommit", {stepInsert(2), stepSql("COMMIT", 0, kRolledBackCode), stepCommit()}, 0},
        ScriptCase{"DdlUnderDdlAutocommit",
                   {stepInsert(2), stepSql("CREATE TABLE U (A INTEGER)", 0, kRolledBackCode), stepCommit(),
                    stepSql("CREATE TABLE U (A INTEGER)")},
                   0},
        ScriptCase{"PreparedCommit", {stepInsert(2), stepPrepared("COMMIT", 0, kRolledBackCode), stepCommit()}, 0},
        ScriptCase{"PreparedDdl",
                   {stepInsert(2), stepPrepared("CREATE TABLE U (A INTEGER)", 0, kRolledBackCode), stepCommit()},
                   0},
        // A rollback the server refuses ends nothing: row 2 stays in the lost transaction until a
        // rollback succeeds, and every commit until then reports the loss.
        ScriptCase{"RollbackInsideTheCommitRefused",
                   {stepInsert(2), stepFault(kRollbackRefused), stepCommit(0, kRolledBackCode),
                    stepCommit(0, kRolledBackCode), stepCommit()},
                   0},
        ScriptCase{"ApplicationsRollbackRefused",
                   {stepInsert(2), stepFault(kRollbackRefused), stepRollback(0, 1), stepCommit(0, kRolledBackCode),
                    stepCommit()},
                   0},
        ScriptCase{"AutocommitOnWhoseRollbackIsRefused",
                   {stepInsert(2), stepFault(kRollbackRefused), stepAutocommit(1, 0, kRolledBackCode),
                    stepCommit(0, kRolledBackCode), stepCommit()},
                   0},
        // Its commit left the transaction lost, so autocommit stays off: with it on, the next
        // statement would have the server commit row 2 with it.
        ScriptCase{"AutocommitStaysOffWhileItsRollbackIsRefused",
                   {stepInsert(2), stepFault(kRollbackRefused), stepAutocommit(1, 0, kRolledBackCode), stepInsert(3),
                    stepCommit(0, kRolledBackCode), stepAutocommit(1), stepInsert(4)},
                   1},
        // The advice of -10807 in docs/errors.md, word for word: roll back, then repeat the work.
        ScriptCase{"RollbackThenRepeatTheWork", {stepRollback(), stepInsert(1), stepCommit()}, 1},
        // A savepoint's rollback does not end the transaction: lost, it loses row 1 that the savepoint kept.
        ScriptCase{
            "LostRollbackToSavepoint",
            {stepSql("SAVEPOINT S1"), stepInsert(2), stepFault("close_after_read at=EXECUTEDIRECT"),
             stepSql("ROLLBACK TO SAVEPOINT S1", 0, kConnectionDownCode), stepCommit(0, kRolledBackCode), stepCommit()},
            0,
            false},
        // Its TRANSACTION form too: only ROLLBACK [WORK | TRANSACTION] alone ends the transaction.
        ScriptCase{"LostRollbackTransactionToSavepoint",
                   {stepSql("SAVEPOINT S1"), stepInsert(2), stepFault("close_after_read at=EXECUTEDIRECT"),
                    stepSql("ROLLBACK TRANSACTION TO SAVEPOINT S1", 0, kConnectionDownCode),
                    stepCommit(0, kRolledBackCode), stepCommit()},
                   0,
                   false},
        // Prepared, with the function code (13, savepoint) the prepare gives.
        ScriptCase{"LostPreparedRollbackToSavepoint",
                   {stepSql("SAVEPOINT S1"), stepInsert(2), stepFault("close_after_read at=EXECUTE"),
                    stepPrepared("ROLLBACK TO SAVEPOINT S1", 0, kConnectionDownCode), stepCommit(0, kRolledBackCode),
                    stepCommit()},
                   0,
                   false},
        // SQL words are ASCII: under tr_TR the lower-case "commit" is still the lost transaction's commit.
        ScriptCase{"LowerCaseCommitUnderATurkishLocale",
                   {stepInsert(2), stepSql("commit", 0, kRolledBackCode), stepCommit()},
                   0,
                   true,
                   "tr_TR.UTF-8"},
        // Row 2 went with a second session: autocommit switched on reports the transaction, no
        // session up or a reading one.
        ScriptCase{"AutocommitOnAfterASecondLossOfARowSince",
                   {stepInsert(2), stepLoseSession(), stepAutocommit(1, 0, kRolledBackCode), stepInsert(3)},
                   1},
        ScriptCase{
            "AutocommitOnAfterASecondLossAndARead",
            {stepInsert(2), stepLoseSession(), stepQuery(), stepAutocommit(1, 0, kRolledBackCode), stepInsert(3)},
            1},
        // A statement that commits and whose send failed never reached the server: rolled back, known.
        ScriptCase{"SqlCommitWhoseSendFails",
                   {stepInsertThenReset(2), stepSql("COMMIT", 0, kRolledBackCode), stepCommit()},
                   0,
                   false},
        ScriptCase{"DdlWhoseSendFails",
                   {stepInsertThenReset(2), stepSql("CREATE TABLE U (A INTEGER)", 0, kRolledBackCode), stepCommit(),
                    stepSql("CREATE TABLE U (A INTEGER)")},
                   0,
                   false},
        // A prepared ROLLBACK ends the lost transaction: the server's reply says so, and without
        // that the library knows it from the statement itself.
        ScriptCase{"PreparedRollbackEndsIt", {stepPrepared("ROLLBACK"), stepInsert(2), stepCommit()}, 1},
        ScriptCase{"PreparedRollbackUnmarkedEndsIt",
                   {stepFault("unmarked_end"), stepPrepared("ROLLBACK"), stepInsert(2), stepCommit()},
                   1},
        // A transaction that a prepared COMMIT (or DDL) ended is not lost with a later reading session.
        ScriptCase{"PreparedCommitUnmarkedEndsIt",
                   {stepRollback(), stepInsert(2), stepFault("unmarked_end"), stepPrepared("COMMIT"), stepLoseSession(),
                    stepInsert(3), stepCommit()},
                   2},
        ScriptCase{"DdlEndsIt",
                   {stepRollback(), stepInsert(2), stepSql("CREATE TABLE U (A INTEGER)"), stepLoseSession(),
                    stepInsert(3), stepCommit()},
                   2}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

// A batch of SQL texts whose COMMIT (or DDL under DDL autocommit) fails as the
// commit of a lost transaction: the rows of the batch that ran in that
// transaction were rolled back with it and read as failed, with their counts
// out of the total. Rows an earlier end in the batch committed keep theirs.
struct BatchCase {
  const char* name;
  bool lostBefore;    // row 1 inserted and its session lost before the batch
  const char* fault;  // armed before the batch: loses the session inside it
  std::vector<const char*> texts;
  std::vector<std::int32_t> status;
  int64_t total;
  VELQOR_Retcode rc;
  std::vector<int> codes;  // the batch's errors, in order
  int64_t stored;          // rows of T afterwards
};

constexpr std::int32_t kFailed = -2;

class LostTransactionBatchTest : public qesa::test::LostSessionBase, public ::testing::TestWithParam<BatchCase> {
 protected:
  void SetUp() override { connect(); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }
};

TEST_P(LostTransactionBatchTest, RowStatusesTellWhatIsStored) {
  const BatchCase& c = GetParam();
  if (c.lostBefore) {
    ASSERT_EQ(insert(1), 1) << errorText(connection);
    loseSession(false);
  }
  if (c.fault != nullptr) qesa::test::runSql(connection, c.fault);
  VELQOR::VELQOR_Connection& handle = *connection->connection;
  VELQOR::VELQOR_Statement* statement = handle.createStatement();
  ASSERT_NE(statement, nullptr);
  for (const char* text : c.texts) ASSERT_EQ(statement->addBatch(text), VELQOR_OK) << text;
  EXPECT_EQ(statement->executeBatch(), c.rc);
  const std::int32_t* status = statement->getRowStatus();
  EXPECT_EQ(std::vector<std::int32_t>(status, status + statement->getBatchSize()), c.status);
  EXPECT_EQ(statement->getRowsAffected(), c.total);
  std::vector<int> codes;
  VELQOR::VELQOR_ErrorHndl& error = statement->error();
  if (error) {
    do codes.push_back(error.getErrorCode());
    while (error.nextError() == VELQOR_OK);
  }
  EXPECT_EQ(codes, c.codes);
  handle.releaseStatement(statement);
  EXPECT_EQ(storedRows(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(TextBatch, LostTransactionBatchTest,
                         ::testing::Values(
                             // Every row ran in the lost transaction: none executed, the batch fails.
                             BatchCase{"CommitAfterTheLoss",
                                       true,
                                       nullptr,
                                       {"INSERT INTO T VALUES (2)", "INSERT INTO T VALUES (3)", "COMMIT"},
                                       {kFailed, kFailed, kFailed},
                                       0,
                                       VELQOR_NOT_OK,
                                       {kRolledBackCode},
                                       0},
                             // The DDL's failure ends the lost transaction: the rows after it are a new one, committed.
                             BatchCase{"DdlUnderDdlAutocommitAfterTheLoss",
                                       true,
                                       nullptr,
                                       {"INSERT INTO T VALUES (2)", "CREATE TABLE U (A INTEGER)",
                                        "INSERT INTO T VALUES (3)", "COMMIT"},
                                       {kFailed, kFailed, 1, 0},
                                       1,
                                       VELQOR_OK,
                                       {kRolledBackCode},
                                       1},
                             // The application's ROLLBACK ends it: the rows it rolled back keep their status.
                             BatchCase{"RollbackRowEndsTheLostTransaction",
                                       true,
                                       nullptr,
                                       {"INSERT INTO T VALUES (2)", "ROLLBACK", "INSERT INTO T VALUES (3)", "COMMIT"},
                                       {1, 0, 1, 0},
                                       2,
                                       VELQOR_OK,
                                       {},
                                       1},
                             // Lost inside the batch: the rows before the loss went with the
                             // session, those after it on the new session with the COMMIT; the
                             // rows the first COMMIT stored keep their status.
                             BatchCase{"LostInsideTheBatch",
                                       false,
                                       "SET QESA FAULT 'close_after_read at=EXECUTEDIRECT skip=3'",
                                       {"INSERT INTO T VALUES (1)", "COMMIT", "INSERT INTO T VALUES (2)",
                                        "INSERT INTO T VALUES (3)", "INSERT INTO T VALUES (4)", "COMMIT"},
                                       {1, 0, kFailed, kFailed, kFailed, kFailed},
                                       1,
                                       VELQOR_OK,
                                       {kConnectionDownCode, kRolledBackCode},
                                       1},
                             // A savepoint's rollback lost inside the batch: the transaction goes on and its COMMIT
                             // fails with it; row 1, which the savepoint kept, is not stored.
                             BatchCase{"RollbackToSavepointLostInsideTheBatch",
                                       false,
                                       "SET QESA FAULT 'close_after_read at=EXECUTEDIRECT skip=3'",
                                       {"INSERT INTO T VALUES (1)", "SAVEPOINT S1", "INSERT INTO T VALUES (2)",
                                        "ROLLBACK TO SAVEPOINT S1", "COMMIT"},
                                       {kFailed, kFailed, kFailed, kFailed, kFailed},
                                       0,
                                       VELQOR_NOT_OK,
                                       {kConnectionDownCode, kRolledBackCode},
                                       0},
                             // Lost at the transaction's first write: nothing written was lost, the rest is stored.
                             BatchCase{"LostAtTheFirstWrite",
                                       false,
                                       "SET QESA FAULT 'close_after_read at=EXECUTEDIRECT'",
                                       {"INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (2)", "COMMIT"},
                                       {kFailed, 1, 0},
                                       1,
                                       VELQOR_OK,
                                       {kConnectionDownCode},
                                       1}),
                         [](const ::testing::TestParamInfo<BatchCase>& info) { return info.param.name; });

// The commit that meets the loss itself: -10806 where its request never reached
// a live session, -10807 (outcome unknown) where the server may have read it.
struct MeetingCase {
  const char* name;
  enum Fault { SendSideShut, ResetAfterTheInsert, CloseAfterReadingTheCommit } fault;
  int code;
};

class CommitMeetingTheLossTest : public qesa::test::LostSessionBase, public ::testing::TestWithParam<MeetingCase> {
 protected:
  void SetUp() override { connect(); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }
};

TEST_P(CommitMeetingTheLossTest, SaysRolledBackWhereItKnows) {
  const MeetingCase& c = GetParam();
  if (c.fault == MeetingCase::ResetAfterTheInsert) qesa::test::runSql(connection, "SET QESA FAULT 'reset_after_reply'");
  if (c.fault == MeetingCase::CloseAfterReadingTheCommit) {
    qesa::test::runSql(connection, "SET QESA FAULT 'close_after_read at=COMMIT'");
  }
  ASSERT_EQ(insert(1), 1) << errorText(connection);
  if (c.fault == MeetingCase::ResetAfterTheInsert) {
    ASSERT_TRUE(qesa::test::awaitPeerEnd(server.port()));
  }
  if (c.fault == MeetingCase::SendSideShut) {
    ASSERT_GE(qesa::test::shutDownSendSide(server.port()), 1);
  }
  EXPECT_EQ(kintar_commit(connection), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), c.code) << errorText(connection);
  // Reported by the commit itself: the next one has nothing to report.
  EXPECT_EQ(kintar_commit(connection), 1) << errorText(connection);
  EXPECT_EQ(storedRows(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    WriteTransaction, CommitMeetingTheLossTest,
    ::testing::Values(MeetingCase{"SendFails", MeetingCase::SendSideShut, kRolledBackCode},
                      MeetingCase{"SessionResetBeforeTheCommit", MeetingCase::ResetAfterTheInsert, kRolledBackCode},
                      MeetingCase{"ServerReadTheCommit", MeetingCase::CloseAfterReadingTheCommit, kConnectionDownCode}),
    [](const ::testing::TestParamInfo<MeetingCase>& info) { return info.param.name; });

// connDownRollbackError: a statement (not a commit) whose reply is lost inside
// a write transaction without autocommit says the transaction was rolled back.
struct RollbackErrorCase {
  const char* name;
  const char* property;
  int code;
};

class ConnDownRollbackErrorTest : public qesa::test::LostSessionBase,
                                  public ::testing::TestWithParam<RollbackErrorCase> {
 protected:
  void SetUp() override { connect(GetParam().property); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }
};

TEST_P(ConnDownRollbackErrorTest, ReceiveFailureInsideAWriteTransaction) {
  ASSERT_EQ(insert(1), 1) << errorText(connection);
  qesa::test::runSql(connection, "SET QESA FAULT 'close_after_read at=EXECUTEDIRECT'");
  EXPECT_EQ(insert(2), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), GetParam().code) << errorText(connection);
  EXPECT_EQ(kintar_commit(connection), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), kRolledBackCode) << errorText(connection);
  EXPECT_EQ(storedRows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Property, ConnDownRollbackErrorTest,
                         ::testing::Values(RollbackErrorCase{"Set", ";connDownRollbackError=1", kRolledBackCode},
                                           RollbackErrorCase{"NotSet", "", kConnectionDownCode}),
                         [](const ::testing::TestParamInfo<RollbackErrorCase>& info) { return info.param.name; });

// The C++ handle's commit on the way out reports a lost transaction as the
// commit does, with or without a session up, and stores nothing of it.
class CommitWorkReleaseTest : public qesa::test::LostSessionBase, public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { connect(); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }
};

TEST_P(CommitWorkReleaseTest, ReportsTheLostTransaction) {
  const bool rowSince = GetParam();
  ASSERT_EQ(insert(1), 1) << errorText(connection);
  loseSession(false);
  if (rowSince) {
    ASSERT_EQ(insert(2), 1) << errorText(connection);
  }
  VELQOR::VELQOR_Connection& handle = *connection->connection;
  EXPECT_EQ(handle.commitWorkRelease(), VELQOR_NOT_OK);
  EXPECT_EQ(handle.error().getErrorCode(), kRolledBackCode) << handle.error().getErrorText();
  EXPECT_EQ(storedRows(), 0);
}

INSTANTIATE_TEST_SUITE_P(LostSession, CommitWorkReleaseTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "RowWrittenSince" : "NoSessionUp";
                         });

class ImplicitCommitTest : public qesa::test::LostSessionBase, public ::testing::Test {
 protected:
  void SetUp() override { connect(); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }
};

// Switching autocommit on commits the open transaction: its failure is the call's.
TEST_F(ImplicitCommitTest, AFailedCommitIsTheAutocommitSwitchsError) {
  qesa::test::runSql(connection,
                     "SET QESA FAULT 'error code=133 rollback=1 at=COMMIT text=\"transaction rolled back by detected "
                     "deadlock\"'");
  ASSERT_EQ(insert(1), 1) << errorText(connection);
  EXPECT_EQ(kintar_set_autocommit(connection, 1), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 133) << errorText(connection);
  EXPECT_NE(errorText(connection).find("deadlock"), std::string::npos) << errorText(connection);
  EXPECT_EQ(storedRows(), 0);
}

// The report names the loss that lost the transaction, not a later loss of a
// session that only read.
using LostTransactionCauseTest = ImplicitCommitTest;

TEST_F(LostTransactionCauseTest, TheReportNamesTheLossThatLostIt) {
  ASSERT_EQ(insert(1), 1) << errorText(connection);
  loseSession(false);
  // "Connection down: [code] text": the cause reads "code : text".
  const std::string first = errorText(connection);
  const std::size_t open = first.find('[');
  const std::size_t close = first.find(']');
  ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << first;
  const std::string cause = "'" + first.substr(open + 1, close - open - 1) + " : ";
  loseSession(true);
  EXPECT_EQ(kintar_commit(connection), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), kRolledBackCode) << errorText(connection);
  EXPECT_NE(errorText(connection).find(cause), std::string::npos) << errorText(connection) << " / " << first;
  EXPECT_EQ(errorText(connection).find("89010"), std::string::npos) << errorText(connection);
  EXPECT_EQ(storedRows(), 0);
}

// A server error of fatal level ends the session and the written transaction
// with it: the commit's report names the server's error, and the logon data
// went with the session, so the calls after it find none until a connect.
using FatalServerErrorTest = ImplicitCommitTest;

TEST_F(FatalServerErrorTest, TheCommitNamesTheServersErrorAndCallsWaitForAConnect) {
  ASSERT_EQ(insert(1), 1) << errorText(connection);
  qesa::test::runSql(connection, "SET QESA FAULT 'error code=1033 level=2 text=\"request ended the session\"'");
  EXPECT_EQ(insert(2), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 1033) << errorText(connection);
  EXPECT_EQ(kintar_commit(connection), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), kRolledBackCode) << errorText(connection);
  EXPECT_NE(errorText(connection).find("'1033 : request ended the session'"), std::string::npos)
      << errorText(connection);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(insert(3), 0);
    EXPECT_EQ(kintar_error(connection, nullptr, 0), -10821) << errorText(connection);
  }
  ASSERT_EQ(kintar_connect(connection, connectString().c_str()), 1) << errorText(connection);
  EXPECT_EQ(qesa::test::numberOf(connection, "SELECT COUNT(*) FROM T"), 0);
}

// A prepared COMMIT whose reply is lost has an unknown outcome: that is its
// report, and the next transaction is not reported lost with it.
using PreparedCommitReplyLostTest = ImplicitCommitTest;

TEST_F(PreparedCommitReplyLostTest, OutcomeUnknownNotReportedAgain) {
  ASSERT_EQ(insert(1), 1) << errorText(connection);
  kintar_stmt* statement = kintar_prepare(connection, "COMMIT");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  qesa::test::runSql(connection, "SET QESA FAULT 'close_after_read at=EXECUTE'");
  EXPECT_EQ(kintar_execute(statement), 0);
  const int first = kintar_error(connection, nullptr, 0);
  kintar_free_stmt(statement);
  EXPECT_EQ(first, -10807) << errorText(connection);
  ASSERT_EQ(insert(2), 1) << errorText(connection);
  EXPECT_EQ(kintar_commit(connection), 1) << errorText(connection);
}

}  // namespace
