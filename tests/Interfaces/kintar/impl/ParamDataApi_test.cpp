// Parameter data through the call interface against the test server: a long
// NVARCHAR value sent in 64 KiB pieces and read back exactly, the order in
// which pieces are accepted, abandoned exchanges, lengths of 4 GiB and
// pieces beyond the announced length refused, and procedure calls whose OUT
// and INOUT parameters of every supported type come back (and stay untouched
// when the call fails).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::TestServer;

using qesa::test::errorText;

// The long value's size: 20 MB unless the environment asks for less (a
// sanitizer build may).
std::size_t longValueBytes() {
  // Unset, non-numeric, zero or negative text all fall back to the default, 20 << 20 = 20,971,520
  // bytes, because atol gives 0 for text that is not a number.
  const char* text = std::getenv("QESA_TEST_LONG_VALUE_BYTES");
  return text != nullptr && std::atol(text) > 0 ? std::size_t(std::atol(text)) : std::size_t(20) << 20;
}

using qesa::test::binding;

// Each test gets its own server and connection. The server is a member, so it is already running
// when SetUp asks for its port, and it is still there when TearDown disconnects.
class ParamDataApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qesa::test::connectTestUser(connection, server.port());
    // The address of the vector goes along as user data, so the fixture must outlive the
    // connection; TearDown disconnects before the members are destroyed.
    kintar_register_warning_callback(connection, &ParamDataApiTest::warned, &warnings);
  }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }

  // Static, since the call interface takes a plain function pointer; the fixture's vector comes
  // back through user. Only the code is kept, which is enough to count warnings.
  static void warned(kintar_stmt*, const char*, int32_t code, const char*, void* user) {
    static_cast<std::vector<int32_t>*>(user)->push_back(code);
  }

  void run(const char* sql) { qesa::test::runSql(connection, sql); }

  // First column of the first row as text: NULL becomes "NULL", a 64-bit integer its decimal
  // digits, and any other type its raw bytes. A query must therefore yield a BIGINT or text, as
  // COUNT(*) and string expressions do here; a 32-bit column would come back as four bytes.
  // Failures use EXPECT because ASSERT cannot return from a function that has a result.
  std::string single(const char* sql) {
    kintar_stmt* statement = kintar_execute_direct(connection, sql);
    EXPECT_NE(statement, nullptr) << sql << ": " << errorText(connection);
    if (statement == nullptr) return "";
    EXPECT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
    kintar_data_value value;
    // Zeroed so that is_null is a null pointer unless the call sets it; the test below relies on
    // that.
    std::memset(&value, 0, sizeof value);
    EXPECT_EQ(kintar_get_column(statement, 0, &value), 1) << errorText(connection);
    std::string text;
    if (value.is_null != nullptr && *value.is_null != 0) {
      text = "NULL";
    } else if (value.type == A_VAL64) {
      text = std::to_string(*static_cast<int64_t*>(value.buffer));
    } else {
      // Copied by length, not up to a zero byte, and before the statement that supplied the buffer
      // is freed.
      text.assign(static_cast<const char*>(value.buffer), std::size_t(*value.length));
    }
    kintar_free_stmt(statement);
    return text;
  }

  TestServer server;
  kintar_connection* connection = nullptr;
  std::vector<int32_t> warnings;
};

TEST_F(ParamDataApiTest, LongNVarcharSentIn64KiBPiecesReadsBackExactly) {
  // By default the value is far longer than the declared 5000 characters; the test expects it back
  // whole, not cut to the column's size. The integers on either side show whether the neighbours
  // of a late parameter keep their places.
  run("CREATE TABLE L (ID INTEGER, V NVARCHAR(5000), W INTEGER)");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO L VALUES (?, ?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  const std::size_t total = longValueBytes();
  constexpr std::size_t Piece = 64 * 1024;
  // Every piece its own letter, and two-byte characters that stay within a piece.
  std::string value(total, ' ');
  // Piece 0 is all 'a', piece 1 (from byte 65,536) all 'b', and piece 26 is 'a' again, so a lost,
  // doubled or swapped neighbouring piece changes the bytes read back.
  for (std::size_t i = 0; i < total; ++i) value[i] = char('a' + (i / Piece) % 26);
  // The character takes bytes 100 and 101 of each piece, far from a boundary, so no piece ends in
  // the middle of one. The bound at + 2 <= total keeps a short last piece from growing.
  for (std::size_t at = 100; at + 2 <= total; at += Piece) value.replace(at, 2, "\xC3\xA9");

  int32_t id = 1, w = 2, notNull = 0;
  int64_t idLength = 4, wLength = 4, valueLength = int64_t(total);
  kintar_bind_data first = binding(KINTAR_PARAM_IN, A_VAL32, &id, 4, &idLength, &notNull);
  // A null buffer with a length is what announces a value sent after the execute; valueLength is
  // the total that the pieces must add up to.
  kintar_bind_data second = binding(KINTAR_PARAM_IN, A_STRING, nullptr, 0, &valueLength, &notNull);
  kintar_bind_data third = binding(KINTAR_PARAM_IN, A_VAL32, &w, 4, &wLength, &notNull);
  ASSERT_EQ(kintar_bind_param(insert, 0, &first), 1);
  ASSERT_EQ(kintar_bind_param(insert, 1, &second), 1);
  ASSERT_EQ(kintar_bind_param(insert, 2, &third), 1);
  // Returns 1 although the row is not inserted yet: the call has only got as far as asking for the
  // second parameter, which shows as one warning.
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  ASSERT_EQ(warnings.size(), 1u);  // NEED_DATA
  for (std::size_t at = 0; at < total; at += Piece) {
    // The last piece may be shorter: 100,000 bytes go as 65,536 and 34,464.
    const std::size_t n = total - at < Piece ? total - at : Piece;
    ASSERT_EQ(kintar_send_param_data(insert, 1, value.data() + at, n), 1) << at << ": " << errorText(connection);
  }
  // No finish call is needed: the piece that reaches the announced length completes the insert, so
  // the row count is already there.
  EXPECT_EQ(kintar_affected_rows(insert), 1);
  // The exchange is over: a further piece has nowhere to go.
  EXPECT_EQ(kintar_send_param_data(insert, 1, "x", 1), 0);
  EXPECT_EQ(errorText(connection), "Function sequence error (no data for execution expected)");
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10201);
  kintar_free_stmt(insert);

  EXPECT_EQ(single("SELECT COUNT(*) FROM L WHERE ID = 1 AND W = 2"), "1");
  kintar_stmt* query = kintar_execute_direct(connection, "SELECT V FROM L");
  ASSERT_NE(query, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  kintar_data_value read;
  std::memset(&read, 0, sizeof read);
  ASSERT_EQ(kintar_get_column(query, 0, &read), 1) << errorText(connection);
  // Must stop the test on a mismatch, since the memcmp below reads total bytes from the returned
  // buffer.
  ASSERT_EQ(std::size_t(*read.length), total);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
  EXPECT_TRUE(std::memcmp(read.buffer, value.data(), total) == 0);
  kintar_free_stmt(query);
}

TEST_F(ParamDataApiTest, PiecesGoToTheParameterAskedForAndCompleteTheExecute) {
  run("CREATE TABLE P (A NVARCHAR(100), B VARBINARY(100))");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO P VALUES (?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  int32_t notNull = 0;
  // One byte per 'q', so 100 is both the announced length and the column's limit; the text below
  // has 101 to overrun it by one. B announces 3 bytes but gets only 2.
  int64_t aLength = 100, bLength = 3;
  kintar_bind_data a = binding(KINTAR_PARAM_IN, A_STRING, nullptr, 0, &aLength, &notNull);
  kintar_bind_data b = binding(KINTAR_PARAM_IN, A_BINARY, nullptr, 0, &bLength, &notNull);
  ASSERT_EQ(kintar_bind_param(insert, 0, &a), 1);
  ASSERT_EQ(kintar_bind_param(insert, 1, &b), 1);
  // Before the execute nothing waits for data.
  EXPECT_EQ(kintar_send_param_data(insert, 0, "q", 1), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10201) << errorText(connection);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);

  // Parameters are filled in index order. A piece for the wrong one is refused, but the exchange
  // goes on waiting for parameter 0.
  EXPECT_EQ(kintar_send_param_data(insert, 1, "\x01", 1), 0);
  EXPECT_EQ(errorText(connection), "Invalid parameter index: expected 0, but got 1.");
  const std::string text(101, 'q');
  ASSERT_EQ(kintar_send_param_data(insert, 0, text.data(), 60), 1) << errorText(connection);
  // A piece that passes the announced length is refused whole.
  EXPECT_EQ(kintar_send_param_data(insert, 0, text.data() + 60, 41), 0);
  // This message counts parameters from 1, while the "Invalid parameter index" message counts from
  // 0.
  EXPECT_EQ(errorText(connection), "Invalid length or indicator value for parameter (1)");
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10307);
  EXPECT_EQ(qesa::test::sqlState(connection), "HY090");
  // Exactly fills the 100 bytes, which works only if the refused piece left the count at 60.
  ASSERT_EQ(kintar_send_param_data(insert, 0, text.data() + 60, 40), 1) << errorText(connection);
  // Parameter 0 was complete at its 100th byte, so without a finish call the statement already
  // expects parameter 1.
  EXPECT_EQ(kintar_send_param_data(insert, 0, "q", 1), 0);
  EXPECT_EQ(errorText(connection), "Invalid parameter index: expected 1, but got 0.");
  // The length is passed separately, so the leading zero byte is data and not the end of a string.
  ASSERT_EQ(kintar_send_param_data(insert, 1, "\x00\xFF", 2), 1) << errorText(connection);
  // 2 bytes are in and 2 more would make 4 of 3; none of this piece may reach the column, as the
  // HEX check below shows.
  EXPECT_EQ(kintar_send_param_data(insert, 1, "\x01\x02", 2), 0);
  EXPECT_EQ(errorText(connection), "Invalid length or indicator value for parameter (2)");
  // Ends the value after 2 of the announced 3 bytes: the execute runs.
  EXPECT_EQ(kintar_finish_param_data(insert, 0), 0);
  ASSERT_EQ(kintar_finish_param_data(insert, 1), 1) << errorText(connection);
  EXPECT_EQ(kintar_affected_rows(insert), 1);
  kintar_free_stmt(insert);
  EXPECT_EQ(single("SELECT LENGTH(A) || ':' || HEX(B) FROM P"), "100:00FF");
}

TEST_F(ParamDataApiTest, QueryWhoseParameterComesAtExecute) {
  run("CREATE TABLE K (A NVARCHAR(20), B INTEGER)");
  run("INSERT INTO K VALUES ('key', 7)");
  run("INSERT INTO K VALUES ('other', 8)");
  kintar_stmt* query = kintar_prepare(connection, "SELECT B FROM K WHERE A = ?");
  ASSERT_NE(query, nullptr) << errorText(connection);
  int32_t notNull = 0;
  int64_t length = 3;
  kintar_bind_data a = binding(KINTAR_PARAM_IN, A_STRING, nullptr, 0, &length, &notNull);
  ASSERT_EQ(kintar_bind_param(query, 0, &a), 1);
  ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
  ASSERT_EQ(kintar_send_param_data(query, 0, "k", 1), 1) << errorText(connection);
  // The third byte reaches the announced length and runs the query, so rows can be fetched at
  // once, with no second execute.
  ASSERT_EQ(kintar_send_param_data(query, 0, "ey", 2), 1) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  kintar_data_value value;
  std::memset(&value, 0, sizeof value);
  ASSERT_EQ(kintar_get_column(query, 0, &value), 1) << errorText(connection);
  EXPECT_EQ(*static_cast<int32_t*>(value.buffer), 7);
  EXPECT_EQ(kintar_fetch_next(query), 0);
  kintar_free_stmt(query);
}

TEST_F(ParamDataApiTest, AbandonedExchangesLeaveTheStatementUsable) {
  run("CREATE TABLE Q (A NVARCHAR(10))");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO Q VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  int32_t notNull = 0;
  int64_t length = 4;
  kintar_bind_data a = binding(KINTAR_PARAM_IN, A_STRING, nullptr, 0, &length, &notNull);
  ASSERT_EQ(kintar_bind_param(insert, 0, &a), 1);
  // Abandoned by a new execute, then by a reset, each holding a piece.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
    // If the second execute kept the piece of the first, "ab" and "ab" would reach the announced 4
    // bytes and insert "abab". The final count of one row shows that it does not.
    ASSERT_EQ(kintar_send_param_data(insert, 0, "ab", 2), 1) << errorText(connection);
  }
  ASSERT_EQ(kintar_reset(insert), 1) << errorText(connection);
  // The reset is followed by a fresh bind before the statement is used again.
  ASSERT_EQ(kintar_bind_param(insert, 0, &a), 1);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  ASSERT_EQ(kintar_send_param_data(insert, 0, "abcd", 4), 1) << errorText(connection);
  kintar_free_stmt(insert);
  EXPECT_EQ(single("SELECT COUNT(*) || A FROM Q"), "1abcd");

  // Freed in the middle of an exchange.
  insert = kintar_prepare(connection, "INSERT INTO Q VALUES (?)");
  ASSERT_NE(insert, nullptr);
  ASSERT_EQ(kintar_bind_param(insert, 0, &a), 1);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  ASSERT_EQ(kintar_send_param_data(insert, 0, "ab", 2), 1) << errorText(connection);
  kintar_free_stmt(insert);
  // Still the one row from before: freeing the statement dropped its half-sent value, and the
  // connection can run the next query.
  EXPECT_EQ(single("SELECT COUNT(*) FROM Q"), "1");
}

TEST_F(ParamDataApiTest, LengthsOf4GiBAndMoreAreRefused) {
  run("CREATE TABLE G (A VARBINARY(10))");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO G VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  int32_t notNull = 0;
  // 1 << 32 is the first length refused; a negative length gets the same message. The bind accepts
  // each of them, and the check comes at the execute.
  for (int64_t length : {int64_t(1) << 32, INT64_MAX, int64_t(-7)}) {
    int64_t announced = length;
    kintar_bind_data a = binding(KINTAR_PARAM_IN, A_BINARY, nullptr, 0, &announced, &notNull);
    ASSERT_EQ(kintar_bind_param(insert, 0, &a), 1);
    EXPECT_EQ(kintar_execute(insert), 0) << length;
    EXPECT_EQ(errorText(connection), "The length of a value sent at execute must be below 4 GiB.");
  }
  int64_t announced = 4;
  kintar_bind_data a = binding(KINTAR_PARAM_IN, A_BINARY, nullptr, 0, &announced, &notNull);
  ASSERT_EQ(kintar_bind_param(insert, 0, &a), 1);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  // Cut to 32 bits this size would be 0 and pass for an empty piece. The buffer holds only a few
  // bytes, so the refusal must come before any are read.
  EXPECT_EQ(kintar_send_param_data(insert, 0, "abcd", std::size_t(1) << 32), 0);
  EXPECT_EQ(errorText(connection), "The length of a value sent at execute must be below 4 GiB.");
  // The oversized piece did not end the exchange, which still takes all 4 bytes.
  ASSERT_EQ(kintar_send_param_data(insert, 0, "abcd", 4), 1) << errorText(connection);
  kintar_free_stmt(insert);
  EXPECT_EQ(single("SELECT HEX(A) FROM G"), "61626364");
}

// One INOUT parameter: the same buffer goes in and comes back.
struct InOut {
  // Room is the buffer's capacity and size the bytes going in; room must be at least size, or the
  // copy runs past the buffer. Extra room lets a longer result come back.
  InOut(kintar_data_type type, const void* data, std::size_t size, std::size_t room) : bytes(room) {
    std::memcpy(bytes.data(), data, size);
    length = int64_t(size);
  }
  // The binding holds the addresses of this object's buffer, length and null flag, so the object
  // must stay where it is for as long as the binding is in use.
  kintar_bind_data bind() { return binding(KINTAR_PARAM_INOUT, type(), bytes.data(), bytes.size(), &length, &isNull); }
  kintar_data_type type() const { return kind; }
  std::vector<unsigned char> bytes;
  // Size of the value going in, then of the one that came back; asText depends on the latter.
  int64_t length = 0;
  int32_t isNull = 0;
  kintar_data_type kind = A_INVALID;
};

template <class T>
InOut number(kintar_data_type type, T value) {
  InOut made(type, &value, sizeof value, sizeof value);
  // bind() takes the type from kind, so it has to be set before the object is bound.
  made.kind = type;
  return made;
}

InOut text(kintar_data_type type, const std::string& value, std::size_t room = 64) {
  InOut made(type, value.data(), value.size(), room);
  made.kind = type;
  return made;
}

template <class T>
T as(const InOut& value) {
  // Copied out because the byte buffer is not an object of type T; T must be no wider than the
  // value stored.
  T out;
  std::memcpy(&out, value.bytes.data(), sizeof out);
  return out;
}

std::string asText(const InOut& value) {
  return std::string(reinterpret_cast<const char*>(value.bytes.data()), std::size_t(value.length));
}

TEST_F(ParamDataApiTest, InOutParametersOfEveryTypeComeBackChanged) {
  kintar_stmt* call = kintar_prepare(connection, "CALL QESA_INOUT_ALL(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ASSERT_NE(call, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_num_params(call), 14);
  kintar_bind_data described;
  ASSERT_EQ(kintar_describe_bind_param(call, 0, &described), 1);
  EXPECT_EQ(described.direction, KINTAR_PARAM_INOUT);
  const unsigned char binary[] = {1, 2, 3, 0xFF};
  std::vector<InOut> values;
  values.push_back(number<uint8_t>(A_UVAL8, 41));
  values.push_back(number<int16_t>(A_VAL16, -300));
  // One below the largest int32_t, so adding 1 reaches the limit without passing it.
  values.push_back(number<int32_t>(A_VAL32, 2147483646));
  values.push_back(number<int64_t>(A_VAL64, int64_t(1) << 40));
  values.push_back(text(A_STRING, "12345.6789"));
  values.push_back(number<float>(A_FLOAT, 1.5f));
  // This and 1.5 are exact in binary, as are their doubles, so the results can be compared with
  // plain equality.
  values.push_back(number<double>(A_DOUBLE, -0.125));
  values.push_back(text(A_STRING, "abc\xC3\xA9"));
  InOut bytes(A_BINARY, binary, sizeof binary, 64);
  bytes.kind = A_BINARY;
  values.push_back(bytes);
  values.push_back(number<int8_t>(A_VAL8, 1));
  values.push_back(text(A_STRING, "2024-02-28"));
  values.push_back(text(A_STRING, "23:30:00"));
  values.push_back(text(A_STRING, "1999-12-31 10:11:12"));
  values.push_back(text(A_STRING, "2000-02-28 00:00:01"));
  std::vector<kintar_bind_data> bindings;
  // Bound only after the vector is complete: a push_back that reallocates would move the objects
  // and leave earlier bindings pointing at old length and null flag addresses.
  for (InOut& v : values) bindings.push_back(v.bind());
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    ASSERT_EQ(kintar_bind_param(call, i, &bindings[i]), 1) << i << ": " << errorText(connection);
  }
  ASSERT_EQ(kintar_execute(call), 1) << errorText(connection);
  EXPECT_EQ(as<uint8_t>(values[0]), 42);
  EXPECT_EQ(as<int16_t>(values[1]), -299);
  EXPECT_EQ(as<int32_t>(values[2]), 2147483647);
  EXPECT_EQ(as<int64_t>(values[3]), (int64_t(1) << 40) + 1);
  // Decimals travel as text, and 1 is added to the whole part while all four decimals survive.
  EXPECT_EQ(asText(values[4]), "12346.6789");
  EXPECT_EQ(as<float>(values[5]), 3.0f);
  EXPECT_EQ(as<double>(values[6]), -0.25);
  // Reversed by character, so the two bytes of the accented letter keep their order. The literal
  // is split because c, b and a are hex digits and would be read as part of the \xA9 escape.
  EXPECT_EQ(asText(values[7]),
            "\xC3\xA9"
            "cba");
  EXPECT_EQ(std::vector<unsigned char>(values[8].bytes.begin(), values[8].bytes.begin() + values[8].length),
            (std::vector<unsigned char>{0xFF, 3, 2, 1}));
  EXPECT_EQ(as<int8_t>(values[9]), 0);
  // 2024 is a leap year, so the next day is the 29th and not 1 March.
  EXPECT_EQ(asText(values[10]), "2024-02-29");
  // An hour is added, and the time wraps past midnight.
  EXPECT_EQ(asText(values[11]), "00:30:00");
  // The first 19 characters run to the seconds; whatever fraction the server adds is left out.
  EXPECT_EQ(asText(values[12]).substr(0, 19), "2000-01-01 10:11:12");
  EXPECT_EQ(asText(values[13]).substr(0, 19), "2000-02-29 00:00:01");
  for (const InOut& v : values) EXPECT_EQ(v.isNull, 0);

  // NULL goes in and comes back NULL.
  values[2].isNull = 1;
  // Nothing is bound again: the flag is read through its bound address at the execute. The other
  // buffers go in with the results and lengths of the first call.
  ASSERT_EQ(kintar_execute(call), 1) << errorText(connection);
  EXPECT_EQ(values[2].isNull, 1);
  kintar_free_stmt(call);
}

TEST_F(ParamDataApiTest, OutParameterOfACallAndUntouchedOutputsOfAFailedOne) {
  kintar_stmt* add = kintar_prepare(connection, "CALL QESA_ADD(?, ?, ?)");
  ASSERT_NE(add, nullptr) << errorText(connection);
  // sum, sumLength and sumNull start at values the call must replace, so 42, 8 and 0 below prove
  // that each was written.
  int64_t a = 40, b = 2, sum = -1, eight = 8, sumLength = 0;
  int32_t notNull = 0, sumNull = 7;
  kintar_bind_data first = binding(KINTAR_PARAM_IN, A_VAL64, &a, 8, &eight, &notNull);
  kintar_bind_data second = binding(KINTAR_PARAM_IN, A_VAL64, &b, 8, &eight, &notNull);
  kintar_bind_data out = binding(KINTAR_PARAM_OUT, A_VAL64, &sum, 8, &sumLength, &sumNull);
  // The direction is checked at the bind, before anything runs; the same binding is then accepted
  // for parameter 0.
  EXPECT_EQ(kintar_bind_param(add, 2, &first), 0);
  EXPECT_EQ(errorText(connection), "Trying to bind a parameter for INPUT, but OUTPUT only is expected.");
  ASSERT_EQ(kintar_bind_param(add, 0, &first), 1);
  ASSERT_EQ(kintar_bind_param(add, 1, &second), 1);
  ASSERT_EQ(kintar_bind_param(add, 2, &out), 1);
  ASSERT_EQ(kintar_execute(add), 1) << errorText(connection);
  EXPECT_EQ(sum, 42);
  EXPECT_EQ(sumLength, 8);
  EXPECT_EQ(sumNull, 0);
  kintar_free_stmt(add);

  kintar_stmt* fail = kintar_prepare(connection, "CALL QESA_FAIL(?, ?)");
  ASSERT_NE(fail, nullptr) << errorText(connection);
  // The procedure fails with the number it is given, so 4711 comes back as the error code. 12345,
  // 99 and 7 are markers that must survive the failed call.
  int32_t code = 4711, x = 12345;
  int64_t four = 4, xLength = 99;
  int32_t xNull = 7;
  kintar_bind_data in = binding(KINTAR_PARAM_IN, A_VAL32, &code, 4, &four, &notNull);
  kintar_bind_data result = binding(KINTAR_PARAM_OUT, A_VAL32, &x, 4, &xLength, &xNull);
  ASSERT_EQ(kintar_bind_param(fail, 0, &in), 1);
  ASSERT_EQ(kintar_bind_param(fail, 1, &result), 1);
  EXPECT_EQ(kintar_execute(fail), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 4711);
  EXPECT_EQ(x, 12345);
  EXPECT_EQ(xLength, 99);
  EXPECT_EQ(xNull, 7);
  char buffer[8];
  // The failed call left no output to read, yet resetting the parameter's data still succeeds.
  EXPECT_EQ(kintar_get_param_data(fail, 1, 0, buffer, sizeof buffer), -1);
  EXPECT_EQ(kintar_reset_param_data(fail, 1), 1);
  kintar_free_stmt(fail);
}

}  // namespace
