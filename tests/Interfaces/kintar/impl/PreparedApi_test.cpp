// Prepared statements through the call interface against the test server:
// prepare, describe and bind parameters, execute one row many times and a
// batch of rows, a query with a parameter, per-row statuses of a batch with a
// failing row, and the misuse the interface refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::TestServer;

std::string errorText(kintar_connection* connection) {
  char buffer[512];
  kintar_error(connection, buffer, sizeof buffer);
  return buffer;
}

// One column of parameter values: rows elements of an INTEGER, each NULL or not.
struct IntColumn {
  explicit IntColumn(std::size_t rows) : values(rows), lengths(rows, 4), nulls(rows, 1) {}
  kintar_bind_data binding() {
    kintar_bind_data data;
    std::memset(&data, 0, sizeof data);
    data.direction = KINTAR_PARAM_IN;
    data.value.buffer = values.data();
    data.value.buffer_size = sizeof(int32_t);
    data.value.length = lengths.data();
    data.value.type = A_VAL32;
    data.value.is_null = nulls.data();
    return data;
  }
  std::vector<int32_t> values;
  std::vector<int64_t> lengths;
  std::vector<int32_t> nulls;
};

class PreparedApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
    const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
    ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
  }
  void TearDown() override {
    kintar_free_connection(connection);
    kintar_fini();
  }

  void run(const char* sql) {
    kintar_stmt* statement = kintar_execute_direct(connection, sql);
    ASSERT_NE(statement, nullptr) << sql << ": " << errorText(connection);
    kintar_free_stmt(statement);
  }

  // The first column of the only row of a query, as text.
  std::string single(const char* sql) {
    kintar_stmt* statement = kintar_execute_direct(connection, sql);
    EXPECT_NE(statement, nullptr) << sql << ": " << errorText(connection);
    if (statement == nullptr) return "";
    std::string text = firstValue(statement);
    kintar_free_stmt(statement);
    return text;
  }

  std::string firstValue(kintar_stmt* statement) {
    EXPECT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
    kintar_data_value value;
    std::memset(&value, 0, sizeof value);
    EXPECT_EQ(kintar_get_column(statement, 0, &value), 1) << errorText(connection);
    if (value.is_null != nullptr && *value.is_null != 0) return "NULL";
    if (value.type == A_VAL64) return std::to_string(*static_cast<int64_t*>(value.buffer));
    if (value.type == A_VAL32) return std::to_string(*static_cast<int32_t*>(value.buffer));
    return std::string(static_cast<const char*>(value.buffer), std::size_t(*value.length));
  }

  TestServer server;
  kintar_connection* connection = nullptr;
};

TEST_F(PreparedApiTest, InsertManyTimesAndAsOneBatchThenReadBack) {
  run("CREATE TABLE T (A INTEGER, B INTEGER)");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO T VALUES (?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_num_params(insert), 2);

  kintar_bind_data described;
  ASSERT_EQ(kintar_describe_bind_param(insert, 0, &described), 1);
  EXPECT_EQ(described.direction, KINTAR_PARAM_IN);
  EXPECT_EQ(described.value.type, A_VAL32);
  EXPECT_EQ(kintar_describe_bind_param(insert, 2, &described), 0);
  EXPECT_EQ(errorText(connection), "Invalid parameter index.");

  // Values other than NULL need the typed translators; the rows are NULLs.
  IntColumn a(1), b(1);
  kintar_bind_data first = a.binding();
  kintar_bind_data second = b.binding();
  ASSERT_EQ(kintar_bind_param(insert, 0, &first), 1);
  ASSERT_EQ(kintar_bind_param(insert, 1, &second), 1);
  constexpr int Singles = 10000;
  for (int i = 0; i < Singles; ++i) {
    ASSERT_EQ(kintar_execute(insert), 1) << i << ": " << errorText(connection);
    ASSERT_EQ(kintar_affected_rows(insert), 1);
  }

  constexpr uint32_t Rows = 10000;
  IntColumn batchA(Rows), batchB(Rows);
  kintar_bind_data batchFirst = batchA.binding();
  kintar_bind_data batchSecond = batchB.binding();
  ASSERT_EQ(kintar_set_batch_size(insert, Rows), 1);
  ASSERT_EQ(kintar_bind_param(insert, 0, &batchFirst), 1);
  ASSERT_EQ(kintar_bind_param(insert, 1, &batchSecond), 1);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  EXPECT_EQ(kintar_affected_rows(insert), int(Rows));
  const int32_t* statuses = kintar_get_row_status(insert);
  ASSERT_NE(statuses, nullptr);
  for (uint32_t r = 0; r < Rows; ++r) ASSERT_EQ(statuses[r], 1) << r;
  kintar_free_stmt(insert);

  EXPECT_EQ(single("SELECT COUNT(*) FROM T WHERE A IS NULL AND B IS NULL"), std::to_string(Singles + Rows));
  EXPECT_EQ(single("SELECT COUNT(*) FROM T"), std::to_string(Singles + Rows));
}

TEST_F(PreparedApiTest, QueryWithParameterRunsAgainWithoutPreparing) {
  run("CREATE TABLE Q (A INTEGER)");
  run("INSERT INTO Q VALUES (1), (NULL), (3)");
  kintar_stmt* query = kintar_prepare(connection, "SELECT COUNT(*) FROM Q WHERE A IS NULL OR A = ?");
  ASSERT_NE(query, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_num_params(query), 1);
  IntColumn a(1);
  kintar_bind_data binding = a.binding();
  ASSERT_EQ(kintar_bind_param(query, 0, &binding), 1);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
    EXPECT_EQ(firstValue(query), "1");
  }
  kintar_free_stmt(query);
}

TEST_F(PreparedApiTest, BatchWithAFailingRowReportsEachRow) {
  run("CREATE TABLE B (A INTEGER)");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO B VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  run("SET QESA FAULT 'batch_row_error row=2 code=301'");
  IntColumn a(5);
  kintar_bind_data binding = a.binding();
  ASSERT_EQ(kintar_set_batch_size(insert, 5), 1);
  ASSERT_EQ(kintar_bind_param(insert, 0, &binding), 1);
  EXPECT_EQ(kintar_execute(insert), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 301);
  const int32_t* statuses = kintar_get_row_status(insert);
  ASSERT_NE(statuses, nullptr);
  const int32_t expected[5] = {1, 1, -2, 1, 1};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(statuses[r], expected[r]) << r;
  kintar_free_stmt(insert);
  EXPECT_EQ(single("SELECT COUNT(*) FROM B"), "4");
}

TEST_F(PreparedApiTest, MisuseIsRefused) {
  EXPECT_EQ(kintar_prepare(connection, nullptr), nullptr);
  EXPECT_EQ(errorText(connection), "The SQL statement to be executed is NULL.");
  EXPECT_EQ(kintar_prepare(connection, "SELECT * FROM NO_SUCH_TABLE WHERE A = ?"), nullptr);
  EXPECT_NE(kintar_error(connection, nullptr, 0), 0);

  run("CREATE TABLE M (A INTEGER)");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO M VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  IntColumn a(3);
  kintar_bind_data binding = a.binding();
  binding.direction = KINTAR_PARAM_OUT;
  EXPECT_EQ(kintar_bind_param(insert, 0, &binding), 0);
  EXPECT_EQ(errorText(connection), "Trying to bind a parameter for OUTPUT, but INPUT only is expected.");
  EXPECT_EQ(kintar_set_param_bind_type(insert, 8), 0);
  EXPECT_EQ(errorText(connection), "Optional feature is not supported.");

  // A batch needs every array of the value.
  binding.direction = KINTAR_PARAM_IN;
  binding.value.is_null = nullptr;
  ASSERT_EQ(kintar_set_batch_size(insert, 3), 1);
  ASSERT_EQ(kintar_bind_param(insert, 0, &binding), 1);
  EXPECT_EQ(kintar_execute(insert), 0);
  EXPECT_EQ(errorText(connection), "Invalid value has passed into kintar_bind_param.");

  // After a reset the earlier bindings are gone, not used.
  ASSERT_EQ(kintar_reset(insert), 1);
  EXPECT_EQ(kintar_get_batch_size(insert), 1);
  EXPECT_EQ(kintar_execute(insert), 0);
  EXPECT_EQ(errorText(connection), "Parameter/Column (1) not bound.");
  EXPECT_EQ(kintar_set_query_timeout(insert, 0), 1);
  kintar_free_stmt(insert);
  EXPECT_EQ(single("SELECT COUNT(*) FROM M"), "0");
}

// Stale parameter metadata (716): prepared again and sent again, at most three times.
TEST_F(PreparedApiTest, StaleMetadataRecoveryIsBounded) {
  run("CREATE TABLE S (A INTEGER)");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO S VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  IntColumn a(1);
  kintar_bind_data binding = a.binding();
  ASSERT_EQ(kintar_bind_param(insert, 0, &binding), 1);
  run("SET QESA FAULT 'stale_metadata times=3'");
  EXPECT_EQ(kintar_execute(insert), 1) << errorText(connection);
  run("SET QESA FAULT 'stale_metadata times=4'");
  EXPECT_EQ(kintar_execute(insert), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 716);
  run("SET QESA FAULT 'stale_metadata times=0'");  // disarmed by the next test's server anyway
  kintar_free_stmt(insert);
}

// A lost session: an EXECUTE whose reply never came may have run, so it is
// not sent again; the next one prepares the statement on the new session.
TEST_F(PreparedApiTest, NoDuplicateWriteAfterALostReply) {
  ASSERT_EQ(kintar_set_autocommit(connection, 1), 1);
  run("CREATE TABLE W (A INTEGER)");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO W VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  IntColumn a(1);
  kintar_bind_data binding = a.binding();
  ASSERT_EQ(kintar_bind_param(insert, 0, &binding), 1);

  // The server resets the session after this reply. Whether the next send or
  // its receive fails is up to the timing: a failed send never reached the
  // server and goes again on a new session, a lost reply is reported. Either
  // way the table holds exactly one row per reported success.
  run("SET QESA FAULT 'reset_after_reply at=EXECUTE'");
  int succeeded = 0;
  for (int i = 0; i < 3; ++i) succeeded += kintar_execute(insert);
  EXPECT_GE(succeeded, 2);
  EXPECT_EQ(single("SELECT COUNT(*) FROM W"), std::to_string(succeeded));

  // The server ran it and the reply broke off: reported, and not run twice.
  run("SET QESA FAULT 'close_mid_reply at=EXECUTE'");
  EXPECT_EQ(kintar_execute(insert), 0);
  EXPECT_NE(kintar_error(connection, nullptr, 0), 0);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  kintar_free_stmt(insert);
  EXPECT_EQ(single("SELECT COUNT(*) FROM W"), std::to_string(succeeded + 2));
}

}  // namespace
