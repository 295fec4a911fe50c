/*
 * Checks how a kintar_field is filled from result set metadata and how it then serves a fetch. The
 * describe tests build metadata from ColumnShape entries, call describe on a field and compare the
 * type, sizes and names, the latter in three charsets. The binding tests skip describe and set the
 * members by hand, then go through bind, prepareFetchBuffers and FreeMembers in that order, with
 * bind left out for an unbound column. The last test asks for value buffer sizes on fields that
 * hold no buffers.
 */
#include "Interfaces/kintar/impl/ColumnField.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Interfaces/VELQOR/ResultSet/MetaDataTestSupport.hpp"
#include "Interfaces/VELQOR/ResultSet/TranslatorListMetaData.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using VELQOR::test::ColumnShape;

// One column as the metadata reports it, followed by what fillColumnInfo must return for it. The
// text in what goes into the failure trace, so a failing row can be told from the others.
struct DescribeCase {
  const char* what;
  ColumnShape column;
  kintar_data_type kind;
  // Mostly the type number given in column, but not for each row: type 82 comes back as 5.
  int nativeType;
  std::uint64_t maxSize;
  int precision;
  int scale;
  int nullable;
};

// The column braces hold type, precision, scale and flags, where flag 0x02 makes the column
// nullable. Text for a decimal needs three characters beyond its digits, so precision 10 gives
// size 13 and precision 28 gives 31. DOUBLE reports precision 15 although its shape says 8, and
// LOBs report 2147483647 (2^31 - 1) with precision 0.
const DescribeCase kCases[] = {
    {"INTEGER", {3, 10}, A_VAL32, 3, 4, 10, 0, 0},
    {"nullable DECIMAL(10,2) fits its negative values", {5, 10, 2, 0x02}, A_STRING, 5, 13, 10, 2, 1},
    {"FIXED12 is described as DECIMAL", {82, 28, 4}, A_STRING, 5, 31, 28, 4, 0},
    {"NVARCHAR(20)", {11, 20}, A_STRING, 11, 20, 20, 0, 0},
    {"DATE", {14, 10}, A_STRING, 14, 10, 10, 0, 0},
    {"SECONDDATE", {62, 19}, A_STRING, 62, 19, 19, 0, 0},
    {"NCLOB has no precision", {26, 0}, A_STRING, 26, 2147483647, 0, 0, 0},
    {"BLOB has no precision", {27, 0, 0, 0x02}, A_BINARY, 27, 2147483647, 0, 0, 1},
    {"DOUBLE", {7, 8}, A_DOUBLE, 7, 8, 15, 0, 0},
};

class ColumnFieldTest : public ::testing::Test {
 protected:
  kintar::ErrorState state{mion::allocator::global_allocator()};
};

TEST_F(ColumnFieldTest, DescribesEachColumnKindWithItsSizes) {
  std::vector<ColumnShape> shapes;
  for (const DescribeCase& c : kCases) shapes.push_back(c.column);
  // Declared before the metadata, which is handed a pointer into its translators, so that it is
  // destroyed after it.
  VELQOR::test::ResultColumnsFixture fixture(shapes);
  VELQOR::TranslatorListResultSetMetaData metadata(nullptr, 0, fixture.translators.data(), int(shapes.size()));
  VELQOR::VELQOR_ResultSetMetaData handle(&metadata);
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const DescribeCase& c = kCases[i];
    SCOPED_TRACE(c.what);
    auto field = std::make_unique<kintar_field>();
    // Columns count from 1, so array index i is column i + 1.
    ASSERT_TRUE(field->describe(handle, int(i + 1), kintar::CharsetUtf8, state));
    kintar_column_info info;
    field->fillColumnInfo(info);
    EXPECT_EQ(info.type, c.kind);
    EXPECT_EQ(int(info.native_type), c.nativeType);
    EXPECT_EQ(info.max_size, c.maxSize);
    EXPECT_EQ(int(info.precision), c.precision);
    EXPECT_EQ(int(info.scale), c.scale);
    EXPECT_EQ(info.nullable, c.nullable);
    EXPECT_EQ(info.is_bound, 0);
    // The cases give no names, so these four are the defaults of ColumnShape.
    EXPECT_STREQ(info.column_name, "C");
    EXPECT_STREQ(info.name, "L");
    EXPECT_STREQ(info.table_name, "T");
    EXPECT_STREQ(info.owner_name, "S");
  }
}

TEST_F(ColumnFieldTest, NamesFollowTheCharset) {
  const std::string longLabel(255, 'x');  // the longest a descriptor carries
  // The bytes c3 a4 are one character, a-umlaut in UTF-8, so the charsets below must give it
  // different lengths.
  VELQOR::test::ResultColumnsFixture fixture({{11, 20, 0, 0, "N\xc3\xa4me", "T", "S", longLabel}});
  VELQOR::TranslatorListResultSetMetaData metadata(nullptr, 0, fixture.translators.data(), 1);
  VELQOR::VELQOR_ResultSetMetaData handle(&metadata);
  auto field = std::make_unique<kintar_field>();

  ASSERT_TRUE(field->describe(handle, 1, kintar::CharsetUtf8, state));
  EXPECT_STREQ(field->names[kintar_field::ColumnName], "N\xc3\xa4me");
  EXPECT_EQ(field->names[kintar_field::Label], longLabel);

  // The same field is described again, and the new names must replace the old ones. Here the
  // umlaut becomes the single byte e4, its Latin-1 code.
  ASSERT_TRUE(field->describe(handle, 1, kintar::CharsetAscii, state));
  EXPECT_STREQ(field->names[kintar_field::ColumnName], "N\xe4me");

  ASSERT_TRUE(field->describe(handle, 1, kintar::CharsetUcs2, state));
  // Compared as raw bytes because a string comparison would stop at the zero after N. Four
  // characters of two bytes, low byte first, plus a two-byte terminator make 10.
  EXPECT_EQ(std::memcmp(field->names[kintar_field::ColumnName], "N\0\xe4\0m\0e\0\0\0", 10), 0);
  // The longest label in UCS-2 still fits with its terminator.
  EXPECT_EQ(field->names[kintar_field::Label][508], 'x');
  // The 255th character starts at byte 254 * 2 = 508, so the terminator starts at 255 * 2 = 510.
  EXPECT_EQ(field->names[kintar_field::Label][510], '\0');
}

TEST_F(ColumnFieldTest, AnUnhandledTypeFailsTheDescribe) {
  VELQOR::test::ResultColumnsFixture fixture({{48, 10}});  // a stream of the application server
  VELQOR::TranslatorListResultSetMetaData metadata(nullptr, 0, fixture.translators.data(), 1);
  VELQOR::VELQOR_ResultSetMetaData handle(&metadata);
  auto field = std::make_unique<kintar_field>();
  EXPECT_FALSE(field->describe(handle, 1, kintar::CharsetUtf8, state));
  char message[64];
  state.copyMessage(message, sizeof message);
  EXPECT_STREQ(message, "Internal error: Unhandled VELQOR Type '48'.");
}

}  // namespace

namespace {

// What an application finds in its arrays after a fill of three rows into
// a 5-byte string buffer: a value that fits gets a zero after it, a longer
// one is cut to the buffer size without zero, NULL reads -1 with flag 1.
TEST(ColumnFieldBinding, IndicatorsCopiedIntoTheApplicationArrays) {
  mion::allocator& allocator = mion::allocator::global_allocator();
  auto field = std::make_unique<kintar_field>();
  field->kind = A_STRING;
  field->nativeType = DT_VARCHAR1;
  field->sqlType = 9;
  char buffer[3][5];
  // No row data is copied in this test. The x bytes stand in for fetched text and make a written
  // zero visible.
  std::memset(buffer, 'x', sizeof buffer);
  std::int64_t lengths[3] = {};
  // Starts at 7, neither 0 nor 1, so each flag checked below must have been written.
  std::int32_t nulls[3] = {7, 7, 7};
  const kintar_data_value value{buffer, 5, lengths, A_STRING, nulls, 0};
  ASSERT_TRUE(field->bind(&value, false, allocator));
  kintar::ErrorState state(allocator);
  ASSERT_TRUE(field->prepareFetchBuffers(3, kintar::CharsetUtf8, allocator, state));
  EXPECT_EQ(field->hostType, VELQOR_HOSTTYPE_UTF8);
  EXPECT_FALSE(field->usesPlaceholder());
  // The fill shows each row's length/indicator through the field's record.
  const VELQOR::VELQOR_ColumnIndicators shown = field->shownIndicators(3);
  // Length 3 is below the 5-byte row, so a zero lands at index 3. Length 8 exceeds it, so the row
  // stays untouched and the application reads 5, not 8.
  shown.show(0, 3);
  shown.show(1, 8);
  shown.show(2, -1);
  // The explicit length 4 keeps the zero in the comparison.
  EXPECT_EQ(std::string(buffer[0], 4), std::string("xxx\0", 4));
  EXPECT_EQ(std::string(buffer[1], 5), "xxxxx");
  EXPECT_EQ(lengths[0], 3);
  EXPECT_EQ(lengths[1], 5);
  EXPECT_EQ(lengths[2], -1);
  EXPECT_EQ(nulls[0], 0);
  EXPECT_EQ(nulls[1], 0);
  EXPECT_EQ(nulls[2], 1);
  field->FreeMembers(allocator);
  EXPECT_EQ(field->binding, nullptr);
  EXPECT_EQ(field->indicators, nullptr);
}

// Unbound columns go to a 10-byte placeholder per row with the column's own host type.
TEST(ColumnFieldBinding, UnboundColumnsUsePlaceholders) {
  mion::allocator& allocator = mion::allocator::global_allocator();
  auto field = std::make_unique<kintar_field>();
  field->kind = A_VAL32;
  field->nativeType = DT_INT;
  field->sqlType = 3;
  kintar::ErrorState state(allocator);
  // Without a bind before it, this call has no application buffer to aim at and sets up the
  // placeholder.
  ASSERT_TRUE(field->prepareFetchBuffers(4, kintar::CharsetAscii, allocator, state));
  EXPECT_TRUE(field->usesPlaceholder());
  EXPECT_EQ(field->elementSize, 10u);
  EXPECT_EQ(field->hostType, VELQOR_HOSTTYPE_INT4);
  field->FreeMembers(allocator);
  EXPECT_FALSE(field->usesPlaceholder());
}

struct BufferCase {
  const char* what;
  kintar_data_type kind;
  kintar_native_type nativeType;
  std::uint64_t maxSize;
  // Length of the fetched value, or -1 for NULL.
  std::int64_t indicator;
  kintar::KINTARCharset charset;
  std::uint64_t size;
};

// kintar_get_column's buffer holds every value of the column in the connection's charset.
TEST(ColumnFieldBinding, ValueBufferSizePerCharset) {
  // Text is sized from the indicator: 40 bytes need 4 * 40 + 2 = 162 on UTF-8, 82 on UCS-2 and 41
  // on ASCII, and NULL needs only the terminator. Numbers and timestamps turned into text use
  // maxSize + 1 instead, so DECIMAL takes 13 + 1 + 2 = 16 whatever its indicator 5 says. Binary
  // gets no terminator, but an empty value still asks for 1 byte.
  const BufferCase cases[] = {
      {"VARCHAR of 40 bytes on UTF-8", A_STRING, DT_VARCHAR1, 100, 40, kintar::CharsetUtf8, 4 * 40 + 2},
      {"VARCHAR of 40 bytes on UCS-2", A_STRING, DT_VARCHAR1, 100, 40, kintar::CharsetUcs2, 2 * 40 + 2},
      {"VARCHAR of 40 bytes on ASCII", A_STRING, DT_VARCHAR1, 100, 40, kintar::CharsetAscii, 40 + 1},
      {"NULL text", A_STRING, DT_NVARCHAR, 20, -1, kintar::CharsetUtf8, 2},
      {"INTEGER", A_VAL32, DT_INT, 4, 4, kintar::CharsetUtf8, 5},
      {"DECIMAL(10,2) as text", A_STRING, DT_DECIMAL, 13, 5, kintar::CharsetUtf8, 14 + 2},
      {"TIMESTAMP as text on ASCII", A_STRING, DT_TIMESTAMP, 29, 27, kintar::CharsetAscii, 30 + 1},
      {"VARBINARY", A_BINARY, DT_VARBINARY, 50, 12, kintar::CharsetUtf8, 12},
      {"empty VARBINARY", A_BINARY, DT_VARBINARY, 50, 0, kintar::CharsetUtf8, 1},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.what);
    kintar_field field;
    // These three members are enough for the size; neither bind nor prepareFetchBuffers has to run
    // first.
    field.kind = c.kind;
    field.nativeType = c.nativeType;
    field.maxSize = c.maxSize;
    EXPECT_EQ(field.valueBufferSize(c.charset, c.indicator), c.size);
  }
}

}  // namespace
