/*
 * Pins the names that the lookup functions give to numeric protocol codes, and the bits that the
 * enum containers set. A lookup answers null for a code without a name, and name() turns that into
 * a printable marker, so named and unnamed codes go through the same string comparison. The
 * container test works on raw bytes, because these are what a peer would read.
 */
#include "api/Communication/Protocol/EnumNames.hpp"
#include "api/Communication/Protocol/EnumContainers.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace Communication::Protocol;

namespace {

// Building a std::string from a null pointer is undefined, so null has to be replaced before the
// conversion.
std::string name(const char* n) { return n ? n : "<none>"; }

TEST(EnumNames, NamedAndUnnamedValues) {
  EXPECT_EQ(name(partKindName(6)), "ERROR");
  EXPECT_EQ(name(partKindName(65)), "<none>");  // in use, but unnamed
  EXPECT_EQ(name(partKindName(79)), "<none>");
  EXPECT_EQ(name(partKindName(78)), "CLIENT ROUTING INFO");
  EXPECT_EQ(name(messageTypeName(18)), "<none>");
  EXPECT_EQ(name(messageTypeName(91)), "INSERT NEXT PARAMETER");
  EXPECT_EQ(name(functionCodeName(9)), "PROCEDURE CALL WITH RESULTSET");
  EXPECT_EQ(name(functionCodeName(29)), "<none>");
  EXPECT_EQ(name(segmentKindName(9)), "<none>");
  EXPECT_EQ(name(connectOptionName(0)), "<none>");
  EXPECT_EQ(name(connectOptionName(57)), "<none>");
  EXPECT_EQ(name(connectOptionName(35)), "UpdateTopologyAnwhere");
  EXPECT_EQ(name(flagSet1Name(14)), "DisabledClientRouting_IgnoreTopology");
  EXPECT_EQ(name(flagSet1Name(15)), "<none>");
  EXPECT_EQ(name(dataTypeCodeName(82)), "FIXED12");
  EXPECT_EQ(name(partitionColumnTypeName(117)), "SECONDTIME");
  // The leading blank belongs to the expected name.
  EXPECT_EQ(name(partitionComparisonName(5)), " LT");
}

TEST(EnumContainers, TypeCodeSetBits) {
  TypeCodeSet set;
  set.insert(DataTypeCodeEnum::SmallInt);
  set.insert(DataTypeCodeEnum::Int);
  set.insert(DataTypeCodeEnum::Decimal);
  // Code c sets bit c % 8 of byte c / 8. Codes 2, 3 and 5 therefore give 0x04 + 0x08 + 0x20 =
  // 0x2C.
  EXPECT_EQ(set.data()[0], 0x2C);
  for (unsigned i = 1; i < TypeCodeSet::Bytes; ++i) {
    EXPECT_EQ(set.data()[i], 0) << i;
  }
  set.insert(DataTypeCodeEnum::Fixed12);  // 82: byte 10, bit 2
  EXPECT_EQ(set.data()[10], 0x04);
  EXPECT_TRUE(set.contains(DataTypeCodeEnum::Fixed12));

  CommandOptions options;
  options.insert(CommandOptionEnum::ScrollableCursor);
  options.insert(CommandOptionEnum::HoldOverRollback);
  EXPECT_EQ(options.raw(), 0x60);
  EXPECT_EQ(LOBOptions(0x04).contains(LOBOptionsTypeEnum::LastData), true);

  EXPECT_TRUE(PartKind(PartKindEnum::ClientRoutingInfo).isValid());
  // The cast lets a number without an enumerator reach isValid().
  EXPECT_FALSE(PartKind(static_cast<PartKindEnum>(79)).isValid());
  EXPECT_FALSE(FunctionCode(static_cast<FunctionCodeEnum>(-1)).isValid());
}

}  // namespace
