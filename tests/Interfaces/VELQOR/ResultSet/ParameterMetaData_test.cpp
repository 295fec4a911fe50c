/*
 * Checks what parameter metadata answers for a list of translators, both directly and through the
 * public handle. ParametersFixture supplies the translators, a TranslatorListParameterMetaData
 * reads them under a set of flags, and VELQOR_ParameterMetaData forwards to it and maps some types
 * further. Neither layer is given the fixture itself, only its pointers, so the fixture has to
 * outlive both.
 */
#include "Interfaces/VELQOR/ResultSet/ParameterMetaData.hpp"

#include <gtest/gtest.h>

#include "Interfaces/VELQOR/Public/VELQOR_ParameterMetaData.hpp"
#include "Interfaces/VELQOR/ResultSet/MetaDataTestSupport.hpp"
#include "Interfaces/VELQOR/ResultSet/MetaDataValues.hpp"
#include "Interfaces/VELQOR/ResultSet/TranslatorListMetaData.hpp"

namespace {

using VELQOR::TranslatorListParameterMetaData;
using VELQOR::VELQOR_ParameterMetaData;
using VELQOR::test::ParametersFixture;
using VELQOR::test::ParameterShape;
namespace Flags = VELQOR::MetaDataValues;

// The type appears three times because it can change at two stages. FIXED8 is 81 both plain and
// compatible and becomes 5 only in the handle; NSTRING turns from 30 to 11 already in the
// compatible view.
struct ParameterCase {
  const char* what;
  ParameterShape parameter;
  int mode;
  int plainType;
  int compatibleType;  // before the public handle's FIXED mapping
  int publicType;      // through the public handle, compatible
  int length;
  int scale;
  int nullable;
};

// The reported length is not always the one sent: DOUBLE sends 8 and reports 15 digits, and CLOB
// sends 0 and reports the largest int. Modes 1, 2 and 4 pass through, while 0 and 3 come out as 4.
const ParameterCase kParameters[] = {
    {"IN INTEGER", {3, 10, 1}, 1, 3, 3, 3, 10, 0, 0},
    {"INOUT nullable DECIMAL", {5, 20, 2, 4, 0x02}, 2, 5, 5, 5, 20, 4, 1},
    {"OUT DOUBLE", {7, 8, 4}, 4, 7, 7, 7, 15, 0, 0},
    {"mode 3 reads as output", {11, 30, 3}, 4, 11, 11, 11, 30, 0, 0},
    {"mode 0 reads as output", {11, 30, 0}, 4, 11, 11, 11, 30, 0, 0},
    {"NSTRING", {30, 40, 1}, 1, 30, 11, 11, 40, 0, 0},
    {"SHORTTEXT", {52, 40, 1}, 1, 52, 11, 11, 40, 0, 0},
    {"SECONDDATE", {62, 19, 1}, 1, 62, 16, 16, 19, 0, 0},
    {"TABLE", {45, 0, 1}, 1, 80, 80, 80, 0, 0, 0},
    {"FIXED8", {81, 18, 1, 2}, 1, 81, 81, 5, 18, 2, 0},
    {"CLOB", {25, 0, 1}, 1, 25, 25, 25, 2147483647, 0, 0},
};

// Keeps the table order, so kParameters[i] describes parameter i + 1.
std::vector<ParameterShape> allParameters() {
  std::vector<ParameterShape> shapes;
  for (const ParameterCase& c : kParameters) shapes.push_back(c.parameter);
  return shapes;
}

TEST(ParameterMetaData, DescribesEveryParameterKindAndMode) {
  ParametersFixture fixture(allParameters());
  const int count = int(fixture.translators.size());
  TranslatorListParameterMetaData plain(nullptr, 0, fixture.translators.data(), count);
  // Both views share the same translators and differ only in their flags, so a difference in type
  // comes from the flag.
  TranslatorListParameterMetaData compatible(nullptr, Flags::CompatibleMetadata, fixture.translators.data(), count);
  VELQOR_ParameterMetaData handle(&compatible);
  ASSERT_EQ(handle.getParameterCount(), count);
  for (int i = 0; i < count; ++i) {
    const ParameterCase& c = kParameters[i];
    SCOPED_TRACE(c.what);
    const int param = i + 1;
    EXPECT_EQ(plain.getParameterMode(param), c.mode);
    EXPECT_EQ(handle.getParameterMode(param), c.mode);
    EXPECT_EQ(plain.getParameterType(param), c.plainType);
    EXPECT_EQ(compatible.getParameterType(param), c.compatibleType);
    EXPECT_EQ(handle.getParameterType(param), c.publicType);
    EXPECT_EQ(handle.getParameterLength(param), c.length);
    EXPECT_EQ(handle.getPhysicalLength(param), c.length);
    EXPECT_EQ(handle.getPrecision(param), c.length);
    EXPECT_EQ(handle.getScale(param), c.scale);
    EXPECT_EQ(handle.isNullable(param), c.nullable);
    // No row of the table sets the 0x20 bit.
    EXPECT_FALSE(handle.isIdentity(param));
  }
  EXPECT_EQ(fixture.host.errors, 0);
}

TEST(ParameterMetaData, UnknownParametersAnswerWithoutError) {
  // Options 0x22 make the one real parameter nullable and identity, so the answers for unknown
  // numbers cannot be its own: nullable is 2 (unknown) where it would say 1, and identity is
  // false.
  ParametersFixture fixture({{3, 10, 1, 0, 0x22}});
  TranslatorListParameterMetaData metadata(nullptr, 0, fixture.translators.data(), 1);
  VELQOR_ParameterMetaData handle(&metadata);
  EXPECT_TRUE(handle.isIdentity(1));
  char buffer[8];
  long long length = 0;
  // Zero and a negative number lie below the 1-based range, and 2 is just past the single
  // parameter.
  for (int param : {0, -1, 2}) {
    SCOPED_TRACE(param);
    EXPECT_EQ(handle.getParameterMode(param), 0);
    EXPECT_EQ(handle.getParameterType(param), VELQOR_SQLTYPE_UNKNOWN);
    EXPECT_EQ(handle.isNullable(param), 2);
    EXPECT_EQ(handle.getParameterLength(param), 0);
    EXPECT_EQ(handle.getScale(param), 0);
    EXPECT_FALSE(handle.isIdentity(param));
    EXPECT_EQ(handle.getParameterName(param, buffer, VELQOR_StringEncodingType::UTF8, 8, &length), VELQOR_NOT_OK);
  }
}

TEST(ParameterMetaData, NameIsConvertedAndCut) {
  ParametersFixture fixture({{3, 10, 1, 0, 0, "CUSTOMER_ID"}});
  TranslatorListParameterMetaData metadata(nullptr, 0, fixture.translators.data(), 1);
  VELQOR_ParameterMetaData handle(&metadata);
  char buffer[32];
  long long length = 0;
  ASSERT_EQ(handle.getParameterName(1, buffer, VELQOR_StringEncodingType::UTF8, sizeof buffer, &length), VELQOR_OK);
  EXPECT_STREQ(buffer, "CUSTOMER_ID");
  EXPECT_EQ(length, 11);
  // Six bytes hold five characters and the terminator. The length still reports the full 11, which
  // tells the caller how much room the name needs.
  char small[6];
  EXPECT_EQ(handle.getParameterName(1, small, VELQOR_StringEncodingType::UTF8, sizeof small, &length),
            VELQOR_DATA_TRUNC);
  EXPECT_STREQ(small, "CUSTO");
  EXPECT_EQ(length, 11);
}

}  // namespace
