#include "Interfaces/VELQOR/Conversion/Translators/ResultDataIterator.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace VELQOR {
namespace {

using Bytes = std::vector<unsigned char>;

// A row of result data with its column type codes.
class RowFixture {
 public:
  RowFixture(Bytes data, std::vector<int> codes, std::int32_t version = 8, std::int32_t rows = 1)
      : m_data(std::move(data)) {
    for (int code : codes) {
      m_codes.push_back(ResultDataIterator::TypeCode(code));
    }
    m_iterator.setTypeCodes(m_codes.data(), m_codes.data() + m_codes.size());
    m_iterator.setData(m_data.data(), m_data.size(), rows);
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
  const unsigned char* data() const { return m_data.data(); }
  // The size rules of the type codes, as a fill looks them up for locateValues (room for 8).
  std::vector<ResultDataSize::RuleEntry> rules() const {
    std::vector<ResultDataSize::RuleEntry> entries(8);
    for (std::size_t i = 0; i < m_codes.size(); ++i) {
      entries[i] = ResultDataSize::Rules.entries[static_cast<unsigned char>(m_codes[i])];
    }
    return entries;
  }

 private:
  Bytes m_data;
  std::vector<ResultDataIterator::TypeCode> m_codes;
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
  EXPECT_EQ(row.iterator().getColumnIndex(), 2);
  EXPECT_EQ(row.find(3), 4);
  EXPECT_EQ(row.iterator().getColumnIndex(), 2);
  EXPECT_EQ(row.find(2), 2);
  EXPECT_EQ(row.iterator().getValueOffset(), 2);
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

TEST(ResultDataIterator, StepsValueByValue) {
  struct Case {
    const char* name;
    Bytes data;
    std::vector<int> codes;
    std::int32_t version;
    std::vector<std::int64_t> offsets;  // value offset after each successful step
    bool protocolError;                 // of the step after the last one
  };
  Bytes longPrefix = {0xF6, 0x34, 0x12};
  longPrefix.resize(3 + 0x1234, 'v');
  const Case cases[] = {
      {"INT NULL, VARCHAR, TINYINT", {0x00, 0x03, 'a', 'b', 'c', 0x01, 0x07}, {3, 9, 1}, 4, {1, 5, 7}, false},
      {"two-byte length prefix", longPrefix, {9}, 4, {4663}, false},
      {"row cut inside a value", {0x01, 0x07, 0x05, 'a'}, {1, 11}, 4, {2}, true},
      {"row cut before a value", {0x01, 0x07}, {1, 11}, 4, {2}, true},
      {"no size rule", {0x01, 0x07, 0x00}, {1, 99}, 4, {2}, false},
  };
  for (const Case& c : cases) {
    RowFixture row(c.data, c.codes, c.version);
    bool protocolError = false;
    std::vector<std::int64_t> offsets;
    while (row.iterator().incrementColumn(protocolError)) {
      offsets.push_back(row.iterator().getValueOffset());
    }
    EXPECT_EQ(offsets, c.offsets) << c.name;
    EXPECT_EQ(protocolError, c.protocolError) << c.name;
  }
}

TEST(ResultDataIterator, WalksRows) {
  // Three rows of (TINYINT, NVARCHAR): (1,"a"), (NULL,"bc"), (3,NULL).
  RowFixture rows({0x01, 1, 0x01, 'a', 0x00, 0x02, 'b', 'c', 0x01, 3, 0xFF}, {1, 11}, 4, 3);
  ResultDataIterator& it = rows.iterator();
  bool protocolError = false;
  ASSERT_TRUE(it.setRow(2, protocolError));
  EXPECT_EQ(it.getRowOffset(), 8);
  EXPECT_EQ(rows.find(2), 10);
  ASSERT_TRUE(it.setRow(1, protocolError));  // earlier row: rewinds to row 0 first
  EXPECT_EQ(it.getRowIndex(), 1);
  EXPECT_EQ(rows.find(2), 5);
  ASSERT_TRUE(it.nextRow(protocolError));  // from the middle of a row
  EXPECT_EQ(it.getRowOffset(), 8);
  EXPECT_FALSE(it.nextRow(protocolError));  // no row after the last
  EXPECT_FALSE(it.setRow(3, protocolError));
  EXPECT_FALSE(protocolError);
  EXPECT_EQ(it.getRowIndex(), 2);

  // The header promises two rows, the data holds one and a half.
  RowFixture cut({0x01, 1, 0x01, 'a', 0x01, 2, 0x05, 'x'}, {1, 11}, 4, 3);
  EXPECT_TRUE(cut.iterator().setRow(1, protocolError));
  EXPECT_FALSE(cut.iterator().setRow(2, protocolError));
  EXPECT_TRUE(protocolError);

  ResultDataIterator empty;
  empty.clear();
  EXPECT_EQ(empty.getDataFormatVersion(), 1);
  EXPECT_FALSE(empty.setRow(0, protocolError));
}

// A later row is reached from wherever the iterator stands in the current
// one, over the sizes already known, at the offset a walk from the row's start
// gives; a value cut further on in the row is still found.
TEST(ResultDataIterator, LaterRowFromAnyColumnOfTheCurrentOne) {
  // Rows of (INT, NVARCHAR, BIGINT, NVARCHAR): (7, "ab", NULL, "c") and (NULL, "", 9, NULL).
  const Bytes data = {0x01, 7,    0, 0, 0, 0x02, 'a', 'b', 0x00, 0x01, 'c', 0x00,
                      0x00, 0x01, 9, 0, 0, 0,    0,   0,   0,    0,    0xFF};
  for (int column = 0; column <= 4; ++column) {
    RowFixture rows(data, {3, 11, 4, 11}, 8, 2);
    if (column > 0) {
      ASSERT_GE(rows.find(column), 0) << column;
    }
    bool protocolError = false;
    ASSERT_TRUE(rows.iterator().setRow(1, protocolError)) << column;
    EXPECT_EQ(rows.iterator().getRowOffset(), 11) << column;
    EXPECT_EQ(rows.find(4), 22) << column;
    EXPECT_EQ(rows.find(1), 11) << column;
  }
  // The second row's text promises 5 bytes, 2 follow: found when stepping over it.
  RowFixture cut({0x01, 7, 0, 0, 0, 0x00, 0x01, 1, 0, 0, 0, 0x05, 'x', 'y'}, {3, 11}, 8, 3);
  ASSERT_EQ(cut.find(1), 0);
  bool protocolError = false;
  ASSERT_TRUE(cut.iterator().setRow(1, protocolError));
  EXPECT_EQ(cut.find(1), 6);
  EXPECT_FALSE(cut.iterator().setRow(2, protocolError));
  EXPECT_TRUE(protocolError);
}

// A row's leading values found in one walk lie where getColumnData finds
// them, and the walk leaves the iterator as that would: a later column and
// the next row continue from there. A row that cannot be walked so leaves the
// iterator where it was.
TEST(ResultDataIterator, LocatesARowsValuesInOneWalk) {
  // Rows of (INT, NVARCHAR, BIGINT, NVARCHAR): (7, "ab", NULL, "c") and (NULL, "", 9, NULL).
  const Bytes data = {0x01, 7,    0, 0, 0, 0x02, 'a', 'b', 0x00, 0x01, 'c', 0x00,
                      0x00, 0x01, 9, 0, 0, 0,    0,   0,   0,    0,    0xFF};
  RowFixture rows(data, {3, 11, 4, 11}, 8, 2);
  ResultDataIterator& it = rows.iterator();
  const std::vector<ResultDataSize::RuleEntry> rules = rows.rules();
  const unsigned char* values[4] = {};
  ASSERT_TRUE(it.locateValues(values, 3, rules.data()));
  const std::int64_t expected[] = {0, 5, 8};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(values[i] - rows.data(), expected[i]) << i;
  EXPECT_EQ(rows.find(4), 9);
  bool protocolError = false;
  ASSERT_TRUE(it.setRow(1, protocolError));
  ASSERT_TRUE(it.locateValues(values, 4, rules.data()));
  const std::int64_t second[] = {11, 12, 13, 22};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i] - rows.data(), second[i]) << i;
  EXPECT_FALSE(it.nextRow(protocolError));
  EXPECT_FALSE(protocolError);

  struct Refused {
    const char* why;
    Bytes data;
    std::vector<int> codes;
    int count;
    bool walkFirst;  // a value found before: the walk starts only at a row's first value
  };
  const Refused refused[] = {
      {"more values than columns", {0x01, 1}, {1}, 2, false},
      {"no values", {0x01, 1}, {1}, 0, false},
      {"a value past the data", {0x01, 1, 0x05, 'x'}, {1, 11}, 2, false},
      {"a code without a size rule", {0x01, 1, 0x00}, {1, 200}, 2, false},
      {"not at the row's first value", {0x01, 1, 0x01, 2}, {1, 1}, 2, true},
  };
  for (const Refused& r : refused) {
    RowFixture row(r.data, r.codes);
    if (r.walkFirst) {
      ASSERT_EQ(row.find(1), 0) << r.why;
    }
    const std::int32_t column = row.iterator().getColumnIndex();
    const std::int64_t offset = row.iterator().getValueOffset();
    EXPECT_FALSE(row.iterator().locateValues(values, r.count, row.rules().data())) << r.why;
    EXPECT_EQ(row.iterator().getColumnIndex(), column) << r.why;
    EXPECT_EQ(row.iterator().getValueOffset(), offset) << r.why;
  }
}

}  // namespace
}  // namespace VELQOR
