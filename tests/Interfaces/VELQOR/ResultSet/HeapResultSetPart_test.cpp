/*
 * Fills a heap part from a small hand-built RESULTSET part and checks what it copies, how it gives
 * the memory back and how a buffer moves from one fill to the next. Each test calls set() on one
 * object and reads the result through the part's own accessors and its iterator. The source buffer
 * is separate, so a value that is still readable after the source changes must come from the copy.
 */
#include "Interfaces/VELQOR/ResultSet/HeapResultSetPart.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/PacketTestSupport.hpp"

namespace VELQOR {
namespace {

using test_support::PartBuffer;
using TypeCode = HeapResultSetPart::TypeCode;
using FormatVersion = HeapResultSetPart::FormatVersion;

const TypeCode kHeapCodes[] = {TypeCode(1), TypeCode(11)};  // TINYINT, NVARCHAR

// A RESULTSET part of two rows (5, "ab") and (NULL, "c") with room for padding behind it.
struct TwoRows {
  TwoRows() : buffer(16, Communication::Protocol::PartKindEnum::ResultSet) {
    // A TINYINT is a flag byte 0x01 and its value, or 0x00 alone for NULL; an NVARCHAR is a length
    // byte and its characters. Row one takes 2 + 3 bytes and row two 1 + 2, which makes 8.
    const unsigned char data[] = {0x01, 5, 0x02, 'a', 'b', 0x00, 0x01, 'c'};
    buffer.setData(data, sizeof data, 2);
    std::memset(buffer.data() + sizeof data, 0xEE, 16 - sizeof data);
  }
  Communication::Protocol::ResultSetPart part() { return Communication::Protocol::ResultSetPart(buffer.raw()); }
  PartBuffer buffer;
};

TEST(HeapResultSetPart, CopiesHeaderAndDataOnly) {
  TwoRows source;
  HeapResultSetPart heap;
  heap.set(7, source.part(), FormatVersion(4), mion::allocator::global_allocator(), kHeapCodes, kHeapCodes + 2);
  // The part header is 16 bytes and the rows are 8. The 8 padding bytes filled with 0xEE are not
  // copied.
  EXPECT_EQ(heap.getHeldSize(), 16u + 8u);
  EXPECT_NE(heap.getRawPart(), source.buffer.raw());
  EXPECT_EQ(heap.getConnectionID(), 7);
  EXPECT_EQ(heap.getRowCount(), 2);
  EXPECT_EQ(heap.iterator().getDataFormatVersion(), 4);
  std::memset(source.buffer.data(), 0, 16);  // the reply buffer goes back

  bool protocolError = false;
  ASSERT_TRUE(heap.iterator().setRow(1, protocolError));
  const unsigned char* value = heap.getColumnData(2, protocolError);
  ASSERT_NE(value, nullptr);
  // The pointer returned for a column stands on the length byte, so the first character is at
  // index 1.
  EXPECT_EQ(value[1], 'c');

  // A second set makes a new copy and starts at row 0, column 0.
  heap.set(8, source.part(), FormatVersion(4), mion::allocator::global_allocator(), kHeapCodes, kHeapCodes + 2);
  EXPECT_EQ(heap.iterator().getRowIndex(), 0);
  EXPECT_EQ(heap.iterator().getColumnIndex(), 0);
  heap.release();
  // A second release on an empty object has to be harmless.
  heap.release();
  EXPECT_EQ(heap.getRawPart(), nullptr);
  EXPECT_EQ(heap.getHeldSize(), 0u);
  EXPECT_EQ(heap.iterator().getDataFormatVersion(), 1);
  EXPECT_EQ(heap.iterator().getColumnCount(), 0);
}

TEST(HeapResultSetPart, RowCountFromTheBigCount) {
  PartBuffer buffer(8, Communication::Protocol::PartKindEnum::ResultSet);
  // A short count of -1 sends the reader to the wide count field; 40000 would not fit a signed
  // 16-bit count.
  buffer.part().setArgumentCountFields(-1, 40000);
  HeapResultSetPart heap;
  heap.set(1, Communication::Protocol::ResultSetPart(buffer.raw()), FormatVersion(4),
           mion::allocator::global_allocator(), kHeapCodes, kHeapCodes + 2);
  EXPECT_EQ(heap.getRowCount(), 40000);
}

TEST(HeapResultSetPart, BufferHandedOver) {
  TwoRows source;
  mion::allocator& allocator = mion::allocator::global_allocator();
  HeapResultSetPart heap;
  // Filled first, so that the refused set below has contents to drop.
  heap.set(1, source.part(), FormatVersion(4), allocator, kHeapCodes, kHeapCodes + 2);

  // One byte short: the object is left empty, the buffer untouched.
  std::vector<unsigned char> small(23, 0x5A);
  heap.set(2, source.part(), small.data(), small.size(), FormatVersion(4), allocator, kHeapCodes, kHeapCodes + 2);
  EXPECT_EQ(heap.getRawPart(), nullptr);
  EXPECT_EQ(small, std::vector<unsigned char>(23, 0x5A));

  // A chunk hands its buffer to the next one, which reuses it without allocating.
  heap.set(3, source.part(), FormatVersion(4), allocator, kHeapCodes, kHeapCodes + 2);
  unsigned long size = 0;
  // After this call the test holds the only pointer to the memory, and size tells how much of it
  // the next set may use.
  void* reused = heap.takeBuffer(size);
  ASSERT_NE(reused, nullptr);
  EXPECT_EQ(heap.getRawPart(), nullptr);
  heap.set(4, source.part(), reused, size, FormatVersion(4), allocator, kHeapCodes, kHeapCodes + 2);
  EXPECT_EQ(static_cast<void*>(heap.getRawPart()), reused);
  EXPECT_EQ(heap.getRowCount(), 2);
  bool protocolError = false;
  EXPECT_NE(heap.getColumnData(2, protocolError), nullptr);
}

}  // namespace
}  // namespace VELQOR
