// The fast table exchange with local operation against the test server: the
// application's chunk area lies in a System V segment whose id goes as shmId;
// the server attaches it (the segment names it as its last user), writes each
// result chunk into the area or reads the chunk the application put there, and
// refuses a request that carries a chunk part with this transport. Guard bytes
// around the area show that nothing outside it is written.

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"
#include "Interfaces/VELQOR/Tables/TarqTypes.hpp"
#include "Interfaces/kintar/impl/ItabSessionTest.hpp"
#include "Interfaces/kintar/include/kintar.h"

namespace itab_local_operation {

using qesa::test::errorText;

// A row of the application's table: ID i32 at 0, NAME string reference (u32
// byte offset, u32 byte length into the string segment) at 8.
constexpr unsigned LineSize = 16;
constexpr std::size_t ChunkHeaderSize = sizeof(PlxChunkHeader_v0_0);
constexpr std::size_t SegmentBytes = 64 * 1024;
constexpr std::size_t AreaOffset = 512;  // the area does not start the segment
constexpr unsigned char Guard = 0xA5;

// ID and NAME of row i, as "ID|NAME"; some names empty.
std::string lineOf(int i) { return std::to_string(i) + "|" + (i % 4 == 0 ? "" : "n" + std::string(i % 9, 'y')); }

// A private System V segment, removed when the test ends however it ends.
class SharedSegment {
 public:
  explicit SharedSegment(std::size_t size) : m_id(shmget(IPC_PRIVATE, size, IPC_CREAT | 0600)) {
    if (m_id < 0) return;
    void* base = shmat(m_id, nullptr, 0);
    if (base != reinterpret_cast<void*>(-1)) m_base = static_cast<unsigned char*>(base);
  }
  ~SharedSegment() {
    if (m_base != nullptr) shmdt(m_base);
    if (m_id >= 0) shmctl(m_id, IPC_RMID, nullptr);
  }
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  int id() const { return m_id; }
  unsigned char* base() const { return m_base; }
  // The process that attached or detached the segment last: the server's
  // after a request it worked on with local operation.
  pid_t lastAttacher() const {
    shmid_ds state{};
    return shmctl(m_id, IPC_STAT, &state) == 0 ? state.shm_lpid : -1;
  }

 private:
  int m_id;
  unsigned char* m_base = nullptr;
};

// The application's table exchange over a segment: a chunk area of areaSize
// bytes at AreaOffset, guard bytes everywhere else.
class SharedTable : public qesa::test::ItabBlocks {
 public:
  explicit SharedTable(std::size_t areaSize)
      : ItabBlocks(LineSize, m_fields, 2), m_segment(SegmentBytes), m_areaSize(areaSize) {
    if (m_segment.base() == nullptr) return;
    std::memset(m_segment.base(), Guard, SegmentBytes);
    placeArea(m_segment.base(), AreaOffset, areaSize, m_segment.id());
  }

  bool attached() const { return m_segment.base() != nullptr; }
  pid_t lastAttacher() const { return m_segment.lastAttacher(); }
  unsigned char* area() const { return m_segment.base() + AreaOffset; }

  PlxChunkHeader_v0_0 header() const {
    PlxChunkHeader_v0_0 h;
    std::memcpy(&h, area(), sizeof h);
    return h;
  }

  // Rows first .. first + count - 1 (lineOf) as the chunk in the area.
  void put(int first, int count, bool completes) {
    PlxChunkHeader_v0_0 h{};
    h.ROWCNT = std::uint32_t(count);
    h.BOX_COMPL = h.STR_COMPL = completes ? 1 : 0;
    h.TAB_OFF = ChunkHeaderSize;
    h.TAB_LEN = std::uint64_t(count) * LineSize;
    h.STR_OFF = h.TAB_OFF + h.TAB_LEN;
    unsigned char* strings = area() + h.STR_OFF;
    for (int k = 0; k < count; ++k) {
      unsigned char* line = area() + h.TAB_OFF + std::size_t(k) * LineSize;
      const std::string text = lineOf(first + k);
      const std::int32_t id = first + k;
      std::memcpy(line, &id, 4);
      const std::string name = text.substr(text.find('|') + 1);
      const std::uint32_t reference[2] = {std::uint32_t(h.STR_LEN), std::uint32_t(2 * name.size())};
      std::memcpy(line + 8, reference, 8);
      for (char ch : name) {
        const char16_t unit = char16_t(ch);
        std::memcpy(strings + h.STR_LEN, &unit, 2);
        h.STR_LEN += 2;
      }
    }
    h.STR_TOTAL = h.STR_LEN;
    if (h.STR_LEN == 0) h.STR_OFF = 0;
    std::memcpy(area(), &h, sizeof h);
  }

  // The rows of the chunk in the area, as "ID|NAME".
  std::vector<std::string> take() const {
    const PlxChunkHeader_v0_0 h = header();
    std::vector<std::string> out;
    for (std::uint32_t k = 0; k < h.ROWCNT; ++k) {
      const unsigned char* line = area() + h.TAB_OFF + std::size_t(k) * LineSize;
      std::int32_t id;
      std::uint32_t reference[2];
      std::memcpy(&id, line, 4);
      std::memcpy(reference, line + 8, 8);
      EXPECT_LE(std::uint64_t(reference[0]) + reference[1], h.STR_LEN);
      EXPECT_LE(h.STR_OFF + h.STR_LEN, m_areaSize);
      std::string name;
      for (std::uint32_t b = 0; b + 1 < reference[1]; b += 2) {
        char16_t unit;
        std::memcpy(&unit, area() + h.STR_OFF + reference[0] + b, 2);
        name += char(unit);
      }
      out.push_back(std::to_string(id) + "|" + name);
    }
    return out;
  }

  // Whether every byte outside the area is still a guard byte.
  bool guardsIntact() const {
    for (std::size_t i = 0; i < SegmentBytes; ++i) {
      if ((i < AreaOffset || i >= AreaOffset + m_areaSize) && m_segment.base()[i] != Guard) return false;
    }
    return true;
  }

 private:
  SharedSegment m_segment;
  std::size_t m_areaSize;
  VELQOR_ItabFieldDescriptor m_fields[2] = {{0, VELQOR::TYPINT, 0, 4, 0, 0}, {0, VELQOR::TYPCSTRING, 0, 8, 8, 1}};
};

class ItabLocalOperationTest : public qesa::test::ItabSessionTest {
 protected:
  ItabLocalOperationTest() : ItabSessionTest("CREATE TABLE L (ID INTEGER PRIMARY KEY, NAME NVARCHAR(40))") {}

  // A statement whose table reader (reads) or writer works on table's segment.
  VELQOR::VELQOR_PreparedStatement* startLocal(const char* sql, SharedTable& table, bool reads) {
    VELQOR::VELQOR_PreparedStatement* s = prepare(sql);
    EXPECT_TRUE(table.attached()) << "no shared memory segment";
    if (s == nullptr || !table.attached()) return nullptr;
    void* block = reads ? static_cast<void*>(&table.read) : static_cast<void*>(&table.write);
    EXPECT_EQ(s->executeItab(block, true), VELQOR_OK) << s->error().getErrorText();
    return s;
  }

  // The rows of L by a plain query, as "ID|NAME".
  std::vector<std::string> selectAll() {
    std::vector<std::string> out;
    kintar_stmt* s = kintar_execute_direct(connection, "SELECT ID, NAME FROM L ORDER BY ID");
    EXPECT_NE(s, nullptr) << errorText(connection);
    if (s == nullptr) return out;
    while (kintar_fetch_next(s) == 1) {
      kintar_data_value id{};
      kintar_data_value name{};
      EXPECT_EQ(kintar_get_column(s, 0, &id), 1) << errorText(connection);
      EXPECT_EQ(kintar_get_column(s, 1, &name), 1) << errorText(connection);
      std::int64_t number =
          id.type == A_VAL64 ? *static_cast<std::int64_t*>(id.buffer) : *static_cast<std::int32_t*>(id.buffer);
      out.push_back(std::to_string(number) + "|" +
                    std::string(static_cast<const char*>(name.buffer), std::size_t(*name.length)));
    }
    kintar_free_stmt(s);
    return out;
  }
};

TEST_F(ItabLocalOperationTest, ResultChunksArriveInTheSharedArea) {
  std::vector<std::string> rows;
  for (int i = 1; i <= 25; ++i) {
    rows.push_back(lineOf(i));
    const std::string name = rows.back().substr(rows.back().find('|') + 1);
    run("INSERT INTO L VALUES (" + std::to_string(i) + ", '" + name + "')");
  }
  run("SET QESA RESULT CHUNK ROWS 10");
  SharedTable table(4096);
  VELQOR::VELQOR_PreparedStatement* query = startLocal("SELECT ID, NAME FROM L ORDER BY ID", table, true);
  ASSERT_NE(query, nullptr);
  VELQOR::VELQOR_ItabReader* reader = query->getItabReader();
  ASSERT_NE(reader, nullptr);
  // Three chunks of 10, 10 and 5 rows; only the last says it is the last.
  const struct {
    VELQOR_Retcode rc;
    int first;
    int count;
  } chunks[] = {{VELQOR_DATA_TRUNC, 0, 10}, {VELQOR_DATA_TRUNC, 10, 10}, {VELQOR_OK, 20, 5}};
  for (const auto& chunk : chunks) {
    ASSERT_EQ(reader->read(100), chunk.rc) << chunk.first << ": " << query->error().getErrorText();
    EXPECT_EQ(table.take(),
              std::vector<std::string>(rows.begin() + chunk.first, rows.begin() + chunk.first + chunk.count));
    EXPECT_EQ(table.header().ROWCNT, std::uint32_t(chunk.count));
    EXPECT_EQ(query->getRowsAffected(), chunk.count);
    EXPECT_EQ(table.lastAttacher(), server.processId()) << "the server did not write the chunk itself";
  }
  EXPECT_EQ(reader->read(100), VELQOR_NO_DATA_FOUND);
  EXPECT_EQ(query->getRowsAffected(), 0);
  EXPECT_TRUE(table.guardsIntact());
}

TEST_F(ItabLocalOperationTest, EmptyResultEndsTheReaderAtOnce) {
  SharedTable table(1024);
  VELQOR::VELQOR_PreparedStatement* query = startLocal("SELECT ID, NAME FROM L", table, true);
  ASSERT_NE(query, nullptr);
  // The area's old content must not be taken for a chunk.
  table.put(1, 3, true);
  EXPECT_EQ(query->getItabReader()->read(100), VELQOR_NO_DATA_FOUND) << query->error().getErrorText();
  EXPECT_EQ(table.header().ROWCNT, 0u);
  EXPECT_EQ(table.lastAttacher(), server.processId());
  EXPECT_TRUE(table.guardsIntact());
}

TEST_F(ItabLocalOperationTest, ChunksWrittenIntoTheSharedAreaAreInserted) {
  SharedTable table(4096);
  VELQOR::VELQOR_PreparedStatement* insert = startLocal("INSERT INTO L VALUES (?, ?)", table, false);
  ASSERT_NE(insert, nullptr);
  VELQOR::VELQOR_ItabWriter* writer = insert->getItabWriter();
  ASSERT_NE(writer, nullptr);
  // Two incomplete chunks, then one that completes the table and asks for
  // the counts of all 25 rows. The server refuses a chunk part with local
  // operation, so each request went without one.
  table.put(1, 10, false);
  ASSERT_EQ(writer->write(), VELQOR_OK) << insert->error().getErrorText();
  table.put(11, 10, false);
  ASSERT_EQ(writer->write(), VELQOR_OK) << insert->error().getErrorText();
  table.put(21, 5, true);
  ASSERT_EQ(writer->write(), VELQOR_OK) << insert->error().getErrorText();
  EXPECT_EQ(table.lastAttacher(), server.processId());
  const std::int32_t* status = insert->getRowStatus();
  ASSERT_NE(status, nullptr);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(status[i], 1) << i;

  std::vector<std::string> expected;
  for (int i = 1; i <= 25; ++i) expected.push_back(lineOf(i));
  EXPECT_EQ(selectAll(), expected);
}

// The server can neither fill nor read an area whose chunk does not fit it:
// the request fails with the server's error and nothing lands outside it.
TEST_F(ItabLocalOperationTest, ChunkBeyondTheAreaFailsTheRequest) {
  run("INSERT INTO L VALUES (1, 'a long enough name')");
  SharedTable small(ChunkHeaderSize + LineSize);
  VELQOR::VELQOR_PreparedStatement* query = startLocal("SELECT ID, NAME FROM L", small, true);
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->getItabReader()->read(100), VELQOR_NOT_OK);
  EXPECT_NE(query->error().getErrorCode(), 0);
  EXPECT_TRUE(small.guardsIntact());

  SharedTable table(1024);
  VELQOR::VELQOR_PreparedStatement* insert = startLocal("INSERT INTO L VALUES (?, ?)", table, false);
  ASSERT_NE(insert, nullptr);
  table.put(2, 3, true);
  PlxChunkHeader_v0_0 h = table.header();
  h.TAB_LEN = 1024;  // the rows would reach past the area
  std::memcpy(table.area(), &h, sizeof h);
  EXPECT_EQ(insert->getItabWriter()->write(), VELQOR_NOT_OK);
  EXPECT_NE(insert->error().getErrorCode(), 0);
  EXPECT_EQ(selectAll(), std::vector<std::string>{"1|a long enough name"});
}

}  // namespace itab_local_operation
