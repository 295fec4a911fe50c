// LOB columns through the call interface against the test server: values
// read piece by piece with kintar_get_data (binary pieces, text pieces that
// never split a character), lengths from kintar_get_data_info, NULL LOBs and
// reads past the end; values given at execute in pieces, single rows and
// batches, and exchanges abandoned half way.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Crypto/Shared/Primitive/SHA256.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_LOB.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_RowSet.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/PokeUntilReturned.hpp"
#include "common/TestServer.hpp"
#include "common/TraceLines.hpp"

namespace {

using qesa::test::TestServer;

using qesa::test::errorText;

std::string sha256(const void* data, size_t length) {
  Crypto::Primitive::SHA256 hash;
  hash.initialize();
  hash.update(data, length);
  unsigned char digest[32];
  hash.final(digest, sizeof digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// Resident set size of this process in KiB (0 where /proc is missing).
long residentKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

// The size of the large-value test: QESA_LOB_TEST_MB (default 8; 50 for the full run).
size_t largeSize() {
  const char* text = std::getenv("QESA_LOB_TEST_MB");
  const long mb = text != nullptr ? std::strtol(text, nullptr, 10) : 8;
  return size_t(mb > 0 ? mb : 8) << 20;
}

kintar_bind_data bindingOf(kintar_data_type type, void* buffer, uint64_t size, int64_t* length) {
  return qesa::test::binding(KINTAR_PARAM_IN, type, buffer, size, length, nullptr);
}

// A batch of three (ID, B) rows: IDs 1 to 3, row r's LOB the `size` bytes at
// blobs + r * size, NULL where `blobNulls` says 1. The arrays bound live as
// long as the object.
struct IdBlobRows {
  ::testing::AssertionResult bind(kintar_stmt* insert, unsigned char* blobs, size_t size,
                                  const std::array<int32_t, 3>& blobNulls) {
    nulls = blobNulls;
    lengths.fill(int64_t(size));
    if (kintar_set_batch_size(insert, 3) != 1) return ::testing::AssertionFailure() << "batch size of 3 refused";
    kintar_bind_data first = bindingOf(A_VAL32, ids.data(), 4, idLengths.data());
    first.value.is_null = present.data();
    kintar_bind_data second = bindingOf(A_BINARY, blobs, size, lengths.data());
    second.value.is_null = nulls.data();
    if (kintar_bind_param(insert, 0, &first) != 1 || kintar_bind_param(insert, 1, &second) != 1) {
      return ::testing::AssertionFailure() << "binding refused";
    }
    return ::testing::AssertionSuccess();
  }
  std::array<int32_t, 3> ids = {1, 2, 3};
  std::array<int64_t, 3> idLengths = {4, 4, 4};
  std::array<int32_t, 3> present = {0, 0, 0};
  std::array<int64_t, 3> lengths{};
  std::array<int32_t, 3> nulls{};
};

class LobApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
    connect();
  }
  void TearDown() override {
    kintar_disconnect(connection);
    kintar_free_connection(connection);
    kintar_fini();
  }

  void connect() {
    const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
    ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
  }

  void run(const std::string& sql) {
    kintar_stmt* statement = kintar_execute_direct(connection, sql.c_str());
    ASSERT_NE(statement, nullptr) << sql << ": " << errorText(connection);
    kintar_free_stmt(statement);
  }

  // Every piece of column index in pieces of the given size, in order.
  std::string readAll(kintar_stmt* statement, size_t index, size_t piece, std::vector<int>* sizes = nullptr) {
    std::string value;
    std::vector<char> buffer(piece);
    for (;;) {
      const int n = kintar_get_data(statement, index, value.size(), buffer.data(), buffer.size());
      if (n < 0) {
        EXPECT_EQ(errorText(connection), "No more result.");
        return value;
      }
      if (sizes != nullptr) sizes->push_back(n);
      value.append(buffer.data(), size_t(n));
      if (n == 0) return value;
    }
  }

  // One row (BLOB, text) into the table through bound buffers.
  void insertBlobAndText(const std::string& table, const std::vector<unsigned char>& blob, const std::string& text) {
    kintar_stmt* insert = kintar_prepare(connection, ("INSERT INTO " + table + " VALUES (?, ?)").c_str());
    ASSERT_NE(insert, nullptr) << errorText(connection);
    int64_t blobLength = int64_t(blob.size());
    int64_t textLength = int64_t(text.size());
    kintar_bind_data first = bindingOf(A_BINARY, const_cast<unsigned char*>(blob.data()), blob.size(), &blobLength);
    kintar_bind_data second = bindingOf(A_STRING, const_cast<char*>(text.data()), text.size(), &textLength);
    ASSERT_EQ(kintar_bind_param(insert, 0, &first), 1);
    ASSERT_EQ(kintar_bind_param(insert, 1, &second), 1);
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
    kintar_free_stmt(insert);
  }

  // The query's first row with its two LOB columns (BLOB, text) bound as handles; null on failure.
  kintar_stmt* handlesOfFirstRow(const char* sql, VELQOR::VELQOR_LOB (&handles)[2]) {
    kintar_stmt* query = kintar_execute_direct(connection, sql);
    EXPECT_NE(query, nullptr) << errorText(connection);
    if (query == nullptr) return nullptr;
    VELQOR::VELQOR_ResultSet* rows = query->resultSet;
    bool ok =
        rows->bindColumn(1, VELQOR_HOSTTYPE_BLOB, &handles[0], &handleIndicators[0], 16, false) == VELQOR_OK &&
        rows->bindColumn(2, VELQOR_HOSTTYPE_UTF8_CLOB, &handles[1], &handleIndicators[1], 16, false) == VELQOR_OK &&
        rows->next() == VELQOR_OK && rows->getRowSet()->fetch() == VELQOR_OK;
    EXPECT_TRUE(ok);
    if (!ok) {
      kintar_free_stmt(query);
      return nullptr;
    }
    return query;
  }

  TestServer server;
  kintar_connection* connection = nullptr;
  long long handleIndicators[2] = {};
};

TEST_F(LobApiTest, PiecesOfBinaryAndCharacterLOBs) {
  run("CREATE TABLE L (ID INTEGER, B BLOB, N NCLOB, C CLOB)");
  // 2500 zero bytes; text with a four-byte UTF-8 character every 3 characters.
  run("INSERT INTO L VALUES (1, zeroblob(2500), NULL, NULL)");
  std::string text;
  for (int i = 0; i < 800; ++i) text += "x\xC3\xA4\xF0\x9F\x98\x80";  // x, a-umlaut, U+1F600
  run("INSERT INTO L VALUES (2, NULL, '" + text + "', '" + text + "')");

  kintar_stmt* statement = kintar_execute_direct(connection, "SELECT B, N, C FROM L ORDER BY ID");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  kintar_data_info info{};
  ASSERT_EQ(kintar_get_data_info(statement, 0, &info), 1);
  EXPECT_EQ(info.is_null, 0);
  EXPECT_EQ(info.data_size, 2500u);
  // Binary pieces may start anywhere: 1000 bytes from offset 2000, then past the end.
  char buffer[1000];
  EXPECT_EQ(kintar_get_data(statement, 0, 2000, buffer, sizeof buffer), 500);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(kintar_get_data(statement, 0, 2500, buffer, sizeof buffer), -1);
  EXPECT_EQ(errorText(connection), "No more result.");
  std::vector<int> sizes;
  const std::string blob = readAll(statement, 0, 999, &sizes);
  EXPECT_EQ(blob, std::string(2500, '\0'));
  EXPECT_EQ(sizes, (std::vector<int>{999, 999, 502}));
  EXPECT_EQ(kintar_get_data(statement, 1, 0, buffer, sizeof buffer), -1);
  EXPECT_EQ(errorText(connection), "Cannot get data from a column that has a NULL LOB.");

  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  ASSERT_EQ(kintar_get_data_info(statement, 1, &info), 1);
  EXPECT_EQ(info.data_size, 800u * 4);  // characters: each half of a pair counts
  for (size_t piece : {7u, 8u, 9u, 10u, 4096u}) {
    SCOPED_TRACE(piece);
    for (size_t column : {1u, 2u}) {
      sizes.clear();
      EXPECT_EQ(readAll(statement, column, piece, &sizes), text);
      // No piece ends inside a character: the byte after it starts one.
      size_t end = 0;
      for (int n : sizes) {
        end += size_t(n);
        if (end < text.size()) {
          EXPECT_NE(static_cast<unsigned char>(text[end]) & 0xC0, 0x80) << end;
        }
      }
    }
  }
  // Any other offset of a character LOB is a byte offset too: its piece starts there.
  ASSERT_EQ(kintar_get_data(statement, 1, 3, buffer, sizeof buffer), 999) << errorText(connection);
  EXPECT_EQ(std::string(buffer, 999), text.substr(3, 999));
  kintar_free_stmt(statement);
}

// Where a character LOB's last piece ended belongs to its row: on the next
// row the offset the last row ended at is an offset into the new value.
TEST_F(LobApiTest, NextRowStartsCharacterPiecesAgain) {
  run("CREATE TABLE P (ID INTEGER, C CLOB)");
  run("INSERT INTO P VALUES (1, 'abcdefghij'), (2, 'klmnopqrst')");
  kintar_stmt* statement = kintar_execute_direct(connection, "SELECT C FROM P ORDER BY ID");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  char buffer[5];
  ASSERT_EQ(kintar_get_data(statement, 0, 0, buffer, sizeof buffer), 5) << errorText(connection);
  EXPECT_EQ(std::string(buffer, 5), "abcde");
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  ASSERT_EQ(kintar_get_data(statement, 0, 5, buffer, sizeof buffer), 5) << errorText(connection);
  EXPECT_EQ(std::string(buffer, 5), "pqrst");
  ASSERT_EQ(kintar_get_data(statement, 0, 0, buffer, sizeof buffer), 5) << errorText(connection);
  EXPECT_EQ(std::string(buffer, 5), "klmno");
  ASSERT_EQ(kintar_get_data(statement, 0, 5, buffer, sizeof buffer), 5) << errorText(connection);
  EXPECT_EQ(std::string(buffer, 5), "pqrst");
  kintar_free_stmt(statement);
}

// A chunk of accented characters gives more UTF-8 bytes than a piece asked
// for: the reader holds the rest of the chunk while other statements run on
// the connection, whose replies reuse the buffer that chunk came in. The
// pieces after them still make the value exactly.
TEST_F(LobApiTest, PiecesResumeExactlyAfterOtherStatements) {
  run("CREATE TABLE RESUMED (V NCLOB)");
  std::string value;
  for (int i = 0; i < 60000; ++i) value += i % 3 == 0 ? std::string("\xC3\xA9") : std::string(1, char('a' + i % 26));
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO RESUMED VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  int64_t length = int64_t(value.size());
  kintar_bind_data bound = bindingOf(A_STRING, value.data(), value.size(), &length);
  ASSERT_EQ(kintar_bind_param(insert, 0, &bound), 1);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  kintar_free_stmt(insert);

  kintar_stmt* query = kintar_execute_direct(connection, "SELECT V FROM RESUMED");
  ASSERT_NE(query, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  std::string back;
  std::vector<char> piece(40001);
  for (;;) {
    const int n = kintar_get_data(query, 0, back.size(), piece.data(), piece.size());
    if (n <= 0) break;
    back.append(piece.data(), std::size_t(n));
    // A reply larger than the chunk's, on the same connection.
    kintar_stmt* other = kintar_execute_direct(connection, "SELECT HEX(ZEROBLOB(100000))");
    ASSERT_NE(other, nullptr) << errorText(connection);
    ASSERT_EQ(kintar_fetch_next(other), 1) << errorText(connection);
    kintar_free_stmt(other);
  }
  EXPECT_EQ(errorText(connection), "No more result.");
  EXPECT_EQ(back.size(), value.size());
  EXPECT_TRUE(back == value);
  kintar_free_stmt(query);
}

struct WholeLOBCase {
  const char* column;
  std::string value;
  uint64_t dataSize;  // as kintar_data_info gives it: bytes, characters of an NCLOB
};

// kintar_get_column on LOB columns nobody bound gives the whole value: the
// fetch saw only the first bytes, the buffer is sized from the LOB's length.
TEST_F(LobApiTest, GetColumnOnUnboundLOBsGivesTheWholeValue) {
  std::string accented, pairs, bytes;
  for (int i = 0; i < 1000; ++i) accented += "a\xC3\xA9";                       // 3000 bytes, 2000 characters
  for (int i = 0; i < 500; ++i) pairs += "\xF0\x9F\x98\x80x\xC3\xA9";           // 3500 bytes, 2000 characters
  for (int i = 0; i < 3000; ++i) bytes += char(i % 7 == 0 ? 0 : i * 13 % 256);  // zero bytes among them
  const WholeLOBCase cases[] = {
      {"NCLOB", accented, 2000},
      {"NCLOB", pairs, 2000},
      {"CLOB", std::string(3000, 'c'), 3000},
      {"BLOB", bytes, 3000},
  };
  int table = 0;
  for (const WholeLOBCase& c : cases) {
    SCOPED_TRACE(c.column);
    const std::string name = "WHOLE" + std::to_string(++table);
    run("CREATE TABLE " + name + " (V " + c.column + ")");
    kintar_stmt* insert = kintar_prepare(connection, ("INSERT INTO " + name + " VALUES (?)").c_str());
    ASSERT_NE(insert, nullptr) << errorText(connection);
    const bool text = std::string(c.column) != "BLOB";
    int64_t length = int64_t(c.value.size());
    kintar_bind_data value =
        bindingOf(text ? A_STRING : A_BINARY, const_cast<char*>(c.value.data()), c.value.size(), &length);
    ASSERT_EQ(kintar_bind_param(insert, 0, &value), 1);
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
    kintar_free_stmt(insert);

    kintar_stmt* query = kintar_execute_direct(connection, ("SELECT V FROM " + name).c_str());
    ASSERT_NE(query, nullptr) << errorText(connection);
    ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
    kintar_data_info info{};
    ASSERT_EQ(kintar_get_data_info(query, 0, &info), 1) << errorText(connection);
    EXPECT_EQ(info.data_size, c.dataSize);
    kintar_data_value read{};
    ASSERT_EQ(kintar_get_column(query, 0, &read), 1) << errorText(connection);
    EXPECT_EQ(*read.is_null, 0);
    ASSERT_EQ(*read.length, int64_t(c.value.size()));
    EXPECT_TRUE(std::memcmp(read.buffer, c.value.data(), c.value.size()) == 0);
    kintar_free_stmt(query);
  }
}

// A NULL LOB read into a character buffer bound to be terminated leaves the
// terminator of its width (bound columns and single reads alike); a host
// type without a LOB output is refused with error 69.
TEST_F(LobApiTest, NullLOBsAndHostTypesWithoutAnOutput) {
  run("CREATE TABLE NL (B BLOB, N NCLOB)");
  run("INSERT INTO NL VALUES (NULL, 'text')");
  kintar_stmt* query = kintar_execute_direct(connection, "SELECT B, N FROM NL");
  ASSERT_NE(query, nullptr) << errorText(connection);
  VELQOR::VELQOR_ResultSet* rows = query->resultSet;
  char bound[8];
  std::memset(bound, 'x', sizeof bound);
  long long boundIndicator = 0;
  ASSERT_EQ(rows->bindColumn(1, VELQOR_HOSTTYPE_UCS2_LE, bound, &boundIndicator, sizeof bound, true), VELQOR_OK);
  ASSERT_EQ(rows->next(), VELQOR_OK);
  ASSERT_EQ(rows->getRowSet()->fetch(), VELQOR_OK) << rows->error().getErrorText();
  EXPECT_EQ(boundIndicator, -1);
  EXPECT_EQ(std::string(bound, 3), std::string("\0\0x", 3));

  char single[8];
  std::memset(single, 'x', sizeof single);
  long long indicator = 0;
  EXPECT_EQ(rows->getObject(1, VELQOR_HOSTTYPE_ASCII, single, &indicator, sizeof single, true), VELQOR_OK);
  EXPECT_EQ(indicator, -1);
  EXPECT_EQ(std::string(single, 2), std::string("\0x", 2));
  std::memset(single, 'x', sizeof single);
  EXPECT_EQ(rows->getObject(1, VELQOR_HOSTTYPE_CESU8, single, &indicator, sizeof single, true), VELQOR_OK);
  EXPECT_EQ(single[0], 'x');  // CESU-8 takes no terminator

  std::int32_t number = 0;
  EXPECT_EQ(rows->getObject(2, VELQOR_HOSTTYPE_INT4, &number, &indicator, 4, false), VELQOR_NOT_OK);
  EXPECT_EQ(rows->error().getErrorCode(), -10301);
  EXPECT_STREQ(rows->error().getErrorText(), "Invalid host type (INT4) for parameter (2)");
  kintar_free_stmt(query);
}

// A LOB column read with a LOB host type through getObject gives a handle,
// as a bound column does; the handle reads the value. So does a LOB output
// parameter read through the statement's getObject.
TEST_F(LobApiTest, GetObjectWithALOBHostTypeGivesAHandle) {
  run("CREATE TABLE GH (B BLOB, C CLOB, N NCLOB)");
  run("INSERT INTO GH VALUES (zeroblob(5), 'clob text', 'nclob \xC3\xA9')");
  kintar_stmt* query = kintar_execute_direct(connection, "SELECT B, C, N FROM GH");
  ASSERT_NE(query, nullptr) << errorText(connection);
  VELQOR::VELQOR_ResultSet* rows = query->resultSet;
  ASSERT_EQ(rows->next(), VELQOR_OK) << rows->error().getErrorText();
  struct Case {
    int column;
    VELQOR_HostType hostType;
    bool text;
    std::string value;
  };
  const Case cases[] = {
      {1, VELQOR_HOSTTYPE_BLOB, false, std::string(5, '\0')},
      {2, VELQOR_HOSTTYPE_ASCII_CLOB, true, "clob text"},
      {3, VELQOR_HOSTTYPE_UTF8_CLOB, true, "nclob \xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    VELQOR::VELQOR_LOB handle;
    long long indicator = -7;
    ASSERT_EQ(rows->getObject(c.column, c.hostType, &handle, &indicator, sizeof handle, false), VELQOR_OK)
        << rows->error().getErrorText();
    EXPECT_EQ(indicator, 0);
    char piece[32] = {};
    long long got = 0;
    ASSERT_EQ(handle.getData(piece, &got, sizeof piece, c.text), VELQOR_OK) << rows->error().getErrorText();
    EXPECT_EQ(std::string(piece, size_t(got)), c.value);
  }
  // No record to put the handle into.
  long long indicator = 0;
  EXPECT_EQ(rows->getObject(1, VELQOR_HOSTTYPE_BLOB, nullptr, &indicator, 0, false), VELQOR_NOT_OK);
  EXPECT_EQ(rows->error().getErrorCode(), -10305);
  kintar_free_stmt(query);

  kintar_stmt* call = kintar_prepare(connection, "CALL QESA_LOB_OUT(3, ?, ?)");
  ASSERT_NE(call, nullptr) << errorText(connection);
  VELQOR::VELQOR_PreparedStatement* statement = call->preparedStatement;
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->error().getErrorText();
  VELQOR::VELQOR_LOB handle;
  int64_t handleIndicator = -7;
  ASSERT_EQ(statement->getObject(1, &handle, sizeof handle, VELQOR_HOSTTYPE_BLOB, &handleIndicator, false), VELQOR_OK)
      << statement->error().getErrorText();
  EXPECT_EQ(handleIndicator, 0);
  EXPECT_EQ(handle.getLength(), 3);
  char bytes[8] = {};
  long long got = 0;
  ASSERT_EQ(handle.getData(bytes, &got, sizeof bytes, false), VELQOR_OK) << statement->error().getErrorText();
  EXPECT_EQ(std::string(bytes, size_t(got)), std::string("\0\x07\x0E", 3));  // i * 7 mod 251
  kintar_free_stmt(call);
}

// Searching a LOB value: positions are 1-based in the LOB's own units (bytes
// of a BLOB, characters of an NCLOB, each half of a pair counting).
TEST_F(LobApiTest, SearchInLOBValues) {
  run("CREATE TABLE S (B BLOB, N NCLOB)");
  run("INSERT INTO S VALUES (X'00112233441122', 'a\xF0\x9F\x98\x80"
      "bcab')");
  kintar_stmt* query = kintar_execute_direct(connection, "SELECT B, N FROM S");
  ASSERT_NE(query, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  VELQOR::VELQOR_RowSet* rows = query->resultSet->getRowSet();
  struct Case {
    int column;
    std::string pattern;
    VELQOR_StringEncodingType::Encoding encoding;
    long long start;
    VELQOR_Retcode result;
    long long found;
  } cases[] = {
      {1, "\x11\x22", VELQOR_StringEncodingType::Ascii, 1, VELQOR_OK, 2},
      {1, "\x11\x22", VELQOR_StringEncodingType::Ascii, 3, VELQOR_OK, 6},
      {1, "\x99", VELQOR_StringEncodingType::Ascii, 1, VELQOR_NO_DATA_FOUND, 0},
      {2, "b", VELQOR_StringEncodingType::UTF8, 1, VELQOR_OK, 4},
      {2, "ab", VELQOR_StringEncodingType::UTF8, 2, VELQOR_OK, 6},
      {2, "\xF0\x9F\x98\x80", VELQOR_StringEncodingType::UTF8, 1, VELQOR_OK, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    long long found = -5;
    EXPECT_EQ(rows->findInLOB(c.column, c.pattern.data(), (long long)c.pattern.size(), c.encoding, c.start, &found),
              c.result);
    EXPECT_EQ(found, c.found);
  }
  // A pattern beyond 256 bytes is refused before anything is sent.
  const std::string longPattern(257, 'x');
  long long found = 0;
  EXPECT_EQ(rows->findInLOB(1, longPattern.data(), 257, VELQOR_StringEncodingType::Ascii, 1, &found), VELQOR_NOT_OK);
  kintar_free_stmt(query);
}

// A LOB parameter copied from another LOB's handle: read from the source in
// pieces and written in pieces, binary and character alike; a handle of
// another type is refused (126), one whose result is gone too (118).
TEST_F(LobApiTest, CopyOfAnotherLOB) {
  run("CREATE TABLE SRC (B BLOB, N NCLOB)");
  run("CREATE TABLE DST (ID INTEGER, B BLOB, N NCLOB)");
  std::string text;
  while (text.size() < 700000) text += "copy \xF0\x9F\x98\x80 \xC3\xA9 ";
  std::vector<unsigned char> blob(1500000);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<unsigned char>(i * 7 + i / 251);
  insertBlobAndText("SRC", blob, text);
  VELQOR::VELQOR_LOB handles[2];
  kintar_stmt* source = handlesOfFirstRow("SELECT B, N FROM SRC", handles);
  ASSERT_NE(source, nullptr);
  // The handles read on their own: from a position, then on from there.
  EXPECT_EQ(handles[0].getLength(), (long long)blob.size());
  EXPECT_EQ(handles[0].getPosition(), 1);
  unsigned char bytes[16];
  long long got = 0;
  EXPECT_EQ(handles[0].getData(bytes, &got, 16, 1000001, false), VELQOR_DATA_TRUNC);
  EXPECT_EQ(std::memcmp(bytes, blob.data() + 1000000, 16), 0);
  EXPECT_EQ(handles[0].getPosition(), 1000017);
  EXPECT_EQ(handles[0].getData(bytes, &got, 16, false), VELQOR_DATA_TRUNC);
  EXPECT_EQ(std::memcmp(bytes, blob.data() + 1000016, 16), 0);
  // A search through the text's handle: the emoji at character 6 (UTF-16 units), read from there.
  long long found = 0;
  char piece[8];
  EXPECT_EQ(handles[1].getData(piece, &got, 5, 2, "\xF0\x9F\x98\x80", 4, &found, false), VELQOR_DATA_TRUNC);
  EXPECT_EQ(found, 6);
  EXPECT_EQ(std::string(piece, 4), "\xF0\x9F\x98\x80");
  EXPECT_EQ(handles[1].getData(piece, &got, 0, 1, "absent", 6, &found, false), VELQOR_NO_DATA_FOUND);
  EXPECT_EQ(found, 0);

  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO DST VALUES (?, ?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  VELQOR::VELQOR_PreparedStatement* statement = insert->preparedStatement;
  int32_t id = 1;
  int64_t idLength = 4;
  int64_t copy[2] = {-8, -8};
  auto bindCopies = [&](VELQOR_HostType blobType, VELQOR_HostType textType) {
    ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &id, &idLength, 4, false), VELQOR_OK);
    ASSERT_EQ(statement->bindParameter(2, blobType, &handles[0], &copy[0], 16, false), VELQOR_OK);
    ASSERT_EQ(statement->bindParameter(3, textType, &handles[1], &copy[1], 16, false), VELQOR_OK);
  };
  bindCopies(VELQOR_HOSTTYPE_BLOB, VELQOR_HOSTTYPE_UTF8_CLOB);
  ASSERT_EQ(statement->execute(), VELQOR_OK);
  // The BLOB's handle as the text's source: types differ.
  id = 2;
  bindCopies(VELQOR_HOSTTYPE_BLOB, VELQOR_HOSTTYPE_BLOB);
  EXPECT_EQ(statement->execute(), VELQOR_NOT_OK);
  EXPECT_EQ(statement->error().getErrorCode(), -10340);
  kintar_free_stmt(source);  // the handles go with their result
  EXPECT_EQ(handles[0].getLength(), -1);
  EXPECT_EQ(handles[1].getData(bytes, &got, 16, false), VELQOR_INVALID_OBJECT);
  id = 3;
  bindCopies(VELQOR_HOSTTYPE_BLOB, VELQOR_HOSTTYPE_UTF8_CLOB);
  EXPECT_EQ(statement->execute(), VELQOR_NOT_OK);
  EXPECT_EQ(statement->error().getErrorCode(), -10318);
  kintar_free_stmt(insert);

  kintar_stmt* query = kintar_execute_direct(connection, "SELECT ID, B, N FROM DST ORDER BY ID");
  ASSERT_NE(query, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  const std::string copied = readAll(query, 1, 8192);
  EXPECT_EQ(sha256(copied.data(), copied.size()), sha256(blob.data(), blob.size()));
  EXPECT_EQ(readAll(query, 2, 8192), text);
  EXPECT_EQ(kintar_fetch_next(query), 0);  // the refused copies added no rows
  kintar_free_stmt(query);
}

// A batch whose LOBs do not all fit the execute: the first row's value goes
// whole, the second's is cut and finished by WRITELOB, a NULL LOB stays NULL.
TEST_F(LobApiTest, BatchOfLOBRows) {
  run("CREATE TABLE R (ID INTEGER, B BLOB)");
  constexpr size_t Size = 700000;
  std::vector<unsigned char> values(3 * Size);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<unsigned char>(i % 253);
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO R VALUES (?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  IdBlobRows rows;
  ASSERT_TRUE(rows.bind(insert, values.data(), Size, {0, 0, 1}));
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  kintar_free_stmt(insert);

  kintar_stmt* query = kintar_execute_direct(connection, "SELECT B FROM R ORDER BY ID");
  ASSERT_NE(query, nullptr) << errorText(connection);
  for (size_t row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
    const std::string value = readAll(query, 0, 65536);
    EXPECT_EQ(sha256(value.data(), value.size()), sha256(values.data() + row * Size, Size));
  }
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  kintar_data_info info{};
  ASSERT_EQ(kintar_get_data_info(query, 0, &info), 1);
  EXPECT_EQ(info.is_null, 1);
  kintar_free_stmt(query);
}

// A batch under autocommit whose LOB data is still being written after its
// EXECUTE when the session goes: the server runs a row once its last LOB is
// whole, so only the rows whose LOBs a reply acknowledged whole read executed;
// the others read -2 (the first of them with the loss, in doubt when its last
// piece went in the lost request). Each status is checked against the rows a
// new session finds. The EXECUTE carries row 1 whole and the head of row 2;
// the first WRITELOB finishes row 2, the second row 3.
// FAILS on the old code: every row read 1.
TEST_F(LobApiTest, RowsWhoseLOBDataWasLostReadNotExecuted) {
  const struct {
    const char* name;
    const char* fault;
    bool abort;
    std::vector<int32_t> statuses;
  } cases[] = {
      {"abort while the first WRITELOB waits", "silent at=WRITELOB", true, {1, -2, -2}},
      {"second WRITELOB read, then the session closed", "close_after_read at=WRITELOB skip=1", false, {1, 1, -2}},
      {"second WRITELOB's send fails", "reset_after_reply at=WRITELOB", false, {1, 1, -2}}};
  constexpr size_t Size = 700000;
  std::vector<unsigned char> values(3 * Size);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<unsigned char>(i % 251);
  int table = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "LOSTLOB" + std::to_string(++table);
    ASSERT_EQ(kintar_set_autocommit(connection, 1), 1) << errorText(connection);
    run("CREATE TABLE " + name + " (ID INTEGER, B BLOB)");
    kintar_stmt* insert = kintar_prepare(connection, ("INSERT INTO " + name + " VALUES (?, ?)").c_str());
    ASSERT_NE(insert, nullptr) << errorText(connection);
    IdBlobRows rows;
    ASSERT_TRUE(rows.bind(insert, values.data(), Size, {0, 0, 0}));
    run(std::string("SET QESA FAULT '") + c.fault + "'");
    int ok = -1;
    if (c.abort) {
      // Aborted only once the server has read the WRITELOB (and keeps its reply).
      run("SET QESA FAULT 'notify at=WRITELOB'");
      bool read = false;
      qesa::test::pokeUntilReturned([&] { ok = kintar_execute(insert); },
                                    [&] {
                                      if (!read) server.awaitNotified();
                                      read = true;
                                      kintar_abort(connection);
                                    });
    } else {
      ok = kintar_execute(insert);
    }
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(kintar_error(connection, nullptr, 0), -10807) << errorText(connection);
    const int32_t* statuses = kintar_get_row_status(insert);
    ASSERT_NE(statuses, nullptr);
    const std::vector<int32_t> read(statuses, statuses + 3);
    EXPECT_EQ(read, c.statuses);
    EXPECT_EQ(kintar_affected_rows(insert), int(std::count(read.begin(), read.end(), 1)));
    kintar_free_stmt(insert);

    // What the server holds, on a new session.
    ASSERT_EQ(kintar_disconnect(connection), 1) << errorText(connection);
    connect();
    if (HasFatalFailure()) return;
    std::vector<int32_t> held(3, -2);
    kintar_stmt* query = kintar_execute_direct(connection, ("SELECT ID FROM " + name).c_str());
    ASSERT_NE(query, nullptr) << errorText(connection);
    while (kintar_fetch_next(query) == 1) {
      kintar_data_value value{};
      ASSERT_EQ(kintar_get_column(query, 0, &value), 1) << errorText(connection);
      const int64_t id =
          value.type == A_VAL64 ? *static_cast<int64_t*>(value.buffer) : *static_cast<int32_t*>(value.buffer);
      ASSERT_TRUE(id >= 1 && id <= 3) << id;
      held[size_t(id - 1)] = 1;
    }
    kintar_free_stmt(query);
    EXPECT_EQ(held, read) << "statuses against the rows the server holds";
  }
}

// A session that drops in the middle of a LOB read fails the read and every
// later one with an error; nothing is delivered twice or from freed memory.
TEST_F(LobApiTest, SessionDroppedMidLOB) {
  run("CREATE TABLE D (B BLOB)");
  run("INSERT INTO D VALUES (zeroblob(100000))");
  kintar_stmt* query = kintar_execute_direct(connection, "SELECT B FROM D");
  ASSERT_NE(query, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  run("SET QESA FAULT 'close_after_read at=READLOB skip=1'");
  std::vector<char> piece(30000);
  EXPECT_EQ(kintar_get_data(query, 0, 0, piece.data(), piece.size()), 30000);
  EXPECT_EQ(kintar_get_data(query, 0, 30000, piece.data(), piece.size()), -1);
  EXPECT_NE(errorText(connection), "");
  EXPECT_EQ(kintar_get_data(query, 0, 30000, piece.data(), piece.size()), -1);
  kintar_free_stmt(query);
}

// One large piece takes several chunks; the session drops at the read of a
// later one, after the reply of the chunk before it went back to the
// connection. The failed read leaves nothing that points into that reply.
TEST_F(LobApiTest, SessionDroppedBetweenChunksOfOnePiece) {
  const struct {
    const char* column;
    const char* value;
  } kinds[] = {{"BLOB", "zeroblob(3000000)"}, {"NCLOB", "replace(hex(zeroblob(1500000)), '0', 'é')"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.column);
    const std::string table = std::string("DROPPED_") + kind.column;
    run("CREATE TABLE " + table + " (V " + kind.column + ")");
    run("INSERT INTO " + table + " VALUES (" + kind.value + ")");
    kintar_stmt* query = kintar_execute_direct(connection, ("SELECT V FROM " + table).c_str());
    ASSERT_NE(query, nullptr) << errorText(connection);
    ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
    run("SET QESA FAULT 'close_after_read at=READLOB skip=2'");
    // Larger than the most one READLOB asks for.
    std::vector<char> piece(2500000);
    EXPECT_EQ(kintar_get_data(query, 0, 0, piece.data(), piece.size()), -1);
    EXPECT_NE(errorText(connection), "");
    kintar_free_stmt(query);
    kintar_disconnect(connection);
    ASSERT_NO_FATAL_FAILURE(connect());
  }
}

// A large BLOB and an NCLOB full of characters beyond U+FFFF go in through
// bound buffers (data behind the row, then WRITELOB requests) and come back
// in 8 KB pieces: the same bytes by SHA-256, and the process does not grow
// by the value's size while reading.
TEST_F(LobApiTest, LargeValuesRoundTrip) {
  run("CREATE TABLE BIG (ID INTEGER, B BLOB, N NCLOB)");
  const size_t size = largeSize();
  std::vector<unsigned char> blob(size);
  std::uint32_t seed = 12345;
  for (auto& byte : blob) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(seed >> 24);
  }
  std::string text;
  const std::string cycle = "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF0\x90\x8D\x88z";  // a b é € U+1F600 U+10348 z
  while (text.size() + cycle.size() <= size / 4) text += cycle;

  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO BIG VALUES (?, ?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  int32_t id = 1;
  int64_t idLength = 4;
  int64_t blobLength = int64_t(blob.size());
  int64_t textLength = int64_t(text.size());
  kintar_bind_data first = bindingOf(A_VAL32, &id, 4, &idLength);
  kintar_bind_data second = bindingOf(A_BINARY, blob.data(), blob.size(), &blobLength);
  kintar_bind_data third = bindingOf(A_STRING, text.data(), text.size(), &textLength);
  ASSERT_EQ(kintar_bind_param(insert, 0, &first), 1) << errorText(connection);
  ASSERT_EQ(kintar_bind_param(insert, 1, &second), 1) << errorText(connection);
  ASSERT_EQ(kintar_bind_param(insert, 2, &third), 1) << errorText(connection);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  kintar_free_stmt(insert);

  kintar_stmt* query = kintar_execute_direct(connection, "SELECT B, N FROM BIG");
  ASSERT_NE(query, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  kintar_data_info info{};
  ASSERT_EQ(kintar_get_data_info(query, 0, &info), 1);
  EXPECT_EQ(info.data_size, blob.size());

  Crypto::Primitive::SHA256 hash;
  hash.initialize();
  std::vector<char> piece(8192);
  size_t offset = 0;
  long peak = 0;
  const long before = residentKiB();
  for (;;) {
    const int n = kintar_get_data(query, 0, offset, piece.data(), piece.size());
    if (n <= 0) break;
    hash.update(piece.data(), size_t(n));
    offset += size_t(n);
    if ((offset & 0xFFFFF) == 0) peak = std::max(peak, residentKiB());
  }
  unsigned char digest[32];
  hash.final(digest, sizeof digest);
  EXPECT_EQ(offset, blob.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(digest), 32), sha256(blob.data(), blob.size()));
  // One chunk at a time: a reader holding the value would grow by its size.
  if (before > 0) {
    EXPECT_LT(peak - before, long(size / 1024 / 2)) << "KiB grown while reading";
  }

  std::string back;
  offset = 0;
  for (;;) {
    const int n = kintar_get_data(query, 1, offset, piece.data(), piece.size());
    if (n <= 0) break;
    back.append(piece.data(), size_t(n));
    offset += size_t(n);
  }
  EXPECT_EQ(back.size(), text.size());
  EXPECT_EQ(sha256(back.data(), back.size()), sha256(text.data(), text.size()));
  kintar_free_stmt(query);
}

// Every piece of a large BLOB and of an NCLOB whose pieces end inside
// characters (four-byte ones included) given at execute: the row runs once
// both are complete and reads back the same by SHA-256.
TEST_F(LobApiTest, LOBsGivenAtExecuteInPieces) {
  run("CREATE TABLE X (ID INTEGER, B BLOB, N NCLOB)");
  const size_t size = largeSize();
  std::vector<unsigned char> blob(size);
  std::uint32_t seed = 777;
  for (auto& byte : blob) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(seed >> 24);
  }
  std::string text;
  const std::string cycle = "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF0\x90\x8D\x88z";
  while (text.size() + cycle.size() <= 300000) text += cycle;

  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO X VALUES (?, ?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  int32_t id = 7;
  int64_t idLength = 4;
  int64_t blobLength = int64_t(blob.size());
  int64_t textLength = int64_t(text.size());
  kintar_bind_data first = bindingOf(A_VAL32, &id, 4, &idLength);
  kintar_bind_data second = bindingOf(A_BINARY, nullptr, 0, &blobLength);
  kintar_bind_data third = bindingOf(A_STRING, nullptr, 0, &textLength);
  ASSERT_EQ(kintar_bind_param(insert, 0, &first), 1);
  ASSERT_EQ(kintar_bind_param(insert, 1, &second), 1);
  ASSERT_EQ(kintar_bind_param(insert, 2, &third), 1);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  for (size_t at = 0; at < blob.size(); at += 65536) {
    const size_t n = std::min<size_t>(65536, blob.size() - at);
    ASSERT_EQ(kintar_send_param_data(insert, 1, blob.data() + at, n), 1) << at << ": " << errorText(connection);
  }
  // Piece sizes that are no multiple of any character's length.
  for (size_t at = 0, k = 0; at < text.size(); ++k) {
    const size_t n = std::min<size_t>(k % 2 == 0 ? 7 : 40001, text.size() - at);
    ASSERT_EQ(kintar_send_param_data(insert, 2, text.data() + at, n), 1) << at << ": " << errorText(connection);
    at += n;
  }
  EXPECT_EQ(kintar_affected_rows(insert), 1);
  kintar_free_stmt(insert);

  kintar_stmt* query = kintar_execute_direct(connection, "SELECT ID, B, N FROM X");
  ASSERT_NE(query, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  const std::string back = readAll(query, 1, 8192);
  EXPECT_EQ(back.size(), blob.size());
  EXPECT_EQ(sha256(back.data(), back.size()), sha256(blob.data(), blob.size()));
  const std::string backText = readAll(query, 2, 8192);
  EXPECT_EQ(backText.size(), text.size());
  EXPECT_EQ(sha256(backText.data(), backText.size()), sha256(text.data(), text.size()));
  EXPECT_EQ(kintar_fetch_next(query), 0);
  kintar_free_stmt(query);
}

// A text LOB given at execute that ends inside a character is refused, and
// an exchange left half way (reset, free) releases its writers: the
// statement runs again and only the complete row arrives.
TEST_F(LobApiTest, LOBAtExecuteBrokenOrAbandoned) {
  run("CREATE TABLE A (ID INTEGER, N NCLOB)");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO A VALUES (?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  int32_t id = 1;
  int64_t idLength = 4;
  int64_t textLength = 4;
  kintar_bind_data first = bindingOf(A_VAL32, &id, 4, &idLength);
  kintar_bind_data second = bindingOf(A_STRING, nullptr, 0, &textLength);
  ASSERT_EQ(kintar_bind_param(insert, 0, &first), 1);
  ASSERT_EQ(kintar_bind_param(insert, 1, &second), 1);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  EXPECT_EQ(kintar_send_param_data(insert, 1, "ab\xF0\x9F", 4), 0);  // U+1F600 cut in half
  EXPECT_NE(errorText(connection), "");

  // Half of a value, then a reset: nothing of it stays with the statement.
  id = 2;
  textLength = 6;
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  ASSERT_EQ(kintar_send_param_data(insert, 1, "abc", 3), 1) << errorText(connection);
  ASSERT_EQ(kintar_reset(insert), 1) << errorText(connection);
  id = 3;
  ASSERT_EQ(kintar_bind_param(insert, 0, &first), 1);
  ASSERT_EQ(kintar_bind_param(insert, 1, &second), 1);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  ASSERT_EQ(kintar_send_param_data(insert, 1, "xyz\xC3\xA9", 5), 1) << errorText(connection);
  ASSERT_EQ(kintar_send_param_data(insert, 1, "!", 1), 1) << errorText(connection);
  // Half of another, then the statement goes.
  id = 4;
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  ASSERT_EQ(kintar_send_param_data(insert, 1, "abc", 3), 1) << errorText(connection);
  kintar_free_stmt(insert);

  kintar_stmt* query = kintar_execute_direct(connection, "SELECT ID, N FROM A ORDER BY ID");
  ASSERT_NE(query, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  EXPECT_EQ(readAll(query, 1, 64), "xyz\xC3\xA9!");
  EXPECT_EQ(kintar_fetch_next(query), 0);
  kintar_free_stmt(query);
}

// A batch whose rows give their LOBs at execute, between rows with bound
// values: every row arrives whole, in order, with its own value.
TEST_F(LobApiTest, BatchWithLOBsAtExecute) {
  run("CREATE TABLE BA (ID INTEGER, B BLOB, N NCLOB)");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO BA VALUES (?, ?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  VELQOR::VELQOR_PreparedStatement* statement = insert->preparedStatement;
  constexpr int Rows = 4;
  const std::string bound[Rows] = {"row one", "", "row three", ""};
  int32_t ids[Rows] = {1, 2, 3, 4};
  int64_t idLengths[Rows] = {4, 4, 4, 4};
  // Rows 2 and 4 (indexes 1 and 3) give both LOBs at execute.
  int64_t blobLengths[Rows] = {7, -2, 9, -2};
  int64_t textLengths[Rows] = {7, -2, 9, -2};
  char blobs[Rows][16] = {"row one", "", "row three", ""};
  ASSERT_EQ(statement->setBatchSize(Rows), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, ids, idLengths, 4, false), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_BINARY, blobs, blobLengths, 16, false), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(3, VELQOR_HOSTTYPE_UTF8, blobs, textLengths, 16, false), VELQOR_OK);
  ASSERT_EQ(statement->execute(), VELQOR_NEED_DATA);
  std::vector<std::string> asked;
  std::vector<unsigned char> big(300000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i % 251);
  VELQOR_Retcode rc = VELQOR_NEED_DATA;
  for (int guard = 0; rc == VELQOR_NEED_DATA && guard < 10; ++guard) {
    short index = 0;
    void* address = nullptr;
    rc = statement->nextParameter(index, address);
    if (rc != VELQOR_NEED_DATA) break;
    asked.push_back(std::to_string(index));
    if (index == 2) {
      // Row 2's BLOB in pieces that overflow a packet; row 4's small.
      const size_t total = asked.size() == 1 ? big.size() : 5;
      for (size_t at = 0; at < total; at += 100000) {
        int64_t n = int64_t(std::min<size_t>(100000, total - at));
        ASSERT_EQ(statement->putData(big.data() + at, &n), VELQOR_OK) << statement->error().getErrorText();
      }
    } else {
      // A character cut between two pieces.
      char pieces[] = "\xC3\xA9z";
      int64_t n = 1;
      ASSERT_EQ(statement->putData(pieces, &n), VELQOR_OK) << statement->error().getErrorText();
      n = 2;
      ASSERT_EQ(statement->putData(pieces + 1, &n), VELQOR_OK) << statement->error().getErrorText();
    }
  }
  ASSERT_EQ(rc, VELQOR_OK) << statement->error().getErrorText();
  EXPECT_EQ(asked, (std::vector<std::string>{"2", "3", "2", "3"}));
  kintar_free_stmt(insert);

  kintar_stmt* query = kintar_execute_direct(connection, "SELECT ID, B, N FROM BA ORDER BY ID");
  ASSERT_NE(query, nullptr) << errorText(connection);
  for (int row = 0; row < Rows; ++row) {
    SCOPED_TRACE(row);
    ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
    const std::string blob = readAll(query, 1, 65536);
    const std::string text = readAll(query, 2, 64);
    if (row % 2 == 0) {
      EXPECT_EQ(blob, bound[row]);
      EXPECT_EQ(text, bound[row]);
    } else {
      const size_t total = row == 1 ? big.size() : 5;
      EXPECT_EQ(sha256(blob.data(), blob.size()), sha256(big.data(), total));
      EXPECT_EQ(text, "\xC3\xA9z");
    }
  }
  EXPECT_EQ(kintar_fetch_next(query), 0);
  kintar_free_stmt(query);
}

// Input parameters bound as LOB handles: the execute puts a handle into each
// bound record, the application writes the values through them in pieces
// (larger than a packet, text cut inside characters), and the row arrives
// once the last handle is closed; the handles are gone afterwards.
TEST_F(LobApiTest, LOBHandlesWrittenAfterTheExecute) {
  run("CREATE TABLE H (ID INTEGER, B BLOB, N NCLOB)");
  std::vector<unsigned char> blob(2500000);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<unsigned char>(i * 13 + i / 509);
  std::string text;
  while (text.size() < 200000) text += "h\xC3\xA9 \xF0\x9F\x98\x80 ";

  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO H VALUES (?, ?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  VELQOR::VELQOR_PreparedStatement* statement = insert->preparedStatement;
  int32_t id = 1;
  int64_t idLength = 4;
  VELQOR::VELQOR_LOB handles[2];
  int64_t indicators[2] = {0, 0};
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &id, &idLength, 4, false), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_BLOB, &handles[0], &indicators[0], 16, false), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(3, VELQOR_HOSTTYPE_UTF8_CLOB, &handles[1], &indicators[1], 16, false), VELQOR_OK);
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->error().getErrorText();
  // Parameters stay bound while handles are open.
  EXPECT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &id, &idLength, 4, false), VELQOR_NOT_OK);

  for (size_t at = 0; at < blob.size(); at += 700000) {
    long long n = (long long)std::min<size_t>(700000, blob.size() - at);
    ASSERT_EQ(handles[0].putData(blob.data() + at, &n), VELQOR_OK) << statement->error().getErrorText();
  }
  for (size_t at = 0; at < text.size(); at += 4097) {
    long long n = (long long)std::min<size_t>(4097, text.size() - at);
    ASSERT_EQ(handles[1].putData(text.data() + at, &n), VELQOR_OK) << statement->error().getErrorText();
  }
  long long none = -1;
  EXPECT_EQ(handles[0].putData(blob.data(), &none), VELQOR_NOT_OK);  // a NULL piece of a LOB that exists
  ASSERT_EQ(handles[0].close(), VELQOR_OK) << statement->error().getErrorText();
  long long one = 1;
  EXPECT_EQ(handles[0].putData(blob.data(), &one), VELQOR_INVALID_OBJECT);  // closed
  ASSERT_EQ(handles[1].close(), VELQOR_OK) << statement->error().getErrorText();
  EXPECT_EQ(handles[1].putData(text.data(), &one), VELQOR_INVALID_OBJECT);  // released with the parameters
  // The statement takes bindings again.
  EXPECT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &id, &idLength, 4, false), VELQOR_OK);
  kintar_free_stmt(insert);

  kintar_stmt* query = kintar_execute_direct(connection, "SELECT B, N FROM H");
  ASSERT_NE(query, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  const std::string back = readAll(query, 0, 65536);
  EXPECT_EQ(sha256(back.data(), back.size()), sha256(blob.data(), blob.size()));
  EXPECT_EQ(readAll(query, 1, 8192), text);
  EXPECT_EQ(kintar_fetch_next(query), 0);
  kintar_free_stmt(query);
}

// A handle belongs to its transaction: after a commit it refuses further
// pieces (122); a rollback ends the statement's handles altogether.
TEST_F(LobApiTest, LOBHandleOfAnEndedTransaction) {
  run("CREATE TABLE T (B BLOB)");
  ASSERT_EQ(kintar_set_autocommit(connection, 0), 1);
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO T VALUES (?)");
    ASSERT_NE(insert, nullptr) << errorText(connection);
    VELQOR::VELQOR_PreparedStatement* statement = insert->preparedStatement;
    VELQOR::VELQOR_LOB handle;
    int64_t indicator = 0;
    ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_BLOB, &handle, &indicator, 16, false), VELQOR_OK);
    ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->error().getErrorText();
    long long three = 3;
    ASSERT_EQ(handle.putData(const_cast<char*>("abc"), &three), VELQOR_OK) << statement->error().getErrorText();
    ASSERT_EQ(commit ? kintar_commit(connection) : kintar_rollback(connection), 1) << errorText(connection);
    if (commit) {
      EXPECT_EQ(handle.putData(const_cast<char*>("abc"), &three), VELQOR_NOT_OK);
      EXPECT_STREQ(statement->error().getErrorText(), "LOB is closed by transaction end");
      EXPECT_EQ(handle.close(), VELQOR_NOT_OK);
    } else {
      EXPECT_EQ(handle.putData(const_cast<char*>("abc"), &three), VELQOR_INVALID_OBJECT);
    }
    kintar_free_stmt(insert);
  }
}

// LOB output parameters of a procedure call: through handles in records
// bound with LOB host types, and through getObject in pieces without a
// binding; values longer than the reply's first chunk, NULL values as NULL.
TEST_F(LobApiTest, LOBOutputParameters) {
  constexpr int N = 300000;
  std::string bytes(N, '\0');
  for (int i = 0; i < N; ++i) bytes[size_t(i)] = char(i * 7 % 251);
  kintar_stmt* call = kintar_prepare(connection, "CALL QESA_LOB_OUT(?, ?, ?)");
  ASSERT_NE(call, nullptr) << errorText(connection);
  VELQOR::VELQOR_PreparedStatement* statement = call->preparedStatement;
  int32_t n = N;
  int64_t nLength = 4;
  VELQOR::VELQOR_LOB handles[2];
  int64_t indicators[2] = {};
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &n, &nLength, 4, false), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_BLOB, &handles[0], &indicators[0], 16, false), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(3, VELQOR_HOSTTYPE_UTF8_CLOB, &handles[1], &indicators[1], 16, false), VELQOR_OK);
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->error().getErrorText();
  EXPECT_EQ(handles[0].getLength(), N);
  // Binary pieces by their length; text pieces zero-terminated (a cut text piece reports no total).
  auto readHandle = [](VELQOR::VELQOR_LOB& handle, bool text) {
    std::string value;
    char piece[8192];
    for (int guard = 0; guard < 1000; ++guard) {
      long long got = 0;
      const VELQOR_Retcode rc = handle.getData(piece, &got, sizeof piece, text);
      if (rc != VELQOR_OK && rc != VELQOR_DATA_TRUNC) break;
      value.append(piece, text ? std::strlen(piece) : size_t(std::min<long long>(got, sizeof piece)));
      if (rc == VELQOR_OK) break;
    }
    return value;
  };
  const std::string blob = readHandle(handles[0], false);
  EXPECT_EQ(sha256(blob.data(), blob.size()), sha256(bytes.data(), bytes.size()));
  const std::string text = readHandle(handles[1], true);
  std::string expected;  // N characters: the eight of the unit, N / 8 times
  for (int i = 0; i < N / 8; ++i) expected += "lob \xF0\x9F\x98\x80 \xC3\xA9 ";
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);

  // Unbound outputs through getObject, piece by piece.
  ASSERT_EQ(statement->clearParameters(), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &n, &nLength, 4, false), VELQOR_OK);
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->error().getErrorText();
  std::string pieces;
  char piece[10000];
  for (int guard = 0; guard < 1000; ++guard) {
    int64_t got = 0;
    const VELQOR_Retcode rc = statement->getObject(2, piece, sizeof piece, VELQOR_HOSTTYPE_BINARY, &got, false);
    ASSERT_TRUE(rc == VELQOR_OK || rc == VELQOR_DATA_TRUNC) << statement->error().getErrorText();
    pieces.append(piece, size_t(std::min<int64_t>(got, sizeof piece)));
    if (rc == VELQOR_OK) break;
  }
  EXPECT_EQ(sha256(pieces.data(), pieces.size()), sha256(bytes.data(), bytes.size()));

  // NULL values.
  nLength = -1;
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->error().getErrorText();
  int64_t got = 0;
  EXPECT_EQ(statement->getObject(3, piece, sizeof piece, VELQOR_HOSTTYPE_UTF8, &got, false), VELQOR_OK);
  EXPECT_EQ(got, -1);
  // Into a buffer bound to be terminated a NULL value leaves its terminator.
  std::memset(piece, 'x', 4);
  EXPECT_EQ(statement->getObject(3, piece, sizeof piece, VELQOR_HOSTTYPE_UCS2_LE, &got, true), VELQOR_OK);
  EXPECT_EQ(got, -1);
  EXPECT_EQ(std::string(piece, 3), std::string("\0\0x", 3));
  kintar_free_stmt(call);
}

// LOB output parameters bound without a buffer through the call interface:
// the length array gets the LOB's length (bytes of the BLOB, characters of
// the NCLOB) and kintar_get_param_data reads the value in pieces from any
// offset, text ones without cutting a character.
TEST_F(LobApiTest, LOBOutputParametersReadThroughTheCallInterface) {
  std::string bytes(3000, '\0'), text;
  for (int i = 0; i < 3000; ++i) bytes[size_t(i)] = char(i * 7 % 251);
  for (int i = 0; i < 3000 / 8; ++i) text += "lob \xF0\x9F\x98\x80 \xC3\xA9 ";
  kintar_stmt* call = kintar_prepare(connection, "CALL QESA_LOB_OUT(3000, ?, ?)");
  ASSERT_NE(call, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_num_params(call), 2);
  int64_t lengths[2] = {-7, -7};
  int32_t nulls[2] = {7, 7};
  kintar_bind_data blob = bindingOf(A_BINARY, nullptr, 0, &lengths[0]);
  kintar_bind_data nclob = bindingOf(A_STRING, nullptr, 0, &lengths[1]);
  blob.direction = nclob.direction = KINTAR_PARAM_OUT;
  blob.value.is_null = &nulls[0];
  nclob.value.is_null = &nulls[1];
  ASSERT_EQ(kintar_bind_param(call, 0, &blob), 1);
  ASSERT_EQ(kintar_bind_param(call, 1, &nclob), 1);
  char piece[1000];
  EXPECT_EQ(kintar_get_param_data(call, 0, 0, piece, sizeof piece), -1);
  EXPECT_EQ(errorText(connection), "The statement has not been executed yet.");
  ASSERT_EQ(kintar_execute(call), 1) << errorText(connection);
  EXPECT_EQ(lengths[0], 3000);
  EXPECT_EQ(lengths[1], 3000 + 3000 / 8);  // each half of U+1F600 counts
  EXPECT_EQ(nulls[0], 0);
  EXPECT_EQ(nulls[1], 0);

  auto readParam = [&](size_t index, size_t size) {
    std::string value;
    for (int guard = 0; guard < 4000; ++guard) {
      const int n = kintar_get_param_data(call, index, value.size(), piece, size);
      if (n < 0) {
        EXPECT_EQ(errorText(connection), "No more result.");
        break;
      }
      value.append(piece, size_t(n));
    }
    return value;
  };
  for (size_t size : {7u, 1000u}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(readParam(0, size) == bytes);
    EXPECT_TRUE(readParam(1, size) == text);
  }
  EXPECT_EQ(kintar_get_param_data(call, 0, 2500, piece, sizeof piece), 500);
  EXPECT_TRUE(std::memcmp(piece, bytes.data() + 2500, 500) == 0);
  EXPECT_EQ(kintar_get_param_data(call, 1, 0, piece, 6), 4);  // "lob ", U+1F600 does not fit
  EXPECT_EQ(std::string(piece, 5), std::string("lob \0", 5));
  ASSERT_EQ(kintar_get_param_data(call, 1, 3, piece, sizeof piece), 997) << errorText(connection);
  EXPECT_EQ(std::string(piece, 997), text.substr(3, 997));

  // Executed again: new values, read from their start.
  ASSERT_EQ(kintar_execute(call), 1) << errorText(connection);
  EXPECT_TRUE(readParam(1, sizeof piece) == text);
  kintar_free_stmt(call);

  // NULL values are flagged and have nothing to read.
  call = kintar_prepare(connection, "CALL QESA_LOB_OUT(?, ?, ?)");
  ASSERT_NE(call, nullptr) << errorText(connection);
  int32_t n = 0, nNull = 1;
  int64_t nLength = 4;
  kintar_bind_data count = bindingOf(A_VAL32, &n, 4, &nLength);
  count.value.is_null = &nNull;
  ASSERT_EQ(kintar_bind_param(call, 0, &count), 1);
  ASSERT_EQ(kintar_bind_param(call, 1, &blob), 1);
  ASSERT_EQ(kintar_bind_param(call, 2, &nclob), 1);
  ASSERT_EQ(kintar_execute(call), 1) << errorText(connection);
  EXPECT_EQ(nulls[0], 1);
  EXPECT_EQ(nulls[1], 1);
  EXPECT_EQ(kintar_get_param_data(call, 1, 0, piece, sizeof piece), -1);
  EXPECT_EQ(errorText(connection), "Cannot get data from a parameter that has a NULL LOB.");
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -1);
  EXPECT_EQ(qesa::test::sqlState(connection), "HY000");
  kintar_free_stmt(call);
}

// LOB handles of a result kept alive: they read, measure and search on
// through the connection after their result is gone, until closed; the
// connection keeps nothing alive itself.
TEST_F(LobApiTest, LOBHandlesKeptAliveOutliveTheirResult) {
  run("CREATE TABLE K (B BLOB, N NCLOB)");
  std::vector<unsigned char> blob(1200000);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<unsigned char>(i * 31 + i / 1000);
  std::string text;
  while (text.size() < 100000) text += "kept \xC3\xA9 ";
  text += "needle";
  insertBlobAndText("K", blob, text);
  VELQOR::VELQOR_LOB handles[2];
  kintar_stmt* query = handlesOfFirstRow("SELECT B, N FROM K", handles);
  ASSERT_NE(query, nullptr);
  unsigned char head[16];
  long long got = 0;
  ASSERT_EQ(handles[0].getData(head, &got, sizeof head, false), VELQOR_DATA_TRUNC);  // read a little first
  ASSERT_EQ(handles[0].setKeepAlive(true), VELQOR_OK);
  ASSERT_EQ(handles[1].setKeepAlive(true), VELQOR_OK);
  EXPECT_EQ(handles[1].setKeepAlive(true), VELQOR_NOT_OK);  // a kept handle's host keeps nothing itself
  kintar_free_stmt(query);

  EXPECT_EQ(handles[0].getLength(), (long long)blob.size());
  std::string back;
  std::vector<char> piece(65536);
  for (long long position = 1; position <= (long long)blob.size();) {
    const VELQOR_Retcode rc = handles[0].getData(piece.data(), &got, (long long)piece.size(), position, false);
    ASSERT_TRUE(rc == VELQOR_OK || rc == VELQOR_DATA_TRUNC) << errorText(connection);
    const size_t n = size_t(std::min<long long>(got, (long long)piece.size()));
    back.append(piece.data(), n);
    position += (long long)n;
    if (rc == VELQOR_OK) break;
  }
  EXPECT_EQ(sha256(back.data(), back.size()), sha256(blob.data(), blob.size()));
  long long found = 0;
  char tail[8] = {};
  EXPECT_EQ(handles[1].getData(tail, &got, sizeof tail, 1, "needle", 6, &found, true), VELQOR_OK);
  EXPECT_EQ(found, (long long)(text.size() - 6) / 8 * 7 + 1);  // in characters: "kept é " is 7 in 8 bytes
  EXPECT_STREQ(tail, "needle");
  EXPECT_EQ(handles[0].close(), VELQOR_OK);
  EXPECT_EQ(handles[1].close(), VELQOR_OK);
  EXPECT_EQ(handles[0].getData(head, &got, sizeof head, false), VELQOR_INVALID_OBJECT);
  // The connection goes on as before.
  run("DELETE FROM K");
}

// Pieces through a handle in an encoding of their own (UTF-16 LE into a
// handle bound as UTF-8) land as the same text; the position follows the
// pieces. A handle refuses the other direction with errors 119 and 120 on
// the item that made it.
TEST_F(LobApiTest, LOBHandlePiecesInAnEncodingAndRefusedDirections) {
  run("CREATE TABLE E (B BLOB, N NCLOB)");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO E VALUES (?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  VELQOR::VELQOR_PreparedStatement* statement = insert->preparedStatement;
  VELQOR::VELQOR_LOB handles[2];
  int64_t indicators[2] = {};
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_BLOB, &handles[0], &indicators[0], 16, false), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_UTF8_CLOB, &handles[1], &indicators[1], 16, false), VELQOR_OK);
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->error().getErrorText();
  // "h\u00e9\U0001F600" in UTF-16 LE, the surrogate pair split between two pieces.
  const char utf16[] = {'h', 0, '\xE9', 0, '\x3D', '\xD8', '\x00', '\xDE'};
  long long first = 6;
  long long second = 2;
  EXPECT_EQ(handles[1].getPosition(), 1);
  ASSERT_EQ(handles[1].putData(const_cast<char*>(utf16), &first, VELQOR_StringEncodingType::UCS2Swapped), VELQOR_OK)
      << statement->error().getErrorText();
  EXPECT_EQ(handles[1].getPosition(), 7);
  ASSERT_EQ(handles[1].putData(const_cast<char*>(utf16 + 6), &second, VELQOR_StringEncodingType::UCS2Swapped),
            VELQOR_OK)
      << statement->error().getErrorText();
  // A handle for writing reads nothing.
  char byte = 0;
  long long got = 0;
  EXPECT_EQ(handles[0].getLength(), -1);
  EXPECT_EQ(statement->error().getErrorCode(), -10319);
  EXPECT_STREQ(statement->error().getErrorText(), "Could not write write LOB for parameter/column (1)");
  EXPECT_EQ(handles[1].getData(&byte, &got, 1, false), VELQOR_NOT_OK);
  EXPECT_STREQ(statement->error().getErrorText(), "Could not write write LOB for parameter/column (2)");
  long long three = 3;
  ASSERT_EQ(handles[0].putData(const_cast<char*>("abc"), &three), VELQOR_OK) << statement->error().getErrorText();
  ASSERT_EQ(handles[0].close(), VELQOR_OK) << statement->error().getErrorText();
  ASSERT_EQ(handles[1].close(), VELQOR_OK) << statement->error().getErrorText();
  kintar_free_stmt(insert);

  VELQOR::VELQOR_LOB read[2];
  kintar_stmt* query = handlesOfFirstRow("SELECT B, N FROM E", read);
  ASSERT_NE(query, nullptr);
  char text[16] = {};
  ASSERT_EQ(read[1].getData(text, &got, sizeof text, true), VELQOR_OK);
  EXPECT_STREQ(text, "h\xC3\xA9\xF0\x9F\x98\x80");
  // A handle of a result column writes nothing.
  VELQOR::VELQOR_RowSet* rows = query->resultSet->getRowSet();
  EXPECT_EQ(read[0].putData(const_cast<char*>("abc"), &three), VELQOR_NOT_OK);
  EXPECT_EQ(rows->error().getErrorCode(), -10319);
  EXPECT_STREQ(rows->error().getErrorText(), "Could not read LOB for parameter/column (1)");
  kintar_free_stmt(query);
}

// The LOB classes trace their method frames, their DEBUG values and the copy
// made for a handle kept alive.
TEST_F(LobApiTest, LOBMethodFramesInTheTrace) {
  kintar_disconnect(connection);
  kintar_free_connection(connection);
  connection = kintar_new_connection();
  testing::internal::CaptureStdout();
  const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) +
                           ";UID=TESTUSER;PWD=Test1234;traceFile=stdout;traceOptions=SQL=DEBUG,DEBUG=DEBUG";
  ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
  run("CREATE TABLE TR (B BLOB, N NCLOB)");
  run("CREATE TABLE TC (B BLOB, N NCLOB)");
  std::vector<unsigned char> blob(300000, 'b');
  insertBlobAndText("TR", blob, std::string(300000, 'c') + "needle");
  VELQOR::VELQOR_LOB handles[2];
  kintar_stmt* query = handlesOfFirstRow("SELECT B, N FROM TR", handles);
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->resultSet->getRowSet()->getRowsAffected(), 1u);
  char cursor[64] = {};
  long long cursorLength = 0;
  VELQOR::VELQOR_Statement* owner = query->preparedStatement != nullptr ? query->preparedStatement : query->statement;
  ASSERT_EQ(owner->getCursorName(cursor, VELQOR_StringEncodingType::Ascii, sizeof cursor, &cursorLength), VELQOR_OK);
  std::vector<char> piece(65536);
  long long got = 0;
  // Beyond the first chunk: a READLOB exchange.
  EXPECT_EQ(handles[0].getData(piece.data(), &got, (long long)piece.size(), 200001, false), VELQOR_DATA_TRUNC);
  EXPECT_EQ(handles[0].getLength(), (long long)blob.size());
  // Text from the descriptor's chunk on into a READLOB chunk.
  EXPECT_EQ(handles[1].getData(piece.data(), &got, (long long)piece.size(), 1, false), VELQOR_DATA_TRUNC);
  long long found = 0;
  EXPECT_EQ(handles[1].getData(piece.data(), &got, 0, 1, "needle", 6, &found, false), VELQOR_OK);
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO TC VALUES (?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  int64_t copy[2] = {-8, -8};
  ASSERT_EQ(insert->preparedStatement->bindParameter(1, VELQOR_HOSTTYPE_BLOB, &handles[0], &copy[0], 16, false),
            VELQOR_OK);
  ASSERT_EQ(insert->preparedStatement->bindParameter(2, VELQOR_HOSTTYPE_UTF8_CLOB, &handles[1], &copy[1], 16, false),
            VELQOR_OK);
  ASSERT_EQ(insert->preparedStatement->execute(), VELQOR_OK) << insert->preparedStatement->error().getErrorText();
  kintar_free_stmt(insert);
  ASSERT_EQ(handles[0].setKeepAlive(true), VELQOR_OK);
  kintar_free_stmt(query);
  EXPECT_EQ(handles[0].close(), VELQOR_OK);
  // The trace is complete once its connection is gone.
  kintar_disconnect(connection);
  kintar_free_connection(connection);
  std::fflush(stdout);
  const std::string trace = qesa::test::withoutLineHeaders(testing::internal::GetCapturedStdout());
  connection = kintar_new_connection();
  // The SQL lines of the search and of the fetched-rows query.
  for (const char* expected :
       {"\n::LOB SEARCH ", "COLUMN:  2\nROW   :  1\nPATTERN: needle\nSTART POSITION: 1\n", "LOCATOR: LOCATOR[",
        "FOUND POSITION: 300001\n", "\n::GET FETCHED ROWS: ", "\nROWS:1\n", ">ResultSet::getFetchedRows"}) {
    EXPECT_NE(trace.find(expected), std::string::npos) << expected;
  }
  // Both title lines name the statement's cursor before the result set id.
  for (const std::string title : {"\n::LOB SEARCH ", "\n::GET FETCHED ROWS: "}) {
    EXPECT_NE(trace.find(title + cursor + " "), std::string::npos) << title;
  }
  for (const char* expected : {">LOB::getData",
                               ">LOB::getData(pattern)",
                               ">LOB::getLength",
                               ">LOB::cloneForKeepAlive",
                               "lobindex=",
                               "LOB CLONE LOB[column=1, row=1] [",
                               "] TO LOB[index=",
                               ">VELQOR_LOB::close",
                               ">ReadLOB::ReadLOB",
                               "storedata=true",
                               ">ReadLOB::transferBinaryStream",
                               "datalength=65536",
                               "datastart=",
                               "dataend=",
                               "sourcebyteoffset=",
                               "available_bytes=",
                               ">ReadLOB::checkStoreLOB",
                               "rc=VELQOR_",
                               ">ReadLOB::transferStream",
                               "byteswritten=",
                               "bytesparsed=",
                               "required_datalength=",
                               "m_charactersize=",
                               "need to get more data\n",
                               "need not to get more data\n",
                               ">ReadLOB::requestLOBChunk",
                               "bytelength=",
                               ">ReadLOB::addReadLOBDescriptor",
                               "m_nextchunk_size=",
                               ">ReadLOBHost::readLOB",
                               ">ReadLOBHost::updateSingleReadLOB",
                               ">ReadLOB::update",
                               ">ReadLOB::addFindCLOBRequest",
                               ">ReadLOB::cloneForKeepAlive",
                               ">ReadLOB::~ReadLOB",
                               ">WriteLOB::WriteLOB",
                               "column=1\nrow=1\n",
                               ">WriteLOB::transferStream(ParametersPart)",
                               "closeatend=true\n",
                               "used_length=300000\n",
                               ">WriteLOB::addBinaryStreamData (",
                               ">WriteLOB::addCharacterStreamData (",
                               ">WriteLOBCopy::readFully",
                               ">WriteLOBCopy::transferStream",
                               "<=VELQOR_DATA_TRUNC"}) {
    EXPECT_NE(trace.find(expected), std::string::npos) << expected;
  }
}

}  // namespace
