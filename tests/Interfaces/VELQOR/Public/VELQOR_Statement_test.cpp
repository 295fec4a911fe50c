// Batches of SQL texts on a plain statement: the query classifier that keeps
// result sets out of a batch, and batches run through the public handles
// against the test server; the table name of a closed result.

#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Foundation/Encoding/BuildWatch.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Public/PublicConnectionTest.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"

namespace {

using VELQOR::EncodedString;
using E = VELQOR_StringEncodingType;

// Each character as a 16-bit unit in the given byte order.
std::string ucs2(const std::string& ascii, bool bigEndian) {
  std::string out;
  for (char c : ascii) {
    out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

TEST(StatementBatchQuery, ClassifiesTheStartOfTheText) {
  struct Case {
    std::string text;
    bool query;
  };
  const std::vector<Case> cases = {
      {"SELECT 1 FROM DUMMY", true},
      {"  (SELECT 1 FROM T)", true},
      {"select\t*", true},
      {"\t\n\v\f\r ((sElEcT", true},
      {"SELECTED", true},
      {"select*", true},
      {"SELEC", false},
      {"", false},
      {"WITH X AS (SELECT 1) SELECT * FROM X", false},
      {"-- c\nSELECT 1", false},
      {"/* c */ SELECT 1", false},
      {"INSERT INTO T SELECT * FROM U", false},
      {"\xc2\xa0SELECT", false},  // a non-ASCII blank ends the skip
  };
  mion::allocator& allocator = mion::allocator::global_allocator();
  for (const Case& c : cases) {
    for (E::Encoding encoding : {E::Ascii, E::UTF8, E::CESU8}) {
      const EncodedString text(c.text.data(), std::int64_t(c.text.size()), encoding, allocator, false);
      EXPECT_EQ(VELQOR::Statement::isQuery(text), c.query) << c.text << " in " << int(encoding);
    }
    if (c.text.find('\xc2') != std::string::npos) continue;
    for (bool bigEndian : {true, false}) {
      const std::string units = ucs2(c.text, bigEndian);
      const EncodedString text(units.data(), std::int64_t(units.size()), bigEndian ? E::UCS2 : E::UCS2Swapped,
                               allocator, false);
      EXPECT_EQ(VELQOR::Statement::isQuery(text), c.query) << c.text << (bigEndian ? " UCS-2 BE" : " UCS-2 LE");
    }
  }
  // A UCS-2 unit whose high byte is set is no letter, whatever its low byte.
  const std::string wide = std::string("\x01S\0E\0L\0E\0C\0T", 12);
  EXPECT_FALSE(VELQOR::Statement::isQuery(EncodedString(wide.data(), 12, E::UCS2, allocator, false)));
  const std::string ucs4 = std::string("\0\0\0S\0\0\0E\0\0\0L\0\0\0E\0\0\0C\0\0\0T", 24);
  EXPECT_FALSE(VELQOR::Statement::isQuery(EncodedString(ucs4.data(), 24, E::UCS4, allocator, false)));
}

class StatementBatchTest : public PublicConnectionTest {
 protected:
  void SetUp() override {
    PublicConnectionTest::SetUp();
    if (HasFatalFailure()) return;
    statement = connection->createStatement();
    ASSERT_NE(statement, nullptr);
  }

  std::vector<std::int32_t> rowStatus() {
    const std::int32_t* status = statement->getRowStatus();
    return std::vector<std::int32_t>(status, status + statement->getBatchSize());
  }
  long long count(const char* table) {
    VELQOR::VELQOR_Statement* query = connection->createStatement();
    const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
    long long rows = -1;
    if (query->execute(sql.c_str()) == VELQOR_OK) {
      VELQOR::VELQOR_ResultSet* result = query->getResultSet();
      long long length = 0;
      if (result != nullptr && result->next() == VELQOR_OK) {
        (void)result->getObject(1, VELQOR_HOSTTYPE_INT8, &rows, &length, 8, false);
      }
    }
    connection->releaseStatement(query);
    return rows;
  }

  VELQOR::VELQOR_Statement* statement = nullptr;
};

// Texts run one after the other; a failing one is collected and the rest still run.
TEST_F(StatementBatchTest, FoldsTheOutcomesOfTheTexts) {
  ASSERT_EQ(statement->execute("CREATE TABLE B1 (ID INTEGER PRIMARY KEY, N INTEGER)"), VELQOR_OK)
      << statement->error().getErrorText();
  EXPECT_EQ(statement->executeBatch(), VELQOR_NO_DATA_FOUND);
  EXPECT_FALSE(statement->error());

  ASSERT_EQ(statement->addBatch("INSERT INTO B1 VALUES (1, 1), (2, 2)"), VELQOR_OK);
  ASSERT_EQ(statement->addBatch("INSERT INTO NO_SUCH_TABLE VALUES (1)"), VELQOR_OK);
  ASSERT_EQ(statement->addBatch("UPDATE B1 SET N = N + 10 WHERE ID >= 1 -- \xc3\xa9", E::UTF8), VELQOR_OK);
  // A query is refused and leaves the batch as it was.
  EXPECT_EQ(statement->addBatch(" ( select ID FROM B1)"), VELQOR_NOT_OK);
  EXPECT_EQ(statement->error().getErrorCode(), -10603);
  EXPECT_STREQ(statement->error().getErrorText(), "SQL command would generate a result set");
  EXPECT_EQ(statement->getBatchSize(), 3u);

  EXPECT_EQ(statement->executeBatch(), VELQOR_OK);
  EXPECT_EQ(rowStatus(), (std::vector<std::int32_t>{2, -2, 2}));
  EXPECT_EQ(statement->getRowsAffected(), 4);
  EXPECT_EQ(statement->error().getErrorCode(), 259) << statement->error().getErrorText();
  EXPECT_EQ(statement->error().nextError(), VELQOR_NO_DATA_FOUND);  // only the second text's error
  EXPECT_EQ(count("B1"), 2);

  // The batch stays: a second run sends every text again (the inserts now collide).
  EXPECT_EQ(statement->executeBatch(), VELQOR_OK);
  EXPECT_EQ(rowStatus(), (std::vector<std::int32_t>{-2, -2, 2}));
  EXPECT_EQ(statement->getRowsAffected(), 2);
  EXPECT_EQ(count("B1"), 2);

  EXPECT_EQ(statement->clearBatch(), VELQOR_OK);
  EXPECT_EQ(statement->getBatchSize(), 1u);
  EXPECT_EQ(statement->executeBatch(), VELQOR_NO_DATA_FOUND);
}

TEST_F(StatementBatchTest, EveryTextFailingFailsTheBatchWithAllTheirErrors) {
  ASSERT_EQ(statement->addBatch("DELETE FROM MISSING_ONE"), VELQOR_OK);
  ASSERT_EQ(statement->addBatch("DELETE FROM MISSING_TWO"), VELQOR_OK);
  EXPECT_EQ(statement->executeBatch(), VELQOR_NOT_OK);
  EXPECT_EQ(rowStatus(), (std::vector<std::int32_t>{-2, -2}));
  EXPECT_EQ(statement->getRowsAffected(), 0);
  VELQOR::VELQOR_ErrorHndl& error = statement->error();
  EXPECT_NE(std::string(error.getErrorText()).find("MISSING_ONE"), std::string::npos) << error.getErrorText();
  ASSERT_EQ(error.nextError(), VELQOR_OK);
  EXPECT_NE(std::string(error.getErrorText()).find("MISSING_TWO"), std::string::npos) << error.getErrorText();
  EXPECT_EQ(error.nextError(), VELQOR_NO_DATA_FOUND);
}

TEST_F(StatementBatchTest, TableNameOfAClosedResultSaysWhyOnTheStatement) {
  char name[32] = {};
  long long length = 7;
  EXPECT_EQ(statement->getTableName(name, E::Ascii, sizeof name, &length), VELQOR_NOT_OK);
  EXPECT_EQ(length, 0);  // no result set
  EXPECT_FALSE(statement->error());
  ASSERT_EQ(statement->execute("SELECT 1 FROM DUMMY"), VELQOR_OK);
  EXPECT_EQ(statement->getTableName(name, E::Ascii, sizeof name, &length), VELQOR_NOT_OK);
  EXPECT_FALSE(statement->error());  // open: no name known, nothing wrong
  statement->getResultSet()->close();
  EXPECT_EQ(statement->getTableName(name, E::Ascii, sizeof name, &length), VELQOR_NOT_OK);
  EXPECT_EQ(statement->error().getErrorCode(), -10500);
  EXPECT_STREQ(statement->error().getErrorText(), "Result set is closed");
}

// addBatch only converts its text and sends nothing: an abort of the call
// that lands while a long text is converted has no request to end, and must
// not give up the session and the open transaction with it.
// FAILS at 91fe8c31: addBatch fails -10807 and the commit -10806.
VELQOR::VELQOR_Connection* g_abortTarget = nullptr;
void abortAtFirstBlock(std::uint64_t block) {
  if (block == 1 && g_abortTarget != nullptr) std::thread([] { (void)g_abortTarget->abort(); }).join();
}

TEST_F(StatementBatchTest, AnAbortWhileAddBatchConvertsKeepsTheSessionAndTransaction) {
  ASSERT_EQ(statement->execute("CREATE TABLE B2 (ID INTEGER, T NVARCHAR(5000))"), VELQOR_OK)
      << statement->error().getErrorText();
  ASSERT_EQ(connection->setAutoCommit(false), VELQOR_OK);
  ASSERT_EQ(statement->execute("INSERT INTO B2 VALUES (1, 'kept')"), VELQOR_OK) << statement->error().getErrorText();
  std::string text = "INSERT INTO B2 VALUES (2, '";
  text.append(2 * VELQOR::BuildWatch::BlockBytes, 'x');
  text += "')";
  g_abortTarget = connection;
  VELQOR::BuildWatch::setBlockHook(&abortAtFirstBlock);
  const VELQOR_Retcode added = statement->addBatch(text.c_str());
  VELQOR::BuildWatch::setBlockHook(nullptr);
  g_abortTarget = nullptr;
  EXPECT_EQ(added, VELQOR_OK) << statement->error().getErrorCode() << " " << statement->error().getErrorText();
  EXPECT_EQ(connection->commit(), VELQOR_OK)
      << connection->error().getErrorCode() << " " << connection->error().getErrorText();
  EXPECT_EQ(count("B2"), 1);
}

}  // namespace
