// A prepared INSERT whose EXECUTE the server refuses with 716 (stale
// metadata) and a description of the parameters that no longer fits them: the
// description passes exactly the checks of a PREPARE reply's, and one that
// changes the number or the mode of the parameters ends the execute, for a
// single row, a batch and a split batch alike. Nothing is sent with it, and
// the description held before stays for the next execute.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfo.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"

namespace {

using namespace request_cycle_test;
using VELQOR::Parameter;
using VELQOR::PreparedStatement;

constexpr std::uint64_t kRows = 3;

class PreparedStaleMetadataTest : public RequestCycleTest {
 protected:
  void TearDown() override {
    statement.reset();
    RequestCycleTest::TearDown();
  }

  // INSERT INTO R VALUES (?, ?) with rows rows bound (a split batch without autocommit).
  void prepareInsert(std::uint64_t rows, bool autocommit) {
    connection->setAutoCommit(autocommit, false);
    statement = std::make_unique<PreparedStatement>(*connection);
    ASSERT_EQ(statement->prepare("INSERT INTO R VALUES (?, ?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK)
        << statement->m_error.getErrorText();
    for (std::uint64_t r = 0; r < kRows; ++r) {
      a[r] = int(r);
      b[r] = 10 * int(r);
      lengths[r] = 4;
    }
    ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, a, lengths, 4, 0, Parameter::NoScale, false),
              VELQOR_OK);
    ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT4, b, lengths, 4, 0, Parameter::NoScale, false),
              VELQOR_OK);
    ASSERT_EQ(statement->setRowArraySize(rows), VELQOR_OK);
  }

  VELQOR_Retcode execute(std::uint64_t rows) {
    return rows == 1 ? statement->execute() : statement->executeBatchSelector();
  }

  TestServer server;
  std::unique_ptr<PreparedStatement> statement;
  int a[kRows];
  int b[kRows];
  std::int64_t lengths[kRows];
};

TEST_F(PreparedStaleMetadataTest, HostileRedescriptionEndsTheExecute) {
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  struct Description {
    const char* fault;
    int code;
    const char* text;
  } descriptions[] = {
      {"type=0", -10333, "Unsupported database type in parameter/column (1)."},
      {"type=255 param=2", -10333, "Unsupported database type in parameter/column (2)."},
      // A first column of a table-typed parameter, which this session does not accept.
      {"mode=9", -10926,
       "Internal Error: Received unexpected table parameter metadata with index 1 while the feature is disabled"},
      {"mode=4", -10999, "Internal Error: stale metadata reply changes the mode of parameter 1"},
      {"mode=2 param=2", -10999, "Internal Error: stale metadata reply changes the mode of parameter 2"},
      {"count=3", -10999,
       "Internal Error: stale metadata reply describes another number of parameters (3, prepared with 2)"},
      {"count=1", -10999,
       "Internal Error: stale metadata reply describes another number of parameters (1, prepared with 2)"},
  };
  struct Road {
    const char* name;
    std::uint64_t rows;
    bool autocommit;
  } roads[] = {{"single row", 1, true}, {"batch", kRows, true}, {"split batch", kRows, false}};
  for (const Road& road : roads) {
    for (const Description& d : descriptions) {
      SCOPED_TRACE(std::string(road.name) + ": " + d.fault);
      ASSERT_EQ(run("CREATE TABLE R (A INTEGER, B INTEGER)"), VELQOR_OK) << lastError;
      prepareInsert(road.rows, road.autocommit);
      ASSERT_TRUE(armFault(std::string("stale_metadata ") + d.fault));
      EXPECT_EQ(execute(road.rows), VELQOR_NOT_OK);
      EXPECT_EQ(statement->m_error.getErrorCode(), d.code);
      EXPECT_STREQ(statement->m_error.getErrorText(), d.text);
      EXPECT_EQ(rowsOf("SELECT * FROM R"), 0);
      // The description held before is the statement's still: the next execute runs with it.
      EXPECT_EQ(statement->getParseInfo()->getParameterCount(), 2);
      EXPECT_EQ(statement->getParseInfo()->getInputParameterCount(), 2u);
      EXPECT_NE(execute(road.rows), VELQOR_NOT_OK) << statement->m_error.getErrorText();
      EXPECT_EQ(rowsOf("SELECT * FROM R"), int(road.rows));
      statement.reset();
      ASSERT_EQ(run("DROP TABLE R"), VELQOR_OK) << lastError;
    }
  }
}

}  // namespace
