#include "Interfaces/VELQOR/ResultSet/BoundColumnFill.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/ResultSet/ResultTestSupport.hpp"

namespace VELQOR {
namespace {

using test::Bytes;
using test::nullValue;
using test::ResultData;
using test::text;

constexpr int NVarChar = 11;
constexpr int VarBinary = 13;

// A result of NVARCHAR name, VARBINARY (or NVARCHAR) tag and NVARCHAR note,
// a row set of 10.
struct Fill {
  explicit Fill(const std::vector<std::vector<Bytes>>& rows, int tagType = VarBinary)
      : data({NVarChar, tagType, NVarChar}, rows), bindings(mion::allocator::global_allocator()) {
    EXPECT_EQ(bindings.setRowSetSizeInternal(10, data.item.error, nullptr), VELQOR_OK);
  }
  VELQOR_Retcode run(std::int64_t startRow, std::int32_t count, std::uint32_t& filled, std::int32_t currentIndex = 0) {
    BoundColumnFill fill(bindings, settings, data.item.error, data.item, data.item, prepared);
    BoundColumnFill::Source source;
    source.translators = data.translators.data();
    source.columnCount = std::int32_t(data.translators.size());
    source.chunkCurrentIndex = currentIndex;
    return fill.fillRowsWithData(data.part, source, startRow, count, filled);
  }
  std::vector<std::int32_t> statuses() const {
    const auto& s = bindings.getRowStatus();
    return std::vector<std::int32_t>(s.begin(), s.end());
  }
  ResultData data;
  ColumnBindings bindings;
  ResultConversionSettings settings;
  BoundColumnFill::PreparedColumns prepared{mion::allocator::global_allocator()};
};

std::vector<std::vector<Bytes>> rows(int n) {
  std::vector<std::vector<Bytes>> out;
  for (int i = 0; i < n; ++i) {
    out.push_back({text("n" + std::to_string(i)), text(std::string(1, char('A' + i))), text("t")});
  }
  return out;
}

// All three columns bound column-wise, in value order.
struct Columns {
  char names[10][8] = {};
  std::int64_t nameLengths[10] = {};
  unsigned char tags[10][2] = {};
  std::int64_t tagLengths[10] = {};
  char notes[10][4] = {};
  std::int64_t noteLengths[10] = {};

  // The tag as binary, or as text (of an NVARCHAR tag).
  bool bind(Fill& fill, bool textTag = false) {
    Error& error = fill.data.item.error;
    return fill.bindings.bindColumn(1, VELQOR_HOSTTYPE_ASCII, names, nameLengths, nullptr, 8, true, error, nullptr) ==
               VELQOR_OK &&
           fill.bindings.bindColumn(2, textTag ? VELQOR_HOSTTYPE_ASCII : VELQOR_HOSTTYPE_BINARY, tags, tagLengths,
                                    nullptr, 2, textTag, error, nullptr) == VELQOR_OK &&
           fill.bindings.bindColumn(3, VELQOR_HOSTTYPE_ASCII, notes, noteLengths, nullptr, 4, true, error, nullptr) ==
               VELQOR_OK;
  }
};

// Column-wise arrays and a row-wise record array receive the same values.
TEST(BoundColumnFill, ColumnWiseAndRowWiseLayouts) {
  struct Record {
    char name[8];
    std::int64_t nameLength;
    unsigned char tag[2];
    std::int64_t tagLength;
  };
  auto source = rows(3);
  source[1][0] = nullValue();
  for (bool rowWise : {false, true}) {
    SCOPED_TRACE(rowWise ? "row-wise" : "column-wise");
    Fill fill(source);
    char names[10][8] = {};
    std::int64_t nameLengths[10] = {};
    unsigned char tags[10][2] = {};
    std::int64_t tagLengths[10] = {};
    Record records[10] = {};
    Error& error = fill.data.item.error;
    if (rowWise) {
      fill.bindings.setBindingType(sizeof(Record));
      ASSERT_EQ(fill.bindings.bindColumn(1, VELQOR_HOSTTYPE_ASCII, records[0].name, &records[0].nameLength, nullptr, 8,
                                         true, error, nullptr),
                VELQOR_OK);
      ASSERT_EQ(fill.bindings.bindColumn(2, VELQOR_HOSTTYPE_BINARY, records[0].tag, &records[0].tagLength, nullptr, 2,
                                         false, error, nullptr),
                VELQOR_OK);
    } else {
      ASSERT_EQ(
          fill.bindings.bindColumn(1, VELQOR_HOSTTYPE_ASCII, names, nameLengths, nullptr, 8, true, error, nullptr),
          VELQOR_OK);
      ASSERT_EQ(
          fill.bindings.bindColumn(2, VELQOR_HOSTTYPE_BINARY, tags, tagLengths, nullptr, 2, false, error, nullptr),
          VELQOR_OK);
    }
    std::uint32_t filled = 0;
    EXPECT_EQ(fill.run(1, 3, filled), VELQOR_OK);
    EXPECT_EQ(filled, 3u);
    for (int k = 0; k < 3; ++k) {
      const char* name = rowWise ? records[k].name : names[k];
      const std::int64_t nameLength = rowWise ? records[k].nameLength : nameLengths[k];
      const unsigned char* tag = rowWise ? records[k].tag : tags[k];
      const std::int64_t tagLength = rowWise ? records[k].tagLength : tagLengths[k];
      if (k == 1) {
        EXPECT_EQ(nameLength, -1);
      } else {
        EXPECT_STREQ(name, ("n" + std::to_string(k)).c_str());
        EXPECT_EQ(nameLength, 2);
      }
      EXPECT_EQ(tag[0], 'A' + k);
      EXPECT_EQ(tagLength, 1);
    }
    EXPECT_EQ(fill.statuses(), (std::vector<std::int32_t>{0, 0, 0}));
  }
}

// The columns are prepared once and kept from fill to fill: a binding, the
// binding type or a setting changed in between must reach the next fill.
TEST(BoundColumnFill, ChangesBetweenFillsReachTheNextFill) {
  Fill fill(rows(2));
  Error& error = fill.data.item.error;
  char first[10][8] = {};
  char second[10][8] = {};
  std::int64_t lengths[10] = {};
  unsigned char tags[10][2] = {};
  std::int64_t tagLengths[10] = {};
  ASSERT_EQ(fill.bindings.bindColumn(1, VELQOR_HOSTTYPE_ASCII, first, lengths, nullptr, 8, true, error, nullptr),
            VELQOR_OK);
  std::uint32_t filled = 0;
  ASSERT_EQ(fill.run(1, 1, filled), VELQOR_OK);
  EXPECT_STREQ(first[0], "n0");

  // Rebound to another buffer, and a second column bound.
  ASSERT_EQ(fill.bindings.bindColumn(1, VELQOR_HOSTTYPE_ASCII, second, lengths, nullptr, 8, true, error, nullptr),
            VELQOR_OK);
  ASSERT_EQ(fill.bindings.bindColumn(2, VELQOR_HOSTTYPE_BINARY, tags, tagLengths, nullptr, 2, false, error, nullptr),
            VELQOR_OK);
  ASSERT_EQ(fill.run(2, 1, filled, 1), VELQOR_OK);
  EXPECT_STREQ(second[1], "n1");
  EXPECT_EQ(first[1][0], '\0');
  EXPECT_EQ(tags[1][0], 'B');

  // Unbound: the fill writes nothing.
  fill.bindings.clearColumns();
  std::memset(second, 0, sizeof second);
  ASSERT_EQ(fill.run(1, 1, filled), VELQOR_OK);
  EXPECT_EQ(second[0][0], '\0');
}

// Row statuses of a partly filled row set: what the fetch writes after the fill.
TEST(BoundColumnFill, RowStatusesOfAPartlyFilledRowSet) {
  struct Case {
    const char* name;
    int truncatedRow;  // 1-based, 0 for none
    VELQOR_Retcode code;
    std::vector<std::int32_t> statuses;
  };
  const Case cases[] = {
      {"four rows left", 0, VELQOR_OK, {0, 0, 0, 0, 100, 100, 100, 100, 100, 100}},
      {"truncation in row 2", 2, VELQOR_DATA_TRUNC, {0, 2, 0, 0, 100, 100, 100, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = rows(4);
    if (c.truncatedRow != 0) {
      source[std::size_t(c.truncatedRow - 1)][0] = text("a long name");
    }
    Fill fill(source);
    char names[10][4] = {};
    std::int64_t lengths[10] = {};
    ASSERT_EQ(fill.bindings.bindColumn(1, VELQOR_HOSTTYPE_ASCII, names, lengths, nullptr, 4, true, fill.data.item.error,
                                       nullptr),
              VELQOR_OK);
    std::uint32_t filled = 0;
    const VELQOR_Retcode rc = fill.run(1, 4, filled);
    EXPECT_EQ(rc, c.code);
    EXPECT_EQ(filled, 4u);
    ASSERT_EQ(fill.bindings.setRemainingRowStatusCodes(filled, isGoodRetcode(rc) ? VELQOR_NO_DATA_FOUND : VELQOR_NOT_OK,
                                                       fill.data.item.error),
              VELQOR_OK);
    EXPECT_EQ(fill.statuses(), c.statuses);
  }
}

TEST(BoundColumnFill, ConversionErrorEndsTheRowSetAfterItsRow) {
  auto source = rows(5);
  source[2][1] = Bytes{0xF8};  // a length byte no value may carry
  Fill fill(source);
  char names[10][8] = {};
  unsigned char tags[10][2] = {};
  char notes[10][4] = {};
  std::int64_t lengths[3][10] = {};
  Error& error = fill.data.item.error;
  ASSERT_EQ(fill.bindings.bindColumn(1, VELQOR_HOSTTYPE_ASCII, names, lengths[0], nullptr, 8, true, error, nullptr),
            VELQOR_OK);
  ASSERT_EQ(fill.bindings.bindColumn(2, VELQOR_HOSTTYPE_BINARY, tags, lengths[1], nullptr, 2, false, error, nullptr),
            VELQOR_OK);
  ASSERT_EQ(fill.bindings.bindColumn(3, VELQOR_HOSTTYPE_ASCII, notes, lengths[2], nullptr, 4, true, error, nullptr),
            VELQOR_OK);
  std::uint32_t filled = 0;
  EXPECT_EQ(fill.run(1, 5, filled), VELQOR_NOT_OK);
  EXPECT_EQ(filled, 3u);
  EXPECT_STREQ(notes[2], "t");  // the failing row's later columns were still converted
  EXPECT_EQ(notes[3][0], 0);
  EXPECT_NE(fill.data.item.text().find("(2)"), std::string::npos) << fill.data.item.text();
  ASSERT_EQ(fill.bindings.setRemainingRowStatusCodes(filled, VELQOR_NOT_OK, error), VELQOR_OK);
  EXPECT_EQ(fill.statuses(), (std::vector<std::int32_t>{0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(BoundColumnFill, ChecksThatEndTheFillAtOnce) {
  struct Case {
    const char* name;
    unsigned column;
    bool withData;
    bool withIndicator;
    std::int64_t position;  // 0: no position indicator
    std::int64_t startRow;
    const char* text;
  };
  const Case cases[] = {
      {"binding past the last column", 4, true, true, 0, 1, "Invalid column index (4)"},
      {"position on a character column", 1, true, true, 5, 1,
       "Feature (Binding of data types other than BLOB/CLOB/NCLOB with offset) not implemented"},
      {"no buffer", 2, false, true, 0, 1, "Parameter (2) contains null pointer"},
      {"row 0", 1, true, true, 0, 0, "Rowset size must be >= 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill fill(rows(2));
    char buffer[10][8] = {};
    std::int64_t lengths[10] = {};
    std::int64_t position = c.position;
    ASSERT_EQ(fill.bindings.bindColumn(c.column, VELQOR_HOSTTYPE_ASCII, c.withData ? buffer : nullptr,
                                       c.withIndicator ? lengths : nullptr, c.position != 0 ? &position : nullptr, 8,
                                       true, fill.data.item.error, nullptr),
              VELQOR_OK);
    std::uint32_t filled = 0;
    EXPECT_EQ(fill.run(c.startRow, 2, filled), VELQOR_NOT_OK);
    EXPECT_EQ(fill.data.item.text().rfind(c.text, 0), 0u) << fill.data.item.text();
    EXPECT_LE(filled, 1u);
    EXPECT_EQ(buffer[0][0], 0);
  }
}

// A position indicator is read on every fill: one set to an offset after a
// fill that read from the start ends the next fill, without binding anew.
TEST(BoundColumnFill, PositionChangedBetweenFillsIsChecked) {
  Fill fill(rows(2));
  char buffer[10][8] = {};
  std::int64_t lengths[10] = {};
  std::int64_t position = 1;
  ASSERT_EQ(fill.bindings.bindColumn(1, VELQOR_HOSTTYPE_ASCII, buffer, lengths, &position, 8, true,
                                     fill.data.item.error, nullptr),
            VELQOR_OK);
  std::uint32_t filled = 0;
  ASSERT_EQ(fill.run(1, 1, filled), VELQOR_OK);
  EXPECT_STREQ(buffer[0], "n0");
  position = 5;
  EXPECT_EQ(fill.run(2, 1, filled, 1), VELQOR_NOT_OK);
  EXPECT_EQ(fill.data.item.text().rfind("Feature (Binding of data types other than BLOB/CLOB/NCLOB with offset)", 0),
            0u)
      << fill.data.item.text();
  EXPECT_EQ(buffer[1][0], 0);
}

// A row set that continues in a later fill call, from the chunk's current
// row on; a binding without indicator still gets its value.
TEST(BoundColumnFill, ContinuesAtTheChunksCurrentRow) {
  Fill fill(rows(5));
  char names[10][8] = {};
  ASSERT_EQ(fill.bindings.bindColumn(1, VELQOR_HOSTTYPE_ASCII, names, nullptr, nullptr, 8, true, fill.data.item.error,
                                     nullptr),
            VELQOR_OK);
  std::uint32_t filled = 0;
  EXPECT_EQ(fill.run(4, 2, filled, 3), VELQOR_OK);
  EXPECT_EQ(filled, 2u);
  EXPECT_EQ(names[0][0], 0);
  EXPECT_STREQ(names[3], "n3");
  EXPECT_STREQ(names[4], "n4");
  // Past the rows the part holds.
  EXPECT_EQ(fill.run(1, 3, filled, 4), VELQOR_NOT_OK);
  EXPECT_EQ(filled, 2u);
}

// Every value bound in value order: the rows are walked one after the other
// and the iterator stays on the last value filled, where a later fill and the
// end of the part are found.
TEST(BoundColumnFill, WholeRowsWalkedInTurnLeaveTheIteratorOnTheLastValue) {
  auto source = rows(4);
  source[2][1] = nullValue();
  Fill fill(source);
  Columns bound;
  ASSERT_TRUE(bound.bind(fill));
  auto& [names, nameLengths, tags, tagLengths, notes, noteLengths] = bound;
  const ResultDataIterator& iterator = fill.data.part.iterator();
  std::uint32_t filled = 0;
  EXPECT_EQ(fill.run(1, 3, filled), VELQOR_OK);
  EXPECT_EQ(filled, 3u);
  EXPECT_EQ(iterator.getRowIndex(), 2);
  EXPECT_EQ(iterator.getColumnIndex(), 2);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_STREQ(names[k], ("n" + std::to_string(k)).c_str());
    EXPECT_EQ(tagLengths[k], k == 2 ? -1 : 1);
    if (k != 2) {
      EXPECT_EQ(tags[k][0], 'A' + k);
    }
    EXPECT_STREQ(notes[k], "t");
    EXPECT_EQ(noteLengths[k], 1);
  }
  // From the chunk's row 3 on: the last row, then none behind it.
  EXPECT_EQ(fill.run(4, 3, filled, 3), VELQOR_NOT_OK);
  EXPECT_EQ(filled, 2u);
  EXPECT_STREQ(names[3], "n3");
  EXPECT_EQ(tags[3][0], 'D');
  EXPECT_EQ(iterator.getRowIndex(), 3);
  EXPECT_EQ(iterator.getColumnIndex(), 2);
  EXPECT_EQ(fill.statuses()[3], VELQOR_OK);
  EXPECT_EQ(fill.statuses()[4], VELQOR_NOT_OK);
  // The same rows again from the part's first row.
  std::memset(names, 0, sizeof names);
  EXPECT_EQ(fill.run(1, 4, filled), VELQOR_OK);
  EXPECT_EQ(filled, 4u);
  EXPECT_STREQ(names[0], "n0");
  EXPECT_STREQ(names[3], "n3");
  EXPECT_EQ(iterator.getRowIndex(), 3);
}

// Rows converted a block at a time, column by column: a cut value marks only
// its row; a value that fails marks its row and column as the row walk does,
// and ends the fill after its row.
TEST(BoundColumnFill, ValuesOfABlockOfRowsKeepTheirRowsAndColumns) {
  struct Case {
    const char* name;
    int failedRow;  // 0-based, -1 for none
    int cutRow;
    VELQOR_Retcode code;
    std::uint32_t filled;
  };
  const Case cases[] = {
      {"all good", -1, -1, VELQOR_OK, 8},
      {"cut in row 3", -1, 3, VELQOR_DATA_TRUNC, 8},
      {"cut in row 2, failure in row 5", 5, 2, VELQOR_NOT_OK, 6},
      {"failure in row 1", 1, -1, VELQOR_NOT_OK, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = rows(8);
    if (c.failedRow >= 0) {
      source[std::size_t(c.failedRow)][2] = text("\xE2\x82\xAC");  // no Latin-1 character
    }
    if (c.cutRow >= 0) {
      source[std::size_t(c.cutRow)][2] = text("tttttt");
    }
    Fill fill(source, NVarChar);  // every value with a converter of its own: the rows are walked
    Columns bound;
    ASSERT_TRUE(bound.bind(fill, true));
    auto& [names, nameLengths, tags, tagLengths, notes, noteLengths] = bound;
    std::uint32_t filled = 0;
    EXPECT_EQ(fill.run(1, 8, filled), c.code);
    EXPECT_EQ(filled, c.filled);
    for (int k = 0; k < int(filled); ++k) {
      SCOPED_TRACE(k);
      EXPECT_STREQ(names[k], ("n" + std::to_string(k)).c_str());
      EXPECT_EQ(nameLengths[k], 2);
      EXPECT_EQ(tags[k][0], 'A' + k);
      EXPECT_EQ(tagLengths[k], 1);
      if (k != c.failedRow) {
        EXPECT_STREQ(notes[k], k == c.cutRow ? "ttt" : "t");
        EXPECT_EQ(noteLengths[k], k == c.cutRow ? 6 : 1);
      }
      const std::int32_t status = fill.statuses()[std::size_t(k)];
      EXPECT_EQ(status, k == c.failedRow ? VELQOR_NOT_OK : k == c.cutRow ? VELQOR_DATA_TRUNC : VELQOR_OK);
    }
    if (c.failedRow >= 0) {
      EXPECT_NE(fill.data.item.text().find("(3)"), std::string::npos) << fill.data.item.text();
    }
  }
}

TEST(BoundColumnFill, RetcodeMerge) {
  struct Case {
    VELQOR_Retcode accumulated, code, merged;
  };
  const Case cases[] = {
      {VELQOR_OK, VELQOR_SUCCESS_WITH_INFO, VELQOR_SUCCESS_WITH_INFO},
      {VELQOR_SUCCESS_WITH_INFO, VELQOR_DATA_TRUNC, VELQOR_DATA_TRUNC},
      {VELQOR_DATA_TRUNC, VELQOR_OVERFLOW, VELQOR_OVERFLOW},
      {VELQOR_OVERFLOW, VELQOR_NOT_OK, VELQOR_NOT_OK},
      {VELQOR_NOT_OK, VELQOR_OVERFLOW, VELQOR_NOT_OK},
      {VELQOR_OK, VELQOR_NO_DATA_FOUND, VELQOR_OK},
      {VELQOR_DATA_TRUNC, VELQOR_NEED_DATA, VELQOR_DATA_TRUNC},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mergeRetcode(c.accumulated, c.code), c.merged) << c.accumulated << " " << c.code;
  }
}

}  // namespace
}  // namespace VELQOR
