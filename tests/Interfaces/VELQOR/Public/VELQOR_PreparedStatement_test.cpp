// The call interface's execute through the public prepared statement
// (executeBound) against the test server: buffer moves taken or refused
// whole, values moved between executes sent as moved, and the earlier
// result-set handles freed only once the moves are taken.

#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/VELQOR/Public/PublicConnectionTest.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"

namespace {

using VELQOR::ParameterBufferMove;
using Prepared = VELQOR::VELQOR_PreparedStatement;

class PreparedExecuteBoundTest : public PublicConnectionTest {
 protected:
  void SetUp() override {
    PublicConnectionTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(connection->setAutoCommit(true), VELQOR_OK);
  }

  Prepared* prepare(const char* sql) {
    Prepared* statement = connection->createPreparedStatement();
    EXPECT_NE(statement, nullptr);
    if (statement != nullptr) {
      EXPECT_EQ(statement->prepare(sql), VELQOR_OK) << statement->error().getErrorText();
    }
    return statement;
  }
  void run(const char* sql) {
    VELQOR::VELQOR_Statement* statement = connection->createStatement();
    ASSERT_EQ(statement->execute(sql), VELQOR_OK) << statement->error().getErrorText();
    connection->releaseStatement(statement);
  }
  // The values of column A in the order of B.
  std::string column(const char* table) {
    VELQOR::VELQOR_Statement* query = connection->createStatement();
    const std::string sql = std::string("SELECT A FROM ") + table + " ORDER BY B";
    std::string values;
    if (query->execute(sql.c_str()) == VELQOR_OK) {
      VELQOR::VELQOR_ResultSet* result = query->getResultSet();
      while (result != nullptr && result->next() == VELQOR_OK) {
        std::int32_t value = 0;
        long long length = 0;
        (void)result->getObject(1, VELQOR_HOSTTYPE_INT4, &value, &length, 4, false);
        values += std::to_string(value) + " ";
      }
    }
    connection->releaseStatement(query);
    return values;
  }
  static Prepared::BoundExecute bound(const ParameterBufferMove* moves, std::size_t count) {
    return Prepared::BoundExecute{moves, count, false, true};
  }
};

// Each bind shows its own outcome on the handle: a refused bind is the
// current entry even when an earlier refusal is still held, a good one
// leaves no error.
TEST_F(PreparedExecuteBoundTest, EachBindShowsItsOwnOutcome) {
  run("CREATE TABLE E (A INTEGER, B INTEGER)");
  Prepared* insert = prepare("INSERT INTO E VALUES (?, ?)");
  ASSERT_NE(insert, nullptr);
  std::int32_t value = 1;
  std::int64_t length = 4;
  struct Step {
    const char* name;
    unsigned index;
    void* address;
    std::int64_t* indicator;
    std::int64_t size;
    VELQOR_Retcode rc;
    const char* text;
  } const steps[] = {
      {"no buffer", 2, nullptr, nullptr, 4, VELQOR_NOT_OK, "Parameter (2) contains null pointer"},
      {"negative size", 1, &value, &length, -1, VELQOR_NOT_OK,
       "Negative buffer length for parameter (1) not allowed (found -1)"},
      {"index 0", 0, &value, &length, 4, VELQOR_NOT_OK, "Invalid parameter index"},
      {"a good bind", 1, &value, &length, 4, VELQOR_OK, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(insert->bindParameter(s.index, VELQOR_HOSTTYPE_INT4, s.address, s.indicator, s.size, false), s.rc);
    EXPECT_STREQ(insert->error().getErrorText(), s.text);
  }
  connection->releaseStatement(insert);
}

// Each execute sends the buffers its moves name; a refused move (unbound
// index, or no buffer and no indicator) executes nothing and leaves every
// buffer where it was, the moves before it in the list included.
TEST_F(PreparedExecuteBoundTest, MovedBuffersAreSentAndARefusedMoveLeavesThemAll) {
  run("CREATE TABLE M (A INTEGER, B INTEGER)");
  Prepared* insert = prepare("INSERT INTO M VALUES (?, ?)");
  std::int32_t a[3] = {10, 20, 30};
  std::int32_t b[3] = {1, 2, 3};
  std::int64_t length = 4;
  ASSERT_EQ(insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, &a[0], &length, 4, false), VELQOR_OK);
  ASSERT_EQ(insert->bindParameter(2, VELQOR_HOSTTYPE_INT4, &b[0], nullptr, 4, false), VELQOR_OK);

  Prepared::BoundExecuteOutcome outcome;
  ASSERT_EQ(insert->executeBound(bound(nullptr, 0), outcome), VELQOR_OK) << insert->error().getErrorText();
  EXPECT_TRUE(outcome.movesTaken);
  EXPECT_TRUE(outcome.plainSuccess);
  EXPECT_EQ(outcome.after.rowsAffected, 1);

  const ParameterBufferMove both[2] = {{1, &a[1]}, {2, &b[1]}};
  outcome = {};
  ASSERT_EQ(insert->executeBound(bound(both, 2), outcome), VELQOR_OK) << insert->error().getErrorText();
  EXPECT_TRUE(outcome.movesTaken);

  struct Case {
    const char* name;
    ParameterBufferMove second;
    int code;
  };
  const Case refused[] = {
      {"unbound index", {3, &b[2]}, -10300},
      {"index 0", {0, &b[2]}, -10300},
      {"no buffer and no indicator", {2, nullptr}, -10305},
  };
  for (const Case& c : refused) {
    const ParameterBufferMove moves[2] = {{1, &a[2]}, c.second};
    // A refused move adds its error to those kept.
    insert->clearError();
    outcome = {};
    EXPECT_EQ(insert->executeBound(bound(moves, 2), outcome), VELQOR_NOT_OK) << c.name;
    EXPECT_FALSE(outcome.movesTaken) << c.name;
    EXPECT_FALSE(outcome.plainSuccess) << c.name;
    EXPECT_EQ(insert->error().getErrorCode(), c.code) << c.name << ": " << insert->error().getErrorText();
  }
  // The buffers of the last taken moves, values changed in place.
  a[1] = 21;
  b[1] = 4;
  outcome = {};
  ASSERT_EQ(insert->executeBound(bound(nullptr, 0), outcome), VELQOR_OK) << insert->error().getErrorText();
  EXPECT_TRUE(outcome.plainSuccess);
  EXPECT_EQ(column("M"), "10 20 21 ");
  connection->releaseStatement(insert);

  // A single row's count as the server gives it, however many rows it touched.
  Prepared* update = prepare("UPDATE M SET A = A + 1 WHERE B >= ?");
  std::int32_t from = 2;
  ASSERT_EQ(update->bindParameter(1, VELQOR_HOSTTYPE_INT4, &from, &length, 4, false), VELQOR_OK);
  for (const auto& [key, rows] : {std::pair{2, 2}, {9, 0}, {1, 3}}) {
    from = key;
    outcome = {};
    ASSERT_EQ(update->executeBound(bound(nullptr, 0), outcome), VELQOR_OK) << update->error().getErrorText();
    EXPECT_TRUE(outcome.plainSuccess);
    EXPECT_EQ(outcome.after.rowsAffected, rows) << key;
    EXPECT_EQ(update->getRowsAffected(), rows) << key;
  }
  EXPECT_EQ(column("M"), "11 22 23 ");
  connection->releaseStatement(update);
}

// A query's result-set handle outlives a refused execute and goes with the
// next taken one, whose result reads the moved buffer.
TEST_F(PreparedExecuteBoundTest, EarlierResultSetsGoOnlyOnceTheMovesAreTaken) {
  run("CREATE TABLE Q (A INTEGER, B INTEGER)");
  run("INSERT INTO Q VALUES (5, 1), (6, 2), (7, 3)");
  Prepared* query = prepare("SELECT A FROM Q WHERE B = ?");
  std::int32_t keys[2] = {1, 3};
  std::int64_t length = 4;
  ASSERT_EQ(query->bindParameter(1, VELQOR_HOSTTYPE_INT4, &keys[0], &length, 4, false), VELQOR_OK);
  Prepared::BoundExecuteOutcome outcome;
  ASSERT_EQ(query->executeBound(bound(nullptr, 0), outcome), VELQOR_OK) << query->error().getErrorText();
  EXPECT_TRUE(outcome.after.query);
  VELQOR::VELQOR_ResultSet* first = query->getResultSet();
  ASSERT_NE(first, nullptr);

  const ParameterBufferMove refused[1] = {{2, &keys[1]}};
  outcome = {};
  EXPECT_EQ(query->executeBound(bound(refused, 1), outcome), VELQOR_NOT_OK);
  EXPECT_FALSE(outcome.movesTaken);
  // Still the first execute's rows, through the same handle.
  std::int32_t value = 0;
  long long valueLength = 0;
  ASSERT_EQ(first->next(), VELQOR_OK) << first->error().getErrorText();
  ASSERT_EQ(first->getObject(1, VELQOR_HOSTTYPE_INT4, &value, &valueLength, 4, false), VELQOR_OK);
  EXPECT_EQ(value, 5);

  const ParameterBufferMove moved[1] = {{1, &keys[1]}};
  outcome = {};
  ASSERT_EQ(query->executeBound(bound(moved, 1), outcome), VELQOR_OK) << query->error().getErrorText();
  EXPECT_TRUE(outcome.movesTaken);
  VELQOR::VELQOR_ResultSet* second = query->getResultSet();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->next(), VELQOR_OK) << second->error().getErrorText();
  ASSERT_EQ(second->getObject(1, VELQOR_HOSTTYPE_INT4, &value, &valueLength, 4, false), VELQOR_OK);
  EXPECT_EQ(value, 7);
  connection->releaseStatement(query);
}

}  // namespace
