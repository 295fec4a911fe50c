// Batches of a prepared statement through the call interface against the
// test server, as an application sees them: on a server without large bulk
// operations every request holds at most 32,767 rows and carries its
// first/next/last mark (the server refuses anything else); a partly failed
// batch reports the rows that ran, the statuses and the cause of the failure;
// queries and output parameters are refused as batches; a 716 answer is
// recovered from without a prepare, or ends the execute when the connection
// says so; a split batch reports its volumes' warnings and a rollback that
// the server did not report as an error; row counts the server defers are
// taken.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/VolumeOfKey.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::errorText;
using qesa::test::sqlState;
using qesa::test::TestServer;
using qesa::test::volumeOfKey;

constexpr int NotProcessed = -10512;

// One column of a batch: rows values of one host type, none NULL.
struct Column {
  Column(kintar_data_type type, std::size_t width, std::size_t rows)
      : type(type), width(width), bytes(width * rows, 0), lengths(rows, int64_t(width)), nulls(rows, 0) {}
  static Column integers(const std::vector<int32_t>& values) {
    Column c(A_VAL32, sizeof(int32_t), values.size());
    std::memcpy(c.bytes.data(), values.data(), c.bytes.size());
    return c;
  }
  // Every row the same text of `width` characters, or as set with text().
  static Column texts(std::size_t width, std::size_t rows) {
    Column c(A_STRING, width, rows);
    for (std::size_t r = 0; r < rows; ++r) c.text(r, std::string(width, char('a' + r % 26)));
    return c;
  }
  void text(std::size_t row, const std::string& value) {
    std::memcpy(&bytes[row * width], value.data(), value.size());
    lengths[row] = int64_t(value.size());
  }
  kintar_bind_data binding() {
    kintar_bind_data data;
    std::memset(&data, 0, sizeof data);
    data.direction = KINTAR_PARAM_IN;
    data.value.buffer = bytes.data();
    data.value.buffer_size = width;
    data.value.length = lengths.data();
    data.value.type = type;
    data.value.is_null = nulls.data();
    return data;
  }
  kintar_data_type type;
  std::size_t width;
  std::vector<unsigned char> bytes;
  std::vector<int64_t> lengths;
  std::vector<int32_t> nulls;
};

std::vector<int32_t> keys(std::size_t rows) {
  std::vector<int32_t> out(rows);
  for (std::size_t r = 0; r < rows; ++r) out[r] = int32_t(r);
  return out;
}

struct Warnings {
  std::vector<int32_t> codes;
  static void collect(kintar_stmt*, const char*, int32_t code, const char*, void* self) {
    static_cast<Warnings*>(self)->codes.push_back(code);
  }
};

class BatchApiTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (connection != nullptr) qesa::test::disconnectTestUser(connection);
  }

  void start(TestServer::Options options, const std::string& properties = "") {
    server = std::make_unique<TestServer>(std::move(options));
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
    const std::string text =
        "SERVERNODE=127.0.0.1:" + std::to_string(server->port()) + ";UID=TESTUSER;PWD=Test1234" + properties;
    ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
    kintar_register_warning_callback(connection, &Warnings::collect, &warnings);
  }

  static TestServer::Options withoutLargeBulk() {
    TestServer::Options o;
    o.extraArguments = {"--no-large-bulk"};
    return o;
  }
  static TestServer::Options fourVolumes(std::vector<std::string> faults = {}) {
    TestServer::Options o;
    o.ports = 4;
    o.faults = std::move(faults);
    return o;
  }

  void run(const char* sql) { qesa::test::runSql(connection, sql); }

  long long count(const char* table) { return scalar(std::string("SELECT COUNT(*) FROM ") + table); }

  // Rows of T the server took in on that volume (port index volume - 1).
  long long receivedOn(int volume) {
    return scalar(
        "SELECT COALESCE(SUM(ROWS_RECEIVED), 0) FROM QESA_VOLUME_COUNTS WHERE TABLE_NAME = 'T' AND VOLUME = " +
        std::to_string(volume));
  }

  long long scalar(const std::string& sql) {
    kintar_stmt* query = kintar_execute_direct(connection, sql.c_str());
    EXPECT_NE(query, nullptr) << errorText(connection);
    if (query == nullptr) return -1;
    long long n = -1;
    kintar_data_value value;
    std::memset(&value, 0, sizeof value);
    if (kintar_fetch_next(query) == 1 && kintar_get_column(query, 0, &value) == 1) {
      n = value.type == A_VAL64 ? *static_cast<int64_t*>(value.buffer) : *static_cast<int32_t*>(value.buffer);
    }
    kintar_free_stmt(query);
    return n;
  }

  // Prepares sql and binds the columns for a batch of their rows.
  kintar_stmt* prepareBatch(const char* sql, std::vector<Column>& columns) {
    kintar_stmt* statement = kintar_prepare(connection, sql);
    EXPECT_NE(statement, nullptr) << sql << ": " << errorText(connection);
    if (statement == nullptr) return nullptr;
    EXPECT_EQ(kintar_set_batch_size(statement, uint32_t(columns[0].lengths.size())), 1);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      kintar_bind_data data = columns[i].binding();
      EXPECT_EQ(kintar_bind_param(statement, i, &data), 1) << errorText(connection);
    }
    return statement;
  }

  // Four volumes, faults armed in every session, outside autocommit: a split
  // batch of the keys into table, hash-partitioned over the volumes.
  kintar_stmt* splitInsert(std::vector<std::string> faults, const char* table, const std::vector<int32_t>& ids,
                           const std::string& properties = "") {
    start(fourVolumes(std::move(faults)), properties);
    if (connection == nullptr || kintar_set_autocommit(connection, 0) != 1) return nullptr;
    run((std::string("CREATE TABLE ") + table + " (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4").c_str());
    splitColumns = {Column::integers(ids)};
    return prepareBatch((std::string("INSERT INTO ") + table + " VALUES (?)").c_str(), splitColumns);
  }

  // The keys of table as a new connection sees them.
  std::set<int32_t> storedKeys(const char* table) {
    std::set<int32_t> found;
    kintar_connection* reader = kintar_new_connection();
    const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server->port()) + ";UID=TESTUSER;PWD=Test1234";
    EXPECT_EQ(kintar_connect(reader, text.c_str()), 1) << errorText(reader);
    kintar_stmt* query = kintar_execute_direct(reader, (std::string("SELECT ID FROM ") + table).c_str());
    EXPECT_NE(query, nullptr) << errorText(reader);
    kintar_data_value value;
    std::memset(&value, 0, sizeof value);
    while (query != nullptr && kintar_fetch_next(query) == 1 && kintar_get_column(query, 0, &value) == 1) {
      found.insert(*static_cast<int32_t*>(value.buffer));
    }
    if (query != nullptr) kintar_free_stmt(query);
    kintar_free_connection(reader);
    return found;
  }

  std::unique_ptr<TestServer> server;
  kintar_connection* connection = nullptr;
  Warnings warnings;
  std::vector<Column> splitColumns;
};

// The server refuses a request of more than 32,767 rows, any request whose
// mark is missing or wrong, and a row count of 32,767 or more not given as -1
// in the 16-bit count with the rows in the 32-bit one, so each case fails on
// such a request.
TEST_F(BatchApiTest, RequestsStayWithinTheRowLimitAndCarryTheirMarks) {
  ASSERT_NO_FATAL_FAILURE(start(withoutLargeBulk()));
  run("CREATE TABLE M (A INTEGER, S NVARCHAR(1000))");
  const struct {
    const char* what;
    std::size_t rows;
    std::size_t textWidth;
  } cases[] = {
      {"one request", 3, 4},
      {"one request of exactly 32767 rows", 32767, 4},
      {"requests of 32767, 32767 and 4466 rows", 70000, 4},
      {"requests ended by a full packet", 2500, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Column> columns{Column::integers(keys(c.rows)), Column::texts(c.textWidth, c.rows)};
    kintar_stmt* insert = prepareBatch("INSERT INTO M VALUES (?, ?)", columns);
    ASSERT_NE(insert, nullptr);
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
    EXPECT_EQ(kintar_affected_rows(insert), int(c.rows));
    const int32_t* statuses = kintar_get_row_status(insert);
    ASSERT_NE(statuses, nullptr);
    for (std::size_t r = 0; r < c.rows; ++r) ASSERT_EQ(statuses[r], 1) << r;
    kintar_free_stmt(insert);
    EXPECT_EQ(count("M"), (long long)c.rows);
    run("DELETE FROM M");
  }
}

// 100 rows, one of them a duplicate key: the other 99 are stored and
// counted, the duplicate's status is -2 and its error is the one shown;
// and a value that cannot be converted is shown, not a row after it.
TEST_F(BatchApiTest, APartlyFailedBatchTellsWhatRanAndWhy) {
  const struct {
    const char* road;
    bool autocommit;
  } roads[] = {{"split batch", false}, {"ordinary batch", true}};
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    ASSERT_NO_FATAL_FAILURE(start(TestServer::Options{}));
    ASSERT_EQ(kintar_set_autocommit(connection, road.autocommit ? 1 : 0), 1);
    run("CREATE TABLE D (ID INTEGER PRIMARY KEY, V INTEGER)");

    std::vector<int32_t> ids = keys(100);
    ids[60] = 10;
    std::vector<Column> columns{Column::integers(ids), Column::integers(keys(100))};
    kintar_stmt* insert = prepareBatch("INSERT INTO D VALUES (?, ?)", columns);
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(kintar_execute(insert), 0);
    EXPECT_EQ(kintar_error(connection, nullptr, 0), 301) << errorText(connection);
    EXPECT_EQ(sqlState(connection), "23000");
    EXPECT_EQ(kintar_affected_rows(insert), 99);
    const int32_t* statuses = kintar_get_row_status(insert);
    ASSERT_NE(statuses, nullptr);
    for (int r = 0; r < 100; ++r) EXPECT_EQ(statuses[r], r == 60 ? -2 : 1) << r;
    kintar_free_stmt(insert);
    ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
    EXPECT_EQ(count("D"), 99);

    // Row 5 holds no number: rows 0 to 4 were converted and never sent.
    std::vector<Column> texts{Column::texts(4, 10), Column::integers(keys(10))};
    for (std::size_t r = 0; r < 10; ++r) texts[0].text(r, std::to_string(1000 + r));
    texts[0].text(5, "abc");
    insert = prepareBatch("INSERT INTO D VALUES (?, ?)", texts);
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(kintar_execute(insert), 0);
    const int32_t code = kintar_error(connection, nullptr, 0);
    EXPECT_NE(code, NotProcessed) << errorText(connection);
    EXPECT_NE(code, 0);
    EXPECT_EQ(kintar_affected_rows(insert), 0);
    statuses = kintar_get_row_status(insert);
    ASSERT_NE(statuses, nullptr);
    for (int r = 0; r < 10; ++r) EXPECT_EQ(statuses[r], r < 5 ? 0 : -2) << r;
    kintar_free_stmt(insert);
    EXPECT_EQ(count("D"), 99);
    qesa::test::disconnectTestUser(connection);
    connection = nullptr;
  }
}

TEST_F(BatchApiTest, QueriesAndOutputParametersDoNotRunAsBatches) {
  ASSERT_NO_FATAL_FAILURE(start(TestServer::Options{}));
  run("CREATE TABLE Q (A INTEGER)");
  run("INSERT INTO Q VALUES (1)");
  const struct {
    const char* sql;
    int code;
    const char* message;
  } cases[] = {
      {"SELECT A FROM Q WHERE A = ?", -10603, "SQL command would generate a result set"},
      {"CALL QESA_ADD(?, ?, ?)", -10604, "SQL command contains output parameters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    kintar_stmt* statement = kintar_prepare(connection, c.sql);
    ASSERT_NE(statement, nullptr) << errorText(connection);
    const int parameters = kintar_num_params(statement);
    std::vector<Column> columns;
    for (int i = 0; i < parameters; ++i) columns.push_back(Column::integers(keys(3)));
    ASSERT_EQ(kintar_set_batch_size(statement, 3), 1);
    for (int i = 0; i < parameters; ++i) {
      kintar_bind_data data = columns[std::size_t(i)].binding();
      kintar_bind_data described;
      ASSERT_EQ(kintar_describe_bind_param(statement, std::size_t(i), &described), 1) << errorText(connection);
      if (described.direction == KINTAR_PARAM_OUT) data.direction = KINTAR_PARAM_OUT;
      ASSERT_EQ(kintar_bind_param(statement, std::size_t(i), &data), 1) << errorText(connection);
    }
    EXPECT_EQ(kintar_execute(statement), 0);
    EXPECT_EQ(kintar_error(connection, nullptr, 0), c.code);
    EXPECT_EQ(errorText(connection), c.message);
    const int32_t* statuses = kintar_get_row_status(statement);
    ASSERT_NE(statuses, nullptr);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(statuses[r], -2) << r;
    kintar_free_stmt(statement);
  }
}

// The server answers 716 with the parameters described anew: the execute
// goes again without a prepare (every PREPARE would fail), at most three
// times; with STALE_PARAMETER_REEXECUTE=0 the first 716 ends it. A single
// row, an ordinary batch (autocommit) and a split batch (outside it) alike:
// the 716 that ends the execute is the error shown, every row reads failed.
TEST_F(BatchApiTest, StaleMetadataIsRecoveredWithoutAPrepareOrEndsTheExecute) {
  const struct {
    const char* properties;
    const char* fault;
    int autocommit;
    std::size_t rows;
    int result;
    long long stored;
  } cases[] = {
      {"", "stale_metadata times=3", 1, 1, 1, 1},
      {"", "stale_metadata times=4", 1, 1, 0, 0},
      {";STALE_PARAMETER_REEXECUTE=0", "stale_metadata", 1, 1, 0, 0},
      {"", "stale_metadata times=4", 1, 3, 0, 0},
      {"", "stale_metadata times=3", 0, 3, 1, 3},
      {"", "stale_metadata times=4", 0, 3, 0, 0},
      {";STALE_PARAMETER_REEXECUTE=0", "stale_metadata", 0, 3, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + c.properties + " autocommit " + std::to_string(c.autocommit) + ", " +
                 std::to_string(c.rows) + " rows");
    ASSERT_NO_FATAL_FAILURE(start(TestServer::Options{}, c.properties));
    ASSERT_EQ(kintar_set_autocommit(connection, c.autocommit), 1);
    run("CREATE TABLE S (A INTEGER)");
    std::vector<Column> columns{Column::integers(keys(c.rows))};
    kintar_stmt* insert = prepareBatch("INSERT INTO S VALUES (?)", columns);
    ASSERT_NE(insert, nullptr);
    run((std::string("SET QESA FAULT '") + c.fault + "'").c_str());
    run("SET QESA FAULT 'error at=PREPARE times=0 code=4711'");
    EXPECT_EQ(kintar_execute(insert), c.result) << errorText(connection);
    if (c.result == 0) {
      EXPECT_EQ(kintar_error(connection, nullptr, 0), 716) << errorText(connection);
      const int32_t* statuses = kintar_get_row_status(insert);
      ASSERT_NE(statuses, nullptr);
      for (std::size_t r = 0; r < c.rows; ++r) EXPECT_EQ(statuses[r], -2) << r;
    }
    kintar_free_stmt(insert);
    EXPECT_EQ(count("S"), c.stored);
    qesa::test::disconnectTestUser(connection);
    connection = nullptr;
  }
}

// Every volume's reply carries a warning: the batch succeeds with it, as a
// single execute does.
TEST_F(BatchApiTest, AWarningOfAnyVolumeReachesTheApplication) {
  kintar_stmt* insert = splitInsert({"warning code=1234 times=0 at=EXECUTE"}, "W", keys(40));
  ASSERT_NE(insert, nullptr);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  EXPECT_EQ(warnings.codes, std::vector<int32_t>{1234});
  EXPECT_EQ(kintar_affected_rows(insert), 40);
  kintar_free_stmt(insert);
}

// Volume 3 rolls the transaction back after its rows and answers without an
// error: the rollback took every row of the transaction with it, those the
// other volumes ran included, so none reads done or is counted, the table
// holds none after the commit, and the application learns why.
TEST_F(BatchApiTest, ASplitBatchRolledBackWithoutAnErrorFails) {
  kintar_stmt* insert = splitInsert({"silent_rollback port_index=2"}, "R", keys(40));
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(kintar_execute(insert), 0);
  EXPECT_EQ(errorText(connection), "Internal Error: split batch execute rolled back but server did not set an error");
  const int32_t* statuses = kintar_get_row_status(insert);
  ASSERT_NE(statuses, nullptr);
  for (int r = 0; r < 40; ++r) EXPECT_EQ(statuses[r], -2) << r;
  EXPECT_EQ(kintar_affected_rows(insert), 0);
  kintar_free_stmt(insert);
  ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  EXPECT_EQ(count("R"), 0);
}

// A successful reply without row counts (the server defers them) is taken:
// its rows ran, without a count, on either road. Counts that do not match the
// rows otherwise fail the request with 141.
TEST_F(BatchApiTest, DeferredRowCountsAreTakenOtherWrongCountsFail) {
  const struct {
    bool split;
    const char* fault;
    std::size_t rows;
    int result;
    int32_t status;
    int affected;
    long long stored;
  } cases[] = {
      {false, "row_counts count=0", 3, 1, -3, 3, 3},
      {false, "row_counts count=2", 3, 0, -2, 0, 3},
      {true, "row_counts count=0 times=0", 10, 1, -3, 10, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.split ? "split batch, " : "ordinary batch, ") + c.fault);
    kintar_stmt* insert = nullptr;
    if (c.split) {
      insert = splitInsert({c.fault}, "C", keys(c.rows));
    } else {
      ASSERT_NO_FATAL_FAILURE(start(TestServer::Options{}));
      ASSERT_EQ(kintar_set_autocommit(connection, 1), 1);
      run("CREATE TABLE C (A INTEGER)");
      splitColumns = {Column::integers(keys(c.rows))};
      insert = prepareBatch("INSERT INTO C VALUES (?)", splitColumns);
      run((std::string("SET QESA FAULT '") + c.fault + "'").c_str());
    }
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(kintar_execute(insert), c.result) << errorText(connection);
    if (c.result == 0) {
      EXPECT_EQ(kintar_error(connection, nullptr, 0), -10915);
      EXPECT_EQ(errorText(connection), "Internal Error: Invalid number of row counts returned (2, expected 3)");
    }
    const int32_t* statuses = kintar_get_row_status(insert);
    ASSERT_NE(statuses, nullptr);
    for (std::size_t r = 0; r < c.rows; ++r) EXPECT_EQ(statuses[r], c.status) << r;
    EXPECT_EQ(kintar_affected_rows(insert), c.affected);
    kintar_free_stmt(insert);
    if (c.split) {
      ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
    }
    EXPECT_EQ(count("C"), c.stored);
    qesa::test::disconnectTestUser(connection);
    connection = nullptr;
  }
}

// The server rolls the transaction back and answers an ordinary batch, or a
// single row, without an error: the rows that ran in that transaction are
// gone, so none of them reads done or is counted, and the application learns
// why. Under autocommit each request is a transaction of its own: the rows of
// the requests before the rollback stay, and are reported so.
TEST_F(BatchApiTest, AnOrdinaryBatchOrARowRolledBackWithoutAnErrorFails) {
  const struct {
    int autocommit;
    std::size_t rows;
    std::size_t width;
    const char* fault;
    bool firstRequestStays;
  } cases[] = {
      {1, 1, 8, "silent_rollback", false},
      {0, 1, 8, "silent_rollback", false},
      {1, 40, 8, "silent_rollback", false},
      {0, 40, 8, "silent_rollback", false},
      // Rows of 1000 characters: a request holds about a thousand of them.
      {1, 2500, 1000, "silent_rollback skip=1", true},
      {0, 2500, 1000, "silent_rollback skip=1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + ", autocommit " + std::to_string(c.autocommit) + ", " + std::to_string(c.rows) +
                 " rows");
    // The ordinary road outside autocommit too.
    ASSERT_NO_FATAL_FAILURE(start(TestServer::Options{}, ";SPLITBATCHCOMMANDS=0"));
    ASSERT_EQ(kintar_set_autocommit(connection, c.autocommit), 1);
    run("CREATE TABLE O (A INTEGER, S NVARCHAR(1000))");
    if (c.autocommit == 0) {
      ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
    }
    std::vector<Column> columns{Column::integers(keys(c.rows)), Column::texts(c.width, c.rows)};
    kintar_stmt* insert = prepareBatch("INSERT INTO O VALUES (?, ?)", columns);
    ASSERT_NE(insert, nullptr);
    run((std::string("SET QESA FAULT '") + c.fault + "'").c_str());
    EXPECT_EQ(kintar_execute(insert), 0);
    EXPECT_EQ(errorText(connection), "Internal Error: execute rolled back but server did not set an error");
    const int32_t* statuses = kintar_get_row_status(insert);
    ASSERT_NE(statuses, nullptr);
    std::size_t stayed = 0;
    while (stayed < c.rows && statuses[stayed] == 1) ++stayed;
    if (c.firstRequestStays) {
      EXPECT_GT(stayed, 0u);
      EXPECT_LT(stayed, c.rows);
    } else {
      EXPECT_EQ(stayed, 0u);
    }
    for (std::size_t r = stayed; r < c.rows; ++r) ASSERT_EQ(statuses[r], -2) << r;
    EXPECT_EQ(kintar_affected_rows(insert), int64_t(stayed));
    kintar_free_stmt(insert);
    if (c.autocommit == 0) {
      ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
    }
    EXPECT_EQ(count("O"), (long long)stayed);
    qesa::test::disconnectTestUser(connection);
    connection = nullptr;
  }
}

// A commit or a rollback right before a split batch ends the transaction:
// the batch's sessions then share a new one, which the first of them starts.
// Every row is stored, reported and counted, on two volumes and on four.
TEST_F(BatchApiTest, ASplitBatchRightAfterTheTransactionEndedStoresAndReportsEveryRow) {
  enum End { Commit, Rollback, TwoCommits };
  const struct {
    int volumes;
    End end;
  } cases[] = {{2, Commit}, {2, Rollback}, {2, TwoCommits}, {4, Commit}, {4, Rollback}, {4, TwoCommits}};
  const char* names[] = {"commit", "rollback", "two commits"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.volumes) + " volumes, " + names[c.end]);
    TestServer::Options options;
    options.ports = c.volumes;
    ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
    ASSERT_EQ(kintar_set_autocommit(connection, 0), 1);
    run("CREATE TABLE T (A INTEGER) PARTITION BY HASH (A) PARTITIONS 4");
    ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
    std::vector<Column> columns{Column::integers(keys(10))};
    kintar_stmt* insert = prepareBatch("INSERT INTO T VALUES (?)", columns);
    ASSERT_NE(insert, nullptr);
    // Twice: the second batch follows the first one's commit.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      if (c.end == Rollback) {
        ASSERT_EQ(kintar_rollback(connection), 1) << errorText(connection);
      } else {
        ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
        if (c.end == TwoCommits) {
          ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
        }
      }
      EXPECT_EQ(kintar_execute(insert), 1) << errorText(connection);
      EXPECT_EQ(kintar_affected_rows(insert), 10);
      const int32_t* statuses = kintar_get_row_status(insert);
      ASSERT_NE(statuses, nullptr);
      for (int r = 0; r < 10; ++r) EXPECT_EQ(statuses[r], 1) << r;
      ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
      EXPECT_EQ(count("T"), 10 * (round + 1));
    }
    kintar_free_stmt(insert);
    qesa::test::disconnectTestUser(connection);
    connection = nullptr;
  }
}

// A volume whose request is lost stops the split batch; the rows of the
// volumes not sent yet read "Row not processed", the first of them before
// any row of the lost volume. The error shown is the loss.
TEST_F(BatchApiTest, TheErrorShownIsTheCauseNotARowLeftOut) {
  // Volume 4's rows go last: the first row is one of them.
  std::vector<int32_t> ids;
  for (int key = 0; ids.size() < 40; ++key) {
    if (ids.empty() && volumeOfKey(key) != 4) continue;
    ids.push_back(key);
  }
  kintar_stmt* insert = splitInsert({"close_after_read at=EXECUTE port_index=2"}, "L", ids);
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(kintar_execute(insert), 0);
  EXPECT_NE(kintar_error(connection, nullptr, 0), NotProcessed) << errorText(connection);
  const int32_t* statuses = kintar_get_row_status(insert);
  ASSERT_NE(statuses, nullptr);
  EXPECT_EQ(statuses[0], -2);
  kintar_free_stmt(insert);
}

// The session of one volume closes at the PREPARE that its stream's first
// request needs (a non-anchor port's first PREPARE, under either primary
// connection policy): the batch fails, and a row reads done (a count, or -3)
// only where it is stored, as a new connection sees it after the commit.
// The rows put into the other volumes' requests were never sent: they read
// failed, not 0. The batch runs in a fresh transaction with nothing written
// before and fills no request before the failure, so that whatever a lost
// member of a distributed transaction takes back, nothing of it ran.
TEST_F(BatchApiTest, ABatchWhoseSessionClosedAtItsPrepareReadsDoneOnlyWhereStored) {
  for (const char* policy : {"", ";PRIMARYCONNECTION=LASTEXECUTE"}) {
    for (int port = 1; port < 4; ++port) {
      SCOPED_TRACE(std::string("policy '") + policy + "', PREPARE closed on port " + std::to_string(port));
      const std::vector<int32_t> ids = keys(40);
      kintar_stmt* insert =
          splitInsert({"close_after_read at=PREPARE port_index=" + std::to_string(port)}, "P", ids, policy);
      ASSERT_NE(insert, nullptr);
      ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
      const int executed = kintar_execute(insert);
      if (executed != 1) {
        EXPECT_EQ(executed, 0);
        EXPECT_NE(kintar_error(connection, nullptr, 0), NotProcessed) << errorText(connection);
      }
      const int32_t* statuses = kintar_get_row_status(insert);
      ASSERT_NE(statuses, nullptr);
      std::set<int32_t> done;
      for (std::size_t r = 0; r < ids.size(); ++r) {
        EXPECT_TRUE(statuses[r] >= 0 || statuses[r] == -2 || statuses[r] == -3) << r << ": " << statuses[r];
        if (statuses[r] != -2) done.insert(ids[r]);
      }
      EXPECT_EQ(kintar_affected_rows(insert), int(done.size()));
      kintar_free_stmt(insert);
      ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
      EXPECT_EQ(storedKeys("P"), done);
      qesa::test::disconnectTestUser(connection);
      connection = nullptr;
    }
  }
}

// An abort while the server holds the reply of a 10,000-row batch's request
// ends the call: no row counts as executed, each reads -2, and the error shown
// is the abort, not a row left out.
TEST_F(BatchApiTest, AnAbortedBatchFailsEveryRowItCarried) {
  const struct {
    const char* road;
    bool autocommit;
  } roads[] = {{"split batch", false}, {"ordinary batch", true}};
  constexpr std::size_t Rows = 10000;
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    ASSERT_NO_FATAL_FAILURE(start(TestServer::Options{}));
    ASSERT_EQ(kintar_set_autocommit(connection, road.autocommit ? 1 : 0), 1);
    run("CREATE TABLE A (ID INTEGER)");
    std::vector<Column> columns{Column::integers(keys(Rows))};
    kintar_stmt* insert = prepareBatch("INSERT INTO A VALUES (?)", columns);
    ASSERT_NE(insert, nullptr);
    run("SET QESA FAULT 'hold_reply at=EXECUTE'");
    int executed = -1;
    std::thread executing([&] { executed = kintar_execute(insert); });
    try {
      server->awaitHeldReply();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    kintar_abort(connection);
    executing.join();
    EXPECT_EQ(executed, 0);
    const int32_t code = kintar_error(connection, nullptr, 0);
    EXPECT_NE(code, NotProcessed) << errorText(connection);
    EXPECT_NE(code, 0);
    EXPECT_EQ(kintar_affected_rows(insert), 0);
    const int32_t* statuses = kintar_get_row_status(insert);
    ASSERT_NE(statuses, nullptr);
    for (std::size_t r = 0; r < Rows; ++r) ASSERT_EQ(statuses[r], -2) << r;
    kintar_free_stmt(insert);
    qesa::test::disconnectTestUser(connection);
    connection = nullptr;
  }
}

// A session of volume 2 that the server dropped after answering an INSERT:
// under PRIMARYCONNECTION=LASTEXECUTE that INSERT's commit made it the
// primary. The next request there (a batch, a single row routed there, a
// query on the primary, or the isolation level set on every session) finds
// it gone; the anchor is the primary from then on, also after the commits
// that follow, and a request that goes again goes there: every row is
// stored and the statements after it run. So too under the anchor policy,
// where only the isolation level's round over the sessions makes the dropped
// one the primary. Every session of volume 2 is reset after its first
// EXECUTE: a row routed to a new one would end it too.
TEST_F(BatchApiTest, ARequestOnADroppedSessionGoesToTheAnchorAndTheConnectionWorksOn) {
  const std::vector<int32_t> later{8, 11, 15};
  for (int key : later) ASSERT_EQ(volumeOfKey(key), 2) << key;
  ASSERT_EQ(volumeOfKey(5), 2);
  enum Next { Batch, SingleRow, Query, Isolation };
  const char* nextNames[] = {"batch", "single row", "query", "isolation level"};
  const struct {
    const char* policy;
    Next next;
  } cases[] = {
      {";PRIMARYCONNECTION=LASTEXECUTE", Batch},
      {";PRIMARYCONNECTION=LASTEXECUTE", SingleRow},
      {";PRIMARYCONNECTION=LASTEXECUTE", Query},
      {";PRIMARYCONNECTION=LASTEXECUTE", Isolation},
      {"", Batch},
      {"", SingleRow},
      {"", Query},
      {"", Isolation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.policy) + " " + nextNames[c.next]);
    ASSERT_NO_FATAL_FAILURE(start(fourVolumes({"reset_after_reply at=EXECUTE port_index=1"}), c.policy));
    ASSERT_EQ(kintar_set_autocommit(connection, 1), 1);
    run("CREATE TABLE T (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4");
    std::vector<Column> single{Column::integers({5})};
    std::vector<Column> batch{Column::integers(later)};
    // Both prepared before the session goes: no prepare comes in between.
    kintar_stmt* insert = prepareBatch("INSERT INTO T VALUES (?)", single);
    kintar_stmt* insertBatch = prepareBatch("INSERT INTO T VALUES (?)", batch);
    ASSERT_NE(insert, nullptr);
    ASSERT_NE(insertBatch, nullptr);
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
    // The reset has arrived: the next send on that session fails.
    ASSERT_TRUE(qesa::test::awaitPeerEnd(server->port(1)));

    long long stored = 1;
    if (c.next == Batch) {
      EXPECT_EQ(kintar_execute(insertBatch), 1) << errorText(connection);
      EXPECT_EQ(kintar_affected_rows(insertBatch), 3);
      const int32_t* statuses = kintar_get_row_status(insertBatch);
      ASSERT_NE(statuses, nullptr);
      for (int r = 0; r < 3; ++r) EXPECT_EQ(statuses[r], 1) << r;
      stored += 3;
    } else if (c.next == SingleRow) {
      std::memcpy(single[0].bytes.data(), &later[0], sizeof later[0]);
      EXPECT_EQ(kintar_execute(insert), 1) << errorText(connection);
      EXPECT_EQ(kintar_affected_rows(insert), 1);
      stored += 1;
    } else if (c.next == Isolation) {
      // Not sent again: that call may fail, the connection goes on.
      (void)kintar_set_transaction_isolation(connection, 2);
    }
    kintar_free_stmt(insert);
    kintar_free_stmt(insertBatch);
    // Only the first row reached the dropped volume: the one that met the
    // drop went again on the anchor, not on a new session to that volume.
    EXPECT_EQ(receivedOn(2), 1);
    EXPECT_EQ(receivedOn(1), stored - 1);

    for (int i = 0; i < 3; ++i) {
      kintar_stmt* dummy = kintar_execute_direct(connection, "SELECT 1 FROM DUMMY");
      EXPECT_NE(dummy, nullptr) << i << ": " << errorText(connection);
      if (dummy != nullptr) kintar_free_stmt(dummy);
    }
    EXPECT_EQ(count("T"), stored);
    qesa::test::disconnectTestUser(connection);
    connection = nullptr;
  }
}

}  // namespace
