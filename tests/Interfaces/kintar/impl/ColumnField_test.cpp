#include "Interfaces/kintar/impl/ColumnField.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Interfaces/VELQOR/impl/MetaDataTestSupport.hpp"
#include "Interfaces/VELQOR/impl/TranslatorListMetaData.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using VELQOR::test::ColumnSpec;

struct DescribeCase {
  const char* what;
  ColumnSpec column;
  kintar_data_type kind;
  int nativeType;
  std::uint64_t maxSize;
  int precision;
  int scale;
  int nullable;
};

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
  std::vector<ColumnSpec> specs;
  for (const DescribeCase& c : kCases) specs.push_back(c.column);
  VELQOR::test::ResultColumnsFixture fixture(specs);
  VELQOR::TranslatorListResultSetMetaData metadata(nullptr, 0, fixture.translators.data(), int(specs.size()));
  VELQOR::VELQOR_ResultSetMetaData handle(&metadata);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const DescribeCase& c = kCases[i];
    SCOPED_TRACE(c.what);
    auto field = std::make_unique<kintar_field>();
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
    EXPECT_STREQ(info.column_name, "C");
    EXPECT_STREQ(info.name, "L");
    EXPECT_STREQ(info.table_name, "T");
    EXPECT_STREQ(info.owner_name, "S");
  }
}

TEST_F(ColumnFieldTest, NamesFollowTheCharset) {
  const std::string longLabel(255, 'x');  // the longest a descriptor carries
  VELQOR::test::ResultColumnsFixture fixture({{11, 20, 0, 0, "N\xc3\xa4me", "T", "S", longLabel}});
  VELQOR::TranslatorListResultSetMetaData metadata(nullptr, 0, fixture.translators.data(), 1);
  VELQOR::VELQOR_ResultSetMetaData handle(&metadata);
  auto field = std::make_unique<kintar_field>();

  ASSERT_TRUE(field->describe(handle, 1, kintar::CharsetUtf8, state));
  EXPECT_STREQ(field->names[kintar_field::ColumnName], "N\xc3\xa4me");
  EXPECT_EQ(field->names[kintar_field::Label], longLabel);

  ASSERT_TRUE(field->describe(handle, 1, kintar::CharsetAscii, state));
  EXPECT_STREQ(field->names[kintar_field::ColumnName], "N\xe4me");

  ASSERT_TRUE(field->describe(handle, 1, kintar::CharsetUcs2, state));
  EXPECT_EQ(std::memcmp(field->names[kintar_field::ColumnName], "N\0\xe4\0m\0e\0\0\0", 10), 0);
  // The longest label in UCS-2 still fits with its terminator.
  EXPECT_EQ(field->names[kintar_field::Label][508], 'x');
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
