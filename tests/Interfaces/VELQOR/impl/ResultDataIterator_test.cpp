#include "Interfaces/VELQOR/impl/ResultDataIterator.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "mio/base/impl/allocator.hpp"

namespace VELQOR {
namespace {

using Bytes = std::vector<unsigned char>;

// A row of result data with its column type codes.
class RowFixture {
 public:
  RowFixture(Bytes data, std::vector<std::int32_t> codes, std::int32_t version = 8)
      : m_data(std::move(data)), m_iterator(mion::allocator::internal_global_allocator()) {
    for (std::int32_t code : codes) {
      m_iterator.typeCodes().push_back(code);
    }
    m_iterator.setData(m_data.data(), std::int64_t(m_data.size()));
    m_iterator.setDataFormatVersion(version);
  }

  // Offset of the column's value in the data; -1 for none, -2 for a protocol error.
  std::int64_t find(int column) {
    bool protocolError = false;
    const unsigned char* p = m_iterator.getColumnData(column, protocolError);
    if (protocolError) {
      EXPECT_EQ(p, nullptr);
      return -2;
    }
    return p == nullptr ? -1 : p - m_data.data();
  }

  ResultDataIterator& iterator() { return m_iterator; }

 private:
  Bytes m_data;
  ResultDataIterator m_iterator;
};

TEST(ResultDataIterator, FindsEachValueBySize) {
  Bytes lobDescriptor(32, 0);
  lobDescriptor[1] = 0x02;  // data included
  lobDescriptor[28] = 3;
  Bytes data = {0x01, 0x2A,                  // TINYINT 42 (2)
                0x00,                        // INT NULL (1)
                0x03, 'a',  'b',  'c',       // NVARCHAR (4)
                0xF6, 0x02, 0x00, 'x', 'y',  // VARBINARY, 2-byte prefix (5)
                0xFF};                       // NVARCHAR NULL (1)
  data.insert(data.end(), lobDescriptor.begin(), lobDescriptor.end());
  data.insert(data.end(), {'L', 'O', 'B'});  // BLOB with included data (35)
  data.insert(data.end(), {0x00, 0x01});     // CLOB NULL: options byte bit 0 (2)
  data.insert(data.end(), 8, 0x11);          // TIMESTAMP (8)
  RowFixture row(data, {1, 3, 11, 13, 11, 27, 25, 16});
  const std::int64_t expected[] = {0, 2, 3, 7, 12, 13, 48, 50};
  for (int column = 1; column <= 8; ++column) {
    EXPECT_EQ(row.find(column), expected[column - 1]) << column;
  }
}

TEST(ResultDataIterator, OutOfRangeColumnsGiveNoValueAndNoError) {
  RowFixture row({0x01, 0x05}, {1});
  EXPECT_EQ(row.find(0), -1);
  EXPECT_EQ(row.find(-3), -1);
  EXPECT_EQ(row.find(2), -1);
}

TEST(ResultDataIterator, DataEndingInsideAValue) {
  // Second value announces 5 bytes but only 2 follow.
  RowFixture row({0x01, 0x07, 0x05, 'a', 'b'}, {1, 11, 11});
  EXPECT_EQ(row.find(3), -2);
  EXPECT_EQ(row.find(1), 0);
  EXPECT_EQ(row.find(2), -2);
  // The last value must end at or before the data end.
  RowFixture exact({0x02, 'a', 'b'}, {11});
  EXPECT_EQ(exact.find(1), 0);
  RowFixture oneBeyond({0x03, 'a', 'b'}, {11});
  EXPECT_EQ(oneBeyond.find(1), -2);
  RowFixture cutPrefix({0xF7, 0x01, 0x00}, {11});
  EXPECT_EQ(cutPrefix.find(1), -2);
  RowFixture cutDescriptor({0x00, 0x02, 0x00}, {27});
  EXPECT_EQ(cutDescriptor.find(1), -2);
}

TEST(ResultDataIterator, RewindsOnlyForAnEarlierColumn) {
  RowFixture row({0x01, 0x01, 0x01, 0x02, 0x01, 0x03}, {1, 1, 1});
  EXPECT_EQ(row.find(3), 4);
  EXPECT_EQ(row.iterator().getCurrentColumn(), 2);
  EXPECT_EQ(row.find(3), 4);
  EXPECT_EQ(row.iterator().getCurrentColumn(), 2);
  EXPECT_EQ(row.find(2), 2);
  EXPECT_EQ(row.iterator().getColumnOffset(), 2);
}

TEST(ResultDataIterator, SizesDependOnTheDataFormatVersion) {
  const Bytes fixed16(17, 0x01);
  RowFixture v8({0x00, 0x01, 0x00, 0x00}, {76, 28, 81, 82});
  EXPECT_EQ(v8.find(4), 3);  // NULL fixed-point values take one byte
  RowFixture v8Value(fixed16, {76});
  EXPECT_EQ(v8Value.find(1), 0);
  RowFixture v7(fixed16, {76}, 7);
  EXPECT_EQ(v7.find(1), -1);  // no size rule for FIXED16 below version 8
  RowFixture v2Bool({0x01, 0x01}, {28, 28}, 2);
  EXPECT_EQ(v2Bool.find(2), -1);
  RowFixture v2Date({1, 2, 3, 4, 0}, {14, 1}, 2);
  EXPECT_EQ(v2Date.find(2), 4);
}

TEST(ResultDataIterator, IncrementColumnStopsAtTheEnd) {
  RowFixture row({0x01, 0x07, 0x09}, {1, 11});
  bool ended = false;
  row.iterator().incrementColumn(ended);
  EXPECT_FALSE(ended);
  EXPECT_EQ(row.iterator().getColumnOffset(), 2);
  row.iterator().incrementColumn(ended);
  EXPECT_TRUE(ended);
  EXPECT_EQ(row.iterator().getColumnOffset(), 2);
}

}  // namespace
}  // namespace VELQOR
