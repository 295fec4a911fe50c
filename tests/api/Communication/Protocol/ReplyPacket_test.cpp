/*
 * Checks replies from both sides: validating and walking received bytes, and building a reply in
 * an empty buffer. The one-argument ReplyPacket adopts the bytes as they are, and validate both
 * judges the declared lengths and counts and corrects some of them in place. Walking segments and
 * parts relies on those corrected fields, so tests of received replies validate first. Most cases
 * damage one field of a small good reply and expect a refusal. Offsets follow from the headers: 32
 * bytes for the packet, 24 for a segment, 16 for a part.
 */
#include "common/PacketTestSupport.hpp"
#include "golden/golden_bytes.inc"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace Communication::Protocol;
using detail::load;
using detail::store;
using test_support::FirstPart;
using test_support::FirstSegment;
using test_support::onePartReply;

namespace {

// Copies the constant bytes, since validate may write into the packet and some tests damage it on
// purpose.
std::vector<unsigned char> bytesOfGolden(const unsigned char* p, std::size_t n) {
  return std::vector<unsigned char>(p, p + n);
}

// Holds a function instead of finished bytes, so a case builds its own reply when it runs.
struct ValidationCase {
  const char* name;
  std::function<std::vector<unsigned char>()> make;
  unsigned received;  // 0: the whole buffer
  bool valid;
};

class ReplyValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(ReplyValidation, AcceptsOrRejects) {
  const ValidationCase& c = GetParam();
  std::vector<unsigned char> bytes = c.make();
  // A nonzero count passes off a longer buffer as a shorter delivery; 73 keeps only the first 73
  // bytes.
  const unsigned received = c.received ? c.received : static_cast<unsigned>(bytes.size());
  // Hand over exactly the received bytes so that a read behind them is caught.
  std::vector<unsigned char> exact(bytes.begin(), bytes.begin() + std::min<std::size_t>(received, bytes.size()));
  ReplyPacket packet(reinterpret_cast<RawPacket*>(exact.data()));
  EXPECT_EQ(packet.validate(received), c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyValidation,
    ::testing::Values(
        ValidationCase{"select", [] { return bytesOfGolden(kGoldenSelectReply, sizeof kGoldenSelectReply); }, 0, true},
        ValidationCase{"error", [] { return bytesOfGolden(kGoldenErrorReply, sizeof kGoldenErrorReply); }, 0, true},
        ValidationCase{"two segments",
                       [] { return bytesOfGolden(kGoldenTwoSegmentReply, sizeof kGoldenTwoSegmentReply); }, 0, true},
        ValidationCase{"header only, no segment",
                       [] {
                         // All-zero fields are consistent here: no segments and a varpart length
                         // of 0.
                         std::vector<unsigned char> b(32, 0);
                         return b;
                       },
                       0, true},
        ValidationCase{"shorter than a header", [] { return std::vector<unsigned char>(31, 0); }, 0, false},
        ValidationCase{"varpart length beyond the received bytes",
                       [] {
                         auto b = onePartReply(8);
                         // The size minus 32 would be exact, so minus 31 claims one byte more than
                         // was received.
                         store<unsigned>(&b[PacketHeader::VarpartLength], static_cast<unsigned>(b.size()) - 31);
                         return b;
                       },
                       0, false},
        ValidationCase{"more segments than headers fit",
                       [] {
                         auto b = onePartReply(8);
                         // Three segment headers need 72 bytes, but the varpart has 24 + 16 + 8 =
                         // 48.
                         store<short>(&b[PacketHeader::NoOfSegments], 3);
                         return b;
                       },
                       0, false},
        ValidationCase{"negative segment count",
                       [] {
                         auto b = onePartReply(8);
                         store<short>(&b[PacketHeader::NoOfSegments], -1);
                         return b;
                       },
                       0, false},
        ValidationCase{"segment length below a header",
                       [] {
                         auto b = onePartReply(8);
                         // With two segments declared, the bad length belongs to one that is not
                         // the last, where it decides where the next segment starts.
                         store<short>(&b[PacketHeader::NoOfSegments], 2);
                         // One byte less than the 24-byte segment header.
                         store<int>(&b[FirstSegment + SegmentHeader::Length], 23);
                         return b;
                       },
                       0, false},
        ValidationCase{"negative part count",
                       [] {
                         auto b = onePartReply(8);
                         store<short>(&b[FirstSegment + SegmentHeader::NoOfParts], -1);
                         return b;
                       },
                       0, false},
        ValidationCase{"part length beyond the received bytes",
                       [] {
                         auto b = onePartReply(8);
                         // The part has 8 data bytes, so a length of 9 runs past the end of the
                         // packet.
                         store<int>(&b[FirstPart + PartHeader::BufferLength], 9);
                         return b;
                       },
                       0, false},
        ValidationCase{"negative part length",
                       [] {
                         auto b = onePartReply(8);
                         // A multiple of 8, so only the sign is wrong; adding it unchecked would
                         // move the walk backwards.
                         store<int>(&b[FirstPart + PartHeader::BufferLength], -8);
                         return b;
                       },
                       0, false},
        ValidationCase{"more parts than bytes",
                       [] {
                         auto b = onePartReply(8);
                         // The first part ends where the packet ends, so no bytes are left for a
                         // second part header.
                         store<short>(&b[FirstSegment + SegmentHeader::NoOfParts], 2);
                         return b;
                       },
                       0, false},
        ValidationCase{"last part lacks 7 padding bytes",
                       [] {
                         auto b = onePartReply(1);
                         // 24 + 16 + 1 = 41 bytes end right behind the single data byte. The
                         // missing padding is tolerated because nothing follows it.
                         store<unsigned>(&b[PacketHeader::VarpartLength], 41);
                         return b;
                       },
                       73, true},
        ValidationCase{"last part lacks 8 bytes",
                       [] {
                         auto b = onePartReply(1);
                         // One byte less than the case before: now the data byte itself is
                         // missing, not just padding.
                         store<unsigned>(&b[PacketHeader::VarpartLength], 40);
                         return b;
                       },
                       72, false},
        ValidationCase{"padding missing in a part that is not the last",
                       [] {
                         // Two parts declared; the first one's padding is cut off.
                         auto b = onePartReply(1);
                         store<unsigned>(&b[PacketHeader::VarpartLength], 41);
                         // The next part header starts behind the padding, so here the padding has
                         // to be present.
                         store<short>(&b[FirstSegment + SegmentHeader::NoOfParts], 2);
                         return b;
                       },
                       73, false}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them to
      // be unique, so case names must still differ after the replacement.
      std::string name = info.param.name;
      for (char& ch : name) {
        // The cast matters because isalnum is undefined for negative char values other than EOF.
        if (!isalnum(static_cast<unsigned char>(ch))) {
          ch = '_';
        }
      }
      return name;
    });

TEST(ReplyValidationFixUps, CutsLastSegmentAndBoundsBufferSizes) {
  auto b = onePartReply(1);
  store<unsigned>(&b[PacketHeader::VarpartLength], 41);
  std::vector<unsigned char> exact(b.begin(), b.begin() + 73);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(exact.data()));
  ASSERT_TRUE(packet.validate(73));
  ReplySegment segment = packet.GetFirstSegment();
  // The segment length is cut to the bytes that arrived, 73 - 32 = 41, instead of counting the
  // absent padding.
  EXPECT_EQ(segment.getSegmentLength(), 41);
  Part part = segment.getFirstPart();
  // The buffer size is what lies behind the part header in the received bytes.
  EXPECT_EQ(part.getBufferSize(), 73 - 32 - 24 - 16);
  EXPECT_EQ(part.getBufferLength(), 1);
}

TEST(ReplyValidationFixUps, RaisesShortSegmentLengthAndVarpartSize) {
  auto b = bytesOfGolden(kGoldenTwoSegmentReply, sizeof kGoldenTwoSegmentReply);
  // Saved before the field is overwritten, because validate is expected to work out this same
  // length again from the parts.
  const int firstLength = load<int>(&b[FirstSegment + SegmentHeader::Length]);
  store<int>(&b[FirstSegment + SegmentHeader::Length], 24);     // declares no room for its part
  store<unsigned>(&b[PacketHeader::VarpartSize], 0);            // varpart size below the varpart length
  store<int>(&b[FirstSegment + SegmentHeader::Offset], 12345);  // wrong segment offset
  // The packet works directly on b, so the loads below see what validate wrote.
  ReplyPacket packet(reinterpret_cast<RawPacket*>(b.data()));
  ASSERT_TRUE(packet.validate(static_cast<unsigned>(b.size())));
  EXPECT_EQ(load<int>(&b[FirstSegment + SegmentHeader::Length]), firstLength);
  EXPECT_EQ(load<unsigned>(&b[PacketHeader::VarpartSize]), load<unsigned>(&b[PacketHeader::VarpartLength]));
  ReplySegment first = packet.GetFirstSegment();
  // The offset counts from the start of the varpart, so the first segment has 0 and the second has
  // the length of the first.
  EXPECT_EQ(first.getSegmentOffset(), 0);
  EXPECT_EQ(first.getRawPacket(), reinterpret_cast<RawPacket*>(b.data()));
  // The step to the second segment depends on the repaired length; with the stored 24 it would
  // land on the first segment's part header.
  ReplySegment second = packet.GetNextSegment(first);
  ASSERT_FALSE(second.isEmpty());
  EXPECT_EQ(second.getSegmentKind(), SegmentKindEnum::Error);
  EXPECT_EQ(second.getSegmentOffset(), firstLength);
  EXPECT_TRUE(packet.GetNextSegment(second).isEmpty());
}

// A reply that declares no segment validates, yet whatever lies behind its
// header was checked against nothing: it has no first segment to read.
TEST(ReplyWalk, NoSegmentDeclaredMeansNoFirstSegment) {
  auto b = onePartReply(8);
  store<short>(&b[PacketHeader::NoOfSegments], 0);
  // Following either of these lengths would lead far outside the buffer, so the walk has to stop
  // at the segment count of 0.
  store<int>(&b[FirstSegment + SegmentHeader::Length], 0x7ffffff8);
  store<int>(&b[FirstPart + PartHeader::BufferLength], 0x7fffff00);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(b.data()));
  ASSERT_TRUE(packet.validate(static_cast<unsigned>(b.size())));
  const ReplySegment first = packet.GetFirstSegment();
  EXPECT_TRUE(first.isEmpty());
  // Searching an empty segment gives an empty part, so callers may chain the two calls without a
  // check between them.
  EXPECT_TRUE(first.FindPart(PartKind(PartKindEnum::Error)).isEmpty());
}

TEST(ReplyWalk, FindsPartsOfTheSelectReply) {
  auto b = bytesOfGolden(kGoldenSelectReply, sizeof kGoldenSelectReply);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(b.data()));
  ASSERT_TRUE(packet.validate(static_cast<unsigned>(b.size())));
  ReplySegment segment = packet.GetFirstSegment();
  EXPECT_EQ(segment.getFunctionCode().get(), FunctionCodeEnum::Select);
  EXPECT_EQ(segment.getNumberOfParts(), 5);

  const PartKind kinds[3] = {PartKind(PartKindEnum::ResultSet), PartKind(PartKindEnum::Error),
                             PartKind(PartKindEnum::StatementContext)};
  Part found[3];
  // The result counts the kinds that were found. Each slot of found matches the kind at the same
  // index, and a kind that is absent leaves its slot empty.
  EXPECT_EQ(segment.FindParts(3, kinds, found), 2);
  EXPECT_EQ(found[0].getPartKind(), PartKindEnum::ResultSet);
  EXPECT_EQ(found[0].getAttributes(), 0x01);
  EXPECT_TRUE(found[1].isEmpty());
  EXPECT_EQ(found[2].getPartKind(), PartKindEnum::StatementContext);

  int count = 0;
  // The limit of 10 ends the loop should GetNextPart fail to reach an empty part.
  for (Part part = segment.getFirstPart(); !part.isEmpty() && count < 10; part = segment.GetNextPart(part)) {
    ++count;
  }
  EXPECT_EQ(count, 5);
}

TEST(ReplyBuilding, SegmentNeedsMoreThan24FreeBytes) {
  // The 0xEE filling shows that the constructor with a size sets up the header itself and does not
  // rely on zeroed memory.
  std::vector<unsigned char> b(32 + 24 + 24, 0xEE);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(b.data()), static_cast<unsigned>(b.size()));
  EXPECT_EQ(packet.getVarpartSize(), 48u);
  EXPECT_EQ(packet.getNumberOfSegments(), 0);
  ReplySegment first = packet.AddSegment(false);
  ASSERT_FALSE(first.isEmpty());
  EXPECT_EQ(first.getSegmentKind(), SegmentKindEnum::Reply);
  // An empty segment already counts with its 24-byte header.
  EXPECT_EQ(packet.getVarpartLength(), 24u);
  // A segment header alone would fit, but a segment without room for anything behind it is
  // refused.
  EXPECT_TRUE(packet.AddSegment(false).isEmpty());  // exactly 24 left
}

TEST(ReplyBuilding, ErrorPartEntryAndInitFromRequest) {
  std::vector<unsigned char> request(64, 0);
  RequestPacket req(reinterpret_cast<RawPacket*>(request.data()));
  req.reset(64);
  req.setSessionID(0x0102030405060708LL);
  req.setPacketCount(7);

  std::vector<unsigned char> b(256, 0);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(b.data()), 256u);
  // Session ID and packet count come from the request, while the varpart size stays that of the
  // reply's own buffer, 256 - 32 = 224.
  ASSERT_TRUE(packet.Init(req));
  EXPECT_EQ(packet.getSessionID(), 0x0102030405060708LL);
  EXPECT_EQ(packet.getPacketCount(), 7);
  EXPECT_EQ(packet.getVarpartSize(), 224u);

  ReplySegment segment = packet.AddSegment(false);
  // The array ends in a zero byte, but the length passed below is 13, so the terminator is not
  // stored.
  const unsigned char text[] = "no such table";
  ASSERT_EQ(segment.addErrorPart(259, 3, 13, ErrorLevelEnum::Error, "42S02", text), PI_OK);
  // AddSegment creates a segment of kind Reply; adding an error part changes that kind.
  EXPECT_EQ(segment.getSegmentKind(), SegmentKindEnum::Error);
  ErrorPart part(segment.FindPart(PartKind(PartKindEnum::Error)));
  // 19 bytes of fixed fields come before the 13 bytes of text.
  EXPECT_EQ(part.getBufferLength(), 19 + 13);
  unsigned offset = 0;
  ErrorEntry entry;
  ASSERT_EQ(part.getError(offset, entry), PI_OK);
  EXPECT_EQ(entry.code, 259);
  // The state is five characters without a terminator, so the length has to be given.
  EXPECT_EQ(std::string(entry.sqlState, 5), "42S02");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.text), entry.textLength), "no such table");
  // A reply built by these calls must pass the same check as a received one, over the header and
  // the filled part of the varpart.
  EXPECT_TRUE(packet.validate(32 + packet.getVarpartLength()));
}

}  // namespace
