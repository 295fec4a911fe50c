/*
 * Checks the parts that carry large-object requests and replies, both by writing entries and by
 * reading hand-built bytes. Entries lie one after another without padding between them, and a
 * variable-length entry can only be passed by trusting its length field, so several tests fix
 * exact offsets. A part object is a view on a PartBuffer: a second object on the same raw buffer
 * reads what the first one wrote. The remaining cases cover lengths that exceed the data and
 * buffers that are too small.
 */
#include "common/PacketTestSupport.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Communication::Protocol;
using detail::load;
using test_support::PartBuffer;

namespace {

const unsigned char LocatorA[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const unsigned char LocatorB[8] = {9, 9, 9, 9, 9, 9, 9, 9};

TEST(ReadLOBReply, EntriesFollowTheirChunks) {
  PartBuffer buffer(64, PartKindEnum::ReadLobReply);
  ReadLOBReplyPart part(buffer.raw());
  LOBOptions last;
  last.insert(LOBOptionsTypeEnum::LastData);
  ASSERT_EQ(part.addLOBDescriptor(LocatorA, LOBOptions(), 10), PI_OK);
  // The descriptor before this has already claimed the 10 chunk bytes, so the caller fills them in
  // place and the next descriptor follows them.
  std::memcpy(part.GetLOBDataPointer(), "0123456789", 10);
  ASSERT_EQ(part.addLOBDescriptor(LocatorB, last, 0), PI_OK);
  part.close();
  // Each header takes 16 bytes: 16 + 10 for the first entry and 16 + 0 for the second.
  EXPECT_EQ(part.getBufferLength(), 42);
  EXPECT_EQ(part.getArgumentCount(), 2);
  // Second entry header at 26: locator, options 0x04, length 0 (unaligned), 3 zeros.
  EXPECT_EQ(std::memcmp(buffer.data() + 26, LocatorB, 8), 0);
  EXPECT_EQ(buffer.data()[34], 0x04);
  EXPECT_EQ(load<unsigned>(buffer.data() + 9), 10u);

  ReadLOBReplyPart reader(buffer.raw());
  unsigned length = 0;
  const unsigned char* chunk = reader.getChunk(length);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk), length), "0123456789");
  ASSERT_EQ(reader.nextLOB(), PI_OK);
  LOBOptions options;
  ASSERT_EQ(reader.getOptions(options), PI_OK);
  EXPECT_TRUE(options.contains(LOBOptionsTypeEnum::LastData));
  EXPECT_EQ(reader.nextLOB(), PI_NO_DATA);
}

TEST(ReadLOBReply, ChunkRunningPastTheDataIsNotHandedOut) {
  PartBuffer buffer(64);
  // A 16-byte header followed by 4 bytes, while the length field at offset 9 claims 1000.
  std::vector<unsigned char> entry(16 + 4, 0);
  std::memcpy(entry.data(), LocatorA, 8);
  detail::store<unsigned>(entry.data() + 9, 1000);
  buffer.setData(entry.data(), static_cast<unsigned>(entry.size()), 1);
  ReadLOBReplyPart reader(buffer.raw());
  // Starts at 7 so that the 0 expected below must have been written by getChunk().
  unsigned length = 7;
  EXPECT_EQ(reader.getChunk(length), nullptr);
  EXPECT_EQ(length, 0u);
  // The walk ends here too, as the next entry would start beyond the data.
  EXPECT_EQ(reader.nextLOB(), PI_NO_DATA);
}

TEST(WriteLOBRequest, EntryOfFiveBytesIs26Long) {
  // The header is 21 bytes: locator 8, options 1, offset 8, length 4. With 5 data bytes the second
  // entry starts at 26, and it is a header alone.
  std::vector<unsigned char> data(26 + 21, 0);
  std::memcpy(data.data(), LocatorA, 8);
  data[8] = 0x04;
  detail::store<long long>(data.data() + 9, 77);
  detail::store<unsigned>(data.data() + 17, 5);
  std::memcpy(data.data() + 21, "hello", 5);
  std::memcpy(data.data() + 26, LocatorB, 8);
  PartBuffer buffer(64);
  buffer.setData(data.data(), static_cast<unsigned>(data.size()), 2);
  WriteLOBRequestPart part(buffer.raw());
  long long offset = 0;
  ASSERT_EQ(part.getWriteOffset(offset), PI_OK);
  EXPECT_EQ(offset, 77);
  ASSERT_NE(part.GetLOBDataPointer(), nullptr);
  EXPECT_EQ(std::memcmp(part.GetLOBDataPointer(), "hello", 5), 0);
  ASSERT_EQ(part.nextLOB(), PI_OK);
  unsigned char locator[8];
  ASSERT_EQ(part.getLocatorID(locator), PI_OK);
  EXPECT_EQ(std::memcmp(locator, LocatorB, 8), 0);
  EXPECT_EQ(part.nextLOB(), PI_NO_DATA);
}

TEST(ReadLOBRequest, EntriesAndTheirBounds) {
  PartBuffer buffer(48);
  ReadLOBRequestPart part(buffer.raw());
  ASSERT_EQ(part.addLOBRequest(LocatorA, 100, 2000), PI_OK);
  ASSERT_EQ(part.addLOBRequest(LocatorB, 1, 2), PI_OK);
  // The 48 bytes are used up by the two requests before this one.
  EXPECT_EQ(part.addLOBRequest(LocatorB, 1, 2), PI_BUFFER_FULL);
  part.setIndex(1);
  long long offset = 0;
  unsigned length = 0;
  ASSERT_EQ(part.getReadOffset(offset), PI_OK);
  ASSERT_EQ(part.getChunkReadLength(length), PI_OK);
  EXPECT_EQ(offset, 1);
  EXPECT_EQ(length, 2u);
  // Indexes count from 0, so 2 is just past the last request. setIndex() reports nothing; the
  // getter does.
  part.setIndex(2);
  EXPECT_EQ(part.getReadOffset(offset), PI_NO_DATA);
}

TEST(FindLOB, PatternLimitsAndRoom) {
  std::vector<unsigned char> pattern(257, 'p');
  PartBuffer exact(280);
  FindLOBRequestPart part(exact.raw());
  // A pattern may have at most 256 bytes. This is refused as a bad argument, and the length of 280
  // below shows that it left nothing behind.
  EXPECT_EQ(part.addRequest(LocatorA, 0, 257, pattern.data()), PI_NOT_OK);
  ASSERT_EQ(part.addRequest(LocatorA, 5, 256, pattern.data()), PI_OK);
  EXPECT_EQ(part.getBufferLength(), 280);
  // The pattern ends at byte 276, and the last four bytes of the entry are zero.
  for (int i = 276; i < 280; ++i) {
    EXPECT_EQ(exact.data()[i], 0) << i;
  }
  unsigned length = 0;
  EXPECT_EQ(part.getPatternLength(length), PI_OK);
  EXPECT_EQ(length, 256u);

  PartBuffer small(279);
  FindLOBRequestPart smallPart(small.raw());
  // An entry takes the full 280 bytes whatever its pattern length, so even a one-byte pattern does
  // not fit in 279.
  EXPECT_EQ(smallPart.addRequest(LocatorA, 0, 1, pattern.data()), PI_BUFFER_FULL);
  EXPECT_EQ(smallPart.getBufferLength(), 0);
}

}  // namespace
