// Direct execution, result columns and fetching of the call interface
// against the test server: describe of each column type, fetch to the end,
// truncation with and without DATATRUNCATIONERROR, NULL indicators, and
// kintar_get_column on unbound columns in each CHARSET.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_RowSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::TestServer;

using qesa::test::errorText;

using qesa::test::sqlState;

// SQL text as a connection with the charset takes it: UCS-2 little-endian
// with a two-byte zero there, the bytes as they are otherwise.
std::string sqlFor(const std::string& charset, const std::string& ascii) {
  // Just the exact name "UCS2" is widened. Text for another charset comes back unchanged, so a
  // caller with characters beyond ASCII must already have written them in that charset, as the
  // ASCII case below does with the byte C4.
  if (charset != "UCS2") return ascii;
  std::string text;
  for (char c : ascii) {
    // Each input byte becomes the low byte of one two-byte unit: C4 turns into C4 00, which is
    // U+00C4. The input must therefore hold one byte per character; UTF-8 sequences would come out
    // as two characters.
    text.push_back(c);
    text.push_back('\0');
  }
  // This one zero and the terminator that c_str() adds make up the two zero bytes. The string
  // itself has an odd size, 2n + 1, so it has to be handed on through c_str().
  text.push_back('\0');
  return text;
}

// Holds copies of what the callback was given, so a test can look at a warning after the call that
// raised it has returned.
struct ResultWarning {
  std::string message;
  int code;
  std::string sqlState;
};

// The user pointer must be the address of a vector of exactly this element type, as connect()
// registers it, because the cast cannot check it. Warnings are appended in the order they arrive,
// from whichever statement raised them.
void collectWarning(kintar_stmt*, const char* message, int32_t code, const char* sqlstate, void* user) {
  static_cast<std::vector<ResultWarning>*>(user)->push_back({message, code, sqlstate});
}

// GoogleTest builds a new fixture object for each test, so each test starts with its own server
// object and an empty warning list. Loops inside one test share both, which is why they use a
// table name per pass and clear the warnings.
class ResultApiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kintar_init(nullptr), 1); }
  // Runs before the members are destroyed, so the library shuts down while the test server object
  // still exists.
  void TearDown() override { kintar_fini(); }

  // Appends `extra` to the connect string as it is, so it must bring its own leading semicolon, as
  // in ";CHARSET=UCS2". The caller frees the connection. A failed connect is reported but the
  // handle is still returned, since the fatal assertions cannot be used in a function that returns
  // a value.
  kintar_connection* connect(const std::string& extra = "") {
    kintar_connection* connection = kintar_new_connection();
    EXPECT_NE(connection, nullptr);
    const std::string text =
        "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234" + extra;
    EXPECT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
    // Registered after the connect, so the list holds what later calls raise. Connections opened
    // by the same test all write into the same list.
    kintar_register_warning_callback(connection, collectWarning, &warnings);
    return connection;
  }

  // For set-up statements whose result does not matter. The fatal assertion leaves just this
  // helper: after a failed statement the calling test goes on, and its later failures may be mere
  // consequences of the one reported here.
  void run(kintar_connection* connection, const char* sql) {
    kintar_stmt* statement = kintar_execute_direct(connection, sql);
    ASSERT_NE(statement, nullptr) << sql << ": " << errorText(connection);
    kintar_free_stmt(statement);
  }

  TestServer server;
  // Its address is handed to the library by connect(), so it must outlive the connections. Tests
  // clear it right before the step whose warnings they count.
  std::vector<ResultWarning> warnings;
};

// Walks through the ways a direct execution can end: refused by the library, refused by the
// server, and done without a result. It closes with null handles, for which the counts give -1 and
// the fetch gives 0.
TEST_F(ResultApiTest, DirectExecutionAndItsFailures) {
  kintar_connection* connection = connect();
  EXPECT_EQ(kintar_execute_direct(connection, nullptr), nullptr);
  EXPECT_EQ(errorText(connection), "The SQL statement to be executed is NULL.");
  // With a null buffer of size 0 the call gives just the code. Text, code and SQL state are read
  // one after the other here, so reading one of them must not clear the error for the next.
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -1);
  EXPECT_EQ(sqlState(connection), "HY000");

  EXPECT_EQ(kintar_execute_direct(connection, "SELECT * FROM NO_SUCH_TABLE"), nullptr);
  EXPECT_NE(kintar_error(connection, nullptr, 0), 0);
  EXPECT_NE(errorText(connection), "");

  run(connection, "CREATE TABLE T (A INTEGER)");
  // One statement with three value lists counts as three affected rows. It has no result, so the
  // column count is 0 and a fetch returns 0 with its own text; the same 0 at the end of a real
  // result comes with code 100.
  kintar_stmt* insert = kintar_execute_direct(connection, "INSERT INTO T VALUES (1), (2), (3)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  EXPECT_EQ(kintar_affected_rows(insert), 3);
  EXPECT_EQ(kintar_num_cols(insert), 0);
  EXPECT_EQ(kintar_fetch_next(insert), 0);
  EXPECT_EQ(errorText(connection), "Result set is NULL.");
  kintar_free_stmt(insert);

  // Null and unknown handles.
  EXPECT_EQ(kintar_affected_rows(nullptr), -1);
  EXPECT_EQ(kintar_num_cols(nullptr), -1);
  EXPECT_EQ(kintar_num_rows(nullptr), -1);
  EXPECT_EQ(kintar_fetched_rows(nullptr), -1);
  EXPECT_EQ(kintar_fetch_next(nullptr), 0);
  kintar_free_stmt(nullptr);
  kintar_free_stmt(insert);  // already gone: ignored
  kintar_free_connection(connection);
}

// Error texts are UTF-8 whatever the charset, as the server and the library
// give them; only statement texts and values follow the charset.
TEST_F(ResultApiTest, ErrorTextsAreUtf8InEachCharset) {
  // The table name holds U+00C4, written as each charset writes it.
  const std::pair<const char*, std::string> cases[] = {
      {"UTF-8", "SELECT * FROM NO_\xC3\x84RGER"},
      {"ASCII", "SELECT * FROM NO_\xC4RGER"},
      {"UCS2", sqlFor("UCS2", "SELECT * FROM NO_\xC4RGER")},
  };
  for (const auto& [charset, sql] : cases) {
    SCOPED_TRACE(charset);
    kintar_connection* connection = connect(std::string(";CHARSET=") + charset);
    EXPECT_EQ(kintar_execute_direct(connection, sql.c_str()), nullptr);
    const std::string message = errorText(connection);
    // The name must come back as the two bytes C3 84 even where it was sent as C4 or C4 00, so a
    // message left in the connection's charset fails here. The hex escape in the literal ends
    // before the R, which is not a hex digit.
    EXPECT_NE(message.find("NO_\xC3\x84RGER"), std::string::npos) << message;
    // The length is in bytes and includes the terminating zero, so a buffer of that size takes the
    // whole text.
    EXPECT_EQ(kintar_error_length(connection), message.size() + 1);
    kintar_free_connection(connection);
  }
}

// What the describe should tell about one column. Size and precision are separate measures: a
// TINYINT takes 1 byte but has 3 digits, and DECIMAL(10,2), which is handed out as text, has size
// 13 with precision 10.
struct ResultDescribeCase {
  const char* name;
  kintar_data_type kind;
  kintar_native_type nativeType;
  uint64_t maxSize;
  uint16_t precision;
  uint16_t scale;
};

// The table stays empty and nothing is fetched: the column descriptions must be there as soon as
// the SELECT has been executed.
TEST_F(ResultApiTest, DescribesEachColumnType) {
  kintar_connection* connection = connect();
  run(connection,
      "CREATE TABLE D (C_TINY TINYINT, C_SMALL SMALLINT, C_INT INTEGER NOT NULL, C_BIG BIGINT, C_DBL DOUBLE, "
      "C_DEC DECIMAL(10,2), C_NV NVARCHAR(20), C_VB VARBINARY(16), C_DATE DATE, C_TIME TIME, C_TS TIMESTAMP)");
  kintar_stmt* statement = kintar_execute_direct(connection, "SELECT * FROM D");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  // Matched to the result by position, so these entries must keep the order of the columns in the
  // CREATE TABLE above. A new column needs an entry at the same place.
  const ResultDescribeCase cases[] = {
      {"C_TINY", A_UVAL8, DT_TINYINT, 1, 3, 0},
      {"C_SMALL", A_VAL16, DT_SMALLINT, 2, 5, 0},
      {"C_INT", A_VAL32, DT_INT, 4, 10, 0},
      {"C_BIG", A_VAL64, DT_BIGINT, 8, 19, 0},
      {"C_DBL", A_DOUBLE, DT_DOUBLE, 8, 15, 0},
      {"C_DEC", A_STRING, DT_DECIMAL, 13, 10, 2},
      {"C_NV", A_STRING, DT_NVARCHAR, 20, 20, 0},
      {"C_VB", A_BINARY, DT_VARBINARY, 16, 16, 0},
      // The server describes dates and times in their newer types.
      {"C_DATE", A_STRING, DT_DAYDATE, 10, 10, 0},
      {"C_TIME", A_STRING, DT_SECONDTIME, 8, 8, 0},
      {"C_TS", A_STRING, DT_LONGDATE, 29, 27, 7},
  };
  // Fatal, because the loop below uses the same index for the result and for this table.
  ASSERT_EQ(kintar_num_cols(statement), int(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ResultDescribeCase& c = cases[i];
    SCOPED_TRACE(c.name);
    kintar_column_info info;
    ASSERT_EQ(kintar_get_column_info(statement, i, &info), 1) << errorText(connection);
    EXPECT_STREQ(info.name, c.name);
    EXPECT_STREQ(info.column_name, c.name);
    EXPECT_STREQ(info.table_name, "");  // the test server names no tables
    EXPECT_EQ(info.type, c.kind);
    EXPECT_EQ(info.native_type, c.nativeType);
    EXPECT_EQ(info.max_size, c.maxSize);
    EXPECT_EQ(info.precision, c.precision);
    EXPECT_EQ(info.scale, c.scale);
    EXPECT_EQ(info.nullable, std::string(c.name) == "C_INT" ? 0 : 1);  // C_INT is NOT NULL
    EXPECT_EQ(info.is_bound, 0);
  }
  kintar_column_info info;
  // Column indexes count from 0, so with eleven columns the last valid one is 10 and this asks for
  // 11, the first outside.
  EXPECT_EQ(kintar_get_column_info(statement, std::size(cases), &info), 0);
  EXPECT_EQ(errorText(connection), "Invalid column index.");
  // The index is valid here, so it is the missing buffer that gets reported.
  EXPECT_EQ(kintar_get_column_info(statement, 0, nullptr), 0);
  EXPECT_EQ(errorText(connection), "Invalid column buffer.");
  kintar_free_stmt(statement);
  kintar_free_connection(connection);
}

// Seven rows read three at a time into bound arrays, with NULLs, then the
// end: code 100, "No more result.", "02000".
TEST_F(ResultApiTest, FetchesRowSetsToTheEnd) {
  kintar_connection* connection = connect();
  run(connection, "CREATE TABLE F (ID INTEGER, NAME NVARCHAR(20))");
  run(connection,
      "INSERT INTO F VALUES (1, 'one'), (2, NULL), (3, 'three'), (4, 'four'), (5, NULL), (6, 'six'), (7, 'seven')");
  kintar_stmt* statement = kintar_execute_direct(connection, "SELECT ID, NAME FROM F ORDER BY ID");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  // The bound arrays need room for at least this many rows, because one fetch fills up to that
  // many elements of each.
  ASSERT_EQ(kintar_set_rowset_size(statement, 3), 1);
  EXPECT_EQ(kintar_get_rowset_size(statement), 3);
  int32_t ids[3];
  int64_t idLengths[3];
  // Twenty characters and the terminator. This is enough because the names are plain ASCII;
  // NVARCHAR(20) with other characters could need more bytes in UTF-8.
  char names[3][21];
  int64_t nameLengths[3];
  int32_t nameNulls[3];
  const kintar_data_value id{ids, sizeof(int32_t), idLengths, A_VAL32, nullptr, 0};
  // The buffer size is that of one element, and it is also the step from row to row: row 1 of the
  // names starts 21 bytes after row 0. The id above passes no NULL indicator array, so a length of
  // -1 would be its sign of NULL.
  const kintar_data_value name{names, sizeof names[0], nameLengths, A_STRING, nameNulls, 0};
  ASSERT_EQ(kintar_bind_column(statement, 0, &id), 1);
  ASSERT_EQ(kintar_bind_column(statement, 1, &name), 1);
  kintar_column_info info;
  ASSERT_EQ(kintar_get_column_info(statement, 1, &info), 1);
  EXPECT_EQ(info.is_bound, 1);
  // The description gives back the application's own buffer address, not that of some internal
  // storage.
  EXPECT_EQ(info.binding.buffer, static_cast<void*>(names));

  std::vector<std::string> seen;
  std::vector<int> fetched;
  // The loop ends on any return other than 1, be it the end of the result or a failure. The code
  // 100 checked after it tells the two apart.
  while (kintar_fetch_next(statement) == 1) {
    const int rows = kintar_fetched_rows(statement);
    fetched.push_back(rows);
    // Elements from `rows` on are leftovers of the set before: after the last fetch, which brings
    // one row, ids[1] and ids[2] still belong to rows 5 and 6.
    for (int r = 0; r < rows; ++r) {
      EXPECT_EQ(idLengths[r], 4);
      const bool isNull = nameNulls[r] == 1;
      // NULL is told in two ways, by the indicator and by a length of -1, and both must agree for
      // every row.
      EXPECT_EQ(isNull, nameLengths[r] == -1);
      seen.push_back(std::to_string(ids[r]) + ":" + (isNull ? "NULL" : std::string(names[r])));
    }
  }
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 100);
  EXPECT_EQ(errorText(connection), "No more result.");
  EXPECT_EQ(sqlState(connection), "02000");
  EXPECT_EQ(kintar_fetched_rows(statement), 0);
  // Seven rows in sets of three: the last set is short but still counts as a successful fetch, and
  // the end is reported by the call after it.
  EXPECT_EQ(fetched, (std::vector<int>{3, 3, 1}));
  EXPECT_EQ(seen, (std::vector<std::string>{"1:one", "2:NULL", "3:three", "4:four", "5:NULL", "6:six", "7:seven"}));
  EXPECT_TRUE(warnings.empty());
  kintar_free_stmt(statement);
  kintar_free_connection(connection);
}

// Flags, lengths and terminators go to the arrays bound for that fetch: a
// column bound again mid-result writes only the new ones, an unbound column
// none of them.
TEST_F(ResultApiTest, RebindingBetweenFetchesMovesTheFlags) {
  kintar_connection* connection = connect();
  run(connection, "CREATE TABLE RB (ID INTEGER, NAME NVARCHAR(20))");
  run(connection, "INSERT INTO RB VALUES (1, 'ab'), (2, NULL), (3, 'cde'), (4, 'f'), (5, NULL), (6, 'gh')");
  kintar_stmt* statement = kintar_execute_direct(connection, "SELECT NAME FROM RB ORDER BY ID");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_set_rowset_size(statement, 2), 1);
  // Everything one binding writes to, in one block without padding (16 + 16 + 8 bytes), so a
  // single memcmp shows whether any name, length or flag was touched.
  struct Arrays {
    char names[2][8];
    int64_t lengths[2];
    int32_t nulls[2];
  };
  Arrays first;
  Arrays second;
  // A known fill makes unwanted writes visible and missing ones too: without its terminator, "ab"
  // would read on into the x bytes.
  std::memset(&first, 'x', sizeof first);
  std::memset(&second, 'x', sizeof second);
  const kintar_data_value a{first.names, sizeof first.names[0], first.lengths, A_STRING, first.nulls, 0};
  const kintar_data_value b{second.names, sizeof second.names[0], second.lengths, A_STRING, second.nulls, 0};
  ASSERT_EQ(kintar_bind_column(statement, 0, &a), 1);
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  EXPECT_EQ(std::string(first.names[0]), "ab");
  EXPECT_EQ(first.lengths[0], 2);
  EXPECT_EQ(first.nulls[0], 0);
  EXPECT_EQ(first.lengths[1], -1);
  EXPECT_EQ(first.nulls[1], 1);

  // Taken after the fetch that was meant to write here. From now on any difference means that a
  // later fetch still used the old binding.
  const Arrays firstAfterOne = first;
  ASSERT_EQ(kintar_bind_column(statement, 0, &b), 1);
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  EXPECT_EQ(std::memcmp(&first, &firstAfterOne, sizeof first), 0);
  EXPECT_EQ(std::string(second.names[0]), "cde");
  EXPECT_EQ(std::string(second.names[1]), "f");
  EXPECT_EQ(second.lengths[0], 3);
  EXPECT_EQ(second.lengths[1], 1);
  EXPECT_EQ(second.nulls[0], 0);
  EXPECT_EQ(second.nulls[1], 0);

  const Arrays secondAfterTwo = second;
  // A null descriptor removes the binding. The fetch still moves on over rows 5 and 6, the first
  // of which is NULL, so there are both a flag and a value that must go into neither of the
  // arrays.
  ASSERT_EQ(kintar_bind_column(statement, 0, nullptr), 1);
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  EXPECT_EQ(kintar_fetched_rows(statement), 2);
  EXPECT_EQ(std::memcmp(&first, &firstAfterOne, sizeof first), 0);
  EXPECT_EQ(std::memcmp(&second, &secondAfterTwo, sizeof second), 0);
  kintar_free_stmt(statement);
  kintar_free_connection(connection);
}

// Values of every size the fill steps over (NULL markers, a text longer than
// a one-byte length prefix, fixed-size numbers and timestamps) read in row
// sets whose size, bindings and host types change between the fetches of
// one result: each fetch writes its rows into the arrays bound for it, and
// nothing into arrays bound before.
TEST_F(ResultApiTest, RowSetAndBindingsChangedBetweenFetchesOfOneResult) {
  kintar_connection* connection = connect();
  run(connection, "CREATE TABLE RS (ID INTEGER, NAME NVARCHAR(400), AMOUNT DECIMAL(15,2), CREATED TIMESTAMP)");
  const std::string longName(300, 'L');
  // The fields are pasted into the INSERT as they stand: texts and timestamps carry their quotes,
  // and NULL is written without them.
  struct Row {
    const char* id;  // SQL literals
    std::string name;
    const char* amount;
    const char* created;
  };
  const Row source[] = {
      {"1", "'a'", "1.50", "'2020-01-02 03:04:05.6'"},
      {"NULL", "NULL", "NULL", "NULL"},
      {"3", "'" + longName + "'", "-0.07", "'1999-12-31 23:59:59'"},
      {"4", "'dd'", "40.00", "'2020-02-29 00:00:00'"},
      {"NULL", "'" + longName + "'", "5.05", "NULL"},
      {"6", "'ffffff'", "NULL", "'2001-01-01 01:01:01'"},
      {"7", "''", "-700.25", "'2020-01-01 00:00:00'"},
      {"8", "'" + longName + "'", "8.00", "'2008-08-08 08:08:08'"},
      {"9", "'i'", "9.99", "'2009-09-09 09:09:09'"},
  };
  for (const Row& row : source) {
    run(connection, ("INSERT INTO RS VALUES (" + std::string(row.id) + ", " + row.name + ", " + row.amount + ", " +
                     row.created + ")")
                        .c_str());
  }
  // The values as the fill hands them out; "NULL" for NULL.
  const std::vector<std::vector<std::string>> expected = {
      {"1", "a", "1.50", "2020-01-02 03:04:05.600000000"},
      {"NULL", "NULL", "NULL", "NULL"},
      {"3", longName, "-0.07", "1999-12-31 23:59:59.000000000"},
      {"4", "dd", "40.00", "2020-02-29 00:00:00.000000000"},
      {"NULL", longName, "5.05", "NULL"},
      {"6", "ffffff", "NULL", "2001-01-01 01:01:01.000000000"},
      {"7", "", "-700.25", "2020-01-01 00:00:00.000000000"},
      {"8", longName, "8.00", "2008-08-08 08:08:08.000000000"},
      {"9", "i", "9.99", "2009-09-09 09:09:09.000000000"},
  };
  // The largest row set size used below. Raise it before fetching more rows at once, as the arrays
  // are sized by it.
  constexpr int Max = 4;
  // The id column is bound either as 32-bit or as 64-bit number, so it has two value arrays that
  // share one set of lengths and flags. A name element of 320 bytes takes the 300-character name
  // with its terminator.
  struct Arrays {
    int32_t ids[Max];
    int64_t ids64[Max];
    int64_t idLengths[Max];
    int32_t idNulls[Max];
    char names[Max][320];
    int64_t nameLengths[Max];
    char amounts[Max][24];
    int64_t amountLengths[Max];
    char created[Max][32];
    int64_t createdLengths[Max];
  };
  Arrays first;
  Arrays second;
  std::memset(&first, 'x', sizeof first);
  std::memset(&second, 'x', sizeof second);
  // Binds the four columns to one set of arrays. The descriptors are gone once the lambda returns,
  // but the arrays they point to must stay alive through the following fetches.
  auto bindAll = [&](kintar_stmt* statement, Arrays& a, bool id64, bool withName) {
    const kintar_data_value columns[] = {
        id64 ? kintar_data_value{a.ids64, sizeof a.ids64[0], a.idLengths, A_VAL64, a.idNulls, 0}
             : kintar_data_value{a.ids, sizeof a.ids[0], a.idLengths, A_VAL32, a.idNulls, 0},
        {a.names, sizeof a.names[0], a.nameLengths, A_STRING, nullptr, 0},
        {a.amounts, sizeof a.amounts[0], a.amountLengths, A_STRING, nullptr, 0},
        {a.created, sizeof a.created[0], a.createdLengths, A_STRING, nullptr, 0},
    };
    for (size_t i = 0; i < 4; ++i) {
      // Without the name the column is bound to null rather than skipped; skipping it would leave
      // a name array from an earlier call bound.
      ASSERT_EQ(kintar_bind_column(statement, i, i == 1 && !withName ? nullptr : &columns[i]), 1);
    }
  };
  // Reads exactly `length` bytes, so it does not depend on a terminator. Length 0 gives the empty
  // text of row 7, and -1 gives NULL: the two must not be mixed up.
  auto text = [](const char* value, int64_t length) {
    return length == -1 ? std::string("NULL") : std::string(value, size_t(length));
  };
  // Row k of the arrays against result row `row` (0-based).
  auto check = [&](const Arrays& a, int k, size_t row, bool id64, bool withName) {
    SCOPED_TRACE("result row " + std::to_string(row + 1));
    const std::vector<std::string>& want = expected[row];
    const bool idNull = want[0] == "NULL";
    EXPECT_EQ(a.idNulls[k], idNull ? 1 : 0);
    // The length of a number is the size of the host type it was bound as, not of the column: the
    // same INTEGER gives 8 as A_VAL64 and 4 as A_VAL32.
    EXPECT_EQ(a.idLengths[k], idNull ? -1 : id64 ? 8 : 4);
    // For a NULL id the value element is not compared; the flag and the length tell all there is.
    if (!idNull) {
      EXPECT_EQ(id64 ? a.ids64[k] : int64_t(a.ids[k]), std::stoll(want[0]));
    }
    if (withName) {
      EXPECT_EQ(text(a.names[k], a.nameLengths[k]), want[1]);
    }
    EXPECT_EQ(text(a.amounts[k], a.amountLengths[k]), want[2]);
    EXPECT_EQ(text(a.created[k], a.createdLengths[k]), want[3]);
    // A timestamp text is 29 characters long, 19 up to the seconds, the point and nine digits, so
    // its terminator sits at index 29 of the 32. A NULL has length -1 and would index before the
    // array.
    if (a.createdLengths[k] >= 0) {
      EXPECT_EQ(a.created[k][a.createdLengths[k]], '\0');
    }
  };
  // The rows are compared by position with `expected`, which follows the order of the inserts.
  // Each fetch below therefore has to add the number of rows already read.
  kintar_stmt* statement = kintar_execute_direct(connection, "SELECT ID, NAME, AMOUNT, CREATED FROM RS");
  ASSERT_NE(statement, nullptr) << errorText(connection);

  ASSERT_EQ(kintar_set_rowset_size(statement, 3), 1);
  bindAll(statement, first, false, true);
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  ASSERT_EQ(kintar_fetched_rows(statement), 3);
  for (int k = 0; k < 3; ++k) check(first, k, size_t(k), false, true);
  const Arrays firstAfterOne = first;

  // Two rows into other arrays, the id as a 64-bit number, the name unbound.
  ASSERT_EQ(kintar_set_rowset_size(statement, 2), 1);
  // These are result rows 4 and 5, hence the offset of 3. Row 5 has a NULL id, which is now
  // flagged through the 64-bit binding, and a 300-character name that must be passed over to reach
  // its amount.
  bindAll(statement, second, true, false);
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  ASSERT_EQ(kintar_fetched_rows(statement), 2);
  for (int k = 0; k < 2; ++k) check(second, k, size_t(3 + k), true, false);
  EXPECT_EQ(std::memcmp(&first, &firstAfterOne, sizeof first), 0);
  // Checks all four elements, not just the two rows fetched: with the name unbound, none of them
  // may lose its fill.
  for (int k = 0; k < Max; ++k) EXPECT_EQ(second.names[k][0], 'x');

  // Four rows into the first arrays again, the name bound again.
  ASSERT_EQ(kintar_set_rowset_size(statement, 4), 1);
  // Rows 6 to 9, after the 3 + 2 already read. They use up the result, so the next fetch must
  // report the end.
  bindAll(statement, first, false, true);
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  ASSERT_EQ(kintar_fetched_rows(statement), 4);
  for (int k = 0; k < 4; ++k) check(first, k, size_t(5 + k), false, true);
  EXPECT_EQ(kintar_fetch_next(statement), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 100);
  kintar_free_stmt(statement);
  kintar_free_connection(connection);
}

// The bound lengths show each row's length cut to the buffer, while
// kintar_get_data_info and kintar_get_column tell row 0's whole length: both
// must follow the bindings and row-set size of each fetch.
TEST_F(ResultApiTest, CutLengthsFollowTheBindingsOfEachFetch) {
  kintar_connection* connection = connect();
  run(connection, "CREATE TABLE CUT (ID INTEGER, S NVARCHAR(40))");
  run(connection,
      "INSERT INTO CUT VALUES (1, 'abcdefgh'), (NULL, 'ab'), (3, 'abcdefghijkl'), (4, 'abcde'), (5, 'abcdefg'),"
      " (NULL, NULL), (7, 'a'), (8, 'abcdefghi')");
  kintar_stmt* statement = kintar_execute_direct(connection, "SELECT ID, S FROM CUT");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  constexpr int Max = 3;
  struct Arrays {
    int32_t ids[Max];
    int64_t idLengths[Max];
    int32_t idNulls[Max];
    char texts[Max][5];
    int64_t lengths[Max];
  };
  Arrays first;
  Arrays second;
  std::memset(&first, 'x', sizeof first);
  std::memset(&second, 'x', sizeof second);
  // Binds both columns anew for a step. Without lengths the text column gets a null length
  // pointer, so a cut has no place to show itself but the warning.
  auto bind = [&](Arrays& a, bool withLengths) {
    const kintar_data_value id{a.ids, sizeof a.ids[0], a.idLengths, A_VAL32, a.idNulls, 0};
    const kintar_data_value text{a.texts, sizeof a.texts[0], withLengths ? a.lengths : nullptr, A_STRING, nullptr, 0};
    ASSERT_EQ(kintar_bind_column(statement, 0, &id), 1);
    ASSERT_EQ(kintar_bind_column(statement, 1, &text), 1);
  };
  // Gives the whole size of the column's value in row 0 of the current row set, or -1 for NULL, so
  // that one number can be compared per step.
  auto dataSize = [&](size_t column) {
    kintar_data_info info{};
    EXPECT_EQ(kintar_get_data_info(statement, column, &info), 1) << errorText(connection);
    return info.is_null ? -1 : int64_t(info.data_size);
  };
  // One fetch and what it should leave behind. The number of rows expected is the size of
  // `idNulls`, since `lengths` stays empty in the step that binds none.
  struct Step {
    uint32_t rowSet;
    bool secondArrays;
    bool withLengths;
    std::vector<int64_t> lengths;  // as bound: cut to 5, -1 NULL
    std::vector<int32_t> idNulls;
    int64_t firstSize;  // row 0's whole length
    bool warns;         // a value was cut
  };
  // The text lengths by row are 8, 2, 12, then 5, then 7 and NULL, then 1 and 9. Cut to the 5-byte
  // buffer the first step shows 5, 2, 5. In the second step "abcde" fills the buffer exactly and
  // is not a cut. The last step asks for three rows and gets the two that are left.
  const Step steps[] = {
      {3, false, true, {5, 2, 5}, {0, 1, 0}, 8, true},
      {1, true, true, {5}, {0}, 5, false},
      {2, true, false, {}, {0, 1}, 7, true},
      {3, false, true, {1, 5}, {0, 0}, 1, true},
  };
  size_t row = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("rows from " + std::to_string(row + 1));
    Arrays& a = step.secondArrays ? second : first;
    // A copy of the arrays this step does not bind, taken before the fetch and compared after it.
    const Arrays other = step.secondArrays ? first : second;
    // Both sets of arrays are used more than once, so the lengths are filled again. Otherwise a
    // length from an earlier step could pass for one written now.
    std::memset(a.lengths, 'x', sizeof a.lengths);
    ASSERT_EQ(kintar_set_rowset_size(statement, step.rowSet), 1);
    bind(a, step.withLengths);
    warnings.clear();
    ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
    const int fetched = kintar_fetched_rows(statement);
    ASSERT_EQ(size_t(fetched), step.idNulls.size());
    for (int k = 0; k < fetched; ++k) {
      EXPECT_EQ(a.idNulls[k], step.idNulls[size_t(k)]) << k;
      if (step.withLengths) {
        EXPECT_EQ(a.lengths[k], step.lengths[size_t(k)]) << k;
        // A terminator is written when there is room for it. A text of 5 bytes or more takes the
        // whole buffer, and index 5 would lie in the next element.
        if (a.lengths[k] >= 0 && a.lengths[k] < 5) {
          EXPECT_EQ(a.texts[k][a.lengths[k]], '\0') << k;
        }
      }
    }
    if (!step.withLengths) {
      // The fill seen as a number: eight bytes of 'x', each 0x78. With no length array bound, none
      // of the three may have changed.
      for (int64_t length : a.lengths) EXPECT_EQ(length, int64_t(0x7878787878787878));
    }
    EXPECT_EQ(!warnings.empty(), step.warns);
    EXPECT_EQ(dataSize(1), step.firstSize);
    // Column 0 is an INTEGER bound as A_VAL32, so its whole size is 4 unless row 0 has a NULL id,
    // which happens in none of the four steps.
    EXPECT_EQ(dataSize(0), step.idNulls[0] ? -1 : 4);
    // Done for a row set of one row, because kintar_get_column refuses larger ones. The value is
    // bound at the same time, and reading it again must not be hindered by that.
    if (step.rowSet == 1) {
      kintar_data_value value{};
      ASSERT_EQ(kintar_get_column(statement, 1, &value), 1) << errorText(connection);
      EXPECT_EQ(*value.length, step.firstSize);
      EXPECT_EQ(std::string(static_cast<const char*>(value.buffer), 5), "abcde");
    }
    // The arrays of the other binding stay as they were.
    const Arrays& now = step.secondArrays ? first : second;
    EXPECT_EQ(std::memcmp(&now, &other, sizeof now), 0);
    row += size_t(fetched);
  }
  kintar_free_stmt(statement);
  kintar_free_connection(connection);
}

// A 5-byte buffer for an 8-byte value: length 5 and a truncation warning;
// with DATATRUNCATIONERROR=1 the fetch fails instead. Unbound columns land in
// the statement's small placeholders and never fail a fetch.
TEST_F(ResultApiTest, TruncationWarnsOrFails) {
  for (const bool truncationIsError : {false, true}) {
    SCOPED_TRACE(truncationIsError);
    warnings.clear();
    kintar_connection* connection = connect(truncationIsError ? ";DATATRUNCATIONERROR=1" : "");
    // Both passes run against the same server, so each creates a table of its own.
    const std::string table = truncationIsError ? "W1" : "W0";
    run(connection, ("CREATE TABLE " + table + " (S NVARCHAR(40))").c_str());
    run(connection, ("INSERT INTO " + table + " VALUES ('abcdefgh')").c_str());
    const std::string select = "SELECT S FROM " + table;

    // The same value and the same setting, but without a binding: this fetch must succeed in both
    // passes.
    kintar_stmt* unbound = kintar_execute_direct(connection, select.c_str());
    ASSERT_NE(unbound, nullptr) << errorText(connection);
    EXPECT_EQ(kintar_fetch_next(unbound), 1) << errorText(connection);
    kintar_free_stmt(unbound);

    // Drops whatever the unbound fetch may have raised, so that the count of one below belongs to
    // the bound column.
    warnings.clear();
    kintar_stmt* statement = kintar_execute_direct(connection, select.c_str());
    ASSERT_NE(statement, nullptr) << errorText(connection);
    char text[5];
    int64_t length = 0;
    const kintar_data_value value{text, sizeof text, &length, A_STRING, nullptr, 0};
    ASSERT_EQ(kintar_bind_column(statement, 0, &value), 1);
    if (truncationIsError) {
      // The return value and the SQL state carry this failure. A caller that looked at the code
      // alone would see 0, the same as after a success.
      EXPECT_EQ(kintar_fetch_next(statement), 0);
      EXPECT_EQ(sqlState(connection), "01004");
      // As kintar.h says: the failed fetch leaves code 0.
      EXPECT_EQ(kintar_error(connection, nullptr, 0), 0);
      EXPECT_TRUE(warnings.empty());
    } else {
      EXPECT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
      EXPECT_EQ(length, 5);
      // Five bytes fill the buffer and leave no room for a terminator, so the text is built with
      // an explicit length.
      EXPECT_EQ(std::string(text, 5), "abcde");
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].sqlState, "01004");
    }
    kintar_free_stmt(statement);
    kintar_free_connection(connection);
  }
}

// Binding between fetches of one result moves a column between the
// application's buffer, whose cut fails the fetch under DATATRUNCATIONERROR,
// and the statement's placeholder, whose cut never does.
TEST_F(ResultApiTest, BindingBetweenFetchesDecidesWhetherACutFails) {
  kintar_connection* connection = connect(";DATATRUNCATIONERROR=1");
  run(connection, "CREATE TABLE B (ID INTEGER, S NVARCHAR(40))");
  run(connection, "INSERT INTO B VALUES (1, 'abcdefghijklmno'), (2, 'pqrstuvwxyzabcd'), (3, 'efghijklmnopqrs')");
  kintar_stmt* statement = kintar_execute_direct(connection, "SELECT S FROM B ORDER BY ID");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  // The value has 15 characters and the connection treats truncation as an error, yet this fetch
  // succeeds because no buffer of the application is involved.
  EXPECT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  char text[5];
  int64_t length = 0;
  const kintar_data_value value{text, sizeof text, &length, A_STRING, nullptr, 0};
  ASSERT_EQ(kintar_bind_column(statement, 0, &value), 1);
  EXPECT_EQ(kintar_fetch_next(statement), 0);
  EXPECT_EQ(sqlState(connection), "01004");
  // The failed fetch does not end the result: once the column is unbound, the next fetch works
  // again on the same statement.
  ASSERT_EQ(kintar_clear_column_bindings(statement), 1);
  EXPECT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  kintar_free_stmt(statement);
  kintar_free_connection(connection);
}

// A value read in pieces: each cut piece fills the buffer and warns, unless
// DATATRUNCATIONERROR makes the cut an error.
TEST_F(ResultApiTest, GetDataInPiecesWarnsOrFails) {
  for (const bool truncationIsError : {false, true}) {
    SCOPED_TRACE(truncationIsError);
    kintar_connection* connection = connect(truncationIsError ? ";DATATRUNCATIONERROR=1" : "");
    const std::string table = truncationIsError ? "P1" : "P0";
    run(connection, ("CREATE TABLE " + table + " (S NVARCHAR(40))").c_str());
    run(connection, ("INSERT INTO " + table + " VALUES ('abcdefghijklmnopqrst')").c_str());
    kintar_stmt* statement = kintar_execute_direct(connection, ("SELECT S FROM " + table).c_str());
    ASSERT_NE(statement, nullptr) << errorText(connection);
    ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
    warnings.clear();
    char piece[8];
    if (truncationIsError) {
      // With truncation as an error the same call returns -1 instead of the number of bytes, so a
      // caller cannot read a long value in pieces in this mode.
      EXPECT_EQ(kintar_get_data(statement, 0, 0, piece, sizeof piece), -1);
      EXPECT_EQ(errorText(connection), "Data was truncated");
      EXPECT_EQ(sqlState(connection), "01004");
    } else {
      std::string value;
      // Twenty characters through an 8-byte buffer: the calls start at offsets 0, 8 and 16 and
      // bring 8, 8 and 4 bytes. A cut piece uses all 8 bytes for data and has no terminator, so
      // the pieces join without gaps.
      for (const int expected : {8, 8, 4}) {
        const int n = kintar_get_data(statement, 0, value.size(), piece, sizeof piece);
        ASSERT_EQ(n, expected) << errorText(connection);
        EXPECT_EQ(kintar_error(connection, nullptr, 0), 0);
        value.append(piece, size_t(n));
      }
      EXPECT_EQ(value, "abcdefghijklmnopqrst");
      // The short last piece is terminated. The piece before it, "ijklmnop", had left an 'm' at
      // this index, so the zero must come from the last call.
      EXPECT_EQ(std::string(piece + 4, 1), std::string(1, '\0'));
      // One warning for each of the two cut pieces and none for the last one, which fits.
      ASSERT_EQ(warnings.size(), 2u);
      EXPECT_EQ(warnings[0].message, "Data was truncated");
      EXPECT_EQ(warnings[1].sqlState, "01004");
    }
    // The last piece fits either way.
    ASSERT_EQ(kintar_get_data(statement, 0, 16, piece, sizeof piece), 4) << errorText(connection);
    EXPECT_EQ(std::string(piece, 4), "qrst");
    kintar_free_stmt(statement);
    kintar_free_connection(connection);
  }
}

// One charset with the same kind of value before and after conversion. `terminator` is the number
// of zero bytes that must follow the text, 2 for UCS2 and 1 for the others.
struct CharsetCase {
  const char* charset;
  std::string utf8;  // the NVARCHAR value
  std::string text;  // the value as the charset gives it
  size_t terminator;
};

// Whole values of unbound columns, in the connection's charset, read twice.
TEST_F(ResultApiTest, GetColumnOnUnboundColumnsInEachCharset) {
  // The first value has three characters. In UTF-8 they take 1 + 2 + 3 = 6 bytes and in UCS2 3 * 2
  // = 6, so the contents, not the lengths, tell these two apart. The UCS2 text holds zero bytes
  // and is built with an explicit size for that reason.
  const CharsetCase cases[] = {
      {"UTF-8", "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9\xE2\x82\xAC", 1},
      {"UCS2", "a\xC3\xA9\xE2\x82\xAC", std::string("a\0\xE9\0\xAC\x20", 6), 2},
      // Characters up to U+00FF are single bytes (one beyond: AsciiRefusesOnlyTheValueReadBeyondLatin1).
      {"ASCII", "a\xC3\xA9", "a\xE9", 1},
  };
  for (const CharsetCase& c : cases) {
    SCOPED_TRACE(c.charset);
    // Statement texts travel in the charset too: the value is written over UTF-8.
    std::string table = std::string("G_") + c.charset;
    // The charset name becomes part of an unquoted table name, where a hyphen cannot stand:
    // "G_UTF-8" becomes "G_UTF8".
    table.erase(std::remove(table.begin(), table.end(), '-'), table.end());
    kintar_connection* writer = connect();
    run(writer, ("CREATE TABLE " + table + " (N NVARCHAR(40), I INTEGER, E NVARCHAR(5))").c_str());
    run(writer, ("INSERT INTO " + table + " VALUES ('" + c.utf8 + "', 42, NULL)").c_str());
    // The value is read on another connection, so it is committed before the writer goes away.
    run(writer, "COMMIT");
    kintar_free_connection(writer);

    kintar_connection* connection = connect(std::string(";CHARSET=") + c.charset);
    const std::string select = sqlFor(c.charset, "SELECT N, I, E FROM " + table);
    kintar_stmt* statement = kintar_execute_direct(connection, select.c_str());
    ASSERT_NE(statement, nullptr) << errorText(connection);
    kintar_data_value value{};
    EXPECT_EQ(kintar_get_column(statement, 0, &value), 0);
    EXPECT_EQ(errorText(connection), "The result set has not been fetched yet.");
    ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
    // Reading a column does not use it up: the second pass must give the same bytes, length and
    // flag.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(kintar_get_column(statement, 0, &value), 1) << errorText(connection);
      EXPECT_EQ(value.type, A_STRING);
      EXPECT_EQ(*value.is_null, 0);
      // The length is in bytes of the connection's charset, without the terminator. It is fatal
      // because the comparisons below read that many bytes from the buffer.
      ASSERT_EQ(*value.length, int64_t(c.text.size()));
      EXPECT_EQ(std::string(static_cast<char*>(value.buffer), c.text.size()), c.text);
      EXPECT_EQ(std::string(static_cast<char*>(value.buffer) + c.text.size(), c.terminator),
                std::string(c.terminator, '\0'));
      // The reported buffer size has to cover the terminator too, so it is at least 8 for the UCS2
      // value of 6 bytes.
      EXPECT_GE(value.buffer_size, c.text.size() + c.terminator);
    }
    ASSERT_EQ(kintar_get_column(statement, 1, &value), 1) << errorText(connection);
    EXPECT_EQ(value.type, A_VAL32);
    EXPECT_EQ(*value.length, 4);
    int32_t number = 0;
    // Copied out, since the buffer is a plain void pointer and nothing here shows that it is
    // aligned for an int32_t.
    std::memcpy(&number, value.buffer, sizeof number);
    EXPECT_EQ(number, 42);
    ASSERT_EQ(kintar_get_column(statement, 2, &value), 1) << errorText(connection);
    EXPECT_EQ(*value.is_null, 1);
    // A NULL read this way has length 0, unlike the -1 found in the length array of a bound
    // column. Callers must go by is_null here, or they would take NULL for an empty text.
    EXPECT_EQ(*value.length, 0);
    kintar_data_info info{};
    ASSERT_EQ(kintar_get_data_info(statement, 0, &info), 1);
    EXPECT_EQ(info.is_null, 0);
    EXPECT_EQ(info.data_size, c.text.size());

    EXPECT_EQ(kintar_get_column(statement, 0, nullptr), 0);
    EXPECT_EQ(errorText(connection), "A null value buffer is provided.");
    // The table has three columns, so index 3 is the first one outside.
    EXPECT_EQ(kintar_get_column(statement, 3, &value), 0);
    EXPECT_EQ(errorText(connection), "Invalid column index.");
    kintar_free_stmt(statement);
    kintar_free_connection(connection);
  }
}

// The character count is kept apart from the text because the size must be right even where no
// text can be delivered.
struct Latin1Case {
  std::string utf8;       // the NVARCHAR value
  int64_t characters;     // its length as an ASCII connection counts it
  const char* delivered;  // what kintar_get_column gives, null when it cannot
};

// The refusal of a text beyond ISO-8859-1 says why, and what reads it.
std::string OutsideLatin1(const char* column, const char* advice = "CHARSET=UTF-8 reads it") {
  // Builds the exact text expected. The column is the number as it appears in the message, which
  // counts from 1, while the index given to the call interface counts from 0.
  return std::string("Conversion of parameter/column (") + column +
         ") from data type NVARCHAR to ASCII failed (text with characters outside ISO-8859-1: " + advice + ")";
}

// On an ASCII connection a character beyond U+00FF cannot be delivered. Only
// reading that value fails; the fetch, the value's size and the other columns
// of the row do not, bound or not.
TEST_F(ResultApiTest, AsciiRefusesOnlyTheValueReadBeyondLatin1) {
  // The values mix deliverable and undeliverable ones, so each refusal is followed by a later row
  // that must still be read. The sizes are counted in characters, not UTF-8 bytes: "012345678"
  // with an e acute is 11 bytes but has size 10.
  const Latin1Case cases[] = {
      {"x\xE2\x82\xACy", 3, nullptr},
      {"\xF0\x9F\x98\x80", 1, nullptr},  // a surrogate pair on the wire: one character
      {"0123456789", 10, "0123456789"},
      {"012345678\xC3\xA9", 10, "012345678\xE9"},
      {"0123456789\xC3\xA9", 11, "0123456789\xE9"},
      {"0123456789\xE2\x82\xAC", 11, nullptr},
  };
  kintar_connection* writer = connect();
  run(writer, "CREATE TABLE L1 (ID INTEGER, N NVARCHAR(40), K NVARCHAR(10))");
  // The index is stored as ID, and the SELECT orders by it, so row and case stay in step below.
  for (size_t i = 0; i < std::size(cases); ++i) {
    run(writer, ("INSERT INTO L1 VALUES (" + std::to_string(i) + ", '" + cases[i].utf8 + "', 'k\xC3\xA9')").c_str());
  }
  run(writer, "COMMIT");
  kintar_free_connection(writer);

  kintar_connection* connection = connect(";CHARSET=ASCII");
  kintar_stmt* statement = kintar_execute_direct(connection, "SELECT ID, N, K FROM L1 ORDER BY ID");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  for (const Latin1Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    warnings.clear();
    ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
    EXPECT_TRUE(warnings.empty());  // no column is bound: nothing the application sees is cut
    kintar_data_info info{};
    ASSERT_EQ(kintar_get_data_info(statement, 1, &info), 1);
    EXPECT_EQ(info.is_null, 0);
    // Holds for the refused values as well: x, the euro sign and y give 3, although reading that
    // value fails.
    EXPECT_EQ(info.data_size, uint64_t(c.characters));
    kintar_data_value value{};
    if (c.delivered != nullptr) {
      ASSERT_EQ(kintar_get_column(statement, 1, &value), 1) << errorText(connection);
      EXPECT_EQ(*value.length, c.characters);
      EXPECT_STREQ(static_cast<char*>(value.buffer), c.delivered);
    } else {
      EXPECT_EQ(kintar_get_column(statement, 1, &value), 0);
      EXPECT_EQ(kintar_error(connection, nullptr, 0), -10427);
      // Index 1 was asked for, and the message names column 2.
      EXPECT_EQ(errorText(connection), OutsideLatin1("2"));
    }
    // Read after the refused column of the same row: the failure must leave the row usable. The e
    // acute in this value lies within U+00FF and arrives as the single byte E9.
    ASSERT_EQ(kintar_get_column(statement, 2, &value), 1) << errorText(connection);
    EXPECT_STREQ(static_cast<char*>(value.buffer), "k\xE9");
  }
  EXPECT_EQ(kintar_fetch_next(statement), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 100);
  kintar_free_stmt(statement);

  // An application that binds the column asks for every value: the first it
  // cannot take fails the fetch.
  statement = kintar_execute_direct(connection, "SELECT N FROM L1 ORDER BY ID");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  char text[41];
  int64_t length = 0;
  const kintar_data_value bound{text, sizeof text, &length, A_STRING, nullptr, 0};
  ASSERT_EQ(kintar_bind_column(statement, 0, &bound), 1);
  // The first row already holds the euro sign, so the very first fetch fails. The code separates
  // this from the end of a result, which also returns 0.
  EXPECT_EQ(kintar_fetch_next(statement), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10427);
  EXPECT_EQ(errorText(connection), OutsideLatin1("1"));
  kintar_free_stmt(statement);
  kintar_free_connection(connection);
}

// What reads that text is what picks the host type: CHARSET on the call
// interface, the host type asked for on the C++ handles (CHARSET plays no part there).
TEST_F(ResultApiTest, TheRefusalBeyondLatin1AdvisesWhatPicksTheHostType) {
  // The same value is read in two ways, and the two messages should differ in their advice alone.
  struct Case {
    const char* what;
    bool handle;  // read through the C++ handles of the same connection
    const char* advice;
  };
  const Case cases[] = {{"call interface", false, "CHARSET=UTF-8 reads it"},
                        {"C++ handle", true, "host type UTF8 reads it"}};
  kintar_connection* writer = connect();
  run(writer, "CREATE TABLE L2 (N NVARCHAR(10))");
  run(writer, "INSERT INTO L2 VALUES ('x\xE2\x82\xAC')");
  run(writer, "COMMIT");
  kintar_free_connection(writer);
  kintar_connection* connection = connect(";CHARSET=ASCII");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    if (!c.handle) {
      kintar_stmt* statement = kintar_execute_direct(connection, "SELECT N FROM L2");
      ASSERT_NE(statement, nullptr) << errorText(connection);
      ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
      kintar_data_value value{};
      EXPECT_EQ(kintar_get_column(statement, 0, &value), 0);
      text = errorText(connection);
      kintar_free_stmt(statement);
    } else {
      // Uses the C++ connection inside the call interface handle, so both cases run in the same
      // session with CHARSET=ASCII.
      VELQOR::VELQOR_Connection& handle = *connection->connection;
      VELQOR::VELQOR_Statement* statement = handle.createStatement();
      ASSERT_NE(statement, nullptr);
      ASSERT_EQ(statement->execute("SELECT N FROM L2"), VELQOR_OK) << statement->error().getErrorText();
      VELQOR::VELQOR_ResultSet* result = statement->getResultSet();
      ASSERT_NE(result, nullptr);
      ASSERT_EQ(result->next(), VELQOR_OK);
      VELQOR::VELQOR_RowSet* rowSet = result->getRowSet();
      ASSERT_NE(rowSet, nullptr);
      char buffer[16] = {};
      long long length = 0;
      // Columns count from 1 on this side, while kintar_get_column above was given 0. Both mean
      // the same column, and both messages say "1".
      EXPECT_EQ(rowSet->getObject(1, VELQOR_HOSTTYPE_ASCII, buffer, &length, sizeof buffer, false), VELQOR_NOT_OK);
      // Copied into a string before the statement is released, because the error belongs to the
      // row set.
      text = rowSet->error().getErrorText();
      handle.releaseStatement(statement);
    }
    EXPECT_EQ(text, OutsideLatin1("1", c.advice));
  }
  kintar_free_connection(connection);
}

// Covers options the library refuses and the limit that a larger row set puts on
// kintar_get_column.
TEST_F(ResultApiTest, UnsupportedRowSetOptions) {
  kintar_connection* connection = connect();
  run(connection, "CREATE TABLE O (A INTEGER)");
  run(connection, "INSERT INTO O VALUES (1)");
  kintar_stmt* statement = kintar_execute_direct(connection, "SELECT A FROM O");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  EXPECT_EQ(kintar_set_rowset_pos(statement, 1), 0);
  EXPECT_EQ(errorText(connection), "Optional feature is not supported.");
  // Zero is accepted as bind type, while 8 is refused with the same text as the row set position.
  EXPECT_EQ(kintar_set_column_bind_type(statement, 0), 1);
  EXPECT_EQ(kintar_set_column_bind_type(statement, 8), 0);
  EXPECT_EQ(errorText(connection), "Optional feature is not supported.");
  // Two rows are asked for and the table has one. The fetch succeeds with one row, yet
  // kintar_get_column is refused below: what counts is the size that was set, not the number of
  // rows that came.
  ASSERT_EQ(kintar_set_rowset_size(statement, 2), 1);
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  EXPECT_EQ(kintar_fetched_rows(statement), 1);
  EXPECT_EQ(kintar_num_rows(statement), 1);
  kintar_data_value value{};
  EXPECT_EQ(kintar_get_column(statement, 0, &value), 0);
  EXPECT_EQ(errorText(connection), "Bulk fetching isn't supported for retrieving data through 'kintar_get_column'.");
  kintar_free_stmt(statement);
  kintar_free_connection(connection);
}

// Without scrollable results on the server an absolute move is refused.
TEST_F(ResultApiTest, FetchAbsoluteNeedsScrollableResults) {
  kintar_connection* connection = connect();
  kintar_stmt* statement = kintar_execute_direct(connection, "SELECT 1 AS A FROM DUMMY");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  // Neither this server nor the connect string was given the scrollable option that the test of
  // backward moves sets on both. The statement itself stays valid and is freed as usual.
  EXPECT_EQ(kintar_fetch_absolute(statement, 1), 0);
  EXPECT_EQ(errorText(connection), "The QESA server is not configured to support 'SCROLLABLE RESULT'.");
  EXPECT_EQ(kintar_fetch_absolute(nullptr, 1), 0);
  kintar_free_stmt(statement);
  kintar_free_connection(connection);
}

// Two SELECTs in one execution read one after the other; each result is
// described anew and bindings of the first do not reach the second.
TEST_F(ResultApiTest, TwoResultsOfOneExecution) {
  kintar_connection* connection = connect();
  run(connection, "CREATE TABLE M (ID INTEGER, NAME NVARCHAR(10))");
  run(connection, "INSERT INTO M VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  kintar_stmt* statement = kintar_execute_direct(
      connection, "SELECT ID FROM M ORDER BY ID; SELECT NAME, ID FROM M WHERE ID > 1 ORDER BY ID");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  // The column count belongs to the current result, so it is 1 here and becomes 2 after the move
  // to the second SELECT.
  EXPECT_EQ(kintar_num_cols(statement), 1);
  EXPECT_EQ(kintar_has_next_result(statement), 1);
  int32_t ids[4] = {};
  int64_t lengths[4] = {};
  const kintar_data_value id{ids, sizeof(int32_t), lengths, A_VAL32, nullptr, 0};
  ASSERT_EQ(kintar_set_rowset_size(statement, 4), 1);
  ASSERT_EQ(kintar_bind_column(statement, 0, &id), 1);
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  EXPECT_EQ(kintar_fetched_rows(statement), 3);
  EXPECT_EQ(ids[2], 3);

  // Moves the same statement handle on to the second result. From here on, descriptions, bindings
  // and fetches refer to that one.
  ASSERT_EQ(kintar_get_next_result(statement), 1) << errorText(connection);
  EXPECT_EQ(kintar_has_next_result(statement), 0);
  EXPECT_EQ(kintar_num_cols(statement), 2);
  kintar_column_info info;
  ASSERT_EQ(kintar_get_column_info(statement, 0, &info), 1);
  EXPECT_EQ(info.is_bound, 0);
  // A marker that the query cannot produce. If the old binding were still in force, the fetches
  // below would write over it.
  ids[0] = -1;
  std::vector<std::string> names;
  // The size is set back to one row because kintar_get_column does not work with the larger set
  // used for the first result.
  ASSERT_EQ(kintar_set_rowset_size(statement, 1), 1);
  while (kintar_fetch_next(statement) == 1) {
    kintar_data_value value;
    ASSERT_EQ(kintar_get_column(statement, 0, &value), 1) << errorText(connection);
    names.emplace_back(static_cast<const char*>(value.buffer), size_t(*value.length));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(ids[0], -1);  // the first result's binding was not written

  // Having no further result is reported like having no further row: return value 0, the same text
  // and code 100.
  EXPECT_EQ(kintar_get_next_result(statement), 0);
  EXPECT_EQ(errorText(connection), "No more result.");
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 100);
  kintar_free_stmt(statement);
  kintar_free_connection(connection);
}

// Each argument of PRINT becomes a line of its own, and the lines are taken one call at a time in
// the order they were printed.
TEST_F(ResultApiTest, PrintLinesOfAnExecution) {
  kintar_connection* connection = connect();
  kintar_stmt* statement = kintar_execute_direct(connection, "PRINT 'first line', 'it''s the second'");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  char buffer[32];
  int64_t length = 0;
  // A buffer of 5 is too small for the 10 characters, and the return value 2 says so. The line is
  // not used up: the next call, with enough room, gets the same line in full.
  EXPECT_EQ(kintar_get_print_line(statement, 2, buffer, &length, 5, 1), 2);  // truncated: kept
  EXPECT_EQ(kintar_get_print_line(statement, 2, buffer, &length, sizeof buffer, 1), 0);
  EXPECT_STREQ(buffer, "first line");
  EXPECT_EQ(length, 10);
  EXPECT_EQ(kintar_get_print_line(statement, 2, buffer, &length, sizeof buffer, 1), 0);
  // The doubled quote in the SQL literal stands for one quote in the printed text.
  EXPECT_STREQ(buffer, "it's the second");
  // Both lines have been taken, so this is the end, told by the return value itself. For a null
  // handle the return value is the error code.
  EXPECT_EQ(kintar_get_print_line(statement, 2, buffer, &length, sizeof buffer, 1), 100);
  EXPECT_EQ(kintar_get_print_line(nullptr, 2, buffer, &length, sizeof buffer, 1), -10909);
  kintar_free_stmt(statement);
  kintar_free_connection(connection);
}

// A 10,000-row scrollable result walked backwards in row sets of 100, every
// row checked; moves outside the result fill nothing.
TEST(ScrollableResultApi, WalksBackwardsInRowSets) {
  // The fixture's server takes no options, so this test starts its own and calls kintar_init and
  // kintar_fini itself.
  ASSERT_EQ(kintar_init(nullptr), 1);
  TestServer::Options options;
  // Scrolling is switched on in two places, here for the server and with SCROLLABLERESULT=1 for
  // the connection.
  options.extraArguments = {"--scrollable"};
  TestServer server(options);
  kintar_connection* connection = kintar_new_connection();
  const std::string text =
      "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234;SCROLLABLERESULT=1";
  ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
  for (const char* sql :
       {"CREATE TABLE S (ID INTEGER)",
        "INSERT INTO S WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 10000) "
        "SELECT X FROM C"}) {
    kintar_stmt* setup = kintar_execute_direct(connection, sql);
    ASSERT_NE(setup, nullptr) << sql << ": " << errorText(connection);
    kintar_free_stmt(setup);
  }
  // The ids run from 1 to 10000 without gaps, so in this order each id equals the position of its
  // row, and the checks below can be worked out from the start position.
  kintar_stmt* statement = kintar_execute_direct(connection, "SELECT ID FROM S ORDER BY ID");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_set_rowset_size(statement, 100), 1);
  int32_t ids[100];
  int64_t lengths[100];
  const kintar_data_value id{ids, sizeof(int32_t), lengths, A_VAL32, nullptr, 0};
  ASSERT_EQ(kintar_bind_column(statement, 0, &id), 1);
  int checked = 0;
  // Starts at 9901, 9801 and so on down to 1: 100 moves of 100 rows that touch each row once. The
  // rows inside a set still come in ascending order.
  for (int start = 9901; start >= 1; start -= 100) {
    ASSERT_EQ(kintar_fetch_absolute(statement, start), 1) << start << ": " << errorText(connection);
    ASSERT_EQ(kintar_fetched_rows(statement), 100) << start;
    for (int r = 0; r < 100; ++r, ++checked) {
      ASSERT_EQ(ids[r], start + r) << start;
    }
  }
  EXPECT_EQ(checked, 10000);
  EXPECT_EQ(kintar_has_next_result(statement), 0);
  EXPECT_EQ(errorText(connection),
            "Multiple result sets only available for non-scrollable cursors.  Please set the "
            "SCROLLABLE_RESULTSETS_ENABLED parameter to 0 in the index server.");
  // The last row set from the end, then moves outside.
  ASSERT_EQ(kintar_fetch_absolute(statement, -100), 1) << errorText(connection);
  EXPECT_EQ(kintar_fetched_rows(statement), 100);
  EXPECT_EQ(ids[0], 9901);
  EXPECT_EQ(ids[99], 10000);
  // From 9951 just 50 rows are left, so the set is short and the elements from index 50 on are not
  // part of it.
  ASSERT_EQ(kintar_fetch_absolute(statement, 9951), 1) << errorText(connection);
  EXPECT_EQ(kintar_fetched_rows(statement), 50);
  EXPECT_EQ(ids[49], 10000);
  // One past the end, one before the beginning, and 0, which is not a row at all. The three are
  // reported like the end of a result, with code 100 and no rows.
  for (int outside : {10001, -10001, 0}) {
    // Set anew for each move, so that a write by any of them would show.
    ids[0] = -1;
    EXPECT_EQ(kintar_fetch_absolute(statement, outside), 0) << outside;
    EXPECT_EQ(kintar_error(connection, nullptr, 0), 100) << outside;
    EXPECT_EQ(kintar_fetched_rows(statement), 0) << outside;
    EXPECT_EQ(ids[0], -1) << outside;
  }
  // Forward reading still works from the start.
  ASSERT_EQ(kintar_fetch_absolute(statement, 1), 1);
  // Goes on after the whole row set, not after its first row: the move to 1 covered rows 1 to 100,
  // so the next set begins with 101.
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  EXPECT_EQ(ids[0], 101);
  kintar_free_stmt(statement);
  kintar_free_connection(connection);
  kintar_fini();
}

// Two threads on the statements of one connection: one reads a result row by
// row (a FETCH to the server every 32 rows), the other runs a prepared INSERT
// again and again. The connection serialises their calls, so each sees its
// own replies: every row read in order, every insert done once.
TEST_F(ResultApiTest, StatementsOfOneConnectionOnTwoThreads) {
  kintar_connection* connection = connect();
  run(connection, "CREATE TABLE R (ID INTEGER)");
  run(connection,
      "INSERT INTO R WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 500) SELECT X FROM C");
  run(connection, "CREATE TABLE W (ID INTEGER)");
  constexpr int Passes = 3;
  constexpr int Inserts = 300;
  // Written by the reader thread alone and looked at after join(), so it needs no lock. The same
  // holds for the writer's counter.
  int readInOrder = 0;
  std::thread reader([&] {
    for (int pass = 0; pass < Passes; ++pass) {
      kintar_stmt* statement = kintar_execute_direct(connection, "SELECT ID FROM R ORDER BY ID");
      // Failures in the threads are not reported on the spot. They leave the counter short, and
      // the checks after the joins catch that.
      if (statement == nullptr) return;
      int32_t id = 0;
      int64_t length = 0;
      const kintar_data_value column{&id, sizeof id, &length, A_VAL32, nullptr, 0};
      int expected = 1;
      if (kintar_bind_column(statement, 0, &column) == 1) {
        // Stops at the first row that is missing, repeated or out of order. The rest of the pass
        // is then not counted, so one wrong row is enough to miss the expected 3 * 500 = 1500.
        while (kintar_fetch_next(statement) == 1 && kintar_fetched_rows(statement) == 1 && id == expected) {
          ++expected;
          ++readInOrder;
        }
      }
      kintar_free_stmt(statement);
    }
  });
  int inserted = 0;
  std::thread writer([&] {
    kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO W VALUES (?)");
    if (insert == nullptr) return;
    // The loop counter below is the bound variable itself. The parameter is bound once by its
    // address, and each execute sends the value it holds at that moment, so the variable must live
    // until the last execute.
    int32_t value = 0;
    int64_t length = sizeof value;
    kintar_bind_data data;
    // Clears the fields that are not set below, so none is passed on with a random value.
    std::memset(&data, 0, sizeof data);
    data.direction = KINTAR_PARAM_IN;
    data.value = kintar_data_value{&value, sizeof value, &length, A_VAL32, nullptr, 0};
    if (kintar_bind_param(insert, 0, &data) == 1) {
      for (value = 1; value <= Inserts; ++value) {
        // Each insert has to report exactly one row. A reply meant for the other thread's
        // statement would most likely show here or in the reader's order check.
        if (kintar_execute(insert) != 1 || kintar_affected_rows(insert) != 1) break;
        ++inserted;
      }
    }
    kintar_free_stmt(insert);
  });
  // Both threads must be done before the counters are read, and before the connection they share
  // is used for the check and freed.
  reader.join();
  writer.join();
  EXPECT_EQ(readInOrder, Passes * 500);
  EXPECT_EQ(inserted, Inserts);
  // Count and sum together show that each number went in once. One insert done twice and another
  // lost would keep the count at 300 but change the sum from 300 * 301 / 2 = 45150.
  kintar_stmt* check = kintar_execute_direct(connection, "SELECT COUNT(*), SUM(ID) FROM W");
  ASSERT_NE(check, nullptr) << errorText(connection);
  int64_t count = 0, sum = 0, lengths[2];
  const kintar_data_value countColumn{&count, sizeof count, &lengths[0], A_VAL64, nullptr, 0};
  const kintar_data_value sumColumn{&sum, sizeof sum, &lengths[1], A_VAL64, nullptr, 0};
  ASSERT_EQ(kintar_bind_column(check, 0, &countColumn), 1);
  ASSERT_EQ(kintar_bind_column(check, 1, &sumColumn), 1);
  ASSERT_EQ(kintar_fetch_next(check), 1) << errorText(connection);
  EXPECT_EQ(count, Inserts);
  EXPECT_EQ(sum, Inserts * (Inserts + 1) / 2);
  kintar_free_stmt(check);
  kintar_free_connection(connection);
}

}  // namespace
