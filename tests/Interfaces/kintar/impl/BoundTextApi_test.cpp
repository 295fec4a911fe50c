// Text columns bound with kintar_bind_column against the test server, in each
// CHARSET: a value that does not fit its buffer leaves whole characters of
// its own, the length counts the bytes written and a zero of the charset's
// width follows where it fits; nothing else of the buffer is touched. Row by
// row (an earlier row's bytes still in the buffer) and as one row set, for
// NVARCHAR and for CLOB and NCLOB values longer than a row carries inline.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::errorText;
using qesa::test::TestServer;

constexpr unsigned char Untouched = 0xEE;

// The characters of UTF-8 text, each encoded as the charset delivers it.
std::vector<std::string> charactersIn(const std::string& charset, const std::string& utf8) {
  std::vector<std::string> characters;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t cp = size == 1 ? lead : lead & (0x7F >> size);
    for (size_t j = 1; j < size; ++j) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + j]) & 0x3F);
    std::string encoded;
    auto unit = [&](std::uint32_t u) {
      encoded.push_back(char(u & 0xFF));
      encoded.push_back(char(u >> 8));
    };
    if (charset == "UCS2") {
      if (cp >= 0x10000) {
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + (cp & 0x3FF));
      } else {
        unit(cp);
      }
    } else if (charset == "ASCII") {
      encoded.push_back(char(cp));
    } else {
      encoded = utf8.substr(i, size);
    }
    characters.push_back(encoded);
    i += size;
  }
  return characters;
}

// What a buffer of size bytes shows of a value: the whole value when it
// fits, else its longest whole-character prefix that does; the terminator
// when it fits after that.
struct Shown {
  std::string bytes;
  bool terminated = false;
};

Shown shownIn(const std::vector<std::string>& characters, size_t size, size_t terminator) {
  Shown shown;
  for (const std::string& c : characters) {
    if (shown.bytes.size() + c.size() > size) break;
    shown.bytes += c;
  }
  shown.terminated = shown.bytes.size() + terminator <= size;
  return shown;
}

struct Charset {
  const char* name;
  size_t terminator;
};

const Charset Charsets[] = {{"UTF-8", 1}, {"UCS2", 2}, {"ASCII", 1}};

// SQL text in the connection's charset.
std::string sqlFor(const std::string& charset, const std::string& ascii) {
  if (charset != "UCS2") return ascii;
  std::string text;
  for (char c : ascii) {
    text.push_back(c);
    text.push_back('\0');
  }
  text.push_back('\0');
  return text;
}

class BoundTextApiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kintar_init(nullptr), 1); }
  void TearDown() override { kintar_fini(); }

  kintar_connection* connect(const std::string& extra = "") {
    kintar_connection* connection = kintar_new_connection();
    EXPECT_NE(connection, nullptr);
    const std::string text =
        "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234" + extra;
    EXPECT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
    return connection;
  }

  // The rows (UTF-8; null for NULL) into a new table of one column of the type.
  void createTable(const std::string& table, const std::string& type, const std::vector<const char*>& rows) {
    kintar_connection* writer = connect();
    qesa::test::runSql(writer, ("CREATE TABLE " + table + " (ID INTEGER, V " + type + ")").c_str());
    kintar_stmt* insert = kintar_prepare(writer, ("INSERT INTO " + table + " VALUES (?, ?)").c_str());
    ASSERT_NE(insert, nullptr) << errorText(writer);
    for (size_t i = 0; i < rows.size(); ++i) {
      int32_t id = int32_t(i);
      int64_t idLength = 4;
      int64_t length = rows[i] != nullptr ? int64_t(std::strlen(rows[i])) : -1;
      int32_t isNull = rows[i] == nullptr ? 1 : 0;
      kintar_bind_data idValue = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &id, 4, &idLength, nullptr);
      kintar_bind_data value = qesa::test::binding(KINTAR_PARAM_IN, A_STRING, const_cast<char*>(rows[i]),
                                                   uint64_t(length > 0 ? length : 0), &length, &isNull);
      ASSERT_EQ(kintar_bind_param(insert, 0, &idValue), 1);
      ASSERT_EQ(kintar_bind_param(insert, 1, &value), 1);
      ASSERT_EQ(kintar_execute(insert), 1) << errorText(writer);
    }
    kintar_free_stmt(insert);
    qesa::test::runSql(writer, "COMMIT");
    kintar_free_connection(writer);
  }

  // Fetches the column into buffers of size bytes, one row per fetch or all
  // rows as one row set, and checks each row against what it should show.
  void checkFetches(const std::string& table, const Charset& charset, const std::vector<const char*>& rows, size_t size,
                    bool rowSet) {
    SCOPED_TRACE(std::string(charset.name) + ", " + std::to_string(size) + " bytes" +
                 (rowSet ? ", one row set" : ", row by row"));
    kintar_connection* connection = connect(std::string(";CHARSET=") + charset.name);
    kintar_stmt* statement =
        kintar_execute_direct(connection, sqlFor(charset.name, "SELECT V FROM " + table + " ORDER BY ID").c_str());
    ASSERT_NE(statement, nullptr) << errorText(connection);
    const size_t perFetch = rowSet ? rows.size() : 1;
    std::vector<unsigned char> buffers(size * perFetch);
    std::vector<int64_t> lengths(perFetch);
    std::vector<int32_t> nulls(perFetch);
    ASSERT_EQ(kintar_set_rowset_size(statement, uint32_t(perFetch)), 1);
    const kintar_data_value value{buffers.data(), size, lengths.data(), A_STRING, nulls.data(), 0};
    ASSERT_EQ(kintar_bind_column(statement, 0, &value), 1);
    for (size_t first = 0; first < rows.size(); first += perFetch) {
      // Earlier rows' bytes stay under the fill (row by row): only the
      // bytes the fill must write are set anew.
      if (rowSet || first == 0) std::memset(buffers.data(), Untouched, buffers.size());
      std::vector<unsigned char> before = buffers;
      ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
      ASSERT_EQ(size_t(kintar_fetched_rows(statement)), perFetch);
      for (size_t k = 0; k < perFetch; ++k) {
        const char* row = rows[first + k];
        SCOPED_TRACE("row " + std::to_string(first + k));
        const unsigned char* buffer = buffers.data() + k * size;
        const unsigned char* old = before.data() + k * size;
        if (row == nullptr) {
          EXPECT_EQ(nulls[k], 1);
          EXPECT_EQ(lengths[k], -1);
          EXPECT_EQ(std::memcmp(buffer, old, size), 0);
          continue;
        }
        const Shown shown = shownIn(charactersIn(charset.name, row), size, charset.terminator);
        EXPECT_EQ(nulls[k], 0);
        EXPECT_EQ(lengths[k], int64_t(shown.bytes.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), shown.bytes.size()), shown.bytes);
        size_t end = shown.bytes.size();
        if (shown.terminated) {
          EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer) + end, charset.terminator),
                    std::string(charset.terminator, '\0'));
          end += charset.terminator;
        }
        EXPECT_EQ(std::memcmp(buffer + end, old + end, size - end), 0) << "bytes behind the value written";
      }
    }
    kintar_free_stmt(statement);
    kintar_free_connection(connection);
  }

  TestServer server;
};

// A short value after a wide one and the other way round, characters of 1
// to 4 UTF-8 bytes and pairs of UTF-16 units, into every buffer size around
// the cuts.
TEST_F(BoundTextApiTest, NvarcharCutOnWholeCharacters) {
  const std::vector<const char*> rows = {"abc",
                                         "\xF0\x9F\x98\x80\xC3\xA9",
                                         "a",
                                         nullptr,
                                         "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                                         "b",
                                         "",
                                         "xy\xF0\x9F\x98\x80",
                                         "abcdefghijk"};
  // Only Latin-1 characters can be delivered on an ASCII connection.
  const std::vector<const char*> latin1 = {"abc", "\xC3\xA9\xC3\xA9", "a", nullptr, "abcdefghijk", "", "x\xC3\xA9y"};
  createTable("T", "NVARCHAR(20)", rows);
  createTable("L", "NVARCHAR(20)", latin1);
  for (const Charset& charset : Charsets) {
    const bool ascii = std::string(charset.name) == "ASCII";
    for (size_t size = 1; size <= 13; ++size) {
      for (const bool rowSet : {false, true}) {
        checkFetches(ascii ? "L" : "T", charset, ascii ? latin1 : rows, size, rowSet);
      }
    }
  }
}

// CLOB and NCLOB values longer than the part a row carries inline: one that
// fits its buffer shows its length, not "unknown"; one cut shows the whole
// characters written.
TEST_F(BoundTextApiTest, CharacterLobsShowTheirLength) {
  std::string clob(3010, 'c');
  std::string nclob;
  while (nclob.size() < 3000) nclob += "a\xC3\xA9\xF0\x9F\x98\x80";
  const std::vector<const char*> clobs = {clob.c_str(), "short", clob.c_str()};
  const std::vector<const char*> nclobs = {nclob.c_str(), "\xC3\xA9", nclob.c_str()};
  createTable("C", "CLOB", clobs);
  createTable("N", "NCLOB", nclobs);
  for (const Charset& charset : Charsets) {
    const bool ascii = std::string(charset.name) == "ASCII";
    const size_t full = ascii ? clob.size() : 0;
    for (const bool rowSet : {false, true}) {
      if (ascii) {
        for (const size_t size : {full - 10, full - 1, full, full + 1, full + 2}) {
          checkFetches("C", charset, clobs, size, rowSet);
        }
        continue;
      }
      size_t encoded = 0;
      for (const std::string& c : charactersIn(charset.name, nclob)) encoded += c.size();
      for (size_t size = encoded - 5; size <= encoded + 2; ++size) {
        checkFetches("N", charset, nclobs, size, rowSet);
      }
      for (const size_t size : {clob.size() - 1, clob.size(), clob.size() + 1}) {
        checkFetches("C", charset, clobs, size, rowSet);
      }
    }
  }
}

// A bound LOB value cut on a fetch is not NULL, its whole length unknown to
// the fill included (text into UTF-8): kintar_get_column shows the bound
// buffer with row 0's whole length where it is known, else the bytes written
// as the length array shows them, or would without one; kintar_get_data_info
// the LOB's length. The NULL row after it stays NULL.
TEST_F(BoundTextApiTest, CutLobsAreNotNullThroughGetColumnAndDataInfo) {
  const std::string clob(3010, 'c');
  std::string nclob;
  while (nclob.size() < 3000) nclob += "a\xC3\xA9\xF0\x9F\x98\x80";
  const size_t nclobUnits = nclob.size() / 7 * 4;  // an emoji counts two UTF-16 units
  struct Case {
    const char* type;
    const char* charset;
    kintar_data_type kind;
    const std::string& value;
    size_t size;
    int64_t columnLength;  // -2: the bytes written, as the length array shows
    uint64_t dataSize;
    bool lengthArray = true;
  };
  constexpr int64_t Written = -2;
  const std::string shortNclob = "a\xC3\xA9\xF0\x9F\x98\x80";
  const Case cases[] = {
      {"CLOB", "UTF-8", A_STRING, clob, 100, Written, clob.size()},
      {"NCLOB", "UTF-8", A_STRING, nclob, 101, Written, nclobUnits},
      {"NCLOB", "UTF-8", A_STRING, shortNclob, 5, Written, 4},
      // 'a' and 'é' written, the emoji left out: 3 bytes, then the zero.
      {"NCLOB", "UTF-8", A_STRING, shortNclob, 5, 3, 4, false},
      {"CLOB", "UCS2", A_STRING, clob, 101, int64_t(clob.size() * 2), clob.size()},
      {"CLOB", "ASCII", A_STRING, clob, 100, int64_t(clob.size()), clob.size()},
      {"BLOB", "UTF-8", A_BINARY, clob, 100, int64_t(clob.size()), clob.size()},
  };
  int tables = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " on " + c.charset + " into " + std::to_string(c.size) + " bytes" +
                 (c.lengthArray ? "" : " without a length array"));
    const std::string table = "CUT" + std::to_string(tables++);
    createTable(table, c.type, {c.value.c_str(), nullptr});
    kintar_connection* connection = connect(std::string(";CHARSET=") + c.charset);
    kintar_stmt* statement =
        kintar_execute_direct(connection, sqlFor(c.charset, "SELECT V FROM " + table + " ORDER BY ID").c_str());
    ASSERT_NE(statement, nullptr) << errorText(connection);
    std::vector<unsigned char> buffer(c.size, Untouched);
    int64_t length = 0;
    int32_t isNull = 0;
    const kintar_data_value bound{buffer.data(), c.size, c.lengthArray ? &length : nullptr, c.kind, &isNull, 0};
    ASSERT_EQ(kintar_bind_column(statement, 0, &bound), 1);
    ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
    ASSERT_EQ(isNull, 0);
    if (c.lengthArray) {
      ASSERT_GT(length, 0);
      ASSERT_LE(length, int64_t(c.size));
    }
    kintar_data_value value{};
    ASSERT_EQ(kintar_get_column(statement, 0, &value), 1) << errorText(connection);
    EXPECT_EQ(value.buffer, buffer.data());
    EXPECT_EQ(*value.is_null, 0);
    EXPECT_EQ(*value.length, c.columnLength == Written ? length : c.columnLength);
    kintar_data_info info{};
    ASSERT_EQ(kintar_get_data_info(statement, 0, &info), 1) << errorText(connection);
    EXPECT_EQ(info.is_null, 0);
    EXPECT_EQ(info.data_size, c.dataSize);

    ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
    EXPECT_EQ(isNull, 1);
    ASSERT_EQ(kintar_get_column(statement, 0, &value), 1) << errorText(connection);
    EXPECT_EQ(*value.is_null, 1);
    EXPECT_EQ(*value.length, 0);
    ASSERT_EQ(kintar_get_data_info(statement, 0, &info), 1) << errorText(connection);
    EXPECT_EQ(info.is_null, 1);
    EXPECT_EQ(info.data_size, 0u);
    kintar_free_stmt(statement);
    kintar_free_connection(connection);
  }
}

}  // namespace
