/*
 * Builds pairs of request packets in memory and checks whether the validator accepts the recorded
 * one for the generated one. Request fills its own byte buffer through the packet, segment and
 * part classes, and raw() hands that buffer to the validator.
 */
#include "Interfaces/VELQOR/Transport/RequestPacketValidator.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Communication::Protocol;

// A request of one segment with a COMMAND or PARAMETERS part holding text.
struct Request {
  // The order matters: the packet is reset before a segment is added, and the part gets its data
  // and argument count before ClosePart. The text goes in without a terminating zero. A
  // constructor cannot use ASSERT_EQ, which returns from the function, hence EXPECT_EQ.
  Request(MessageTypeEnum type, PartKindEnum kind, const std::string& text) : bytes(1024, 0) {
    RequestPacket packet(raw());
    packet.reset(static_cast<unsigned>(bytes.size()));
    RequestSegment segment = packet.addSegment(type);
    Part part = segment.AddPart(kind, 0);
    EXPECT_EQ(part.AddData(text.data(), static_cast<unsigned>(text.size())), PI_OK);
    part.setArgumentCount(1);
    segment.ClosePart(part);
  }
  RawPacket* raw() { return reinterpret_cast<RawPacket*>(bytes.data()); }
  std::vector<unsigned char> bytes;
};

// "SELECT 10" begins with "SELECT 1", so a comparison over the shorter length would wrongly pass.
// The last row has identical packets and is still invalid: ExecuteDirect with a Parameters part is
// not accepted.
TEST(RequestPacketValidator, StatementTextsMustMatchParametersMayDiffer) {
  struct Case {
    MessageTypeEnum type, otherType;
    PartKindEnum kind;
    const char* text;
    const char* other;
    bool valid;
  } cases[] = {
      {MessageTypeEnum::ExecuteDirect, MessageTypeEnum::ExecuteDirect, PartKindEnum::Command, "SELECT 1", "SELECT 1",
       true},
      {MessageTypeEnum::ExecuteDirect, MessageTypeEnum::ExecuteDirect, PartKindEnum::Command, "SELECT 1", "SELECT 2",
       false},
      {MessageTypeEnum::Prepare, MessageTypeEnum::Prepare, PartKindEnum::Command, "SELECT 1", "SELECT 10", false},
      {MessageTypeEnum::Execute, MessageTypeEnum::Execute, PartKindEnum::Parameters, "1", "2", true},
      {MessageTypeEnum::Execute, MessageTypeEnum::Prepare, PartKindEnum::Command, "x", "x", false},
      {MessageTypeEnum::ExecuteDirect, MessageTypeEnum::ExecuteDirect, PartKindEnum::Parameters, "x", "x", false},
  };
  int i = 0;
  for (const Case& k : cases) {
    // Adds the row number to a failure, since the rows have no names.
    SCOPED_TRACE(i++);
    Request generated(k.type, k.kind, k.text);
    Request recorded(k.otherType, k.kind, k.other);
    VELQOR::RequestPacketValidator validator(generated.raw(), recorded.raw(), VELQOR::RuntimeItem());
    EXPECT_EQ(validator.validPacket(), k.valid);
  }
}

}  // namespace
