// What kintar.h promises at the edges of a statement's life, against the
// test server: no row statuses before an execute, no truncation warning from
// a fetch that binds no column, and reading columns of a statement that has
// none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::errorText;
using qesa::test::TestServer;

// The user pointer is the vector SetUp registered, so the cast must match the type passed there.
// Storing a std::string copies the text, which the tests read long after the callback has
// returned.
void collectWarningText(kintar_stmt*, const char* message, int32_t, const char*, void* user) {
  static_cast<std::vector<std::string>*>(user)->push_back(message);
}

class HeaderContractsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
    ASSERT_EQ(kintar_connect(connection, logon().c_str()), 1) << errorText(connection);
    kintar_register_warning_callback(connection, collectWarningText, &warnings);
  }
  void TearDown() override {
    kintar_free_connection(connection);
    kintar_fini();
  }

  std::string logon() const {
    return "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
  }

  // Constructed before SetUp asks for its port and destroyed after TearDown, so the server
  // outlives the connection.
  TestServer server;
  kintar_connection* connection = nullptr;
  // The library holds this vector's address from SetUp on. It fills during any call on the
  // connection, and nothing empties it within a test.
  std::vector<std::string> warnings;
};

TEST_F(HeaderContractsTest, RowStatusesExistOnlyAfterAnExecute) {
  qesa::test::runSql(connection, "CREATE TABLE RS (A INTEGER)");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO RS VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  EXPECT_EQ(kintar_get_row_status(insert), nullptr);
  int32_t value = 7;
  int64_t length = 4;
  kintar_bind_data bound = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &value, 4, &length, nullptr);
  ASSERT_EQ(kintar_bind_param(insert, 0, &bound), 1);
  // Binding a parameter creates no statuses either; the execute below does.
  EXPECT_EQ(kintar_get_row_status(insert), nullptr);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  const int32_t* statuses = kintar_get_row_status(insert);
  ASSERT_NE(statuses, nullptr);
  // One value was bound, so only entry 0 is read: 1 for the one inserted row.
  EXPECT_EQ(statuses[0], 1);
  ASSERT_EQ(kintar_reset(insert), 1);
  // A reset takes the statuses away again, so statuses must not be read past this point.
  EXPECT_EQ(kintar_get_row_status(insert), nullptr);
  kintar_free_stmt(insert);
}

// Unbound columns are fetched into small buffers of the statement and read
// whole afterwards: a fetch binding nothing truncates nothing the application sees.
TEST_F(HeaderContractsTest, AFetchWithoutBoundColumnsDoesNotWarnOfTruncation) {
  const std::string longText(40, 'x');
  kintar_stmt* query = kintar_execute_direct(connection, ("SELECT '" + longText + "', 42").c_str());
  ASSERT_NE(query, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  // The streamed front() is evaluated only when the expectation fails, hence never on an empty
  // vector.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  kintar_data_value value{};
  ASSERT_EQ(kintar_get_column(query, 0, &value), 1) << errorText(connection);
  // The text is built from the reported length, 40 here, and does not rely on a terminator.
  EXPECT_EQ(std::string(static_cast<const char*>(value.buffer), static_cast<std::size_t>(*value.length)), longText);

  // A bound column that is too short still warns.
  kintar_free_stmt(query);
  query = kintar_execute_direct(connection, ("SELECT '" + longText + "'").c_str());
  ASSERT_NE(query, nullptr) << errorText(connection);
  char shortBuffer[8];
  int64_t length = 0;
  // Eight bytes for a 40-character value force the truncation.
  kintar_data_value bound{shortBuffer, sizeof shortBuffer, &length, A_STRING, nullptr, 0};
  ASSERT_EQ(kintar_bind_column(query, 0, &bound), 1) << errorText(connection);
  // Truncation is a warning, not an error: the fetch still returns 1.
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  // The vector was not cleared after the first query, so exactly one entry also shows that reading
  // the unbound column whole added none.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Data was truncated");
  kintar_free_stmt(query);
}

// Despite its name, insert holds a CREATE TABLE, which is prepared but never executed.
TEST_F(HeaderContractsTest, ColumnsOfAStatementWithoutResultSayWhatIsMissing) {
  kintar_stmt* insert = kintar_prepare(connection, "CREATE TABLE NR (A INTEGER)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  char buffer[16];
  const std::string said =
      "Invalid column index. The statement has no result columns: execute a query (kintar_execute_direct, or "
      "kintar_prepare and kintar_execute) and fetch a row (kintar_fetch_next) before reading its columns.";
  // The two calls report failure differently: kintar_get_data returns a byte count on success and
  // -1 here, kintar_get_column returns 1 or 0. Both must leave the same message.
  EXPECT_EQ(kintar_get_data(insert, 0, 0, buffer, sizeof buffer), -1);
  EXPECT_EQ(errorText(connection), said);
  kintar_data_value value{};
  EXPECT_EQ(kintar_get_column(insert, 0, &value), 0);
  EXPECT_EQ(errorText(connection), said);
  kintar_free_stmt(insert);
}

}  // namespace
