/*
 * Pins the text that the stream operators write for protocol enums, their wrapper classes and
 * their flag sets. Each value passes through printed(), which collects the output of a mion stream
 * in a std::string for comparison. The form used for a code without a name differs from type to
 * type, so these expectations cannot be derived from one another.
 */
#include "api/Communication/Protocol/EnumPrinters.hpp"

#include <gtest/gtest.h>

#include <string>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/sstream.hpp"

using namespace Communication::Protocol;

namespace {

// Works for any type with an operator<< for the mion stream, so raw enums and their wrappers share
// this helper.
template <class T>
std::string printed(const T& value) {
  mion::basic_ostringstream<char> os(mion::allocator::global_allocator());
  os << value;
  auto text = os.str();
  // Copied by pointer and size, so the result does not depend on a terminating zero.
  return std::string(text.data(), text.size());
}

// Unnamed codes come out in four ways: INVALID with the number, INVALID alone for a segment kind,
// UNKNOWN with the number, and the bare number for a service type.
TEST(EnumPrinters, NamesAndUnnamedForms) {
  struct Case {
    std::string got;
    const char* expected;
  } cases[] = {
      {printed(PartKind(static_cast<PartKindEnum>(6))), "ERROR"},
      {printed(PartKind(static_cast<PartKindEnum>(65))), "INVALID(65)"},
      {printed(PartKind(static_cast<PartKindEnum>(200))), "INVALID(200)"},
      {printed(SegmentKind(static_cast<SegmentKindEnum>(5))), "ERROR"},
      {printed(SegmentKind(static_cast<SegmentKindEnum>(9))), "INVALID"},
      {printed(static_cast<FunctionCodeEnum>(9)), "PROCEDURE CALL WITH RESULTSET"},
      {printed(static_cast<FunctionCodeEnum>(-3)), "INVALID(-3)"},
      {printed(FunctionCode(static_cast<FunctionCodeEnum>(29))), "INVALID(29)"},
      {printed(static_cast<MessageTypeEnum>(66)), "CONNECT"},
      {printed(MessageType(static_cast<MessageTypeEnum>(18))), "INVALID(18)"},
      {printed(MessageType(static_cast<MessageTypeEnum>(78))), "EXECUTE ITAB"},
      {printed(ConnectOptionKey(static_cast<ConnectOptionsEnum>(0))), "UNKNOWN(0)"},
      {printed(ConnectOptionKey(static_cast<ConnectOptionsEnum>(57))), "UNKNOWN(57)"},
      {printed(ConnectOptionKey(static_cast<ConnectOptionsEnum>(53))), "FlagSet1"},
      {printed(static_cast<PartitionMethodEnum>(2)), "HASH"},
      {printed(static_cast<PartitionMethodEnum>(3)), "UNKNOWN(3)"},
      {printed(static_cast<ServiceType>(3)), "QUERYSERVICE"},
      {printed(static_cast<ServiceType>(6)), "6"},
      {printed(static_cast<ServiceType>(11)), "11"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(EnumPrinters, SetsPrintInTheTraceOrder) {
  EXPECT_EQ(printed(PartAttributes(0)), "()");
  // LAST (0x01), FIRST (0x04), ROW_NOT_FOUND (0x08), RESULTSET_CLOSED (0x10)
  EXPECT_EQ(printed(PartAttributes(0x1D)), "(FIRST_PACKET|LAST_PACKET|RESULTSET_CLOSED|ROW_NOT_FOUND)");
  EXPECT_EQ(printed(PartAttributes(0x02)), "(NEXT_PACKET)");
  EXPECT_EQ(printed(CommandOptions(0)), "()");
  // 0x7D has six bits set, all of the low seven except 0x02, and gives six names.
  EXPECT_EQ(printed(CommandOptions(0x7D)),
            "(SELFETCH_OFF|SCROLLABLE_CURSOR|HOLD_OVER_COMMIT|HOLD_OVER_ROLLBACK|EXECUTE_LOCALLY|NO_RESULTSET_CLOSE)");
}

}  // namespace
