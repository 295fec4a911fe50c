// Methods of the public statement, prepared statement, result-set and LOB
// handles against the test server: the statement's cursor name, command
// info and last inserted key, the precision and scale of a bound NUMERIC,
// the pseudo-indexes of getObject, 16-bit parameter indexes of the
// data-at-execute exchange, and the small result-set and LOB queries.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Public/PublicConnectionTest.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_LOB.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_RowSet.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"

namespace {

using VELQOR::VELQOR_PreparedStatement;
using VELQOR::VELQOR_Statement;

// The base fixture has already connected when a test body starts, so the helpers use the
// connection without checking it.
class PublicHandleMethodsTest : public PublicConnectionTest {
 protected:
  // A failed ASSERT here leaves only this helper, not the calling test. The statement is then not
  // released here and goes with the connection.
  void run(const char* sql) {
    VELQOR_Statement* statement = connection->createStatement();
    ASSERT_EQ(statement->execute(sql), VELQOR_OK) << sql << ": " << statement->error().getErrorText();
    connection->releaseStatement(statement);
  }
  // GoogleTest's ASSERT macros work only in functions returning void, hence EXPECT and the
  // explicit null check. A statement whose prepare failed is still returned, and the caller has to
  // release whatever it gets.
  VELQOR_PreparedStatement* prepare(const std::string& sql) {
    VELQOR_PreparedStatement* statement = connection->createPreparedStatement();
    EXPECT_NE(statement, nullptr);
    if (statement != nullptr) {
      EXPECT_EQ(statement->prepare(sql.c_str()), VELQOR_OK) << statement->error().getErrorText();
    }
    return statement;
  }
};

TEST_F(PublicHandleMethodsTest, StatementCursorNameCommandInfoAndLastInsertedKey) {
  VELQOR_Statement* statement = connection->createStatement();
  // The name is passed with -3 in place of a length and taken up to its terminator, so 9
  // characters are read back below.
  ASSERT_EQ(statement->setCursorName("MY_CURSOR", -3, VELQOR_StringEncodingType::Ascii), VELQOR_OK);
  char name[16] = {};
  long long length = 0;
  ASSERT_EQ(statement->getCursorName(name, VELQOR_StringEncodingType::Ascii, sizeof name, &length), VELQOR_OK);
  EXPECT_STREQ(name, "MY_CURSOR");
  EXPECT_EQ(length, 9);
  // A size of 4 leaves room for three characters and the terminator. The name is cut to "MY_" and
  // the call reports truncation, not failure.
  EXPECT_EQ(statement->getCursorName(name, VELQOR_StringEncodingType::Ascii, 4, &length), VELQOR_DATA_TRUNC);
  EXPECT_STREQ(name, "MY_");

  long long key = 0;
  long long keyLength = 0;
  // Nothing has been inserted through this statement yet, so there is no key to return.
  EXPECT_EQ(statement->getLastInsertedKey(1, VELQOR_HOSTTYPE_INT8, &key, &keyLength, 8, false), VELQOR_NOT_OK);
  EXPECT_EQ(statement->error().getErrorCode(), -10808);

  EXPECT_EQ(statement->setCommandInfo(nullptr, -3, 1), VELQOR_NOT_OK);
  ASSERT_EQ(statement->setCommandInfo("module.cpp", -3, 42), VELQOR_OK);
  ASSERT_EQ(statement->execute("SELECT 1 FROM DUMMY"), VELQOR_OK) << statement->error().getErrorText();
  EXPECT_FALSE(statement->isTARQStreamRequest());
  // An empty name is accepted where a null pointer was refused, and the statement must still
  // execute afterwards.
  ASSERT_EQ(statement->setCommandInfo("", -1, 0), VELQOR_OK);
  EXPECT_EQ(statement->execute("SELECT 1 FROM DUMMY"), VELQOR_OK) << statement->error().getErrorText();
  connection->releaseStatement(statement);
}

// The scale given with the binding overrides the one of the NUMERIC record.
TEST_F(PublicHandleMethodsTest, BoundNumericTakesTheBindingsScale) {
  run("CREATE TABLE NUM (A DECIMAL(10,2))");
  VELQOR_PreparedStatement* insert = prepare("INSERT INTO NUM VALUES (?)");
  ASSERT_NE(insert, nullptr);
  // Zero initialisation matters: only the two lowest bytes of val are set below, and the rest must
  // be 0 for the number to be right.
  SQL_NUMERIC_STRUCT value{};
  value.precision = 10;
  // The record alone would mean 12345, which also fits the column. A binding scale that was
  // ignored would therefore show up as a wrong value, not as an error.
  value.scale = 0;
  value.sign = 1;
  // val holds the number with the lowest byte first: 12345 is 48 * 256 + 57, so val[0] is 57 and
  // val[1] is 48.
  value.val[0] = 12345 & 0xFF;
  value.val[1] = 12345 >> 8;
  std::int64_t length = sizeof value;
  // The 10 and 2 are the precision and scale of the binding. With scale 2 the digits 12345 are
  // stored as 123.45.
  ASSERT_EQ(insert->bindParameter(1, VELQOR_HOSTTYPE_NUMERIC, &value, &length, sizeof value, 10, 2, false), VELQOR_OK);
  ASSERT_EQ(insert->execute(), VELQOR_OK) << insert->error().getErrorText();
  connection->releaseStatement(insert);

  VELQOR_Statement* query = connection->createStatement();
  ASSERT_EQ(query->execute("SELECT A FROM NUM"), VELQOR_OK) << query->error().getErrorText();
  VELQOR::VELQOR_ResultSet* result = query->getResultSet();
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->next(), VELQOR_OK);
  double read = 0;
  long long readLength = 0;
  ASSERT_EQ(result->getObject(1, VELQOR_HOSTTYPE_DOUBLE, &read, &readLength, sizeof read, false), VELQOR_OK);
  EXPECT_DOUBLE_EQ(read, 123.45);
  connection->releaseStatement(query);
}

// -11 and -12 read the last execution's measurements without a request;
// every other negative index is an invalid column index.
TEST_F(PublicHandleMethodsTest, PseudoIndexesOfThePreparedStatementsGetObject) {
  VELQOR_PreparedStatement* statement = prepare("SELECT 1 FROM DUMMY");
  ASSERT_NE(statement, nullptr);
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->error().getErrorText();
  struct Case {
    int index;
    VELQOR_HostType hostType;
    VELQOR_Retcode rc;
    long long expected;
  };
  // The expected values are taken from the getters after the execute, so the table cannot be built
  // earlier. The third case shows that a valid pseudo-index still fails when the host type is not
  // the 8-byte integer.
  const Case cases[] = {
      {-11, VELQOR_HOSTTYPE_INT8, VELQOR_OK, statement->getServerCPUTime()},
      {-12, VELQOR_HOSTTYPE_INT8, VELQOR_OK, statement->getServerMemoryUsage()},
      {-11, VELQOR_HOSTTYPE_INT4, VELQOR_NOT_OK, 0},
      {-3, VELQOR_HOSTTYPE_INT8, VELQOR_NOT_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    std::int64_t value = -7;
    std::int64_t length = 0;
    ASSERT_EQ(statement->getObject(c.index, &value, sizeof value, c.hostType, &length, false), c.rc);
    if (c.rc == VELQOR_OK) {
      EXPECT_EQ(value, c.expected);
      EXPECT_EQ(length, 8);
    } else {
      EXPECT_EQ(statement->error().getErrorCode(), -10310);
      // The message names the index even where the host type was the reason, as in "Invalid column
      // index (-11)". One side is a std::string, so the texts are compared and not the pointers.
      EXPECT_EQ(statement->error().getErrorText(), "Invalid column index (" + std::to_string(c.index) + ")");
    }
  }
  connection->releaseStatement(statement);
}

// A parameter beyond 16 bits asks for its data: the 16-bit forms refuse it
// (error 75) where the number would have been cut; the 32-bit form names it.
TEST_F(PublicHandleMethodsTest, SixteenBitParameterIndexesRefuseALargerOne) {
  // A short ends at 32767; cut to 16 bits, 32768 would come out as -32768.
  constexpr int Count = 32768;  // the first index beyond 16 bits
  std::string sql = "SELECT 1 FROM DUMMY WHERE 1 IN (?";
  // The literal above has the first marker, so starting at 1 gives exactly Count markers.
  for (int i = 1; i < Count; ++i) sql += ",?";
  sql += ")";
  VELQOR_PreparedStatement* statement = prepare(sql);
  ASSERT_NE(statement, nullptr);
  std::int32_t one = 1;
  // All parameters share one value buffer but have a length each, so a single one can be marked
  // for data at execute.
  std::vector<std::int64_t> lengths(Count, 4);
  // Element 32767 belongs to parameter 32768, since parameters count from 1. It is the only one
  // marked, so the first index asked for is already too large for a short.
  lengths[Count - 1] = -2;  // data at execute
  for (unsigned i = 1; i <= unsigned(Count); ++i) {
    ASSERT_EQ(statement->bindParameter(i, VELQOR_HOSTTYPE_INT4, &one, &lengths[i - 1], 4, false), VELQOR_OK) << i;
  }
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form);
    ASSERT_EQ(statement->execute(), VELQOR_NEED_DATA) << statement->error().getErrorText();
    // The type of this variable picks the 16-bit overload of nextParameterByIndex; the int further
    // down picks the 32-bit one.
    short index = 0;
    void* address = nullptr;
    const VELQOR_Retcode rc =
        form == 0 ? statement->nextParameter(index, address) : statement->nextParameterByIndex(index, address);
    EXPECT_EQ(rc, VELQOR_NOT_OK);
    EXPECT_EQ(statement->error().getErrorCode(), -10300);
    EXPECT_STREQ(statement->error().getErrorText(), "Invalid parameter index");
    // A refused call must not hand out an address either.
    EXPECT_EQ(address, nullptr);
    // The refusal leaves the execution waiting for data. It has to be abandoned before the next
    // round can execute again.
    ASSERT_EQ(statement->clearParamData(), VELQOR_OK);
  }
  ASSERT_EQ(statement->execute(), VELQOR_NEED_DATA) << statement->error().getErrorText();
  int index = 0;
  void* address = nullptr;
  ASSERT_EQ(statement->nextParameterByIndex(index, address), VELQOR_NEED_DATA);
  EXPECT_EQ(index, Count);
  std::int64_t four = 4;
  ASSERT_EQ(statement->putData(&one, &four), VELQOR_OK) << statement->error().getErrorText();
  // With the one marked parameter supplied, this call finds no further one and completes the
  // execution, so it returns VELQOR_OK instead of VELQOR_NEED_DATA.
  EXPECT_EQ(statement->nextParameterByIndex(index, address), VELQOR_OK) << statement->error().getErrorText();
  connection->releaseStatement(statement);
}

// isLastCursorPos follows the fetch chunks; getFetchedRows counts the rows
// of the last row-set fetch; a LOB handle reports the preferred piece size.
TEST_F(PublicHandleMethodsTest, LastCursorPositionFetchedRowsAndPreferredLOBPieceSize) {
  run("CREATE TABLE R (A INTEGER, B BLOB)");
  run("INSERT INTO R VALUES (1, zeroblob(3))");
  run("INSERT INTO R VALUES (2, zeroblob(3))");
  run("INSERT INTO R VALUES (3, zeroblob(3))");
  VELQOR_Statement* query = connection->createStatement();
  ASSERT_EQ(query->execute("SELECT A, B FROM R ORDER BY A"), VELQOR_OK) << query->error().getErrorText();
  VELQOR::VELQOR_ResultSet* result = query->getResultSet();
  ASSERT_NE(result, nullptr);
  // Chunks of two over three rows put the last row in a chunk of its own, so the end is not
  // reached with the first one.
  result->setFetchSize(2);
  result->setRowSetSize(2);
  ASSERT_EQ(result->next(), VELQOR_OK);
  VELQOR::VELQOR_RowSet* rows = result->getRowSet();
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->fetch(), VELQOR_OK) << rows->error().getErrorText();
  EXPECT_EQ(rows->getRowsAffected(), 2u);

  VELQOR::VELQOR_LOB handle;
  long long indicator = 0;
  ASSERT_EQ(result->getObject(2, VELQOR_HOSTTYPE_BLOB, &handle, &indicator, sizeof handle, false), VELQOR_OK)
      << result->error().getErrorText();
  // The size does not depend on the stored value, which has only 3 bytes. A handle without a LOB
  // answers with a different, much larger number.
  EXPECT_EQ(handle.getPreferredDataSize(), 1047552);
  VELQOR::VELQOR_LOB none;
  EXPECT_EQ(none.getPreferredDataSize(), 2147483646);

  // The position is checked before each step, because the row-set fetch may already have reached
  // the end. If next() fails first, last stays false and the test fails.
  bool last = result->isLastCursorPos();
  while (!last && result->next() == VELQOR_OK) last = result->isLastCursorPos();
  EXPECT_TRUE(last);
  connection->releaseStatement(query);
}

}  // namespace
