// Prepared statements through the call interface against the test server:
// prepare, describe and bind parameters, execute one row many times and a
// batch of rows, a query with a parameter, a query's columns bound right after
// the prepare, a result described anew at an execute, per-row statuses of a
// batch with a failing row, a column bound after an execute (dropped at the
// next), the column set-up kept between executes, and the misuse the
// interface refuses.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSetMetaData.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::TestServer;

using qesa::test::errorText;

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
  void SetUp() override { qesa::test::connectTestUser(connection, server.port()); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }

  void run(const char* sql) { qesa::test::runSql(connection, sql); }

  // `from` (one row, not NULL) bound as the statement's only parameter.
  ::testing::AssertionResult bindFrom(kintar_stmt* statement, IntColumn& from) {
    from.nulls[0] = 0;
    const kintar_bind_data binding = from.binding();
    if (kintar_bind_param(statement, 0, &binding) == 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << errorText(connection);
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

  IntColumn a(1), b(1);
  a.nulls[0] = 0;
  a.values[0] = 7;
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
  for (uint32_t r = 0; r < Rows; ++r) {
    batchA.nulls[r] = 0;
    batchA.values[r] = int32_t(r);
  }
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

  EXPECT_EQ(single("SELECT COUNT(*) FROM T WHERE A = 7 AND B IS NULL"),
            std::to_string(Singles + 1));  // and batch row 7
  EXPECT_EQ(single("SELECT SUM(A) FROM T WHERE A <> 7 OR A IS NULL"), std::to_string(Rows * (Rows - 1) / 2 - 7));
  EXPECT_EQ(single("SELECT COUNT(*) FROM T WHERE B IS NULL"), std::to_string(Singles + Rows));
}

// One value of any host type, bound for a single row.
struct Value {
  Value(kintar_data_type type, const void* data, std::size_t size) : bytes(size) {
    std::memcpy(bytes.data(), data, size);
    length = int64_t(size);
    std::memset(&bind, 0, sizeof bind);
    bind.direction = KINTAR_PARAM_IN;
    bind.value.buffer = bytes.data();
    bind.value.buffer_size = size;
    bind.value.length = &length;
    bind.value.type = type;
    bind.value.is_null = &isNull;
  }
  template <class T>
  static Value of(kintar_data_type type, T number) {
    return Value(type, &number, sizeof number);
  }
  static Value text(const std::string& bytes) { return Value(A_STRING, bytes.data(), bytes.size()); }
  std::vector<unsigned char> bytes;
  int64_t length = 0;
  int32_t isNull = 0;
  kintar_bind_data bind;
};

// INSERT INTO table (K, column) VALUES (key, value) as a prepared statement.
void insertKeyed(kintar_connection* connection, const char* table, const char* column, int key, const Value& value) {
  const std::string sql = std::string("INSERT INTO ") + table + " (K, " + column + ") VALUES (?, ?)";
  kintar_stmt* insert = kintar_prepare(connection, sql.c_str());
  ASSERT_NE(insert, nullptr) << errorText(connection);
  Value k = Value::of<int32_t>(A_VAL32, key);
  Value v = value;  // the copy's binding still points into the original
  v.bind.value.buffer = v.bytes.data();
  v.bind.value.length = &v.length;
  v.bind.value.is_null = &v.isNull;
  ASSERT_EQ(kintar_bind_param(insert, 0, &k.bind), 1) << errorText(connection);
  ASSERT_EQ(kintar_bind_param(insert, 1, &v.bind), 1) << errorText(connection);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  kintar_free_stmt(insert);
}

// Every host type the call interface binds reaches its column and reads back
// exactly: the typed translators on the prepared execution path end to end.
TEST_F(PreparedApiTest, RealValuesOfEveryHostTypeReadBackExactly) {
  run("SET QESA FIXED PARAMETERS ON");  // DECIMAL(p,s) parameters as FIXED8, FIXED12, FIXED16
  run("CREATE TABLE V (K INTEGER, S NVARCHAR(40), B VARBINARY(40), TI TINYINT, SI SMALLINT, I INTEGER, "
      "BI BIGINT, R REAL, D DOUBLE, BO BOOLEAN, F8 DECIMAL(12,3), F12 DECIMAL(24,4), F16 DECIMAL(34,2), DF DECIMAL)");
  struct Case {
    const char* column;
    Value value;
    const char* readBack;  // SQL expression over the column
    const char* expected;
  };
  // The connection's charset is UTF-8 unless the connect string names another.
  const std::string Utf8 =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC";
  const std::u16string ucs2 = u"Gr\u00fc\u00dfe \u20ac";
  const unsigned char binary[] = {0x00, 0xFF, 0x10, 0x80};
  const Case cases[] = {
      {"S", Value::text(Utf8), "HEX(S)", "4772C3BCC39F6520E282AC"},
      {"B", Value(A_BINARY, binary, sizeof binary), "HEX(B)", "00FF1080"},
      {"TI", Value::of<uint8_t>(A_UVAL8, 255), "CAST(TI AS TEXT)", "255"},
      {"TI", Value::of<int8_t>(A_VAL8, 127), "CAST(TI AS TEXT)", "127"},
      {"SI", Value::of<int16_t>(A_VAL16, -32768), "CAST(SI AS TEXT)", "-32768"},
      {"SI", Value::of<uint16_t>(A_UVAL16, 32767), "CAST(SI AS TEXT)", "32767"},
      {"I", Value::of<int32_t>(A_VAL32, INT32_MIN), "I", "-2147483648"},
      {"I", Value::of<uint32_t>(A_UVAL32, 2147483647u), "I", "2147483647"},
      {"BI", Value::of<int64_t>(A_VAL64, INT64_MIN), "CAST(BI AS TEXT)", "-9223372036854775808"},
      {"BI", Value::of<uint64_t>(A_UVAL64, 9223372036854775807ull), "CAST(BI AS TEXT)", "9223372036854775807"},
      {"BI", Value::text("-42"), "CAST(BI AS TEXT)", "-42"},
      {"R", Value::of<float>(A_FLOAT, 1.5f), "CAST(R AS TEXT)", "1.5"},
      {"D", Value::of<double>(A_DOUBLE, 0.1), "CAST(D = 0.1 AS TEXT)", "1"},
      {"D", Value::text("-2.5e10"), "CAST(D = -2.5e10 AS TEXT)", "1"},
      {"BO", Value::of<int32_t>(A_VAL32, 1), "CAST(BO AS TEXT)", "1"},
      {"BO", Value::text("false"), "CAST(BO AS TEXT)", "0"},
      {"F8", Value::text("-123456789.125"), "CAST(F8 AS TEXT)", "-123456789.125"},
      {"F8", Value::of<double>(A_DOUBLE, 2.5), "CAST(F8 AS TEXT)", "2.500"},
      {"F12", Value::text("12345678901234567890.1234"), "CAST(F12 AS TEXT)", "12345678901234567890.1234"},
      {"F16", Value::text("-12345678901234567890123456789012.99"), "CAST(F16 AS TEXT)",
       "-12345678901234567890123456789012.99"},
      {"F16", Value::of<int64_t>(A_VAL64, 7), "CAST(F16 AS TEXT)", "7.00"},
      {"DF", Value::text("1.234567890123456789012345678901234"), "CAST(DF AS TEXT)",
       "1.234567890123456789012345678901234"},
      {"DF", Value::text("-9.999999999999999999999999999999999E+6000"), "CAST(DF AS TEXT)",
       "-9.999999999999999999999999999999999E+6000"},
  };
  int key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " = " + c.expected);
    ASSERT_NO_FATAL_FAILURE(insertKeyed(connection, "V", c.column, ++key, c.value));
    const std::string query = std::string("SELECT ") + c.readBack + " FROM V WHERE K = " + std::to_string(key);
    EXPECT_EQ(single(query.c_str()), c.expected);
  }

  // Text in the other charsets of the call interface: ASCII takes bytes as Latin-1.
  struct Charset {
    const char* name;
    std::string bytes;
    const char* expected;
  };
  const Charset charsets[] = {
      {"ASCII",
       "Gr\xFC\xDF"
       "e",
       "4772C3BCC39F65"},
      {"UCS2", std::string(reinterpret_cast<const char*>(ucs2.data()), ucs2.size() * 2), "4772C3BCC39F6520E282AC"},
  };
  ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  for (const Charset& charset : charsets) {
    SCOPED_TRACE(charset.name);
    kintar_connection* other = kintar_new_connection();
    ASSERT_NE(other, nullptr);
    const std::string text =
        "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234;CHARSET=" + charset.name;
    ASSERT_EQ(kintar_connect(other, text.c_str()), 1) << errorText(other);
    // The statement text is in the connection's charset as well.
    const char* sql = std::strcmp(charset.name, "UCS2") == 0
                          ? reinterpret_cast<const char*>(u"INSERT INTO V (K, S) VALUES (?, ?)")
                          : "INSERT INTO V (K, S) VALUES (?, ?)";
    kintar_stmt* insert = kintar_prepare(other, sql);
    ASSERT_NE(insert, nullptr) << errorText(other);
    Value k = Value::of<int32_t>(A_VAL32, ++key);
    Value s = Value::text(charset.bytes);
    ASSERT_EQ(kintar_bind_param(insert, 0, &k.bind), 1) << errorText(other);
    ASSERT_EQ(kintar_bind_param(insert, 1, &s.bind), 1) << errorText(other);
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(other);
    kintar_free_stmt(insert);
    ASSERT_EQ(kintar_commit(other), 1) << errorText(other);
    kintar_free_connection(other);
    const std::string query = "SELECT HEX(S) FROM V WHERE K = " + std::to_string(key);
    EXPECT_EQ(single(query.c_str()), charset.expected);
  }
}

// Date and time texts reach DATE, TIME, TIMESTAMP, SECONDDATE and LONGDATE
// columns and read back exactly: the first day, the last Julian day and the
// first Gregorian day of the day numbering, and the last instant each holds.
TEST_F(PreparedApiTest, DateAndTimeTextsReadBackExactly) {
  run("CREATE TABLE DT (K INTEGER, D DATE, T TIME, TS TIMESTAMP, SD SECONDDATE, LD LONGDATE)");
  struct Case {
    const char* column;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"D", "0001-01-01", "0001-01-01"},
      {"D", "1582-10-04", "1582-10-04"},
      {"D", "1582-10-15", "1582-10-15"},
      {"D", "9999-12-31", "9999-12-31"},
      {"T", "00:00:00", "00:00:00"},
      {"T", "23:59:59", "23:59:59"},
      {"TS", "0001-01-01 00:00:00", "0001-01-01 00:00:00.000000000"},
      {"TS", "1582-10-04 12:34:56.1234567", "1582-10-04 12:34:56.123456700"},
      {"TS", "1582-10-15 00:00:00.0000001", "1582-10-15 00:00:00.000000100"},
      {"TS", "9999-12-31 23:59:59.9999999", "9999-12-31 23:59:59.999999900"},
      {"SD", "0001-01-01 00:00:00", "0001-01-01 00:00:00"},
      {"SD", "1582-10-04 23:59:59", "1582-10-04 23:59:59"},
      {"SD", "1582-10-15 00:00:00", "1582-10-15 00:00:00"},
      {"SD", "9999-12-31 23:59:59", "9999-12-31 23:59:59"},
      {"LD", "0001-01-01 00:00:00", "0001-01-01 00:00:00.000000000"},
      {"LD", "1582-10-04 23:59:59.9999999", "1582-10-04 23:59:59.999999900"},
      {"LD", "1582-10-15 00:00:00", "1582-10-15 00:00:00.000000000"},
      {"LD", "9999-12-31 23:59:59.9999999", "9999-12-31 23:59:59.999999900"},
  };
  int key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " = " + c.text);
    ASSERT_NO_FATAL_FAILURE(insertKeyed(connection, "DT", c.column, ++key, Value::text(c.text)));
    const std::string query = std::string("SELECT ") + c.column + " FROM DT WHERE K = " + std::to_string(key);
    EXPECT_EQ(single(query.c_str()), c.expected);
  }
}

// A value beyond FIXED8 or FIXED12 fails its row: the row is never sent
// without it, and no row of its batch is sent.
TEST_F(PreparedApiTest, FixedOverflowFailsTheRow) {
  run("SET QESA FIXED PARAMETERS ON");
  run("CREATE TABLE O (K INTEGER, F8 DECIMAL(12,3), F12 DECIMAL(24,4))");
  const char* statements[] = {"INSERT INTO O (K, F8) VALUES (?, ?)", "INSERT INTO O (K, F12) VALUES (?, ?)"};
  const char* tooLarge[] = {"99999999999999999999", "999999999999999999999999999999999"};
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(statements[t]);
    kintar_stmt* insert = kintar_prepare(connection, statements[t]);
    ASSERT_NE(insert, nullptr) << errorText(connection);
    Value k = Value::of<int32_t>(A_VAL32, 1);
    Value v = Value::text(tooLarge[t]);
    ASSERT_EQ(kintar_bind_param(insert, 0, &k.bind), 1);
    ASSERT_EQ(kintar_bind_param(insert, 1, &v.bind), 1);
    EXPECT_EQ(kintar_execute(insert), 0);
    EXPECT_NE(kintar_error(connection, nullptr, 0), 0);
    EXPECT_NE(errorText(connection).find("verflow"), std::string::npos) << errorText(connection);

    // A batch whose middle row overflows sends none of its rows.
    std::vector<int32_t> keys = {1, 2, 3};
    std::vector<char> texts(3 * 40, 0);
    std::strcpy(&texts[0], "1.5");
    std::strcpy(&texts[40], tooLarge[t]);
    std::strcpy(&texts[80], "2.5");
    std::vector<int64_t> keyLengths(3, 4), textLengths = {3, int64_t(std::strlen(tooLarge[t])), 3};
    std::vector<int32_t> nulls(3, 0);
    kintar_bind_data keyBinding = k.bind, textBinding = v.bind;
    keyBinding.value.buffer = keys.data();
    keyBinding.value.buffer_size = sizeof(int32_t);
    keyBinding.value.length = keyLengths.data();
    keyBinding.value.is_null = nulls.data();
    textBinding.value.buffer = texts.data();
    textBinding.value.buffer_size = 40;
    textBinding.value.length = textLengths.data();
    textBinding.value.is_null = nulls.data();
    ASSERT_EQ(kintar_set_batch_size(insert, 3), 1);
    ASSERT_EQ(kintar_bind_param(insert, 0, &keyBinding), 1);
    ASSERT_EQ(kintar_bind_param(insert, 1, &textBinding), 1);
    EXPECT_EQ(kintar_execute(insert), 0);
    kintar_free_stmt(insert);
    EXPECT_EQ(single("SELECT COUNT(*) FROM O"), "0");
  }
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
  a.nulls[0] = 0;
  a.values[0] = 3;
  ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
  EXPECT_EQ(firstValue(query), "2");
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

  // A batch needs every array of the value: the message names the parameter and the one missing.
  binding.direction = KINTAR_PARAM_IN;
  ASSERT_EQ(kintar_set_batch_size(insert, 3), 1);
  const struct {
    const char* missing;
    void (*drop)(kintar_data_value&);
  } incomplete[] = {
      {"is_null array", [](kintar_data_value& v) { v.is_null = nullptr; }},
      {"buffer", [](kintar_data_value& v) { v.buffer = nullptr; }},
      {"length array", [](kintar_data_value& v) { v.length = nullptr; }},
  };
  for (const auto& c : incomplete) {
    kintar_bind_data partial = binding;
    c.drop(partial.value);
    ASSERT_EQ(kintar_bind_param(insert, 0, &partial), 1);
    EXPECT_EQ(kintar_execute(insert), 0);
    EXPECT_EQ(errorText(connection), std::string("Invalid value has passed into kintar_bind_param. With a batch size "
                                                 "of 3, parameter index 0 has no ") +
                                         c.missing +
                                         ": give its buffer, length and is_null arrays, one entry per row.");
  }

  // After a reset the earlier bindings are gone, not used.
  ASSERT_EQ(kintar_reset(insert), 1);
  EXPECT_EQ(kintar_get_batch_size(insert), 1);
  EXPECT_EQ(kintar_execute(insert), 0);
  EXPECT_EQ(errorText(connection), "Parameter/Column (1) not bound.");
  EXPECT_EQ(kintar_set_query_timeout(insert, 0), 1);
  kintar_free_stmt(insert);
  EXPECT_EQ(single("SELECT COUNT(*) FROM M"), "0");
}

// The server refuses to prepare an MDX query: the prepare still succeeds and
// each execute runs the text directly (every EXECUTE would fail here).
TEST_F(PreparedApiTest, MdxQueryPreparesAndRunsDirectly) {
  run("CREATE TABLE MQ (A INTEGER)");
  run("INSERT INTO MQ VALUES (5)");
  run("SET QESA FAULT 'error at=EXECUTE times=0 code=4711'");
  kintar_stmt* query = kintar_prepare(connection, "MDX SELECT A FROM MQ");
  ASSERT_NE(query, nullptr) << errorText(connection);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
    EXPECT_EQ(firstValue(query), "5");
  }
  kintar_free_stmt(query);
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

  // The server resets the session after this reply. Once the reset arrived,
  // the next send fails: it never reached the server and goes again on a new
  // session.
  run("SET QESA FAULT 'reset_after_reply at=EXECUTE'");
  int succeeded = kintar_execute(insert);
  ASSERT_TRUE(qesa::test::awaitPeerEnd(server.port()));
  for (int i = 0; i < 2; ++i) succeeded += kintar_execute(insert);
  EXPECT_EQ(succeeded, 3) << errorText(connection);
  EXPECT_EQ(single("SELECT COUNT(*) FROM W"), "3");

  // The server ran it and the reply broke off: reported, and not run twice.
  run("SET QESA FAULT 'close_mid_reply at=EXECUTE'");
  EXPECT_EQ(kintar_execute(insert), 0);
  EXPECT_NE(kintar_error(connection, nullptr, 0), 0);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  kintar_free_stmt(insert);
  EXPECT_EQ(single("SELECT COUNT(*) FROM W"), "5");
}

}  // namespace

namespace {

// A parameter the server describes for input and output, bound for input
// only: refused before anything is sent, never executed from missing bindings.
TEST_F(PreparedApiTest, InOutParameterBoundForInputOnlyIsRefused) {
  run("CREATE TABLE IO (A INTEGER)");
  run("SET QESA INOUT PARAMETERS ON");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO IO VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  kintar_bind_data described;
  ASSERT_EQ(kintar_describe_bind_param(insert, 0, &described), 1);
  EXPECT_EQ(described.direction, KINTAR_PARAM_INOUT);
  IntColumn column(1);
  column.values[0] = 5;
  column.nulls[0] = 0;
  kintar_bind_data input = column.binding();
  ASSERT_EQ(kintar_bind_param(insert, 0, &input), 1) << errorText(connection);
  EXPECT_EQ(kintar_execute(insert), 0);
  EXPECT_EQ(errorText(connection), "Invalid parameter data.");
  kintar_free_stmt(insert);
  run("SET QESA INOUT PARAMETERS OFF");
  EXPECT_EQ(single("SELECT COUNT(*) FROM IO"), "0");
}

// Row counts and results of prepared statements executed one after another,
// the parameter changed in place between executes: each execute answers its
// own count, for an application whose context takes it from the execute's
// answer and for one that describes after every execute (and asks for it
// afterwards).
TEST(PreparedApiContextTest, RowCountsOfExecutesOneAfterAnother) {
  TestServer server;
  int round = 0;
  for (const char* application : {"counts", "Node.js counts"}) {
    SCOPED_TRACE(application);
    ASSERT_EQ(kintar_init(application), 1);
    kintar_connection* connection = nullptr;
    // Counts the init up; its name stays the first one's.
    qesa::test::connectTestUser(connection, server.port());
    const std::string table = "U" + std::to_string(round++);
    qesa::test::runSql(connection, ("CREATE TABLE " + table + " (K INTEGER, V INTEGER)").c_str());
    qesa::test::runSql(connection, ("INSERT INTO " + table + " VALUES (1, 0), (2, 0), (3, 0)").c_str());
    kintar_stmt* update = kintar_prepare(connection, ("UPDATE " + table + " SET V = V + 1 WHERE K <= ?").c_str());
    kintar_stmt* sum = kintar_prepare(connection, ("SELECT SUM(V) FROM " + table + " WHERE K <= ?").c_str());
    ASSERT_NE(update, nullptr) << errorText(connection);
    ASSERT_NE(sum, nullptr) << errorText(connection);
    IntColumn bound(1);
    bound.nulls[0] = 0;
    kintar_bind_data binding = bound.binding();
    ASSERT_EQ(kintar_bind_param(update, 0, &binding), 1) << errorText(connection);
    ASSERT_EQ(kintar_bind_param(sum, 0, &binding), 1) << errorText(connection);
    int values[3] = {0, 0, 0};
    for (const int upTo : {2, 0, 3, 1, 0, 2}) {
      SCOPED_TRACE(upTo);
      bound.values[0] = upTo;
      ASSERT_EQ(kintar_execute(update), 1) << errorText(connection);
      EXPECT_EQ(kintar_affected_rows(update), upTo);
      for (int k = 0; k < upTo; ++k) ++values[k];
      bound.values[0] = 3;
      ASSERT_EQ(kintar_execute(sum), 1) << errorText(connection);
      ASSERT_EQ(kintar_fetch_next(sum), 1) << errorText(connection);
      kintar_data_value value;
      std::memset(&value, 0, sizeof value);
      ASSERT_EQ(kintar_get_column(sum, 0, &value), 1) << errorText(connection);
      ASSERT_TRUE(value.is_null == nullptr || *value.is_null == 0);
      const std::string total = value.type == A_VAL64 ? std::to_string(*static_cast<std::int64_t*>(value.buffer))
                                : value.type == A_VAL32
                                    ? std::to_string(*static_cast<std::int32_t*>(value.buffer))
                                    : std::string(static_cast<const char*>(value.buffer), std::size_t(*value.length));
      EXPECT_EQ(total, std::to_string(values[0] + values[1] + values[2]));
    }
    kintar_free_stmt(sum);
    kintar_free_stmt(update);
    qesa::test::disconnectTestUser(connection);
    kintar_fini();
  }
}

}  // namespace

namespace {

// Malformed UTF-8 is refused with the same reason in an SQL text and in a
// bound text value: the text is malformed, and at which byte.
TEST_F(PreparedApiTest, MalformedTextSaysWhereInTheSqlAndInABoundValue) {
  run("CREATE TABLE U (S NVARCHAR(20))");
  EXPECT_EQ(kintar_execute_direct(connection, "INSERT INTO U VALUES ('ab\xC3')"), nullptr);
  EXPECT_NE(errorText(connection).find("malformed character at byte offset 25"), std::string::npos)
      << errorText(connection);

  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO U VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  char text[] = "abc\xE4\xB8";
  int64_t length = 5;
  int32_t notNull = 0;
  kintar_bind_data binding;
  std::memset(&binding, 0, sizeof binding);
  binding.direction = KINTAR_PARAM_IN;
  binding.value = kintar_data_value{text, sizeof text, &length, A_STRING, &notNull, 0};
  ASSERT_EQ(kintar_bind_param(insert, 0, &binding), 1) << errorText(connection);
  EXPECT_EQ(kintar_execute(insert), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10427);
  EXPECT_EQ(errorText(connection),
            "Conversion of parameter/column (1) from data type UTF8 to NVARCHAR failed (malformed character at byte "
            "offset 3)");
  kintar_free_stmt(insert);
  EXPECT_EQ(single("SELECT COUNT(*) FROM U"), "0");
}

}  // namespace

namespace {

// Buffers of two result columns, text and INTEGER, bound for one row.
struct BoundRow {
  char text[32] = {};
  int64_t textLength = 0;
  int32_t textNull = 0;
  int32_t number = 0;
  int64_t numberLength = 0;
  int32_t numberNull = 0;

  bool bind(kintar_stmt* statement) {
    const kintar_data_value n{text, sizeof text, &textLength, A_STRING, &textNull, 0};
    const kintar_data_value i{&number, sizeof number, &numberLength, A_VAL32, &numberNull, 0};
    return kintar_bind_column(statement, 0, &n) == 1 && kintar_bind_column(statement, 1, &i) == 1;
  }
  // Every row left to fetch as "text=number;", read from the bound buffers alone.
  std::string rows(kintar_stmt* statement) {
    std::string all;
    while (kintar_fetch_next(statement) == 1) {
      all += (textNull != 0 ? std::string("NULL") : std::string(text, std::size_t(textLength))) + "=" +
             std::to_string(number) + ";";
    }
    return all;
  }
};

struct PrepareOnceCase {
  const char* what;
  const char* fault;  // armed before the second execute, or null
  bool sessionLost;   // the fault ends the session once its reply is out
};

// The order of an application that prepares once: prepare, ask the columns,
// bind them, then execute and fetch many times. The columns are known before
// the first execute, and the bindings made then fill every later fetch, also
// after the server described the parameters anew (716) and after a lost
// session made the statement be prepared again.
TEST_F(PreparedApiTest, ColumnsBoundRightAfterPrepareFillEveryExecute) {
  ASSERT_EQ(kintar_set_autocommit(connection, 1), 1);
  run("CREATE TABLE PC (N NVARCHAR(20), I INTEGER)");
  run("INSERT INTO PC VALUES ('one', 1), ('two', 2), ('three', 3)");

  // A statement that gives no result has no columns to bind.
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO PC VALUES (?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  EXPECT_EQ(kintar_num_cols(insert), 0);
  BoundRow none;
  EXPECT_FALSE(none.bind(insert));
  EXPECT_EQ(errorText(connection).rfind("Invalid column index. The statement has no result columns", 0), 0u)
      << errorText(connection);
  kintar_free_stmt(insert);

  const PrepareOnceCase cases[] = {
      {"executed again", nullptr, false},
      {"parameters described anew", "stale_metadata times=1", false},
      {"session lost, prepared again", "reset_after_reply at=EXECUTE", true},
  };
  for (const PrepareOnceCase& c : cases) {
    SCOPED_TRACE(c.what);
    kintar_stmt* query = kintar_prepare(connection, "SELECT N, I FROM PC WHERE I >= ? ORDER BY I");
    ASSERT_NE(query, nullptr) << errorText(connection);
    ASSERT_EQ(kintar_num_cols(query), 2);
    const std::pair<const char*, kintar_data_type> described[] = {{"N", A_STRING}, {"I", A_VAL32}};
    for (std::size_t i = 0; i < std::size(described); ++i) {
      kintar_column_info info{};
      ASSERT_EQ(kintar_get_column_info(query, i, &info), 1) << errorText(connection);
      EXPECT_STREQ(info.name, described[i].first);
      EXPECT_EQ(info.type, described[i].second);
      EXPECT_EQ(info.is_bound, 0);
    }
    BoundRow row;
    ASSERT_TRUE(row.bind(query)) << errorText(connection);
    IntColumn from(1);
    ASSERT_TRUE(bindFrom(query, from));

    from.values[0] = 2;
    ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
    EXPECT_EQ(row.rows(query), "two=2;three=3;");
    if (c.fault != nullptr) run((std::string("SET QESA FAULT '") + c.fault + "'").c_str());
    from.values[0] = 1;
    ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
    EXPECT_EQ(row.rows(query), "one=1;two=2;three=3;");
    if (c.sessionLost) {
      ASSERT_TRUE(qesa::test::awaitPeerEnd(server.port()));
    }
    from.values[0] = 3;
    ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
    EXPECT_EQ(kintar_num_cols(query), 2);
    EXPECT_EQ(row.rows(query), "three=3;");
    kintar_column_info info{};
    ASSERT_EQ(kintar_get_column_info(query, 1, &info), 1) << errorText(connection);
    EXPECT_EQ(info.is_bound, 1);
    kintar_free_stmt(query);
  }
}

// A table that gained a column since the prepare: the server describes the
// result anew at the execute, the statement's columns follow it, and the
// columns bound right after the prepare stay bound.
TEST_F(PreparedApiTest, AResultDescribedAnewAtExecuteKeepsTheBindings) {
  run("CREATE TABLE PD (N NVARCHAR(20), I INTEGER)");
  run("INSERT INTO PD VALUES ('one', 1)");
  kintar_stmt* query = kintar_prepare(connection, "SELECT * FROM PD");
  ASSERT_NE(query, nullptr) << errorText(connection);
  BoundRow row;
  ASSERT_TRUE(row.bind(query)) << errorText(connection);
  ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
  EXPECT_EQ(row.rows(query), "one=1;");

  run("ALTER TABLE PD ADD COLUMN K INTEGER");
  run("UPDATE PD SET K = 7, I = 2");
  ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
  ASSERT_EQ(kintar_num_cols(query), 3);
  kintar_column_info info{};
  ASSERT_EQ(kintar_get_column_info(query, 2, &info), 1) << errorText(connection);
  EXPECT_STREQ(info.name, "K");
  EXPECT_EQ(info.is_bound, 0);
  kintar_column_info bound{};
  ASSERT_EQ(kintar_get_column_info(query, 1, &bound), 1) << errorText(connection);
  EXPECT_EQ(bound.is_bound, 1);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  EXPECT_EQ(std::string(row.text, std::size_t(row.textLength)), "one");
  EXPECT_EQ(row.number, 2);
  kintar_data_value added{};
  ASSERT_EQ(kintar_get_column(query, 2, &added), 1) << errorText(connection);
  EXPECT_EQ(added.type, info.type);
  ASSERT_TRUE(added.type == A_VAL32 || added.type == A_VAL64) << added.type;
  EXPECT_EQ(added.type == A_VAL32 ? *static_cast<int32_t*>(added.buffer) : *static_cast<int64_t*>(added.buffer), 7);
  EXPECT_EQ(kintar_fetch_next(query), 0);
  kintar_free_stmt(query);
}

// A column renamed with its type kept: the server describes the result anew at
// the execute, and its new name is what the statement's columns and the
// result's metadata tell; the columns bound after the prepare stay bound.
TEST_F(PreparedApiTest, AColumnRenamedSinceThePrepareIsDescribedAnew) {
  run("CREATE TABLE PR (N NVARCHAR(20), I INTEGER)");
  run("INSERT INTO PR VALUES ('one', 1)");
  kintar_stmt* query = kintar_prepare(connection, "SELECT * FROM PR");
  ASSERT_NE(query, nullptr) << errorText(connection);
  BoundRow row;
  ASSERT_TRUE(row.bind(query)) << errorText(connection);
  ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
  EXPECT_EQ(row.rows(query), "one=1;");

  run("ALTER TABLE PR RENAME COLUMN I TO RENAMED");
  ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
  kintar_column_info info{};
  ASSERT_EQ(kintar_get_column_info(query, 1, &info), 1) << errorText(connection);
  EXPECT_STREQ(info.name, "RENAMED");
  EXPECT_STREQ(info.column_name, "RENAMED");
  EXPECT_EQ(info.is_bound, 1);
  VELQOR::VELQOR_ResultSet* result = query->preparedStatement->getResultSet();
  ASSERT_NE(result, nullptr);
  char name[32] = {};
  long long length = 0;
  ASSERT_EQ(
      result->getResultSetMetaData()->getColumnName(2, name, VELQOR_StringEncodingType::UTF8, sizeof name, &length),
      VELQOR_OK);
  EXPECT_STREQ(name, "RENAMED");
  EXPECT_EQ(row.rows(query), "one=1;");
  kintar_free_stmt(query);
}

struct LateBindingCase {
  const char* what;
  bool freed;  // the application frees the buffer once it has read the result
};

// A column bound after an execute is bound for that result only: the next
// execute drops the binding and never writes its buffer again (freed by then,
// or kept and left as it was), the column is read whole instead, and the
// column bound right after the prepare fills every execute.
TEST_F(PreparedApiTest, AColumnBoundAfterAnExecuteIsDroppedAtTheNext) {
  run("CREATE TABLE PL (N NVARCHAR(20), I INTEGER)");
  run("INSERT INTO PL VALUES ('one', 1), ('two', 2), ('three', 3)");
  const LateBindingCase cases[] = {{"buffer freed", true}, {"buffer kept", false}};
  for (const LateBindingCase& c : cases) {
    SCOPED_TRACE(c.what);
    kintar_stmt* query = kintar_prepare(connection, "SELECT N, I FROM PL WHERE I >= ? ORDER BY I");
    ASSERT_NE(query, nullptr) << errorText(connection);
    int32_t number = 0;
    int64_t numberLength = 0;
    int32_t numberNull = 0;
    const kintar_data_value early{&number, sizeof number, &numberLength, A_VAL32, &numberNull, 0};
    ASSERT_EQ(kintar_bind_column(query, 1, &early), 1) << errorText(connection);
    IntColumn from(1);
    ASSERT_TRUE(bindFrom(query, from));

    from.values[0] = 2;
    ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
    constexpr std::size_t TextSize = 32;
    auto text = std::make_unique<char[]>(TextSize);
    int64_t textLength = 0;
    int32_t textNull = 0;
    const kintar_data_value late{text.get(), TextSize, &textLength, A_STRING, &textNull, 0};
    ASSERT_EQ(kintar_bind_column(query, 0, &late), 1) << errorText(connection);
    std::string bound;
    while (kintar_fetch_next(query) == 1) {
      bound += std::string(text.get(), std::size_t(textLength)) + "=" + std::to_string(number) + ";";
    }
    EXPECT_EQ(bound, "two=2;three=3;");
    if (c.freed) {
      text.reset();
    } else {
      std::memset(text.get(), 'x', TextSize);
    }

    from.values[0] = 1;
    ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
    kintar_column_info info{};
    ASSERT_EQ(kintar_get_column_info(query, 0, &info), 1) << errorText(connection);
    EXPECT_EQ(info.is_bound, 0);
    ASSERT_EQ(kintar_get_column_info(query, 1, &info), 1) << errorText(connection);
    EXPECT_EQ(info.is_bound, 1);
    std::string read;
    while (kintar_fetch_next(query) == 1) {
      kintar_data_value value{};
      ASSERT_EQ(kintar_get_column(query, 0, &value), 1) << errorText(connection);
      read += std::string(static_cast<const char*>(value.buffer), std::size_t(*value.length)) + "=" +
              std::to_string(number) + ";";
    }
    EXPECT_EQ(read, "one=1;two=2;three=3;");
    if (!c.freed) {
      EXPECT_EQ(std::string(text.get(), TextSize), std::string(TextSize, 'x'));
    }
    kintar_free_stmt(query);
  }
}

// Arrays of two result columns, text and INTEGER, for up to three rows.
struct BoundRows {
  static constexpr std::size_t Rows = 3;
  static constexpr std::size_t TextSize = 16;
  char texts[Rows][TextSize] = {};
  int64_t textLengths[Rows] = {};
  int32_t textNulls[Rows] = {};
  int32_t numbers[Rows] = {};
  int64_t numberLengths[Rows] = {};
  int32_t numberNulls[Rows] = {};

  bool bind(kintar_stmt* statement) {
    const kintar_data_value n{texts, TextSize, textLengths, A_STRING, textNulls, 0};
    const kintar_data_value i{numbers, sizeof numbers[0], numberLengths, A_VAL32, numberNulls, 0};
    return kintar_bind_column(statement, 0, &n) == 1 && kintar_bind_column(statement, 1, &i) == 1;
  }
  // Every row left to fetch as "text=number;", row set after row set.
  std::string rows(kintar_stmt* statement) {
    std::string all;
    while (kintar_fetch_next(statement) == 1) {
      for (int r = 0; r < kintar_fetched_rows(statement); ++r) {
        all += std::string(texts[r], std::size_t(textLengths[r])) + "=" + std::to_string(numbers[r]) + ";";
      }
    }
    return all;
  }
};

// The set-up of the columns bound after the prepare is made once and kept
// from one execute to the next; what changes between executes is followed:
// another row-set size (rows beyond it stay as they were), a column bound
// anew after an execute (the new buffer fills, the old one no more, and
// after the next execute neither), and another statement's result.
TEST_F(PreparedApiTest, TheKeptColumnSetUpFollowsEveryChangeBetweenExecutes) {
  run("CREATE TABLE PK (N NVARCHAR(20), I INTEGER)");
  run("INSERT INTO PK VALUES ('one', 1), ('two', 2), ('three', 3)");
  kintar_stmt* query = kintar_prepare(connection, "SELECT N, I FROM PK WHERE I >= ? ORDER BY I");
  ASSERT_NE(query, nullptr) << errorText(connection);
  BoundRows bound;
  ASSERT_TRUE(bound.bind(query)) << errorText(connection);
  IntColumn from(1);
  ASSERT_TRUE(bindFrom(query, from));
  auto executeFrom = [&](int32_t first) {
    from.values[0] = first;
    return kintar_execute(query);
  };

  ASSERT_EQ(executeFrom(1), 1) << errorText(connection);
  EXPECT_EQ(bound.rows(query), "one=1;two=2;three=3;");
  ASSERT_EQ(executeFrom(2), 1) << errorText(connection);
  EXPECT_EQ(bound.rows(query), "two=2;three=3;");

  // Another query of the same text in between has results of its own.
  kintar_stmt* other = kintar_prepare(connection, "SELECT N, I FROM PK WHERE I >= ? ORDER BY I");
  ASSERT_NE(other, nullptr) << errorText(connection);
  BoundRows otherBound;
  ASSERT_TRUE(otherBound.bind(other)) << errorText(connection);
  ASSERT_TRUE(bindFrom(other, from));
  from.values[0] = 3;
  ASSERT_EQ(kintar_execute(other), 1) << errorText(connection);
  EXPECT_EQ(otherBound.rows(other), "three=3;");
  kintar_free_stmt(other);

  ASSERT_EQ(kintar_set_rowset_size(query, 2), 1);
  ASSERT_EQ(executeFrom(1), 1) << errorText(connection);
  EXPECT_EQ(bound.rows(query), "one=1;two=2;three=3;");
  ASSERT_EQ(kintar_set_rowset_size(query, 1), 1);
  std::memset(bound.texts[1], 'z', BoundRows::TextSize);
  for (int32_t first : {2, 1}) {
    ASSERT_EQ(executeFrom(first), 1) << errorText(connection);
    EXPECT_EQ(bound.rows(query), first == 2 ? "two=2;three=3;" : "one=1;two=2;three=3;");
    EXPECT_EQ(std::string(bound.texts[1], BoundRows::TextSize), std::string(BoundRows::TextSize, 'z'));
  }

  ASSERT_EQ(executeFrom(1), 1) << errorText(connection);
  char moved[BoundRows::TextSize] = {};
  int64_t movedLength = 0;
  const kintar_data_value elsewhere{moved, sizeof moved, &movedLength, A_STRING, nullptr, 0};
  ASSERT_EQ(kintar_bind_column(query, 0, &elsewhere), 1) << errorText(connection);
  std::memset(bound.texts[0], 'z', BoundRows::TextSize);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  EXPECT_EQ(std::string(moved, std::size_t(movedLength)), "one");
  EXPECT_EQ(bound.numbers[0], 1);
  EXPECT_EQ(std::string(bound.texts[0], BoundRows::TextSize), std::string(BoundRows::TextSize, 'z'));
  std::memset(moved, 'z', sizeof moved);
  ASSERT_EQ(executeFrom(2), 1) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  EXPECT_EQ(bound.numbers[0], 2);
  EXPECT_EQ(std::string(moved, sizeof moved), std::string(sizeof moved, 'z'));
  EXPECT_EQ(std::string(bound.texts[0], BoundRows::TextSize), std::string(BoundRows::TextSize, 'z'));
  kintar_data_value value{};
  ASSERT_EQ(kintar_get_column(query, 0, &value), 1) << errorText(connection);
  EXPECT_EQ(std::string(static_cast<const char*>(value.buffer), std::size_t(*value.length)), "two");
  kintar_free_stmt(query);
}

}  // namespace
