// Text read in pieces through the call interface against the test server:
// kintar_get_data on result columns and kintar_get_param_data on LOB output
// parameters, reading from offset 0 and then at offset + the count returned,
// must give exactly the value kintar_get_column gives, in every charset, for
// every column kind and buffer size: whole characters only, every byte
// counted written, and a buffer too small for the next character refused
// (never taken for the end). Offsets past the end answer "No more result.".

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace piece_reads {

using qesa::test::errorText;
using qesa::test::TestServer;

constexpr const char* TooSmall = "The buffer is too small for the next character of the value.";
constexpr unsigned char Unwritten = 0xFE;  // never part of a UTF-8, UCS-2 or ASCII text here

enum class Charset { Utf8, Ucs2, Ascii };

struct CharsetCase {
  Charset charset;
  const char* name;
  const char* option;
};

const CharsetCase Charsets[] = {
    {Charset::Utf8, "UTF-8", ""},
    {Charset::Ucs2, "UCS2", ";CHARSET=UCS2"},
    {Charset::Ascii, "ASCII", ";CHARSET=ASCII"},
};

struct TextValue {
  const char* name;
  std::string text;  // UTF-8
  bool lobOnly = false;
  int times = 1;  // text is unit repeated times
  std::string unit;
};

// ASCII, 2-, 3- and 4-byte characters, each width straddling every piece
// boundary of the sizes 1-9, a 5,000-character value and a LOB of 350,000
// bytes, longer than any chunk of the server's.
std::string repeated(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

std::vector<TextValue> textValues() {
  std::string straddling;
  for (int shift = 0; shift < 9; ++shift)
    straddling += std::string(size_t(shift), 'x') + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::string long5000;
  for (int i = 0; i < 1250; ++i) long5000 += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  return {
      {"ascii", "The quick brown fox jumps over the lazy dog"},
      {"two-byte",
       "AB\xC3\xA9"
       "CD\xC3\xA9"
       "EF"},
      {"three-byte",
       "a\xE2\x82\xAC"
       "b\xE2\x82\xAC\xE2\x82\xAC"
       "c"},
      {"four-byte", "ab\xF0\x9F\x98\x80xyz\xF0\x9F\x98\x80"},
      {"straddling", straddling},
      {"5000 characters", long5000},
      {"350000 bytes", repeated(long5000, 28), true, 28, long5000},
  };
}

// UTF-8 as UCS-2 little-endian (characters beyond U+FFFF as surrogate pairs).
std::string ucs2Of(const std::string& utf8) {
  std::string out;
  const auto unit = [&out](unsigned u) { out += std::string{char(u & 0xFF), char(u >> 8)}; };
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned cp = width == 1 ? lead : lead & (0x7F >> width);
    for (size_t k = 1; k < width; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      unit(0xD800 | (cp - 0x10000) >> 10);
      unit(0xDC00 | ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
    i += width;
  }
  return out;
}

// Width in bytes of the character at `at` of a text in the charset's encoding.
size_t characterWidth(const std::string& text, size_t at, Charset charset) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (charset == Charset::Ascii) return 1;
  if (charset == Charset::Ucs2) {
    const unsigned unit = byte(at) | unsigned(byte(at + 1)) << 8;
    return unit >= 0xD800 && unit < 0xDC00 ? 4 : 2;
  }
  const unsigned char lead = byte(at);
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// An ASCII SQL text in the charset's encoding (UCS-2 little-endian, zero-terminated, in a string).
std::string sqlIn(Charset charset, const char* sql) {
  if (charset != Charset::Ucs2) return sql;
  std::string text;
  for (const char* p = sql; *p != '\0'; ++p) text += std::string{*p, '\0'};
  return text + std::string(2, '\0');
}

// Counts the truncation warnings into the int behind data.
void onWarning(kintar_stmt*, const char* message, int32_t, const char* sqlstate, void* data) {
  if (std::strcmp(message, "Data was truncated") == 0 && std::strcmp(sqlstate, "01004") == 0) {
    ++*static_cast<int*>(data);
  }
}

using PieceRead = std::function<int(uint64_t offset, void* buffer, size_t size)>;

class PieceReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    loader = connect("");
    ASSERT_NE(loader, nullptr);
  }
  void TearDown() override {
    for (kintar_connection* c : connections) {
      kintar_disconnect(c);
      kintar_free_connection(c);
    }
    kintar_fini();
  }

  kintar_connection* connect(const char* option) {
    kintar_connection* c = kintar_new_connection();
    const std::string text =
        "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234" + option;
    EXPECT_EQ(kintar_connect(c, text.c_str()), 1) << errorText(c);
    connections.push_back(c);
    kintar_register_warning_callback(c, onWarning, &truncations);
    return c;
  }

  void run(const std::string& sql) { qesa::test::runSql(loader, sql.c_str()); }

  // The pieces of one value from offset 0, each read at the end of the last,
  // against whole (as kintar_get_column gives it): "" or the first fault.
  std::string checkPieces(kintar_connection* c, const PieceRead& read, size_t size, const std::string& whole,
                          Charset charset) {
    std::vector<unsigned char> buffer(std::max<size_t>(size, 4) + 1);
    size_t offset = 0;
    int pieces = 0;
    truncations = 0;
    while (offset < whole.size()) {
      const size_t width = characterWidth(whole, offset, charset);
      std::memset(buffer.data(), Unwritten, buffer.size());
      const int n = read(offset, buffer.data(), size);
      const auto at = [offset] { return " at offset " + std::to_string(offset); };
      if (width > size) {
        // Refused, and the character comes whole with a buffer of its width.
        if (n != -1 || errorText(c) != TooSmall) {
          return "a " + std::to_string(width) + "-byte character into " + std::to_string(size) + " bytes gave " +
                 std::to_string(n) + " (" + errorText(c) + ")" + at();
        }
        const int whole_character = read(offset, buffer.data(), width);
        if (whole_character != int(width) || std::memcmp(buffer.data(), whole.data() + offset, width) != 0) {
          return "the character alone gave " + std::to_string(whole_character) + " (" + errorText(c) + ")" + at();
        }
        offset += width;
        ++pieces;
        continue;
      }
      if (n <= 0 || size_t(n) > size) return "piece of " + std::to_string(n) + " (" + errorText(c) + ")" + at();
      if (std::memcmp(buffer.data(), whole.data() + offset, size_t(n)) != 0) return "piece differs" + at();
      const size_t end = offset + size_t(n);
      if (end < whole.size() && end + characterWidth(whole, end, charset) <= offset + size) {
        return "piece of " + std::to_string(n) + " stops before a character that fits" + at();
      }
      if (size_t(n) < size && buffer[size_t(n)] != 0) return "no zero behind a short piece" + at();
      offset = end;
      ++pieces;
    }
    std::memset(buffer.data(), Unwritten, buffer.size());
    const int past = read(offset, buffer.data(), size);
    if (past != -1 || errorText(c) != "No more result." || kintar_error(c, nullptr, 0) != 100) {
      return "at the end: " + std::to_string(past) + " (" + errorText(c) + ")";
    }
    // Every piece that left some of the value warned, the last did not.
    if (truncations != pieces - 1) {
      return std::to_string(truncations) + " truncation warnings for " + std::to_string(pieces) + " pieces";
    }
    return "";
  }

  // kintar_get_column's value of the current row's column; false when it fails.
  static bool wholeColumn(kintar_stmt* statement, size_t index, std::string& whole) {
    kintar_data_value value{};
    if (kintar_get_column(statement, index, &value) != 1) return false;
    whole.assign(static_cast<const char*>(value.buffer), size_t(*value.length));
    return true;
  }

  TestServer server;
  kintar_connection* loader = nullptr;
  std::vector<kintar_connection*> connections;
  int truncations = 0;
};

// 40,000: pieces too large for the window, read on straight into the buffer.
const size_t PieceSizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 4096, 40000};

// Result columns of every text kind, in every charset, in pieces of every size.
TEST_F(PieceReadTest, ColumnPiecesMakeTheWholeValue) {
  const std::vector<TextValue> values = textValues();
  const char* kinds[] = {"NVARCHAR(5000)", "VARCHAR(5000)", "CLOB", "NCLOB"};
  run("CREATE TABLE T (ID INTEGER, A NVARCHAR(5000), B VARCHAR(5000), C CLOB, D NCLOB)");
  kintar_stmt* insert = kintar_prepare(loader, "INSERT INTO T VALUES (?, ?, ?, ?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(loader);
  for (size_t v = 0; v < values.size(); ++v) {
    int32_t id = int32_t(v);
    int64_t idLength = 4, textLength = int64_t(values[v].text.size());
    kintar_bind_data key = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &id, 4, &idLength, nullptr);
    ASSERT_EQ(kintar_bind_param(insert, 0, &key), 1);
    int32_t isNull = 1;
    for (size_t column = 1; column <= 4; ++column) {
      kintar_bind_data text = qesa::test::binding(KINTAR_PARAM_IN, A_STRING, const_cast<char*>(values[v].text.data()),
                                                  values[v].text.size(), &textLength, nullptr);
      if (values[v].lobOnly && column <= 2) text.value.is_null = &isNull;
      ASSERT_EQ(kintar_bind_param(insert, column, &text), 1);
    }
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(loader);
  }
  kintar_free_stmt(insert);
  ASSERT_EQ(kintar_commit(loader), 1) << errorText(loader);

  for (const CharsetCase& charset : Charsets) {
    SCOPED_TRACE(charset.name);
    kintar_connection* c = connect(charset.option);
    kintar_stmt* query =
        kintar_execute_direct(c, sqlIn(charset.charset, "SELECT A, B, C, D FROM T ORDER BY ID").c_str());
    ASSERT_NE(query, nullptr) << errorText(c);
    for (const TextValue& value : values) {
      SCOPED_TRACE(value.name);
      ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(c);
      for (size_t column = value.lobOnly ? 2 : 0; column < 4; ++column) {
        SCOPED_TRACE(kinds[column]);
        std::string whole;
        if (!wholeColumn(query, column, whole)) {
          // A value the charset cannot hold fails its pieces as it fails whole.
          const std::string failure = errorText(c);
          char buffer[16];
          EXPECT_EQ(kintar_get_data(query, column, 0, buffer, sizeof buffer), -1);
          EXPECT_EQ(errorText(c), failure);
          continue;
        }
        if (charset.charset == Charset::Utf8) {
          EXPECT_TRUE(whole == value.text);
        }
        if (charset.charset == Charset::Ucs2) {
          EXPECT_TRUE(whole == ucs2Of(value.text));
        }
        const PieceRead read = [&](uint64_t offset, void* buffer, size_t size) {
          return kintar_get_data(query, column, offset, buffer, size);
        };
        for (size_t size : PieceSizes) {
          EXPECT_EQ(checkPieces(c, read, size, whole, charset.charset), "") << "pieces of " << size;
        }
      }
    }
    kintar_free_stmt(query);
  }
}

// LOB output parameters (a CLOB and an NCLOB of a procedure) in every
// charset, in pieces of every size, against the value given to the call.
TEST_F(PieceReadTest, OutputParameterPiecesMakeTheWholeValue) {
  for (const CharsetCase& charset : Charsets) {
    SCOPED_TRACE(charset.name);
    kintar_connection* c = connect(charset.option);
    kintar_stmt* call = kintar_prepare(c, sqlIn(charset.charset, "CALL QESA_TEXT_LOB_OUT(?, ?, ?, ?)").c_str());
    ASSERT_NE(call, nullptr) << errorText(c);
    for (const TextValue& value : textValues()) {
      const std::string& unit = value.unit.empty() ? value.text : value.unit;
      if (charset.charset == Charset::Ascii &&
          std::any_of(unit.begin(), unit.end(), [](char ch) { return ch & 0x80; })) {
        continue;
      }
      SCOPED_TRACE(value.name);
      const std::string given = charset.charset == Charset::Ucs2 ? ucs2Of(unit) : unit;
      const std::string whole = charset.charset == Charset::Ucs2 ? ucs2Of(value.text) : value.text;
      int64_t givenLength = int64_t(given.size()), timesLength = 4, lengths[2] = {};
      int32_t times = value.times, nulls[2] = {};
      kintar_bind_data text = qesa::test::binding(KINTAR_PARAM_IN, A_STRING, const_cast<char*>(given.data()),
                                                  given.size(), &givenLength, nullptr);
      kintar_bind_data count = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &times, 4, &timesLength, nullptr);
      ASSERT_EQ(kintar_bind_param(call, 0, &text), 1) << errorText(c);
      ASSERT_EQ(kintar_bind_param(call, 1, &count), 1) << errorText(c);
      for (size_t index : {2u, 3u}) {
        kintar_bind_data out =
            qesa::test::binding(KINTAR_PARAM_OUT, A_STRING, nullptr, 0, &lengths[index - 2], &nulls[index - 2]);
        ASSERT_EQ(kintar_bind_param(call, index, &out), 1) << errorText(c);
      }
      ASSERT_EQ(kintar_execute(call), 1) << errorText(c);
      for (size_t index : {2u, 3u}) {
        SCOPED_TRACE(index == 2 ? "CLOB" : "NCLOB");
        const PieceRead read = [&](uint64_t offset, void* buffer, size_t size) {
          return kintar_get_param_data(call, index, offset, buffer, size);
        };
        for (size_t size : PieceSizes) {
          EXPECT_EQ(checkPieces(c, read, size, whole, charset.charset), "") << "pieces of " << size;
        }
      }
    }
    kintar_free_stmt(call);
  }
}

const uint64_t PastTheEnd[] = {uint64_t(std::numeric_limits<int64_t>::max()),
                               uint64_t(std::numeric_limits<int64_t>::max()) + 1, std::numeric_limits<uint64_t>::max()};

// Offsets anywhere: a piece starts at any character of the value, an
// offset inside one fails, and one at or past the end (up to the largest
// offsets, which must not overflow) answers "No more result.", also after a
// read in order that it interrupts.
TEST_F(PieceReadTest, OffsetsAnywhereAndPastTheEnd) {
  const std::string text =
      "AB\xC3\xA9"
      "CD\xC3\xA9"
      "EF";  // 10 bytes
  run("CREATE TABLE O (A NVARCHAR(20), B VARBINARY(20), C CLOB, D NCLOB, E BLOB)");
  run("INSERT INTO O VALUES ('" + text + "', x'000102030405060708090a0b0c0d0e0f10111213', '" + text + "', '" + text +
      "', x'000102030405060708090a0b0c0d0e0f10111213')");
  ASSERT_EQ(kintar_commit(loader), 1) << errorText(loader);
  kintar_stmt* query = kintar_execute_direct(loader, "SELECT A, B, C, D, E FROM O");
  ASSERT_NE(query, nullptr) << errorText(loader);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(loader);
  kintar_stmt* call = kintar_prepare(loader, "CALL QESA_TEXT_LOB_OUT(?, 1, ?, ?)");
  ASSERT_NE(call, nullptr) << errorText(loader);
  int64_t textLength = int64_t(text.size()), lengths[2] = {};
  kintar_bind_data in =
      qesa::test::binding(KINTAR_PARAM_IN, A_STRING, const_cast<char*>(text.data()), text.size(), &textLength, nullptr);
  ASSERT_EQ(kintar_bind_param(call, 0, &in), 1);
  for (size_t index : {1u, 2u}) {
    kintar_bind_data out = qesa::test::binding(KINTAR_PARAM_OUT, A_STRING, nullptr, 0, &lengths[index - 1], nullptr);
    ASSERT_EQ(kintar_bind_param(call, index, &out), 1);
  }
  ASSERT_EQ(kintar_execute(call), 1) << errorText(loader);

  struct Case {
    const char* name;
    PieceRead read;
    uint64_t length;
    bool text;
  };
  const Case cases[] = {
      {"NVARCHAR", [&](uint64_t o, void* b, size_t n) { return kintar_get_data(query, 0, o, b, n); }, 10, true},
      {"VARBINARY", [&](uint64_t o, void* b, size_t n) { return kintar_get_data(query, 1, o, b, n); }, 20, false},
      {"CLOB", [&](uint64_t o, void* b, size_t n) { return kintar_get_data(query, 2, o, b, n); }, 10, true},
      {"NCLOB", [&](uint64_t o, void* b, size_t n) { return kintar_get_data(query, 3, o, b, n); }, 10, true},
      {"BLOB", [&](uint64_t o, void* b, size_t n) { return kintar_get_data(query, 4, o, b, n); }, 20, false},
      {"CLOB parameter", [&](uint64_t o, void* b, size_t n) { return kintar_get_param_data(call, 1, o, b, n); }, 10,
       true},
      {"NCLOB parameter", [&](uint64_t o, void* b, size_t n) { return kintar_get_param_data(call, 2, o, b, n); }, 10,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[32];
    std::vector<uint64_t> offsets = {c.length, c.length + 1};
    offsets.insert(offsets.end(), std::begin(PastTheEnd), std::end(PastTheEnd));
    for (uint64_t offset : offsets) {
      SCOPED_TRACE(offset);
      // From scratch, and half way through a read in order.
      for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(c.read(offset, buffer, sizeof buffer), -1);
        EXPECT_EQ(errorText(loader), "No more result.");
        EXPECT_EQ(kintar_error(loader, nullptr, 0), 100);
        EXPECT_EQ(qesa::test::sqlState(loader), "02000");
        EXPECT_EQ(c.read(0, buffer, 4), 4) << errorText(loader);
      }
    }
    // Any offset of a binary value; any character's of a text, one inside a character fails.
    ASSERT_EQ(c.read(4, buffer, sizeof buffer), int(c.length - 4)) << errorText(loader);
    if (c.text) {
      EXPECT_EQ(std::string(buffer, 6),
                "CD\xC3\xA9"
                "EF");
      EXPECT_EQ(c.read(3, buffer, sizeof buffer), -1);
      EXPECT_EQ(errorText(loader), "The offset is inside a character of the value.");
      ASSERT_EQ(c.read(2, buffer, sizeof buffer), 8) << errorText(loader);
      EXPECT_EQ(std::string(buffer, 8), text.substr(2));
    } else {
      EXPECT_EQ(buffer[0], 4);
    }
  }
  // Past the last row nothing of the row before comes back, pieces read or not.
  ASSERT_EQ(kintar_fetch_next(query), 0);
  for (size_t column = 0; column < 5; ++column) {
    SCOPED_TRACE(column);
    char buffer[32];
    EXPECT_EQ(kintar_get_data(query, column, 0, buffer, sizeof buffer), -1);
  }
  kintar_free_stmt(call);
  kintar_free_stmt(query);
}

// Jumps through a LOB larger than what is read at a time: ahead, back and
// again, each piece what the value holds at its offset.
TEST_F(PieceReadTest, JumpsThroughALargeLOB) {
  const TextValue large = textValues().back();
  kintar_stmt* call = kintar_prepare(loader, "CALL QESA_TEXT_LOB_OUT(?, ?, ?, ?)");
  ASSERT_NE(call, nullptr) << errorText(loader);
  int64_t unitLength = int64_t(large.unit.size()), timesLength = 4, lengths[2] = {};
  int32_t times = large.times;
  kintar_bind_data unit = qesa::test::binding(KINTAR_PARAM_IN, A_STRING, const_cast<char*>(large.unit.data()),
                                              large.unit.size(), &unitLength, nullptr);
  kintar_bind_data count = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &times, 4, &timesLength, nullptr);
  ASSERT_EQ(kintar_bind_param(call, 0, &unit), 1);
  ASSERT_EQ(kintar_bind_param(call, 1, &count), 1);
  for (size_t index : {2u, 3u}) {
    kintar_bind_data out = qesa::test::binding(KINTAR_PARAM_OUT, A_STRING, nullptr, 0, &lengths[index - 2], nullptr);
    ASSERT_EQ(kintar_bind_param(call, index, &out), 1);
  }
  ASSERT_EQ(kintar_execute(call), 1) << errorText(loader);
  const std::string& whole = large.text;
  char buffer[100];
  for (size_t index : {2u, 3u}) {
    SCOPED_TRACE(index);
    for (size_t wanted : {300001u, 100000u, 100050u, 5u, 349990u, 200000u}) {
      size_t offset = wanted;
      while ((static_cast<unsigned char>(whole[offset]) & 0xC0) == 0x80) ++offset;  // to a character's start
      SCOPED_TRACE(offset);
      const int n = kintar_get_param_data(call, index, offset, buffer, sizeof buffer);
      ASSERT_GT(n, 0) << errorText(loader);
      EXPECT_EQ(std::string(buffer, size_t(n)), whole.substr(offset, size_t(n)));
      EXPECT_GE(size_t(n), std::min(sizeof buffer - 3, whole.size() - offset));
      if (offset > wanted) {
        EXPECT_EQ(kintar_get_param_data(call, index, wanted, buffer, sizeof buffer), -1);
        EXPECT_EQ(errorText(loader), "The offset is inside a character of the value.");
      }
    }
  }
  kintar_free_stmt(call);
}

// A NULL LOB output parameter has no pieces: its null flag says so and a
// read fails with an error of its own, as a NULL LOB column does.
TEST_F(PieceReadTest, NullLOBOutputParameter) {
  kintar_stmt* call = kintar_prepare(loader, "CALL QESA_LOB_OUT(?, ?, ?)");
  ASSERT_NE(call, nullptr) << errorText(loader);
  int32_t n = 0, nNull = 1;
  int64_t nLength = 4;
  kintar_bind_data count = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &n, 4, &nLength, &nNull);
  ASSERT_EQ(kintar_bind_param(call, 0, &count), 1);
  int64_t lengths[2] = {7, 7};
  int32_t nulls[2] = {};
  for (size_t index : {1u, 2u}) {
    kintar_bind_data out = qesa::test::binding(KINTAR_PARAM_OUT, index == 1 ? A_BINARY : A_STRING, nullptr, 0,
                                               &lengths[index - 1], &nulls[index - 1]);
    ASSERT_EQ(kintar_bind_param(call, index, &out), 1);
  }
  ASSERT_EQ(kintar_execute(call), 1) << errorText(loader);
  for (size_t index : {1u, 2u}) {
    EXPECT_EQ(nulls[index - 1], 1);
    char buffer[8];
    EXPECT_EQ(kintar_get_param_data(call, index, 0, buffer, sizeof buffer), -1);
    EXPECT_EQ(errorText(loader), "Cannot get data from a parameter that has a NULL LOB.");
    EXPECT_EQ(kintar_error(loader, nullptr, 0), -1);
    EXPECT_EQ(qesa::test::sqlState(loader), "HY000");
  }
  kintar_free_stmt(call);
}

}  // namespace piece_reads
