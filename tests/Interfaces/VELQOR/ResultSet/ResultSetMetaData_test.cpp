/*
 * Checks what result set metadata answers for a list of translators: types, lengths, scales, names
 * and the replies for columns that do not exist. ResultColumnsFixture makes the translators from
 * column shapes, and TranslatorListResultSetMetaData reads them under flags that change some
 * answers. Several tests build two such objects over the same translators, so a difference between
 * them comes from the flags alone. The public handle is tested on top, for the name getters and
 * the types it maps itself.
 */
#include "Interfaces/VELQOR/ResultSet/ResultSetMetaData.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "Interfaces/VELQOR/Public/VELQOR_ResultSetMetaData.hpp"
#include "Interfaces/VELQOR/ResultSet/MetaDataTestSupport.hpp"
#include "Interfaces/VELQOR/ResultSet/MetaDataValues.hpp"
#include "Interfaces/VELQOR/ResultSet/TranslatorListMetaData.hpp"

namespace {

using VELQOR::TranslatorListResultSetMetaData;
using VELQOR::VELQOR_ResultSetMetaData;
using VELQOR::test::ColumnShape;
using VELQOR::test::ResultColumnsFixture;
namespace Flags = VELQOR::MetaDataValues;

// One length stands for getColumnLength, getPhysicalLength and getPrecision, which must agree for
// each kind in the table.
struct ColumnCase {
  const char* what;
  ColumnShape column;
  int plainType;
  int compatibleType;
  int length;  // also the precision
  int scale;
  int nullable;
  bool identity;
};

// The answers often differ from what was sent. REAL sends length 4 and reports 7 digits, DOUBLE
// sends 8 and reports 15, a VARCHAR length of -1 becomes 5000, and the LOB and text kinds sent
// with length 0 report the largest int. The compatible view folds newer types into older ones,
// such as 61 and 62 into 16, or 52 and 55 into 11. NSTRING stays 30 here, although parameter
// metadata turns it into 11.
const ColumnCase kColumns[] = {
    {"INTEGER", {3, 10}, 3, 3, 10, 0, 0, false},
    {"nullable DECIMAL(38,2)", {5, 38, 2, 0x02}, 5, 5, 38, 2, 1, false},
    {"DECFLOAT", {5, 34, 32767}, 5, 5, 34, 0, 0, false},
    {"REAL", {6, 4}, 6, 6, 7, 0, 0, false},
    {"DOUBLE", {7, 8}, 7, 7, 15, 0, 0, false},
    {"identity BIGINT", {4, 19, 0, 0x22}, 4, 4, 19, 0, 1, true},
    {"NVARCHAR(100)", {11, 100}, 11, 11, 100, 0, 0, false},
    {"NSTRING", {30, 50}, 30, 30, 50, 0, 0, false},
    {"VARCHAR with negative length", {11, -1}, 11, 11, 5000, 0, 0, false},
    {"BLOB", {27, 0}, 27, 27, 2147483647, 0, 0, false},
    {"NCLOB", {26, 0}, 26, 26, 2147483647, 0, 0, false},
    {"TEXT", {51, 0}, 51, 26, 2147483647, 0, 0, false},
    {"BINTEXT", {53, 0}, 53, 26, 2147483647, 0, 0, false},
    {"SHORTTEXT", {52, 20}, 52, 11, 20, 0, 0, false},
    {"ALPHANUM", {55, 12}, 55, 11, 12, 0, 0, false},
    {"LONGDATE", {61, 27}, 61, 16, 27, 0, 0, false},
    {"SECONDDATE", {62, 19}, 62, 16, 19, 0, 0, false},
    {"DAYDATE", {63, 10}, 63, 14, 10, 0, 0, false},
    {"SECONDTIME", {64, 8}, 64, 15, 8, 0, 0, false},
    {"FIXED12", {82, 28, 4}, 82, 5, 28, 4, 0, false},
    {"ST_GEOMETRY without spatial types", {74, 100}, 13, 13, 100, 0, 0, false},
};

// Column i + 1 of the fixture is kColumns[i], which the loop in the test relies on.
std::vector<ColumnShape> allColumns() {
  std::vector<ColumnShape> shapes;
  for (const ColumnCase& c : kColumns) shapes.push_back(c.column);
  return shapes;
}

TEST(ResultSetMetaData, DescribesEveryColumnKind) {
  ResultColumnsFixture fixture(allColumns());
  const int count = int(fixture.translators.size());
  TranslatorListResultSetMetaData plain(nullptr, 0, fixture.translators.data(), count);
  // The flag is checked for the type only; the other properties are read from the plain view.
  TranslatorListResultSetMetaData compatible(nullptr, Flags::CompatibleMetadata, fixture.translators.data(), count);
  ASSERT_EQ(plain.getColumnCount(), count);
  for (int i = 0; i < count; ++i) {
    const ColumnCase& c = kColumns[i];
    SCOPED_TRACE(c.what);
    const int column = i + 1;
    EXPECT_EQ(plain.getColumnType(column), c.plainType);
    EXPECT_EQ(compatible.getColumnType(column), c.compatibleType);
    EXPECT_EQ(plain.getColumnLength(column), c.length);
    EXPECT_EQ(plain.getPhysicalLength(column), c.length);
    EXPECT_EQ(plain.getPrecision(column), c.length);
    EXPECT_EQ(plain.getScale(column), c.scale);
    EXPECT_EQ(plain.isNullable(column), c.nullable);
    EXPECT_EQ(plain.isIdentity(column), c.identity);
  }
  EXPECT_EQ(fixture.host.errors, 0);
}

TEST(ResultSetMetaData, FloatingScaleIsReportedOnlyWhenAskedFor) {
  // A fraction of 32767 marks a decimal with floating scale. The second column has the real scale
  // 3, to show that the flag leaves ordinary decimals alone.
  ResultColumnsFixture fixture({{5, 34, 32767}, {5, 10, 3}});
  TranslatorListResultSetMetaData plain(nullptr, 0, fixture.translators.data(), 2);
  TranslatorListResultSetMetaData reporting(nullptr, Flags::ReportDecfloatScale, fixture.translators.data(), 2);
  EXPECT_EQ(plain.getScale(1), 0);
  EXPECT_EQ(reporting.getScale(1), 32767);
  EXPECT_EQ(plain.getScale(2), 3);
  EXPECT_EQ(reporting.getScale(2), 3);
}

TEST(ResultSetMetaData, UnknownColumnsAnswerWithoutError) {
  // The one real column is nullable and would answer 1, so the 2 expected below means unknown and
  // cannot come from that column.
  ResultColumnsFixture fixture({{3, 10, 0, 0x02}});
  TranslatorListResultSetMetaData metadata(nullptr, Flags::CompatibleMetadata, fixture.translators.data(), 1);
  char buffer[16] = "untouched";
  long long length = 77;
  // -1 and -2 are included because they name the cached-view columns, which stay unknown here
  // without the CachedView flag.
  for (int column : {0, -1, -2, 2, 1000}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(metadata.isNullable(column), 2);
    EXPECT_EQ(metadata.getColumnLength(column), 0);
    EXPECT_EQ(metadata.getPrecision(column), 0);
    EXPECT_EQ(metadata.getScale(column), 0);
    EXPECT_EQ(metadata.getColumnType(column), VELQOR_SQLTYPE_UNKNOWN);
    EXPECT_FALSE(metadata.isIdentity(column));
    EXPECT_EQ(metadata.getColumnName(column, buffer, VELQOR_StringEncodingType::UTF8, 16, &length), VELQOR_NOT_OK);
  }
  // A refused name request must leave both the buffer and the length as the caller set them.
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(length, 77);
  EXPECT_EQ(fixture.host.errors, 0);
}

TEST(ResultSetMetaData, CachedViewMetaColumnsHaveTypesOnlyInACachedView) {
  ResultColumnsFixture fixture({{3, 10}});
  TranslatorListResultSetMetaData cached(nullptr, Flags::CachedView, fixture.translators.data(), 1);
  TranslatorListResultSetMetaData plain(nullptr, 0, fixture.translators.data(), 1);
  // The pseudo-columns are known by number, without a translator: -1 is an INT and -2 a LONGDATE.
  // The list ends there, so -3 is unknown even in a cached view.
  EXPECT_EQ(cached.getColumnType(-1), VELQOR_SQLTYPE_INT);
  EXPECT_EQ(cached.getColumnType(-2), VELQOR_SQLTYPE_LONGDATE);
  EXPECT_EQ(cached.getColumnType(-3), VELQOR_SQLTYPE_UNKNOWN);
  EXPECT_EQ(plain.getColumnType(-1), VELQOR_SQLTYPE_UNKNOWN);
  EXPECT_EQ(plain.getColumnType(-2), VELQOR_SQLTYPE_UNKNOWN);
  // Only the type knows the meta columns.
  EXPECT_EQ(cached.isNullable(-1), 2);
  EXPECT_EQ(cached.getColumnLength(-2), 0);
}

TEST(ResultSetMetaData, NamesConvertIntoTheCallersBufferAndReportTruncation) {
  // The names follow the order of ColumnShape: column, table, schema, label. They all differ, so a
  // getter that reads the wrong name is caught.
  ResultColumnsFixture fixture({{11, 10, 0, 0, "AMOUNT", "ORDERS", "SALES", "Total amount"}});
  TranslatorListResultSetMetaData metadata(nullptr, 0, fixture.translators.data(), 1);
  VELQOR_ResultSetMetaData handle(&metadata);
  using Getter = VELQOR_Retcode (VELQOR_ResultSetMetaData::*)(int, char*, VELQOR_StringEncodingType::Encoding,
                                                              long long, long long*) const;
  const struct {
    Getter getter;
    const char* expected;
  } names[] = {{&VELQOR_ResultSetMetaData::getColumnName, "AMOUNT"},
               {&VELQOR_ResultSetMetaData::getColumnLabel, "Total amount"},
               {&VELQOR_ResultSetMetaData::getTableName, "ORDERS"},
               {&VELQOR_ResultSetMetaData::getSchemaName, "SALES"}};
  // The four getters share one signature, so a pointer to member runs the same checks on each of
  // them.
  for (const auto& name : names) {
    SCOPED_TRACE(name.expected);
    char buffer[32];
    // Set to -1 before each call, so a length left over from an earlier call cannot pass the
    // check.
    long long length = -1;
    ASSERT_EQ((handle.*name.getter)(1, buffer, VELQOR_StringEncodingType::UTF8, sizeof buffer, &length), VELQOR_OK);
    EXPECT_STREQ(buffer, name.expected);
    EXPECT_EQ(length, static_cast<long long>(std::strlen(name.expected)));

    // Four bytes hold three characters and the terminator. The shortest name, "SALES", has five
    // characters, so each of the four is cut: "AMOUNT" leaves "AMO" and still reports 6.
    char small[4];
    length = -1;
    EXPECT_EQ((handle.*name.getter)(1, small, VELQOR_StringEncodingType::UTF8, sizeof small, &length),
              VELQOR_DATA_TRUNC);
    EXPECT_EQ(length, static_cast<long long>(std::strlen(name.expected)));
    EXPECT_EQ(small[3], '\0');
    EXPECT_EQ(std::string(small), std::string(name.expected, 3));
  }
  // UCS-2 counts bytes of the target encoding.
  char wide[32];
  long long length = 0;
  ASSERT_EQ(handle.getColumnName(1, wide, VELQOR_StringEncodingType::UCS2Swapped, sizeof wide, &length), VELQOR_OK);
  // Six characters of two bytes each make 12; the terminator is not counted. The comparison below
  // covers 14 bytes and so includes the two-byte terminator.
  EXPECT_EQ(length, 12);
  EXPECT_EQ(std::memcmp(wide, "A\0M\0O\0U\0N\0T\0\0\0", 14), 0);
}

TEST(VELQOR_ResultSetMetaData, ReportsFixedKindsAsDecimalAndNothingAsWritable) {
  ResultColumnsFixture fixture({{76, 38, 2}, {81, 18, 0}, {82, 28, 4}, {3, 10}});
  // The explicit type on 0 is needed, because a braced list in a range-for must deduce one element
  // type.
  for (std::uint8_t flags : {std::uint8_t(0), Flags::CompatibleMetadata}) {
    TranslatorListResultSetMetaData metadata(nullptr, flags, fixture.translators.data(), 4);
    VELQOR_ResultSetMetaData handle(&metadata);
    EXPECT_EQ(handle.getColumnCount(), 4);
    // The handle maps codes 76, 81 and 82 to DECIMAL by itself, so the result is the same with and
    // without the compatible flag. The INTEGER column shows that other types pass through.
    EXPECT_EQ(handle.getColumnType(1), VELQOR_SQLTYPE_DECIMAL);
    EXPECT_EQ(handle.getColumnType(2), VELQOR_SQLTYPE_DECIMAL);
    EXPECT_EQ(handle.getColumnType(3), VELQOR_SQLTYPE_DECIMAL);
    EXPECT_EQ(handle.getColumnType(4), VELQOR_SQLTYPE_INT);
    EXPECT_EQ(handle.getScale(3), 4);
    // Runs from 0 to 5 over four columns, so a number outside the range on either side also
    // answers false.
    for (int column = 0; column <= 5; ++column) EXPECT_FALSE(handle.isWritable(column));
  }
}

}  // namespace
