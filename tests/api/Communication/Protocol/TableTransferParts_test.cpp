/*
 * Checks the parts that describe a table and carry its chunks, mostly by loading values from fixed
 * byte offsets. A metadata part is a preamble followed by a serialized block, and the preamble
 * states the length of that block. Buffers are sized to the exact byte or one short of it, so that
 * each refusal can be tied to a single write. Other cases cover data that ends early, byte
 * swapping and the length word in front of a chunk.
 */
#include "common/PacketTestSupport.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/TableTransferParts.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace Communication::Protocol;
using detail::load;
using test_support::PartBuffer;

namespace {

TEST(PlxRequestMetadata, TableDescriptionLayout) {
  // The last field has its own type and a -1 at the end, so a field written in the wrong place or
  // order shows up below.
  VELQOR_ItabFieldDescriptor fields[3] = {{0, 8, 0, 10, 0, 0}, {1, 3, 0, 4, 10, 1}, {0, 5, 2, 16, 14, -1}};
  VELQOR_ItabDescriptor table{};
  table.lsize = 30;
  table.fields = fields;
  table.fcnt = 3;
  VELQOR_ShmDescriptor shm{};
  shm.shmId = 42;

  // The full description needs 152 bytes: 16 for the preamble, 40 for the shared memory
  // descriptor, 48 for the table descriptor and 3 * 16 for the fields.
  PartBuffer small(151, PartKindEnum::PlxRequestMetadata);
  EXPECT_EQ(PlxRequestMetadata(small.raw()).writeItabDescription(&table, &shm), PI_BUFFER_FULL);

  PartBuffer buffer(152, PartKindEnum::PlxRequestMetadata);
  PlxRequestMetadata part(buffer.raw());
  ASSERT_EQ(part.writeItabDescription(&table, &shm), PI_OK);
  EXPECT_EQ(part.getBufferLength(), 152);
  EXPECT_EQ(load<int>(buffer.data()), 1);  // transport type
  // Only what follows the preamble is counted: 152 - 16 = 136.
  EXPECT_EQ(load<unsigned long long>(buffer.data() + 8), 136u);
  EXPECT_EQ(load<int>(buffer.data() + 16), 42);            // shmId
  EXPECT_EQ(load<unsigned>(buffer.data() + 56), 30u);      // lsize
  EXPECT_EQ(load<unsigned short>(buffer.data() + 96), 3);  // fcnt
  // Fields start at 104 and take 16 bytes each, so the second is at 120 with its type in byte 1.
  EXPECT_EQ(buffer.data()[104 + 16 + 1], 3);               // second field's type
  EXPECT_EQ(load<int>(buffer.data() + 104 + 32 + 12), -1);

  unsigned long length = 0;
  EXPECT_EQ(part.getSerializedMetadataLength(length), PI_OK);
  EXPECT_EQ(length, 136u);
}

// A preamble or a metadata block that does not fit is refused whole: the part
// keeps no half-written preamble and no silently dropped bytes.
TEST(PlxMetadata, WritesThatDoNotFitLeaveThePartUnchanged) {
  const VersionId version{1, 2};
  const unsigned char metadata[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  struct Case {
    const char* name;
    unsigned room;
    bool request;
    int preamble;
    int append;
    int length;
  } cases[] = {
      {"request preamble short by one", 15, true, PI_BUFFER_FULL, PI_OK, 8},
      {"request metadata short by one", 23, true, PI_OK, PI_BUFFER_FULL, 16},
      {"request both fit", 24, true, PI_OK, PI_OK, 24},
      {"reply preamble short by one", 11, false, PI_BUFFER_FULL, PI_OK, 8},
      {"reply metadata short by one", 19, false, PI_OK, PI_BUFFER_FULL, 12},
      {"reply both fit", 20, false, PI_OK, PI_OK, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartBuffer buffer(c.room);
    if (c.request) {
      PlxRequestMetadata part(buffer.raw());
      EXPECT_EQ(part.setPreamble(TransportType1, version, sizeof metadata), c.preamble);
      // Runs even after a refused preamble: the two writes are checked separately, so the eight
      // bytes still go in and the length becomes 8. A request preamble takes 16 bytes, a reply
      // preamble 12.
      EXPECT_EQ(part.appendSerializedMetadata(metadata, sizeof metadata), c.append);
    } else {
      PlxReplyMetadata part(buffer.raw());
      EXPECT_EQ(part.setPreamble(version, sizeof metadata), c.preamble);
      EXPECT_EQ(part.appendSerializedMetadata(metadata, sizeof metadata), c.append);
    }
    EXPECT_EQ(buffer.part().getBufferLength(), c.length);
  }
}

TEST(PlxRequestMetadata, ShortPartsAndReads) {
  PartBuffer buffer(64);
  const unsigned char seven[8] = {1, 0, 0, 0, 2, 0, 3, 0};
  // The version occupies bytes 4 to 7, so seven bytes cut off the end of the minor number.
  buffer.setData(seven, 7, 1);
  PlxRequestMetadata part(buffer.raw());
  VersionId version{};
  EXPECT_EQ(part.getProtocolVersionId(&version), PI_NOT_OK);
  buffer.setData(seven, 8, 1);
  EXPECT_EQ(part.getProtocolVersionId(&version), PI_OK);
  EXPECT_EQ(version.major, 2);
  EXPECT_EQ(version.minor, 3);

  unsigned char sixteen[16] = {};
  buffer.setData(sixteen, 16, 1);
  unsigned char target[4];
  EXPECT_EQ(part.readSerializedMetadata(target, 0, 0), PI_NOT_OK);  // start must lie inside the data
  EXPECT_EQ(part.getSerializedMetadataPtr(0, 1), nullptr);
}

// 60 bytes cover the preamble, the 40 bytes of the shared memory descriptor and only 4 of the
// table descriptor, so the swap runs out of data partway.
TEST(PlxRequestMetadata, ByteswapStopsWhereTheDataEnds) {
  unsigned char data[60] = {};
  detail::store<int>(data, 1);
  detail::store<int>(data + 16, 0x01020304);
  PartBuffer buffer(64);
  buffer.setData(data, sizeof data, 1);
  PlxRequestMetadata part(buffer.raw());
  EXPECT_EQ(part.byteswap(), PI_NOT_OK);
  // Values swapped before the failure stay swapped, so after PI_NOT_OK the part holds both byte
  // orders.
  EXPECT_EQ(load<int>(buffer.data()), 0x01000000);
  EXPECT_EQ(load<int>(buffer.data() + 16), 0x04030201);
}

TEST(ChunkParts, LengthWordThenData) {
  PartBuffer buffer(32);
  ChunkPartItab part(buffer.raw());
  unsigned long* lengthField = nullptr;
  unsigned char* data = nullptr;
  // 8 bytes of length word and 24 of data fill the 32 exactly.
  ASSERT_EQ(part.initializeChunkDataBuffer(24, lengthField, data), PI_OK);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(lengthField), buffer.data());
  EXPECT_EQ(data, buffer.data() + 8);
  // The call only hands out the two positions; the test stores the length itself before reading it
  // back.
  detail::store<unsigned long>(buffer.data(), 24);
  EXPECT_EQ(part.getChunkLength(), 24u);

  PartBuffer small(16);
  ChunkPartItab smallPart(small.raw());
  // 8 + 9 = 17 bytes, one more than the part has.
  EXPECT_EQ(smallPart.initializeChunkDataBuffer(9, lengthField, data), PI_BUFFER_FULL);
}

}  // namespace
