/*
 * Builds request packets in memory and compares them with golden bytes, sizes and return codes.
 * The fixture's make comes first in each of its tests: it fills m_buffer and points m_packet at
 * it, and the segments and parts made afterwards are views into the same bytes. Parts are closed
 * before the next one is added, because closing settles the padding and the segment length.
 * Refusals for lack of room or for too many parts are checked beside the normal path. The header
 * test at the end works on a bare 32-byte array without the fixture.
 */
#include "common/PacketTestSupport.hpp"
#include "golden/golden_bytes.inc"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Communication::Protocol;

namespace {

// A request buffer filled with a marker byte, so that bytes the code forgets to
// write show up against the golden bytes.
class RequestFixture : public ::testing::Test {
 protected:
  // Can be called again within a test: assign refills every byte with the marker. Segments and
  // parts from an earlier call must not be used afterwards, since their bytes are overwritten or
  // moved.
  void make(unsigned size) {
    m_buffer.assign(size, 0xCD);
    m_packet = RequestPacket(reinterpret_cast<RawPacket*>(m_buffer.data()));
    // Clears bytes 16 to 19 before reset runs, so that the header field there does not start out
    // as marker bytes.
    std::memset(m_buffer.data() + 16, 0, 4);
    m_packet.reset(size);
  }
  std::vector<unsigned char> usedBytes() const {
    // Packet header plus varpart, so the untouched marker bytes behind the packet stay out of the
    // comparison.
    const unsigned used = 32 + m_packet.getVarpartLength();
    return std::vector<unsigned char>(m_buffer.begin(), m_buffer.begin() + used);
  }

  // Owns the bytes; m_packet holds only a pointer into them.
  std::vector<unsigned char> m_buffer;
  RequestPacket m_packet;
};

TEST_F(RequestFixture, ExecuteDirectMatchesTheLayout) {
  make(256);
  RequestSegment segment = m_packet.addSegment(MessageTypeEnum::ExecuteDirect);
  ASSERT_FALSE(segment.isEmpty());
  segment.setCommit(true);
  Part command = segment.AddPart(PartKindEnum::Command, 8);
  ASSERT_EQ(command.AddArgument("SELECT 1", 8), PI_OK);
  // The eight characters already end on a multiple of eight, so no padding is added. Closing has
  // to come before addFetchSize, which appends a part of its own.
  segment.ClosePart(command);
  ASSERT_EQ(segment.addFetchSize(100), PI_OK);
  EXPECT_TRUE(test_support::bytesEqual(usedBytes(), kGoldenRequestExecuteDirect));
}

TEST_F(RequestFixture, SegmentsFollowEachOtherAndAreFoundByNumber) {
  make(512);
  RequestSegment first = m_packet.addSegment(MessageTypeEnum::Prepare);
  ASSERT_EQ(first.addFetchSize(1), PI_OK);
  RequestSegment second = m_packet.addSegment(MessageTypeEnum::Execute);
  ASSERT_FALSE(second.isEmpty());
  // Offsets count from the end of the 32-byte packet header, so the first segment sits at 0 and
  // the second starts where the first one's length ends.
  EXPECT_EQ(second.getSegmentOffset(), first.getSegmentLength());
  EXPECT_EQ(second.getSegmentNumber(), 2);
  EXPECT_EQ(m_packet.getNumberOfSegments(), 2);

  RequestSegment walked = m_packet.GetNextSegment(m_packet.getFirstSegment());
  EXPECT_EQ(walked.getRawSegment(), second.getRawSegment());
  // Stepping past the last segment gives an empty handle, which is how a walk knows to stop.
  EXPECT_TRUE(m_packet.GetNextSegment(walked).isEmpty());
  RequestSegment byNumber;
  // Segment numbers start at 1, so 2 is the segment added last.
  m_packet.UpdateSegmentPointer(byNumber, 2);
  EXPECT_EQ(byNumber.getRawSegment(), second.getRawSegment());
  EXPECT_EQ(byNumber.getMessageType(), MessageTypeEnum::Execute);
}

TEST_F(RequestFixture, SegmentHeaderThatDoesNotFitIsRefused) {
  // 32 + 23 bytes: no room for a 24-byte segment header; nothing is written
  // behind the buffer and nothing is counted.
  make(55);
  EXPECT_TRUE(m_packet.addSegment(MessageTypeEnum::Ping).isEmpty());
  EXPECT_EQ(m_packet.getNumberOfSegments(), 0);
  EXPECT_EQ(m_packet.getVarpartLength(), 0u);
  EXPECT_TRUE(m_packet.getFirstSegment().isEmpty());
}

TEST_F(RequestFixture, AddPartNeedsHeaderPlusRoundedRoom) {
  // Varpart 24 + 16 + 16: after the segment header 32 bytes are free.
  make(32 + 24 + 32);
  RequestSegment segment = m_packet.addSegment(MessageTypeEnum::Execute);
  EXPECT_TRUE(segment.AddPart(PartKindEnum::Parameters, 17).isEmpty());  // 16 + 24 > 32
  // The refused call took no room: 16 for the header and 16 for data still fit the 32 free bytes
  // exactly.
  Part part = segment.AddPart(PartKindEnum::Parameters, 16);
  ASSERT_FALSE(part.isEmpty());
  EXPECT_EQ(part.getBufferSize(), 16);
  // Of the 56 varpart bytes, 24 + 16 are headers; the 16 data bytes count as free because nothing
  // has been written to them yet.
  EXPECT_EQ(segment.getRemainingBytes(), 16u);
  EXPECT_EQ(segment.getSize(), 56u);
}

TEST_F(RequestFixture, The32768thPartIsRefused) {
  // Room for 32768 empty parts of 16 bytes and 64 bytes more, so the refusal below comes from the
  // part count and not from a lack of space.
  make(32 + 24 + 16 * 32768 + 64);
  RequestSegment segment = m_packet.addSegment(MessageTypeEnum::Execute);
  for (int i = 0; i < 32767; ++i) {
    Part part = segment.AddPart(PartKindEnum::Parameters, 0);
    ASSERT_FALSE(part.isEmpty()) << i;
    segment.ClosePart(part);
  }
  EXPECT_TRUE(segment.AddPart(PartKindEnum::Parameters, 0).isEmpty());
  const unsigned char id[8] = {};
  // With 32767 parts in place 80 bytes are still free, enough for an id part of 16 + 8. These
  // helpers report the refusal as a code where AddPart returns an empty handle.
  EXPECT_EQ(segment.AddStatementIDPart(id), PI_SEGMENT_FULL);
  EXPECT_EQ(segment.addFetchSize(1), PI_SEGMENT_FULL);
}

TEST_F(RequestFixture, ClosedPartIsPaddedWithZeros) {
  // Every remainder of eight: the data stays, the padding is zero, and the
  // marker bytes behind the padded part are left alone.
  const unsigned char text[17] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q'};
  for (unsigned length = 1; length <= sizeof text; ++length) {
    make(128);
    RequestSegment segment = m_packet.addSegment(MessageTypeEnum::Execute);
    Part part = segment.AddPart(PartKindEnum::Command, length);
    ASSERT_EQ(part.AddData(text, length), PI_OK) << length;
    segment.ClosePart(part);
    // Rounds up to the next multiple of eight: length 9 gives 16 / 8 * 8 = 16, while length 8
    // gives 15 / 8 * 8 = 8.
    const unsigned padded = (length + 7) / 8 * 8;
    EXPECT_EQ(segment.getSegmentLength(), int(24 + 16 + padded)) << length;
    const unsigned char* data = part.getReadData();
    EXPECT_EQ(std::memcmp(data, text, length), 0) << length;
    for (unsigned i = length; i < padded; ++i) {
      EXPECT_EQ(data[i], 0) << length << " at " << i;
    }
    // Still inside the buffer for the longest text: 17 is padded to 24, and 32 + 24 + 16 + 24 = 96
    // of 128 bytes.
    EXPECT_EQ(data[padded], 0xCD) << length;
  }
}

TEST_F(RequestFixture, FindPartOnSegmentWithoutPartsIsEmpty) {
  make(128);
  RequestSegment segment = m_packet.addSegment(MessageTypeEnum::Commit);
  EXPECT_TRUE(segment.FindPart(PartKind(PartKindEnum::Command)).isEmpty());
  ASSERT_EQ(segment.addFetchSize(5), PI_OK);
  EXPECT_FALSE(segment.FindPart(PartKind(PartKindEnum::FetchSize)).isEmpty());
  // A part is present now, so this covers a search that walks the parts without a match, not one
  // that finds no part at all.
  EXPECT_TRUE(segment.FindPart(PartKind(PartKindEnum::Command)).isEmpty());
}

TEST_F(RequestFixture, StatementIdAndProfileArePatchedInPlace) {
  make(256);
  const unsigned char none[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(m_packet.setStatementID(none), PI_NOT_OK);  // no segment yet

  RequestSegment segment = m_packet.addSegment(MessageTypeEnum::Execute);
  ASSERT_EQ(segment.AddStatementIDPart(none), PI_OK);
  ProfilePart profile(segment.AddPart(PartKindEnum::Profile, 20));
  // Both options start as -1, so the values read back at the end can only come from storeProfile.
  ASSERT_EQ(profile.addBigIntOption(ProfileElementEnum::First, -1), PI_OK);
  ASSERT_EQ(profile.addBigIntOption(ProfileElementEnum::Second, -1), PI_OK);
  segment.ClosePart(profile);

  const unsigned char id[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(m_packet.setStatementID(id), PI_OK);
  // Looks the part up again in the segment, so the comparison reads the bytes in the packet.
  EXPECT_EQ(std::memcmp(segment.FindPart(PartKind(PartKindEnum::StatementId)).getReadData(), id, 8), 0);

  EXPECT_EQ(m_packet.storeProfile(111, 222), PI_OK);
  ProfilePart written(segment.FindPart(PartKind(PartKindEnum::Profile)));
  long long value = 0;
  EXPECT_EQ(written.getBigIntOption(ProfileElementEnum::First, value), PI_OK);
  EXPECT_EQ(value, 111);
  EXPECT_EQ(written.getBigIntOption(ProfileElementEnum::Second, value), PI_OK);
  EXPECT_EQ(value, 222);
}

TEST_F(RequestFixture, ReplacedBufferGivesTheOpenPartTheNewRoom) {
  make(128);
  RequestSegment segment = m_packet.addSegment(MessageTypeEnum::Execute);
  // Left open on purpose: only an open part can take up the room gained below.
  Part part = segment.AddPart(PartKindEnum::Parameters, 0);
  const int oldSize = part.getBufferSize();
  // Remembered as an offset because the part's raw pointer keeps pointing into the old buffer.
  const std::ptrdiff_t partOffset = reinterpret_cast<unsigned char*>(part.getRawPart()) - m_buffer.data();

  std::vector<unsigned char> bigger(1024, 0);
  // The contents have to be copied first, as the packet, its segment and the open part are then
  // read from the new memory.
  std::memcpy(bigger.data(), m_buffer.data(), m_buffer.size());
  m_packet.ReplaceRawPacketPointer(reinterpret_cast<RawPacket*>(bigger.data()), 1024);
  // The segment handle still refers to the old buffer until it is looked up again by its number.
  m_packet.UpdateSegmentPointer(segment, 1);
  Part moved(reinterpret_cast<RawPart*>(bigger.data() + partOffset));
  EXPECT_EQ(m_packet.getVarpartSize(), 992u);
  // The growth of 1024 - 128 = 896 bytes goes entirely to the open part.
  EXPECT_EQ(moved.getBufferSize(), oldSize + 1024 - 128);
  EXPECT_EQ(segment.getRawSegment(), reinterpret_cast<RawSegment*>(bigger.data() + 32));
}

TEST(PacketHeader, CompressionBookkeeping) {
  unsigned char buffer[32] = {};
  detail::store<unsigned>(buffer + 12, 5000);
  // The length at byte 12 moves to byte 24, the new length takes its place, and bit 0x02 at byte
  // 22 marks the packet as compressed.
  Packet::adjustHeaderAfterCompress(reinterpret_cast<RawPacket*>(buffer), 1200);
  EXPECT_EQ(detail::load<unsigned>(buffer + 12), 1200u);
  EXPECT_EQ(detail::load<unsigned>(buffer + 24), 5000u);
  EXPECT_EQ(buffer[22], 0x02);
  Packet::adjustHeaderAfterDecompress(reinterpret_cast<RawPacket*>(buffer));
  EXPECT_EQ(detail::load<unsigned>(buffer + 12), 5000u);
  // Decompressing swaps the two lengths, so the compressed one is kept here and not cleared.
  EXPECT_EQ(detail::load<unsigned>(buffer + 24), 1200u);
  EXPECT_EQ(buffer[22], 0x00);
}

}  // namespace
