// A prepared query whose session was lost is prepared again on the new
// session at its next execute. Its table may have changed meanwhile on
// another connection: the result then has the columns the table has now.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/include/kintar.h"

namespace {

using qesa::test::errorText;
using qesa::test::runSql;

struct TableChange {
  const char* name;
  // Run on another connection while the statement's session is lost.
  std::vector<const char*> statements;
  // Name and value of each column of the one row, in order.
  std::vector<std::pair<std::string, std::string>> row;
};

// The value as text; "NULL" for NULL, "?" for a kind not read here.
std::string textOf(const kintar_data_value& value) {
  if (value.is_null != nullptr && *value.is_null == 1) return "NULL";
  switch (value.type) {
    case A_STRING:
      return std::string(static_cast<const char*>(value.buffer), std::size_t(*value.length));
    case A_VAL64:
    case A_VAL32:
    case A_VAL16:
    case A_VAL8:
      return std::to_string(qesa::test::integerOf(value));
    default:
      return "?";
  }
}

class ReprepareTest : public qesa::test::LostSessionBase, public ::testing::TestWithParam<TableChange> {
 protected:
  void SetUp() override {
    connect();
    runSql(connection, "CREATE TABLE R (ID INTEGER, NAME VARCHAR(10))");
    runSql(connection, "INSERT INTO R VALUES (5, 'five')");
    // Stored: the loss rolls back what is open.
    ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  }
  void TearDown() override {
    if (other != nullptr) kintar_free_connection(other);
    qesa::test::disconnectTestUser(connection);
  }

  // Executes, fetches the one row and compares it with the expected columns.
  void expectRow(kintar_stmt* query, const std::vector<std::pair<std::string, std::string>>& row) {
    ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
    ASSERT_EQ(kintar_num_cols(query), int(row.size()));
    ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
    for (std::size_t i = 0; i < row.size(); ++i) {
      SCOPED_TRACE(row[i].first);
      kintar_column_info info{};
      ASSERT_EQ(kintar_get_column_info(query, i, &info), 1) << errorText(connection);
      EXPECT_EQ(std::string(info.column_name), row[i].first);
      kintar_data_value value{};
      ASSERT_EQ(kintar_get_column(query, i, &value), 1) << errorText(connection);
      EXPECT_EQ(textOf(value), row[i].second);
    }
    EXPECT_EQ(kintar_fetch_next(query), 0);
  }

  kintar_connection* other = nullptr;
};

// FAILS on the old code: the statement keeps the columns of its first prepare
// and reads the new rows through them (a count of 2, values garbled or failing).
TEST_P(ReprepareTest, TheResultHasTheColumnsTheTableHasNow) {
  const TableChange& change = GetParam();
  kintar_stmt* query = kintar_prepare(connection, "SELECT * FROM R");
  ASSERT_NE(query, nullptr) << errorText(connection);
  // Bound before the first execute: the binding stays by index.
  int32_t id = 0;
  int64_t idLength = 0;
  kintar_data_value idColumn{&id, sizeof id, &idLength, A_VAL32, nullptr, 0};
  ASSERT_EQ(kintar_bind_column(query, 0, &idColumn), 1) << errorText(connection);
  expectRow(query, {{"ID", "5"}, {"NAME", "five"}});
  EXPECT_EQ(id, 5);

  loseSession(false);
  other = kintar_new_connection();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(kintar_connect(other, connectString().c_str()), 1) << errorText(other);
  for (const char* sql : change.statements) runSql(other, sql);
  ASSERT_EQ(kintar_commit(other), 1) << errorText(other);

  id = 0;
  expectRow(query, change.row);
  EXPECT_EQ(id, 5);
  // The next execute runs on the described statement as it is now.
  id = 0;
  expectRow(query, change.row);
  EXPECT_EQ(id, 5);
  kintar_free_stmt(query);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ReprepareTest,
    ::testing::Values(TableChange{"Unchanged", {}, {{"ID", "5"}, {"NAME", "five"}}},
                      TableChange{"ColumnAdded",
                                  {"ALTER TABLE R ADD COLUMN EXTRA INTEGER", "UPDATE R SET EXTRA = 77"},
                                  {{"ID", "5"}, {"NAME", "five"}, {"EXTRA", "77"}}},
                      TableChange{"ColumnMadeAgainWithAnotherType",
                                  {"ALTER TABLE R DROP COLUMN NAME", "ALTER TABLE R ADD COLUMN NAME INTEGER",
                                   "UPDATE R SET NAME = 42"},
                                  {{"ID", "5"}, {"NAME", "42"}}},
                      TableChange{"ColumnDropped", {"ALTER TABLE R DROP COLUMN NAME"}, {{"ID", "5"}}}),
    [](const ::testing::TestParamInfo<TableChange>& info) { return std::string(info.param.name); });

}  // namespace
