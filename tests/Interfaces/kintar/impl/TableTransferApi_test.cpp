// Whole tables through the fast table exchange against the test server: a
// table written chunk by chunk through the table writer and read back through
// the table reader in many chunks, compared exactly; row counts of chunks that
// complete a table; malformed chunks from the server; refused descriptors.
// Statements are made with kintar_prepare; the table exchange is reached through
// their prepared statement handle.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/VELQOR/Connection/ProfileCounters.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_LOB.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"
#include "Interfaces/VELQOR/Tables/TarqTypes.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/ItabSessionTest.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"
#include "Interfaces/kintar/impl/VolumeOfKey.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"
#include "common/TraceLines.hpp"

namespace {

using qesa::test::errorText;
using qesa::test::TestServer;
using qesa::test::volumeOfKey;

// One row as the application's table holds it: ID i32 at 0, NAME string
// reference (u32 byte offset, u32 byte length into the string segment) at 8,
// CODE fixed UCS-2 of 8 characters at 16, PRICE double at 32.
constexpr unsigned RowSize = 40;
// The rows start right behind the chunk header, so this is also the table offset that put()
// writes. take() reads the offset from the header instead, because the library fills that chunk.
constexpr std::uint64_t HeaderSize = sizeof(PlxChunkHeader_v0_0);

// Equality compares every member, the price included, without a tolerance. That works because
// rowOf makes prices as multiples of 0.25, which a double holds exactly.
struct Row {
  std::int32_t id;
  std::u16string name;
  std::u16string code;  // without the padding blanks
  double price;
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison of rows fails. It prints
// the lengths of the two texts, since a std::ostream of char has no output for UTF-16 strings.
void PrintTo(const Row& row, std::ostream* os) {
  *os << "{" << row.id << ", " << row.name.size() << " units, " << row.code.size() << " units, " << row.price << "}";
}

// The row depends on i alone, so a test can build the expected rows again at any time. For i = 20
// the name is "part-xxx" plus two more characters (10 units), the code is C followed by six 7s,
// and the price is 5.0. Names reach at most 23 units and codes at most 7, within NVARCHAR(40) and
// NVARCHAR(8).
Row rowOf(int i) {
  Row row;
  row.id = i;
  // Names of varying length, some with characters beyond 7 bits.
  std::u16string name = u"part-" + std::u16string(std::size_t(i % 17), u'x');
  // These two characters take two and three bytes in UTF-8 but one UTF-16 unit apiece, so a mix-up
  // of units, bytes and characters shows up as a wrong length.
  if (i % 5 == 0) name += u"\u00e4\u4e2d";
  row.name = name;
  // Every third code is empty and so travels as eight blanks. No code ends in a blank, which
  // matters because take() strips trailing blanks and could not give one back.
  row.code = i % 3 == 0 ? u"" : u"C" + std::u16string(std::size_t(i % 7), u'7');
  row.price = i * 0.25;
  return row;
}

// The chunk area of the application: header, rows, strings.
class ChunkArea : public qesa::test::ItabBlocks {
 public:
  // The base is constructed before the members, so at that moment it is handed the address of
  // m_fields and not yet its values. The buffer has 8 zero bytes more than the area announced to
  // placeArea; they serve as guard bytes that a test can check for writes past the end.
  explicit ChunkArea(std::size_t size) : ItabBlocks(RowSize, m_fields, 4), m_bytes(size + 8, 0) {
    // 8-aligned start (vector storage is, but say so).
    placeArea(m_bytes.data(), 0, size);
  }

  // Start of the area. The guard bytes follow at data() + size, with the size given to the
  // constructor.
  unsigned char* data() { return m_bytes.data(); }
  // This is the array the base was given, so a test that changes a descriptor here changes what
  // the next executeItab sees.
  VELQOR_ItabFieldDescriptor* fields() { return m_fields; }

  // Rows [first, first + count) as one chunk; completes: both completion flags.
  void put(const std::vector<Row>& rows, std::size_t first, std::size_t count, bool completes) {
    // The strings are gathered apart from the rows and copied behind them at the end, when their
    // total size is known. The caller chooses count so that header, rows and strings fit into the
    // area.
    std::vector<unsigned char> strings;
    PlxChunkHeader_v0_0 header{};
    header.ROWCNT = std::uint32_t(count);
    header.BOX_COMPL = completes ? 1 : 0;
    header.STR_COMPL = completes ? 1 : 0;
    header.TAB_OFF = HeaderSize;
    header.TAB_LEN = count * RowSize;
    unsigned char* table = data() + HeaderSize;
    // Bytes 4 to 7 of a row belong to no field. Clearing the table first keeps remains of an
    // earlier chunk out of them, as the same area is filled again and again.
    std::memset(table, 0, count * RowSize);
    for (std::size_t k = 0; k < count; ++k) {
      const Row& r = rows[first + k];
      unsigned char* line = table + k * RowSize;
      std::memcpy(line, &r.id, 4);
      // The offset is the size of the segment before this name is appended, so this has to come
      // before the insert. Both numbers are bytes: for rowOf(1) and rowOf(2) the references are
      // {0, 12} and {12, 14}, for names of 6 and 7 units.
      const std::uint32_t reference[2] = {std::uint32_t(strings.size()), std::uint32_t(2 * r.name.size())};
      std::memcpy(line + 8, reference, 8);
      const auto* name = reinterpret_cast<const unsigned char*>(r.name.data());
      strings.insert(strings.end(), name, name + 2 * r.name.size());
      // CODE has a fixed width, so blanks fill it up to 8 units, 16 bytes. The code may not be
      // longer than 8 units, or the unsigned subtraction would wrap around.
      std::u16string code = r.code + std::u16string(8 - r.code.size(), u' ');
      std::memcpy(line + 16, code.data(), 16);
      std::memcpy(line + 32, &r.price, 8);
    }
    // The string segment starts at the next multiple of 8 behind the rows: an end at 45 would give
    // (45 + 7) / 8 * 8 = 48, and an end at 48 stays 48. A chunk without any string bytes has
    // offset 0.
    header.STR_OFF = strings.empty() ? 0 : (HeaderSize + header.TAB_LEN + 7) / 8 * 8;
    header.STR_LEN = strings.size();
    // The total equals the length because a chunk made here carries the strings of its rows
    // completely.
    header.STR_TOTAL = strings.size();
    if (!strings.empty()) std::memcpy(data() + header.STR_OFF, strings.data(), strings.size());
    std::memcpy(data(), &header, sizeof header);
  }

  // The rows of the chunk now in the area.
  std::vector<Row> take() {
    // The header is copied out of the byte buffer and not accessed through a cast pointer, which
    // keeps clear of the aliasing rules. The same holds for the fields of the rows below.
    PlxChunkHeader_v0_0 header;
    std::memcpy(&header, data(), sizeof header);
    std::vector<Row> out;
    for (std::uint32_t k = 0; k < header.ROWCNT; ++k) {
      const unsigned char* line = data() + header.TAB_OFF + std::size_t(k) * RowSize;
      Row r;
      std::memcpy(&r.id, line, 4);
      std::uint32_t reference[2];
      std::memcpy(reference, line + 8, 8);
      // The sum is formed in 64 bits, so that a large offset and a large length cannot wrap around
      // 32 bits and pass as a small end position.
      EXPECT_LE(std::uint64_t(reference[0]) + reference[1], header.STR_LEN);
      r.name.resize(reference[1] / 2);
      std::memcpy(r.name.data(), data() + header.STR_OFF + reference[0], reference[1]);
      r.code.resize(8);
      std::memcpy(r.code.data(), line + 16, 16);
      // For a code of blanks alone find_last_not_of returns npos, and npos + 1 is 0, so the whole
      // string is erased. For "C7" with six blanks it returns 1 and the erase starts at 2.
      r.code.erase(r.code.find_last_not_of(u' ') + 1);
      std::memcpy(&r.price, line + 32, 8);
      out.push_back(r);
    }
    return out;
  }

 private:
  std::vector<unsigned char> m_bytes;
  // The fourth number is the field's length within the row and the fifth its byte offset, as put()
  // and take() use them; the last numbers the fields from 0. The length 8 of the string field is
  // that of its reference, not of the text. A change of the row layout has to be made here, in
  // RowSize and in both methods.
  VELQOR_ItabFieldDescriptor m_fields[4] = {{0, VELQOR::TYPINT, 0, 4, 0, 0},
                                            {0, VELQOR::TYPCSTRING, 0, 8, 8, 1},
                                            {0, VELQOR::TYPC, 0, 16, 16, 2},
                                            {0, VELQOR::TYPFLOAT, 0, 8, 32, 3}};
};

// Rows of the end-to-end test: QESA_ITAB_TEST_ROWS (default 100000).
std::size_t tableRows() {
  // strtol gives 0 for text that does not start with a number, so "abc", "0" and "-5" all fall
  // back to 100000 below, while "5000" gives 5000 rows.
  const char* text = std::getenv("QESA_ITAB_TEST_ROWS");
  const long rows = text != nullptr ? std::strtol(text, nullptr, 10) : 100000;
  return std::size_t(rows > 0 ? rows : 100000);
}

// The columns of T match the four fields of ChunkArea in order and type, which lets the tests pass
// the area's descriptors unchanged for both the insert and the query.
class TableTransferTest : public qesa::test::ItabSessionTest {
 protected:
  TableTransferTest()
      : ItabSessionTest("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME NVARCHAR(40), CODE NVARCHAR(8), PRICE DOUBLE)") {}

  // Writes rows in chunks of chunkRows, each chunk completing the table.
  void writeAll(const std::vector<Row>& rows, ChunkArea& area, std::size_t chunkRows) {
    // One execute opens the writer, and every write() then sends what the area holds at that
    // moment, so the area can be refilled between the calls. An ASSERT leaves just this helper,
    // not the calling test; callers therefore check HasFatalFailure() afterwards.
    VELQOR::VELQOR_PreparedStatement* insert = prepare("INSERT INTO T VALUES (?, ?, ?, ?)");
    ASSERT_NE(insert, nullptr);
    ASSERT_EQ(insert->executeItab(&area.write, false), VELQOR_OK) << insert->error().getErrorText();
    VELQOR::VELQOR_ItabWriter* writer = insert->getItabWriter();
    ASSERT_NE(writer, nullptr);
    for (std::size_t first = 0; first < rows.size(); first += chunkRows) {
      // The last chunk takes what is left: 10 rows in chunks of 4 go as 4, 4 and 2.
      const std::size_t count = std::min(chunkRows, rows.size() - first);
      area.put(rows, first, count, true);
      ASSERT_EQ(writer->write(), VELQOR_OK) << first << ": " << insert->error().getErrorText();
    }
  }

  // Reads the query's result chunk by chunk; the number of chunks.
  std::size_t readAll(const char* sql, ChunkArea& area, unsigned fetchSize, std::vector<Row>& out) {
    // This helper returns a value, and GoogleTest's ASSERT macros need a void function. Hence the
    // EXPECT checks, with explicit returns where going on would use a null pointer.
    VELQOR::VELQOR_PreparedStatement* query = prepare(sql);
    if (query == nullptr) return 0;
    EXPECT_EQ(query->executeItab(&area.read, false), VELQOR_OK) << query->error().getErrorText();
    VELQOR::VELQOR_ItabReader* reader = query->getItabReader();
    EXPECT_NE(reader, nullptr);
    if (reader == nullptr) return 0;
    std::size_t chunks = 0;
    for (;;) {
      // VELQOR_DATA_TRUNC means that the area holds a chunk and more rows follow, VELQOR_OK that
      // this chunk is the last, and VELQOR_NO_DATA_FOUND that there is no chunk. 25 rows fetched
      // by 10 give DATA_TRUNC, DATA_TRUNC, OK.
      const VELQOR_Retcode rc = reader->read(fetchSize);
      if (rc == VELQOR_NO_DATA_FOUND) break;
      EXPECT_TRUE(rc == VELQOR_OK || rc == VELQOR_DATA_TRUNC) << rc << ": " << query->error().getErrorText();
      if (rc != VELQOR_OK && rc != VELQOR_DATA_TRUNC) break;
      ++chunks;
      // The rows have to be copied out before the next read, which puts its chunk into the same
      // area.
      const std::vector<Row> got = area.take();
      out.insert(out.end(), got.begin(), got.end());
      if (rc == VELQOR_OK) break;
    }
    // Done: no request, nothing more.
    EXPECT_EQ(reader->read(fetchSize), VELQOR_NO_DATA_FOUND);
    return chunks;
  }
};

TEST_F(TableTransferTest, TableWrittenInChunksReadsBackExactly) {
  std::vector<Row> rows;
  const std::size_t total = tableRows();
  for (std::size_t i = 0; i < total; ++i) rows.push_back(rowOf(int(i) + 1));
  // 4000 rows take 160000 bytes, and their names at most 4000 * 46 = 184000 bytes more, so a chunk
  // fits into this 1 MiB area with room to spare.
  ChunkArea area(1 << 20);
  writeAll(rows, area, 4000);
  ASSERT_FALSE(HasFatalFailure());

  // A small area and fetch size: many chunks, the last ones cut by the area.
  ChunkArea small(64 * 1024);
  std::vector<Row> back;
  // 1500 rows alone need 60000 of the area's 65536 bytes, which leaves little for their names. The
  // fetch size is thus an upper limit, and the space for the strings decides how many rows really
  // come.
  const std::size_t chunks = readAll("SELECT ID, NAME, CODE, PRICE FROM T ORDER BY ID", small, 1500, back);
  // A chunk has at most 1500 rows, so 100000 rows need no fewer than 66 of them. This is a lower
  // bound, because chunks cut short by the area raise the number.
  EXPECT_GE(chunks, total / 1500);
  ASSERT_EQ(back.size(), rows.size());
  // ASSERT stops at the first row that differs; with EXPECT one shifted row could print a failure
  // for each of the many thousands that follow.
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(back[i], rows[i]) << "row " << i;
}

// The very first read reports VELQOR_NO_DATA_FOUND, so readAll counts no chunk and never calls
// take() on the area. Its closing read then checks that the answer stays the same.
TEST_F(TableTransferTest, EmptyResultEndsAtOnce) {
  ChunkArea area(4096);
  std::vector<Row> back;
  EXPECT_EQ(readAll("SELECT ID, NAME, CODE, PRICE FROM T", area, 100, back), 0u);
  EXPECT_TRUE(back.empty());
}

TEST_F(TableTransferTest, ClosingMidResultEndsTheReader) {
  std::vector<Row> rows;
  for (int i = 1; i <= 40; ++i) rows.push_back(rowOf(i));
  ChunkArea area(8192);
  writeAll(rows, area, 40);
  ASSERT_FALSE(HasFatalFailure());
  VELQOR::VELQOR_PreparedStatement* query = prepare("SELECT ID, NAME, CODE, PRICE FROM T ORDER BY ID");
  ASSERT_NE(query, nullptr);
  ChunkArea readArea(8192);
  ASSERT_EQ(query->executeItab(&readArea.read, false), VELQOR_OK);
  VELQOR::VELQOR_ItabReader* reader = query->getItabReader();
  // 10 of the 40 rows have come, so the result is still open when it is closed below. With a fetch
  // size of 40 or more the test would close a reader that is already done.
  ASSERT_EQ(reader->read(10), VELQOR_DATA_TRUNC) << query->error().getErrorText();
  EXPECT_EQ(readArea.take().size(), 10u);
  EXPECT_EQ(reader->close(), VELQOR_OK) << query->error().getErrorText();
  // A closed reader reports an error and not VELQOR_NO_DATA_FOUND, so an application cannot take
  // the early close for the regular end of the rows.
  EXPECT_EQ(reader->read(10), VELQOR_NOT_OK);
  EXPECT_EQ(query->error().getErrorCode(), -10688);
}

TEST_F(TableTransferTest, CompletingChunkCountsTheRowsOfTheWholeTable) {
  std::vector<Row> rows;
  for (int i = 1; i <= 25; ++i) rows.push_back(rowOf(i));
  ChunkArea area(8192);
  VELQOR::VELQOR_PreparedStatement* insert = prepare("INSERT INTO T VALUES (?, ?, ?, ?)");
  ASSERT_NE(insert, nullptr);
  ASSERT_EQ(insert->executeItab(&area.write, false), VELQOR_OK) << insert->error().getErrorText();
  VELQOR::VELQOR_ItabWriter* writer = insert->getItabWriter();
  // Two incomplete chunks of 10 rows, then one of 5 that completes the table:
  // the server counts all 25, and so does the writer.
  area.put(rows, 0, 10, false);
  ASSERT_EQ(writer->write(), VELQOR_OK) << insert->error().getErrorText();
  area.put(rows, 10, 10, false);
  ASSERT_EQ(writer->write(), VELQOR_OK) << insert->error().getErrorText();
  area.put(rows, 20, 5, true);
  ASSERT_EQ(writer->write(), VELQOR_OK) << insert->error().getErrorText();
  // The status is read after the third write, whose own chunk has 5 rows. Entries for all 25 show
  // that it covers the rows of the two incomplete chunks as well.
  const std::int32_t* status = insert->getRowStatus();
  ASSERT_NE(status, nullptr);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(status[i], 1) << i;

  std::vector<Row> back;
  ChunkArea readArea(8192);
  readAll("SELECT ID, NAME, CODE, PRICE FROM T ORDER BY ID", readArea, 100, back);
  EXPECT_EQ(back, rows);
}

TEST_F(TableTransferTest, RefusedRowsAreReportedAsFailedAndOnlyTheOthersAsInserted) {
  // Takes the key 3 in advance, so that exactly one of the five rows written below collides with
  // it.
  run("INSERT INTO T VALUES (3, 'taken', '', 0)");
  std::vector<Row> rows;
  for (int i = 1; i <= 5; ++i) rows.push_back(rowOf(i));
  ChunkArea area(8192);
  VELQOR::VELQOR_PreparedStatement* insert = prepare("INSERT INTO T VALUES (?, ?, ?, ?)");
  ASSERT_NE(insert, nullptr);
  ASSERT_EQ(insert->executeItab(&area.write, false), VELQOR_OK);
  area.put(rows, 0, 5, true);
  // One refused row makes the whole write return VELQOR_NOT_OK, though the other four rows count
  // as inserted. An application has to look at the row status to tell them apart.
  EXPECT_EQ(insert->getItabWriter()->write(), VELQOR_NOT_OK);
  EXPECT_EQ(insert->error().getErrorCode(), 301);
  const std::int32_t* status = insert->getRowStatus();
  ASSERT_NE(status, nullptr);
  constexpr std::int32_t Failed = -2;  // the public status of a failed row
  // The third entry belongs to ID 3, since the status entries follow the order of the rows in the
  // chunk.
  const std::vector<std::int32_t> expected = {1, 1, Failed, 1, 1};
  EXPECT_EQ(std::vector<std::int32_t>(status, status + 5), expected);
}

TEST_F(TableTransferTest, MalformedChunksFromTheServerAreRefused) {
  struct Case {
    const char* variant;
    int native;
    const char* text;
  };
  // Two variants share the native code -10689, so the text is what tells them apart; it is
  // searched for as a part of the message.
  const Case cases[] = {
      {"truncate", -10689, "Incomplete compressed string segment"},
      {"oversize", -10689, "Data size exceeds shared memory size"},
      {"bad_code", -10690, "FillCompress::safelyDecompress assert at line  640"},
  };
  std::vector<Row> rows;
  for (int i = 1; i <= 40; ++i) rows.push_back(rowOf(i));
  ChunkArea area(8192);
  writeAll(rows, area, 40);
  ASSERT_FALSE(HasFatalFailure());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    run(std::string("SET QESA FAULT 'bad_itab_chunk variant=") + c.variant + "'");
    // A new area for each variant starts with zeroed guard bytes, so a write past the end is
    // blamed on the variant that caused it.
    ChunkArea readArea(8192);
    VELQOR::VELQOR_PreparedStatement* query = prepare("SELECT ID, NAME, CODE, PRICE FROM T ORDER BY ID");
    ASSERT_NE(query, nullptr);
    // The execute succeeds in spite of the fault, because the first chunk is requested by the
    // first read. The error therefore belongs to the read below.
    ASSERT_EQ(query->executeItab(&readArea.read, false), VELQOR_OK);
    EXPECT_EQ(query->getItabReader()->read(10), VELQOR_NOT_OK);
    EXPECT_EQ(query->error().getErrorCode(), c.native);
    EXPECT_NE(std::string(query->error().getErrorText()).find(c.text), std::string::npos)
        << query->error().getErrorText();
    // Nothing was written beyond the area: the guard bytes behind it are untouched.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(readArea.data()[8192 + k], 0);
  }
}

TEST_F(TableTransferTest, DescriptorsAndBlocksTheStatementCannotTakeAreRefusedBeforeAnyRequest) {
  ChunkArea area(4096);
  VELQOR::VELQOR_PreparedStatement* query = prepare("SELECT ID, NAME, CODE, PRICE FROM T");
  ASSERT_NE(query, nullptr);
  // A date field on the integer column.
  area.fields()[0].type = VELQOR::TYPDATE;
  EXPECT_EQ(query->executeItab(&area.read, false), VELQOR_NOT_OK);
  EXPECT_EQ(query->error().getErrorCode(), -10692);
  // Set back to the valid type, so that the next refusal can come from the changed minor number
  // alone.
  area.fields()[0].type = VELQOR::TYPINT;

  area.read.minor = 1;
  EXPECT_EQ(query->executeItab(&area.read, false), VELQOR_NOT_OK);
  EXPECT_EQ(query->error().getErrorCode(), -10699);
  area.read.minor = 0;

  // The statement has a parameter, yet it does not insert rows, so the write descriptor is
  // refused. No writer may be left behind by the failed call, which the null check below verifies.
  VELQOR::VELQOR_PreparedStatement* remove = prepare("DELETE FROM T WHERE ID = ?");
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->executeItab(&area.write, false), VELQOR_NOT_OK);
  EXPECT_EQ(remove->error().getErrorCode(), -10696);
  EXPECT_EQ(remove->getItabWriter(), nullptr);

  // A closed writer sends nothing more.
  VELQOR::VELQOR_PreparedStatement* insert = prepare("INSERT INTO T VALUES (?, ?, ?, ?)");
  ASSERT_NE(insert, nullptr);
  ASSERT_EQ(insert->executeItab(&area.write, false), VELQOR_OK);
  VELQOR::VELQOR_ItabWriter* writer = insert->getItabWriter();
  writer->close();
  // Writing through a closed writer gives the same code, -10688, as reading through a closed
  // reader.
  EXPECT_EQ(writer->write(), VELQOR_NOT_OK);
  EXPECT_EQ(insert->error().getErrorCode(), -10688);
  // The handle of a replaced writer no longer reaches it, also when the new
  // writer took the old one's memory.
  ASSERT_EQ(insert->executeItab(&area.write, false), VELQOR_OK);
  EXPECT_EQ(writer->write(), VELQOR_NOT_OK);
  EXPECT_NE(insert->getItabWriter(), nullptr);
}

TEST_F(TableTransferTest, ResultHashesAndMeasurementsOfEveryReplyAddUp) {
  std::vector<Row> rows;
  for (int i = 1; i <= 25; ++i) rows.push_back(rowOf(i));
  ChunkArea area(8192);
  writeAll(rows, area, 25);
  ASSERT_FALSE(HasFatalFailure());
  // Switched on before the query is prepared and run, so that its replies carry the hashes checked
  // below.
  run("SET QESA WORKLOAD REPLAY ON");
  VELQOR::VELQOR_PreparedStatement* query = prepare("SELECT ID, NAME, CODE, PRICE FROM T ORDER BY ID");
  ASSERT_NE(query, nullptr);
  ChunkArea readArea(8192);
  ASSERT_EQ(query->executeItab(&readArea.read, false), VELQOR_OK);
  VELQOR::VELQOR_ItabReader* reader = query->getItabReader();
  // executeItab alone brings no hash: hashes come with replies, and the first of them arrives with
  // the first read.
  EXPECT_FALSE(reader->hasWorkloadReplayResultHash());
  // 10 + 10 + 5 rows: the execute's reply and two fetches, each with its hash.
  EXPECT_EQ(reader->read(10), VELQOR_DATA_TRUNC) << query->error().getErrorText();
  ASSERT_TRUE(reader->hasWorkloadReplayResultHash());
  // Copied into a string, because the reader's own text grows with the following reads, while the
  // first value is needed for the comparison at the end.
  const std::string first = reader->getWorkloadReplayResultHash();
  // One letter for the kind of the reply and 16 characters that stay the same for the whole
  // result. The three replies give 3 * 17 characters and two commas.
  ASSERT_EQ(first.size(), 17u) << first;
  EXPECT_EQ(first[0], 'H');
  const std::string id = first.substr(1);
  EXPECT_EQ(reader->read(10), VELQOR_DATA_TRUNC);
  EXPECT_EQ(reader->read(10), VELQOR_OK);
  EXPECT_EQ(std::string(reader->getWorkloadReplayResultHash()), "H" + id + ",F" + id + ",F" + id);
  // The measurements of the three replies add up (the server sends its key times 10).
  VELQOR::VELQOR_WorkloadReplayContext* context = reader->getWorkloadReplayContext();
  ASSERT_NE(context, nullptr);
  // 120 and 360 are expected. A context that kept just the last reply would show 40 and 120.
  EXPECT_EQ(context->getCpuTime(), 3 * 40);
  EXPECT_EQ(context->getExecutionTime(), 3 * 120);
  reader->clearWorkloadReplayResultHash();
  EXPECT_FALSE(reader->hasWorkloadReplayResultHash());
  // After clearing, the text is empty but not null. A null pointer is the answer of a handle whose
  // reader has been replaced, as checked at the end of the test.
  EXPECT_STREQ(reader->getWorkloadReplayResultHash(), "");
  // A replaced reader's handle no longer reaches it.
  ASSERT_EQ(query->executeItab(&readArea.read, false), VELQOR_OK);
  EXPECT_EQ(reader->getWorkloadReplayContext(), nullptr);
  EXPECT_EQ(reader->getWorkloadReplayResultHash(), nullptr);
}

TEST_F(TableTransferTest, TransactionEndedInPlaceOfTheQueryIsFollowedByTheConnection) {
  struct Case {
    const char* variant;
    int counter;
  };
  const Case cases[] = {{"commit", VELQOR::VELQOR_COMMITCOUNT}, {"rollback", VELQOR::VELQOR_ROLLBACKCOUNT}};
  // Without autocommit the insert of each case leaves its transaction open, so that there is one
  // to end when the query is answered.
  ASSERT_EQ(kintar_set_autocommit(connection, 0), 1);
  VELQOR::VELQOR_Connection* velqor = connection->connection;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    run("INSERT INTO T VALUES (1, 'one', '', 0)");
    run(std::string("SET QESA FAULT 'itab_end_transaction variant=") + c.variant + "'");
    VELQOR::VELQOR_PreparedStatement* query = prepare("SELECT ID, NAME, CODE, PRICE FROM T");
    ASSERT_NE(query, nullptr);
    ChunkArea area(4096);
    ASSERT_EQ(query->executeItab(&area.read, false), VELQOR_OK);
    // Taken right before the read, so that the commits made by the test itself do not count. The
    // check below then asks for exactly one more.
    const std::uint64_t before = velqor->getCounter(c.counter);
    // No result: a failure without an error entry.
    EXPECT_EQ(query->getItabReader()->read(10), VELQOR_NOT_OK);
    EXPECT_EQ(query->error().getErrorCode(), 0) << query->error().getErrorText();
    EXPECT_EQ(velqor->getCounter(c.counter), before + 1);
    // After the commit variant the row is still in T, after the rollback variant it is gone; the
    // DELETE leaves T empty in both cases, and the next case can insert ID 1 again.
    run("DELETE FROM T");
    // Committed, so that the transaction ended in the next case contains that case's own insert
    // and not this DELETE as well.
    ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  }
}

// A query with a LOB parameter: its value goes behind the parameter row of the
// EXECUTE ITAB; one bound for a handle is written by the application afterwards.
TEST_F(TableTransferTest, LOBParametersOfAQueryFollowItsExecute) {
  run("CREATE TABLE D (ID INTEGER PRIMARY KEY, NAME NVARCHAR(40), CODE NVARCHAR(8), PRICE DOUBLE, NOTE NCLOB)");
  // Each piece is 6 bytes but 5 characters, so the loop stops after 3334 pieces with 20004 bytes
  // and 16670 characters. Lengths in bytes and in characters thus differ clearly.
  std::string note;
  while (note.size() < 20000) note += "n\xC3\xB6te ";
  const std::string insert = "INSERT INTO D VALUES (7, 'seven', 'C7', 1.75, '" + note + "')";
  run(insert.c_str());
  // This row has another note. One row in the result below then shows that the parameter's value
  // was really compared.
  run("INSERT INTO D VALUES (8, 'eight', 'C8', 2, 'other')");
  const char* sql = "SELECT ID, NAME, CODE, PRICE FROM D WHERE NOTE = ?";

  VELQOR::VELQOR_PreparedStatement* byValue = prepare(sql);
  ASSERT_NE(byValue, nullptr);
  // The length is given in bytes, as the host type is UTF-8. The variable is bound by its address
  // and has to live until the read has sent the request.
  std::int64_t length = std::int64_t(note.size());
  ASSERT_EQ(byValue->bindParameter(1, VELQOR_HOSTTYPE_UTF8, note.data(), &length, length, false), VELQOR_OK);
  ChunkArea area(8192);
  ASSERT_EQ(byValue->executeItab(&area.read, false), VELQOR_OK);
  ASSERT_EQ(byValue->getItabReader()->read(10), VELQOR_OK) << byValue->error().getErrorText();
  const std::vector<Row> got = area.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, 7);

  VELQOR::VELQOR_PreparedStatement* byHandle = prepare(sql);
  ASSERT_NE(byHandle, nullptr);
  VELQOR::VELQOR_LOB handle;
  std::int64_t indicator = 0;
  ASSERT_EQ(byHandle->bindParameter(1, VELQOR_HOSTTYPE_UTF8_CLOB, &handle, &indicator, 16, false), VELQOR_OK);
  ASSERT_EQ(byHandle->executeItab(&area.read, false), VELQOR_OK);
  // The server runs the query before the LOB's data arrive: nothing matches.
  EXPECT_EQ(byHandle->getItabReader()->read(10), VELQOR_NO_DATA_FOUND) << byHandle->error().getErrorText();
  // The first 5 bytes of the note are one piece without its blank, four characters, so the
  // two-byte character in it is not cut in half.
  long long n = 5;
  // This comes after the read because the read is what sends the execute. The write and the close
  // have to succeed even though the result has already ended.
  EXPECT_EQ(handle.putData(note.data(), &n), VELQOR_OK) << byHandle->error().getErrorText();
  EXPECT_EQ(handle.close(), VELQOR_OK) << byHandle->error().getErrorText();
}

// A chunk that nearly fills a packet of the standard size still goes when the
// session also owes the server changed client information.
TEST_F(TableTransferTest, ChunkGoesBesideChangedClientInformation) {
  constexpr std::uint64_t StandardPacket = 1 << 20;
  std::vector<Row> rows;
  for (int i = 1; i <= 30000; ++i) rows.push_back(rowOf(i));
  ChunkArea area(1 << 22);
  // The most rows whose compressed chunk, with the request's own bytes, stays
  // just below the standard packet size.
  std::size_t count = 0;
  // The loop ends through the packet limit and not for lack of rows: at 40 bytes per row, 26200
  // rows already take 1048000 bytes, more than the 1044480 allowed, before any name is counted.
  for (std::size_t n = 1000; n <= rows.size(); n += 100) {
    area.put(rows, 0, n, true);
    PlxChunkHeader_v0_0 h;
    std::memcpy(&h, area.data(), sizeof h);
    // The estimate takes the rows and strings at their full length, as if compression gained
    // nothing, and adds one byte per 1016 bytes of rows and per 508 bytes of strings plus fixed
    // amounts. The divisions round down: 40000 bytes of rows add 39.
    const std::uint64_t bound =
        8 + h.TAB_OFF + 8 + h.TAB_LEN + 2 + h.TAB_LEN / 1016 + 8 + h.STR_LEN + 2 + h.STR_LEN / 508 + 588 + 16 * 4;
    if (bound > StandardPacket - 4096) break;
    count = n;
  }
  ASSERT_GT(count, 0u);
  // The loop left behind the chunk that was too large, so the area has to be filled again with the
  // count that fits.
  area.put(rows, 0, count, true);
  VELQOR::VELQOR_PreparedStatement* insert = prepare("INSERT INTO T VALUES (?, ?, ?, ?)");
  ASSERT_NE(insert, nullptr);
  ASSERT_EQ(insert->executeItab(&area.write, false), VELQOR_OK);
  // Set after the prepare: the chunk's request is the first to carry it.
  const std::string value(10000, 'v');
  // Four values of 10000 bytes are far more than the chunk leaves free: the 4096 bytes kept back,
  // plus less than 10000 for the last step of 100 rows. Chunk and client information together
  // therefore exceed the standard packet.
  for (const char* key : {"ITAB_A", "ITAB_B", "ITAB_C", "ITAB_D"}) {
    ASSERT_EQ(kintar_set_clientinfo(connection, key, value.c_str()), 1) << errorText(connection);
  }
  ASSERT_EQ(insert->getItabWriter()->write(), VELQOR_OK) << insert->error().getErrorText();
  std::vector<Row> back;
  ChunkArea readArea(1 << 22);
  readAll("SELECT ID, NAME, CODE, PRICE FROM T ORDER BY ID", readArea, 100000, back);
  // Just the first count of the 30000 rows were sent, so the expected table is cut to that length.
  EXPECT_EQ(back, std::vector<Row>(rows.begin(), rows.begin() + std::ptrdiff_t(count)));
}

// ---------------------------------------------------------------- partitioned tables

TestServer::Options fourVolumeServer() {
  TestServer::Options o;
  o.ports = 4;
  return o;
}

class PartitionedTableReadTest : public TableTransferTest {
 protected:
  // Replaces the SetUp of the base, so that the inherited connection, and with it run() and
  // prepare(), goes to the server with four ports.
  void SetUp() override { qesa::test::connectTestUser(connection, volumes.port()); }

  // Table reads per volume so far.
  std::map<long long, long long> requests() {
    // A volume for which the query returns no row is missing from the map, and callers have to
    // treat that as 0.
    std::map<long long, long long> out;
    kintar_stmt* s =
        kintar_execute_direct(connection, "SELECT VOLUME, REQUESTS FROM QESA_VOLUME_COUNTS WHERE TABLE_NAME = 'P'");
    EXPECT_NE(s, nullptr) << errorText(connection);
    if (s == nullptr) return out;
    while (kintar_fetch_next(s) == 1) {
      long long pair[2] = {0, 0};
      for (int c = 0; c < 2; ++c) {
        kintar_data_value value;
        std::memset(&value, 0, sizeof value);
        EXPECT_EQ(kintar_get_column(s, c, &value), 1) << errorText(connection);
        // The server may deliver the number with 32 or 64 bits, so the type of the value decides
        // how many bytes are read; anything but A_VAL64 is read as 32 bits.
        pair[c] = value.type == A_VAL64 ? *static_cast<std::int64_t*>(value.buffer)
                                        : *static_cast<std::int32_t*>(value.buffer);
      }
      out[pair[0]] = pair[1];
    }
    kintar_free_stmt(s);
    return out;
  }

  // Constructed with the fixture, before GoogleTest calls SetUp, which needs the port.
  TestServer volumes{fourVolumeServer()};
};

TEST_F(PartitionedTableReadTest, PartitionInformationOfAReadRoutesTheNextReads) {
  run("CREATE TABLE P (ID INTEGER PRIMARY KEY, NAME NVARCHAR(40), CODE NVARCHAR(8), PRICE DOUBLE) "
      "PARTITION BY HASH (ID) PARTITIONS 4");
  for (int i = 1; i <= 20; ++i) run("INSERT INTO P VALUES (" + std::to_string(i) + ", 'p', 'c', 0.5)");
  // The prepare leaves the partitions out: only the read's reply gives them.
  run("SET QESA FAULT 'no_partition_info'");
  VELQOR::VELQOR_PreparedStatement* query = prepare("SELECT ID, NAME, CODE, PRICE FROM P WHERE ID = ?");
  ASSERT_NE(query, nullptr);
  // The key is bound by its address, so the loop below changes the variable and runs the statement
  // again without a new bind.
  std::int32_t key = 1;
  ASSERT_EQ(query->bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, nullptr, 4, false), VELQOR_OK);
  ChunkArea area(4096);
  ASSERT_EQ(query->executeItab(&area.read, false), VELQOR_OK);
  ASSERT_EQ(query->getItabReader()->read(10), VELQOR_OK) << query->error().getErrorText();
  // Keys of two volumes other than the primary's.
  std::vector<int> keys;
  for (int k = 2; k <= 20 && keys.size() < 2; ++k) {
    // Volume 1 is left out, because a read that was not routed would end there and look right. The
    // empty() test has to come first, since it guards the access to keys[0].
    if (volumeOfKey(k) != 1 && (keys.empty() || volumeOfKey(k) != volumeOfKey(keys[0]))) keys.push_back(k);
  }
  ASSERT_EQ(keys.size(), 2u);
  for (int k : keys) {
    SCOPED_TRACE(k);
    // The counts are taken anew for every key and compared as differences, so earlier reads of P,
    // the first one included, do not matter.
    const auto before = requests();
    key = k;
    ASSERT_EQ(query->executeItab(&area.read, false), VELQOR_OK);
    ASSERT_EQ(query->getItabReader()->read(10), VELQOR_OK) << query->error().getErrorText();
    const std::vector<Row> got = area.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, k);
    // Not const, because operator[] below adds a missing volume with 0; the const map of earlier
    // counts needs count() and at() for the same purpose.
    auto after = requests();
    for (long long volume = 1; volume <= 4; ++volume) {
      // One read on the key's volume and none on the other three shows that the request went
      // straight to its place. A read sent to several volumes would fail here too, though it
      // returned the right row.
      EXPECT_EQ(after[volume] - (before.count(volume) != 0 ? before.at(volume) : 0), volume == volumeOfKey(k) ? 1 : 0)
          << "volume " << volume;
    }
  }
}

// ---------------------------------------------------------------- table parameters

std::string utf8(const std::u16string& text) {
  // Encodes one UTF-16 unit at a time, which is right for the texts of rowOf but not for surrogate
  // pairs. U+00E4 becomes C3 A4, and U+4E2D becomes E4 B8 AD.
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Column arrays of rows bound to a table parameter's columns 2 to 5.
struct ColumnArrays {
  // The distance in bytes between two values, also given to bindParameter as the length of an
  // element. The longest name of rowOf needs 26 bytes in UTF-8 and the longest code 7, so both
  // stay within their slots.
  static constexpr std::size_t NameSize = 64;
  static constexpr std::size_t CodeSize = 16;

  // The vectors get their final size here and never grow, so the pointers handed out by bind()
  // stay valid. The object has to outlive the last execute of the statement it is bound to.
  explicit ColumnArrays(std::size_t rows)
      : ids(rows), names(rows * NameSize), nameLengths(rows), codes(rows * CodeSize), codeLengths(rows), prices(rows) {}

  // The rows go to the slots from 0 on, wherever they start in the source: first = 100 and count =
  // 50 fill slots 0 to 49. Slots behind them keep older values, so the count declared with
  // setTableParameter has to match.
  void fill(const std::vector<Row>& rows, std::size_t first, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
      const Row& r = rows[first + k];
      ids[k] = r.id;
      const std::string name = utf8(r.name);
      std::memcpy(&names[k * NameSize], name.data(), name.size());
      nameLengths[k] = std::int64_t(name.size());
      const std::string code = utf8(r.code);
      std::memcpy(&codes[k * CodeSize], code.data(), code.size());
      codeLengths[k] = std::int64_t(code.size());
      prices[k] = r.price;
    }
  }

  void bind(VELQOR::VELQOR_PreparedStatement* s) {
    // Parameters 1 and 6 are plain and bound by prepareInsert. Integers and doubles have a fixed
    // size and pass no length array, while the two texts need one, as their slots are not
    // terminated.
    ASSERT_EQ(s->bindParameter(2, VELQOR_HOSTTYPE_INT4, ids.data(), nullptr, 4, false), VELQOR_OK);
    ASSERT_EQ(s->bindParameter(3, VELQOR_HOSTTYPE_UTF8, names.data(), nameLengths.data(), NameSize, false), VELQOR_OK);
    ASSERT_EQ(s->bindParameter(4, VELQOR_HOSTTYPE_UTF8, codes.data(), codeLengths.data(), CodeSize, false), VELQOR_OK);
    ASSERT_EQ(s->bindParameter(5, VELQOR_HOSTTYPE_DOUBLE, prices.data(), nullptr, 8, false), VELQOR_OK);
  }

  std::vector<std::int32_t> ids;
  std::vector<char> names;
  std::vector<std::int64_t> nameLengths;
  std::vector<char> codes;
  std::vector<std::int64_t> codeLengths;
  std::vector<double> prices;
};

class TableParameterTest : public TableTransferTest {
 protected:
  // Does the whole connect itself because the connection needs an option for table parameters. It
  // replaces the SetUp of the base and so has to create T as well.
  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
    const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) +
                             ";UID=TESTUSER;PWD=Test1234;tableInputParameterSupport=TRUE";
    ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
    run("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME NVARCHAR(40), CODE NVARCHAR(8), PRICE DOUBLE)");
  }

  // A plain parameter, a table of four columns, a plain parameter.
  static constexpr const char* Insert =
      "INSERT INTO T SELECT c1 + ?, c2, c3, c4 FROM TABLE(? INTEGER, ? NVARCHAR(40), ? NVARCHAR(8), ? DOUBLE) "
      "WHERE c1 > CAST(? AS INTEGER)";

  // The two values are taken by reference because their addresses are bound; the caller's
  // variables have to live until the last execute. With offset 1000 and above 0, a table row with
  // c1 = 5 is inserted as ID 1005.
  VELQOR::VELQOR_PreparedStatement* prepareInsert(std::int32_t& offset, std::int32_t& above) {
    VELQOR::VELQOR_PreparedStatement* s = prepare(Insert);
    if (s == nullptr) return nullptr;
    EXPECT_EQ(s->bindParameter(1, VELQOR_HOSTTYPE_INT4, &offset, nullptr, 4, false), VELQOR_OK);
    EXPECT_EQ(s->bindParameter(6, VELQOR_HOSTTYPE_INT4, &above, nullptr, 4, false), VELQOR_OK);
    return s;
  }

  std::vector<Row> readBack() {
    // 60000 rows take 2400000 bytes, more than this area holds, so a large table comes back in
    // several chunks that readAll joins.
    ChunkArea area(1 << 20);
    std::vector<Row> back;
    readAll("SELECT ID, NAME, CODE, PRICE FROM T ORDER BY ID", area, 100000, back);
    return back;
  }
};

TEST_F(TableParameterTest, MetadataGroupsTheTableColumnsIntoOneParameter) {
  VELQOR::VELQOR_PreparedStatement* s = prepare(Insert);
  ASSERT_NE(s, nullptr);
  VELQOR::VELQOR_ParameterMetaData* metadata = s->getParameterMetaData();
  ASSERT_NE(metadata, nullptr);
  EXPECT_TRUE(metadata->hasTableParameter());
  // The statement has six markers but three parameters: marker 1, the table made of markers 2 to
  // 5, and marker 6. The functions below translate between the two ways of counting, both starting
  // at 1.
  EXPECT_EQ(metadata->getParameterCount(), 6);
  for (unsigned k = 0; k <= 7; ++k) EXPECT_EQ(metadata->isTableColumn(k), k >= 2 && k <= 5) << k;
  unsigned parameter = 0;
  unsigned column = 0;
  // Marker 4 is the third column of the table, and the table is parameter 2.
  EXPECT_TRUE(metadata->getTableColumnIndex(4, parameter, column));
  EXPECT_EQ(parameter, 2u);
  EXPECT_EQ(column, 3u);
  EXPECT_EQ(metadata->getNonTableParameterIndex(6), 3u);
  EXPECT_EQ(metadata->getTableColumnMetadataIndex(2, 4), 5u);
  // The table has four columns, so a fifth has no marker; 0 stands for "none", as markers start at
  // 1.
  EXPECT_EQ(metadata->getTableColumnMetadataIndex(2, 5), 0u);
  EXPECT_EQ(metadata->getNonTableMetadataIndex(3), 6u);
  EXPECT_EQ(metadata->getTableColumnCount(2), 4u);
  EXPECT_EQ(metadata->getTableColumnCount(3), 0u);
}

TEST_F(TableParameterTest, RowsBeyondOneRequestGoOnInTheNextOnes) {
  // About 2 MB of rows, more than one request holds: the execute goes on in
  // INSERT NEXT PARAMETER requests.
  constexpr std::size_t Rows = 60000;
  std::vector<Row> rows;
  for (std::size_t i = 0; i < Rows; ++i) rows.push_back(rowOf(int(i) + 1));
  std::int32_t offset = 0;
  std::int32_t above = 0;
  VELQOR::VELQOR_PreparedStatement* s = prepareInsert(offset, above);
  ASSERT_NE(s, nullptr);
  ColumnArrays arrays(Rows);
  arrays.fill(rows, 0, Rows);
  arrays.bind(s);
  // The index 2 is the parameter as counted with the table as one, not the marker. The call has to
  // come after the columns are bound, and true says that no further chunk follows.
  ASSERT_EQ(s->setTableParameter(2, Rows, true, 0), VELQOR_OK) << s->error().getErrorText();
  ASSERT_EQ(s->execute(), VELQOR_OK) << s->error().getErrorText();
  EXPECT_EQ(readBack(), rows);
}

TEST_F(TableParameterTest, ChunkThatIsNotTheLastAsksForTheNext) {
  std::vector<Row> rows;
  for (int i = 1; i <= 150; ++i) rows.push_back(rowOf(i));
  // The expected IDs are 1000 higher, because the statement adds the bound offset to c1.
  std::vector<Row> inserted = rows;
  for (Row& r : inserted) r.id += 1000;
  // With the first chunk known to the old statement id only, a retry would
  // insert the last chunk alone: the stale execute fails instead.
  const struct {
    const char* fault;
    VELQOR_Retcode last;
    int code;
    std::vector<Row> back;
  } cases[] = {{nullptr, VELQOR_OK, 0, inserted}, {"SET QESA FAULT 'stale_metadata'", VELQOR_NOT_OK, 716, {}}};
  std::int32_t offset = 1000;
  std::int32_t above = 0;
  for (const auto& c : cases) {
    run("DELETE FROM T");
    VELQOR::VELQOR_PreparedStatement* s = prepareInsert(offset, above);
    ASSERT_NE(s, nullptr);
    // Room for 100 rows is enough for 150, as the second chunk of 50 reuses the arrays and their
    // bindings.
    ColumnArrays arrays(100);
    arrays.bind(s);
    arrays.fill(rows, 0, 100);
    ASSERT_EQ(s->setTableParameter(2, 100, false, 0), VELQOR_OK);
    // VELQOR_NEED_DATA is neither success nor failure here: the statement waits for the next chunk
    // of the same table.
    ASSERT_EQ(s->execute(), VELQOR_NEED_DATA) << s->error().getErrorText();
    // The fault is set between the two executes, when the server already holds the first 100 rows.
    if (c.fault != nullptr) run(c.fault);
    arrays.fill(rows, 100, 50);
    ASSERT_EQ(s->setTableParameter(2, 50, true, 0), VELQOR_OK);
    EXPECT_EQ(s->execute(), c.last) << s->error().getErrorText();
    if (c.code != 0) {
      EXPECT_EQ(s->error().getErrorCode(), c.code);
    }
    // In the failing case the table has to be empty: the 100 rows of the first chunk, which were
    // accepted, may not remain either.
    EXPECT_EQ(readBack(), c.back);
  }
}

// The rows of a table parameter are traced as they are written: the
// table's columns, each row with what remains and each value's data row,
// the longest row so far, and whether the execute streams on.
TEST_F(TableParameterTest, TableRowsAreTracedAsTheyAreWritten) {
  kintar_disconnect(connection);
  kintar_free_connection(connection);
  connection = kintar_new_connection();
  // Capturing starts before the connect, because the trace goes to stdout from the moment the
  // connection is opened with its options.
  testing::internal::CaptureStdout();
  const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) +
                           ";UID=TESTUSER;PWD=Test1234;tableInputParameterSupport=TRUE;traceFile=stdout;"
                           "traceOptions=SQL=DEBUG,DEBUG=DEBUG";
  ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
  std::vector<Row> rows;
  for (int i = 1; i <= 3; ++i) rows.push_back(rowOf(i));
  std::int32_t offset = 0;
  std::int32_t above = 0;
  VELQOR::VELQOR_PreparedStatement* s = prepareInsert(offset, above);
  ASSERT_NE(s, nullptr);
  ColumnArrays arrays(3);
  arrays.fill(rows, 0, 3);
  arrays.bind(s);
  ASSERT_EQ(s->setTableParameter(2, 3, true, 0), VELQOR_OK) << s->error().getErrorText();
  ASSERT_EQ(s->execute(), VELQOR_OK) << s->error().getErrorText();
  for (kintar_stmt* statement : statements) kintar_free_stmt(statement);
  // The statements have just been freed, so the list may not keep pointers to them.
  statements.clear();
  // The trace is complete once its connection is gone.
  kintar_disconnect(connection);
  kintar_free_connection(connection);
  // Whatever the C library still holds in its buffer has to be written out before the captured
  // text is fetched.
  std::fflush(stdout);
  const std::string trace = qesa::test::withoutLineHeaders(testing::internal::GetCapturedStdout());
  // Gives the fixture a valid connection again in place of the one just freed.
  connection = kintar_new_connection();
  std::size_t at = 0;
  for (const char* line : {"startColumn=2\nendColumn=6\n", "row=0\nremainingRows=3\n", "2     INT4 ", "5     DOUBLE ",
                           "biggestRowLength=", "row=1\nremainingRows=2\n", "row=2\nremainingRows=1\n",
                           "hasRemainingData=0\nexpectMoreBonding=0\n"}) {
    // Each search starts where the previous text was found, so the order of the lines is checked
    // as well. endColumn=6 is one behind the last table column, and remainingRows includes the
    // current row: 3, 2, 1.
    const std::size_t found = trace.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": [" << line << "]\n" << trace;
    at = found;
  }
}

TEST_F(TableParameterTest, DeclarationsAndValuesATableCannotTakeAreRefused) {
  std::int32_t offset = 0;
  std::int32_t above = 0;
  VELQOR::VELQOR_PreparedStatement* s = prepareInsert(offset, above);
  ASSERT_NE(s, nullptr);
  ColumnArrays arrays(3);
  std::vector<Row> rows = {rowOf(1), rowOf(2), rowOf(3)};
  arrays.fill(rows, 0, 3);
  // Parameter 1 is plain, 4 is beyond the statement.
  for (unsigned index : {0u, 1u, 3u, 4u}) {
    // The index counts the table as one parameter: 0 is below the first, 1 and 3 are plain, and 4
    // is beyond the last. All four give the same code.
    EXPECT_EQ(s->setTableParameter(index, 3, true, 0), VELQOR_NOT_OK) << index;
    EXPECT_EQ(s->error().getErrorCode(), -10927) << index;
  }
  // Columns not bound yet.
  EXPECT_EQ(s->setTableParameter(2, 3, true, 0), VELQOR_NOT_OK);
  // The index is right this time and the columns lack their bindings, which has a code of its own.
  EXPECT_EQ(s->error().getErrorCode(), -10929);
  EXPECT_NE(std::string(s->error().getErrorText()).find("calling setTableParameter before binding"), std::string::npos);
  arrays.bind(s);
  ASSERT_EQ(s->setTableParameter(2, 3, true, 0), VELQOR_OK);
  // A value given at execute in row 2: refused, nothing inserted.
  arrays.nameLengths[1] = -2;
  EXPECT_EQ(s->execute(), VELQOR_NOT_OK);
  EXPECT_EQ(s->error().getErrorCode(), -10930);
  // The message counts from 1: the changed length is in slot 1, so row 2. The names are marker 3,
  // which is column 2 of parameter 2. The length was changed after setTableParameter, so the
  // execute is what looks at it.
  EXPECT_NE(std::string(s->error().getErrorText())
                .find("DATA AT EXECUTE; This is happening on metadata index 3, parameter index 2, column index 2, "
                      "row index 2"),
            std::string::npos)
      << s->error().getErrorText();
  EXPECT_TRUE(readBack().empty());
}

TEST_F(TableParameterTest, ExecuteThatLosesItsMetadataOrSessionMidTableSendsTheTableAgain) {
  // The rows fill more than one request; the server loses what it collected
  // with the statement id or the session, so every row goes again, once.
  constexpr std::size_t Rows = 60000;
  std::vector<Row> rows;
  for (std::size_t i = 0; i < Rows; ++i) rows.push_back(rowOf(int(i) + 1));
  ColumnArrays arrays(Rows);
  arrays.fill(rows, 0, Rows);
  std::int32_t offset = 0;
  std::int32_t above = 0;
  // Outside a write transaction a session lost before the request reached the server may be replaced.
  ASSERT_EQ(kintar_set_autocommit(connection, 1), 1);
  // The session is lost once the server read the first INSERT NEXT PARAMETER
  // request: the client's sending side is shut while the reply is held, so the
  // next request fails while being sent.
  const std::string sessionLost = "hold_reply at=91";
  for (const std::string fault : {"stale_metadata at=EXECUTE", "stale_metadata at=91", sessionLost.c_str()}) {
    SCOPED_TRACE(fault);
    run("DELETE FROM T");
    VELQOR::VELQOR_PreparedStatement* s = prepareInsert(offset, above);
    ASSERT_NE(s, nullptr);
    arrays.bind(s);
    ASSERT_EQ(s->setTableParameter(2, Rows, true, 0), VELQOR_OK);
    // Set after the prepare and the binding, so that the fault meets the execute and not the
    // preparation.
    run("SET QESA FAULT '" + fault + "'");
    VELQOR_Retcode rc = VELQOR_NOT_OK;
    if (fault == sessionLost) {
      // The execute blocks while its reply is held, so it runs in a thread of its own, and this
      // one can break the connection in the meantime. rc is read after join(), when the other
      // thread no longer writes it.
      std::thread execute([&] { rc = s->execute(); });
      try {
        server.awaitHeldReply();
      } catch (const std::exception& e) {
        // An exception may not leave this block while the thread is running, because destroying a
        // joinable std::thread ends the program. The failure is recorded instead, and the code
        // goes on to the join.
        ADD_FAILURE() << e.what();
      }
      EXPECT_EQ(qesa::test::shutDownSendSide(server.port()), 1);
      execute.join();
    } else {
      rc = s->execute();
    }
    ASSERT_EQ(rc, VELQOR_OK) << s->error().getErrorText();
    // The exact comparison covers both ways a repeated send could go wrong: rows missing because
    // the collected part was lost, and rows sent twice.
    EXPECT_EQ(readBack(), rows);
  }
}

TEST_F(TableParameterTest, EachRowOfABatchRunsOverTheSameTable) {
  const std::vector<Row> rows = {rowOf(1), rowOf(2), rowOf(3)};
  // Entry k of both arrays belongs to run k of the batch. The first run takes the rows with c1 > 0
  // and adds 0, giving 1, 2, 3; the second takes those with c1 > 1 and adds 1000, giving 1002 and
  // 1003.
  std::int32_t offsets[2] = {0, 1000};
  std::int32_t above[2] = {0, 1};
  VELQOR::VELQOR_PreparedStatement* s = prepare(Insert);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->bindParameter(1, VELQOR_HOSTTYPE_INT4, offsets, nullptr, 4, false), VELQOR_OK);
  ASSERT_EQ(s->bindParameter(6, VELQOR_HOSTTYPE_INT4, above, nullptr, 4, false), VELQOR_OK);
  ColumnArrays arrays(3);
  arrays.fill(rows, 0, 3);
  arrays.bind(s);
  ASSERT_EQ(s->setTableParameter(2, 3, true, 0), VELQOR_OK);
  ASSERT_EQ(s->setBatchSize(2), VELQOR_OK);
  ASSERT_EQ(s->execute(), VELQOR_OK) << s->error().getErrorText();
  const std::int32_t* status = s->getRowStatus();
  ASSERT_NE(status, nullptr);
  // The status of a batch row is the number of rows its run inserted, so 3 and 2 rather than 1 for
  // each.
  EXPECT_EQ(status[0], 3);
  EXPECT_EQ(status[1], 2);
  std::vector<Row> expected = rows;
  // The rows of the second run are put behind those of the first because readBack sorts by ID.
  for (int i : {2, 3}) {
    expected.push_back(rowOf(i));
    expected.back().id += 1000;
  }
  EXPECT_EQ(readBack(), expected);
}

}  // namespace
