/*
 * Exercises a chunk of fetched rows: its row numbering, its position, its end-of-result flags and
 * the handover of its data buffer. Rows builds a RESULTSET part in memory, and Chunk wraps that
 * part together with the counters and the column description the constructor takes by address. Row
 * i carries the value i, so reading the current value tells which row of the part the chunk stands
 * on.
 */
#include "Interfaces/VELQOR/ResultSet/FetchChunk.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/PacketTestSupport.hpp"

namespace VELQOR {
namespace {

using Communication::Protocol::PartKindEnum;
using TypeCode = Communication::Protocol::DataTypeCodeEnum;

const TypeCode Codes[] = {TypeCode(1)};  // one TINYINT column

constexpr unsigned char LastPacket = 0x01;
constexpr unsigned char ResultSetClosed = 0x10;

// A RESULTSET part of n TINYINT rows 1..n with the given attributes.
struct Rows {
  Rows(int n, unsigned char attributes, PartKindEnum kind = PartKindEnum::ResultSet) : buffer(unsigned(2 * n), kind) {
    std::vector<unsigned char> data;
    for (int i = 1; i <= n; ++i) {
      // A row is a leading byte of 1 and then the value, so three rows give 1 1 1 2 1 3, and
      // value() reads the second byte.
      data.push_back(1);
      data.push_back(static_cast<unsigned char>(i));
    }
    buffer.setData(data.data(), unsigned(data.size()), n);
    buffer.raw();
    // setData is given no attributes, so they are written straight into the raw part header.
    reinterpret_cast<unsigned char*>(buffer.raw())[Communication::Protocol::PartHeader::Attributes] = attributes;
  }
  Communication::Protocol::ResultSetPart part() { return Communication::Protocol::ResultSetPart(buffer.raw()); }
  test_support::PartBuffer buffer;
};

struct Chunk {
  Chunk(Rows& rows, FetchChunk::Type type, std::int64_t start, std::int64_t maxRows = 0, bool lob = false,
        std::int32_t resultSetType = FetchChunk::ForwardOnly, FetchChunk* replaced = nullptr)
      : columns{Codes, Codes + 1, lob, Communication::Protocol::DataFormatVersionEnum(4)},
        chunk(RuntimeItem(nullptr, nullptr, &mion::allocator::global_allocator()), type, start, rows.part(), 7, maxRows,
              -1, replaced, &fetchedRows, &readBytes, &columns, resultSetType) {}
  // The TINYINT value of the row the chunk stands on.
  int value() {
    bool protocolError = false;
    const unsigned char* p = chunk.getData().getColumnData(1, protocolError);
    return p == nullptr ? -1 : p[1];
  }
  // Declared ahead of chunk because members are built in declaration order: placed after it, the
  // counters would be set back to 0 once the chunk's constructor had counted into them.
  std::uint64_t fetchedRows = 0, readBytes = 0;
  ResultColumns columns;
  FetchChunk chunk;
};

TEST(FetchChunk, RowsCountedFromEitherEnd) {
  Rows rows(10, LastPacket);
  Chunk c(rows, FetchChunk::First, 1);
  EXPECT_TRUE(c.chunk.isFirst());
  EXPECT_TRUE(c.chunk.isLast());
  EXPECT_EQ(c.fetchedRows, 10u);
  EXPECT_EQ(c.readBytes, 20u);
  bool protocolError = false;
  // Negative numbers count from the end: of ten rows, -1 is row 10 (index 9) and -3 is row 8,
  // while -11 lies before the first.
  ASSERT_TRUE(c.chunk.setRow(-1, protocolError));
  EXPECT_EQ(c.chunk.getCurrentIndex(), 9);
  EXPECT_EQ(c.value(), 10);
  EXPECT_FALSE(c.chunk.setRow(-11, protocolError));
  ASSERT_TRUE(c.chunk.setRow(-3, protocolError));
  EXPECT_EQ(c.value(), 8);
  ASSERT_TRUE(c.chunk.setRow(8, protocolError));
  EXPECT_EQ(c.value(), 8);
  EXPECT_FALSE(c.chunk.containsRow(-100));
  EXPECT_TRUE(c.chunk.containsRow(-10));
  ASSERT_TRUE(c.chunk.setRow(2, protocolError));  // back before the iterator's row
  EXPECT_EQ(c.value(), 2);
  // A move is relative: three on from row 2 is row 5, and six more would be row 11 of 10. That
  // shows in the return value alone, not as a protocol error.
  EXPECT_TRUE(c.chunk.move(3, protocolError));
  EXPECT_EQ(c.value(), 5);
  EXPECT_FALSE(c.chunk.move(6, protocolError));  // one past the last row
  EXPECT_FALSE(protocolError);

  // Counted from the end once the row count is known.
  Rows tail(3, LastPacket);
  Chunk fromEnd(tail, FetchChunk::AbsoluteFromEnd, -3);
  EXPECT_EQ(fromEnd.chunk.getStartRow(), -3);
  EXPECT_EQ(fromEnd.chunk.getEndRow(), -1);
  EXPECT_FALSE(fromEnd.chunk.containsRow(9));
  // Until the total is known, rows -3 to -1 cannot be matched with row 9. With 10 rows they are
  // rows 8 to 10, so row 9 is the second one here.
  fromEnd.chunk.setRowsInResultSet(10);
  ASSERT_TRUE(fromEnd.chunk.setRow(9, protocolError));
  EXPECT_EQ(fromEnd.value(), 2);
}

TEST(FetchChunk, MaximumRowsCutTheChunk) {
  Rows rows(10, 0);
  // Ten rows from row 21 on, with a maximum of 25: rows 21 to 25 remain, and the chunk is the last
  // although no attribute says so.
  Chunk c(rows, FetchChunk::Next, 21, 25);
  EXPECT_EQ(c.chunk.getStartRow(), 21);
  EXPECT_EQ(c.chunk.getEndRow(), 25);
  EXPECT_EQ(c.chunk.getRowCount(), 5);
  EXPECT_TRUE(c.chunk.isLast());
  EXPECT_FALSE(c.chunk.isFirst());
}

TEST(FetchChunk, ServerClosedCursor) {
  struct Case {
    const char* name;
    unsigned char attributes;
    bool lob;
    std::int32_t resultSetType;
    bool serverClosed;
  };
  // The closed bit is enough by itself. The last packet implies a closed cursor just for a
  // forward-only result without a LOB column.
  const Case cases[] = {
      {"forward only, last packet", LastPacket, false, FetchChunk::ForwardOnly, true},
      {"forward only with LOB, last packet", LastPacket, true, FetchChunk::ForwardOnly, false},
      {"with LOB, closed", LastPacket | ResultSetClosed, true, FetchChunk::ForwardOnly, true},
      {"scrollable, last packet", LastPacket, false, 2, false},
      {"closed without last packet", ResultSetClosed, false, 2, true},
      {"more to come", 0, false, FetchChunk::ForwardOnly, false},
  };
  for (const Case& k : cases) {
    Rows rows(2, k.attributes);
    Chunk c(rows, FetchChunk::First, 1, 0, k.lob, k.resultSetType);
    EXPECT_EQ(c.chunk.isServerClosed(), k.serverClosed) << k.name;
  }
}

TEST(FetchChunk, ReusesTheReplacedChunksBuffer) {
  Rows first(4, 0);
  Chunk previous(first, FetchChunk::First, 1);
  const void* buffer = previous.chunk.getData().getRawPart();
  Rows second(3, LastPacket);
  Chunk next(second, FetchChunk::Next, 5, 0, false, FetchChunk::ForwardOnly, &previous.chunk);
  EXPECT_EQ(static_cast<const void*>(next.chunk.getData().getRawPart()), buffer);
  EXPECT_FALSE(previous.chunk.hasData());
  EXPECT_EQ(next.value(), 1);
  EXPECT_EQ(next.chunk.getEndRow(), 7);

  Rows bigger(8, 0);
  // Eight rows need 16 bytes, more than the 8 bytes of rows this buffer first took in.
  Chunk grown(bigger, FetchChunk::Next, 8, 0, false, FetchChunk::ForwardOnly, &next.chunk);
  EXPECT_NE(static_cast<const void*>(grown.chunk.getData().getRawPart()), buffer);
  EXPECT_TRUE(next.chunk.hasData());  // too small: kept by its chunk

  Rows other(2, 0, PartKindEnum::Nil);
  Chunk withoutData(other, FetchChunk::First, 1);
  EXPECT_FALSE(withoutData.chunk.hasData());
  bool protocolError = false;
  EXPECT_FALSE(withoutData.chunk.setRow(1, protocolError));
}

}  // namespace
}  // namespace VELQOR
