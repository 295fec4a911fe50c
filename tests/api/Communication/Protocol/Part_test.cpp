/*
 * Exercises the generic part: variable-length fields, argument counting, fixed-width integers,
 * bounded reads and initialisation. The tests write through a Part view of a PartBuffer, then
 * compare the raw bytes or read them back through the same view. Two limits matter throughout:
 * writes are bounded by the room of the buffer, reads by the length already filled. A refused
 * write has to leave length and count as they were.
 */
#include "common/PacketTestSupport.hpp"

#include "api/Communication/Protocol/Part.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace Communication::Protocol;
using test_support::PartBuffer;

namespace {

struct FieldCase {
  unsigned length;
  std::vector<unsigned char> prefix;  // written from the layout table
};

class VariableFieldPrefix : public ::testing::TestWithParam<FieldCase> {};

TEST_P(VariableFieldPrefix, WritesShortestPrefixAndReadsItBack) {
  const FieldCase& c = GetParam();
  // Eight spare bytes cover the longest prefix, which takes five.
  PartBuffer buffer(c.length + 8);
  Part part = buffer.part();
  std::vector<unsigned char> value(c.length);
  for (unsigned i = 0; i < c.length; ++i) {
    // Neighbouring bytes differ, so a read that starts one byte off does not compare equal.
    value[i] = static_cast<unsigned char>(i * 7 + 1);
  }
  ASSERT_EQ(part.AddVariableFieldData(value.data(), c.length), PI_OK);
  ASSERT_EQ(unsigned(part.getBufferLength()), c.prefix.size() + c.length);
  EXPECT_TRUE(
      test_support::bytesEqual(std::vector<unsigned char>(buffer.data(), buffer.data() + c.prefix.size()), c.prefix));

  unsigned offset = 0;
  unsigned length = 0;
  // The reader moves offset past prefix and value. For length 0 it must still return a pointer,
  // because nullptr stands for NULL or a failure.
  const unsigned char* read = part.getNextVariableLengthString(offset, length);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(length, c.length);
  EXPECT_EQ(offset, c.prefix.size() + c.length);
  EXPECT_EQ(std::vector<unsigned char>(read, read + length), value);
}

// The lengths sit on both sides of each change of form: 245 is the last that fits in one byte, 246
// needs the marker 0xF6 and two bytes, 65536 needs 0xF7 and four.
INSTANTIATE_TEST_SUITE_P(Lengths, VariableFieldPrefix,
                         ::testing::Values(FieldCase{0, {0x00}}, FieldCase{245, {0xF5}},
                                           FieldCase{246, {0xF6, 0xF6, 0x00}}, FieldCase{65535, {0xF6, 0xFF, 0xFF}},
                                           FieldCase{65536, {0xF7, 0x00, 0x00, 0x01, 0x00}}));

TEST(PartVariableField, RefusesWhenPrefixAndBytesDoNotFit) {
  // 246 bytes need 249; 248 bytes of room refuse and leave the part unchanged.
  PartBuffer buffer(248);
  Part part = buffer.part();
  std::vector<unsigned char> value(246, 0xAB);
  EXPECT_EQ(part.AddVariableFieldData(value.data(), 246), PI_NOT_OK);
  EXPECT_EQ(part.getBufferLength(), 0);
  // The NULL field lands on the first data byte, which shows that the refused call left no partial
  // prefix.
  EXPECT_EQ(part.AddVariableField(0, true), buffer.data() + 1);
  EXPECT_EQ(buffer.data()[0], 0xFF);
}

struct BadFieldCase {
  const char* name;
  std::vector<unsigned char> data;
  unsigned expectedLength;  // 0 for failure, 0xFFFFFFFF for NULL
  unsigned expectedOffset;
};

TEST(PartVariableField, ReadsInvalidNullAndOverlongPrefixes) {
  // A failure gives length 0 and leaves the offset alone, while NULL consumes its single byte and
  // moves the offset to 1. The last case encodes 0x7FFFFFFB, which is 2^31-5 and so the first
  // value over the limit.
  const BadFieldCase cases[] = {
      {"prefix 248 is invalid", {0xF8, 1, 2, 3}, 0, 0},
      {"prefix 250 is invalid", {0xFA, 1, 2, 3}, 0, 0},
      {"prefix 254 is invalid", {0xFE, 1, 2, 3}, 0, 0},
      {"NULL", {0xFF, 0x05}, Part::NullFieldLength, 1},
      {"short length past the data", {0x04, 1, 2, 3}, 0, 0},
      {"16-bit length cut off", {0xF6, 0x01}, 0, 0},
      {"16-bit length past the data", {0xF6, 0x03, 0x00, 1, 2}, 0, 0},
      {"32-bit length past the data", {0xF7, 0x02, 0x00, 0x00, 0x00, 1}, 0, 0},
      {"32-bit length beyond 2^31-6", {0xF7, 0xFB, 0xFF, 0xFF, 0x7F, 1}, 0, 0},
  };
  for (const BadFieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // More room in the buffer than the data: the data length alone bounds reads.
    PartBuffer buffer(64);
    buffer.setData(c.data.data(), static_cast<unsigned>(c.data.size()), 1);
    unsigned offset = 0;
    // Starting at 7 shows that the call itself stores 0 on failure.
    unsigned length = 7;
    EXPECT_EQ(buffer.part().getNextVariableLengthString(offset, length), nullptr);
    EXPECT_EQ(length, c.expectedLength);
    EXPECT_EQ(offset, c.expectedOffset);
  }
}

TEST(PartArguments, CountSwitchesToBigCountAfter32767) {
  PartBuffer buffer(0);
  Part part = buffer.part();
  // Null arguments take no bytes, so a part without any room can still count this far.
  for (int i = 0; i < 32767; ++i) {
    ASSERT_EQ(part.AddArgument(nullptr, 0), PI_OK);
  }
  EXPECT_EQ(part.getShortArgumentCount(), 32767);
  EXPECT_EQ(part.getBigArgumentCount(), 0);
  ASSERT_EQ(part.AddArgument(nullptr, 0), PI_OK);
  // The short count is full at 32767. From then on it holds -1 as a marker and the big count
  // carries the real number, which getArgumentCount returns.
  EXPECT_EQ(part.getShortArgumentCount(), -1);
  EXPECT_EQ(part.getBigArgumentCount(), 32768);
  part.countArgument();
  EXPECT_EQ(part.getBigArgumentCount(), 32769);
  EXPECT_EQ(part.getArgumentCount(), 32769);
  EXPECT_EQ(part.getBufferLength(), 0);  // null bytes count without data
}

TEST(PartArguments, RefusedArgumentChangesNothing) {
  PartBuffer buffer(8);
  Part part = buffer.part();
  const unsigned char bytes[9] = {};
  // Nine bytes do not fit in eight; the later call with exactly eight shows that the room is still
  // whole.
  EXPECT_EQ(part.AddArgument(bytes, 9), PI_BUFFER_FULL);
  EXPECT_EQ(part.getArgumentCount(), 0);
  EXPECT_EQ(part.getBufferLength(), 0);
  EXPECT_EQ(part.AddArgument(bytes, 8), PI_OK);
  EXPECT_EQ(part.getArgumentCount(), 1);
  EXPECT_EQ(part.addArgument(1), nullptr);  // no room left
}

TEST(PartFields, FixedWidthAppendsAreLittleEndianAndBounded) {
  PartBuffer buffer(14);
  Part part = buffer.part();
  EXPECT_EQ(part.AddInt1(0x11), PI_OK);
  EXPECT_EQ(part.AddInt2(0x2233), PI_OK);
  EXPECT_EQ(part.AddInt4(0x44556677), PI_OK);
  // 1 + 2 + 4 bytes are used of 14, so an 8-byte value is one byte too long and must not be
  // written in part.
  EXPECT_EQ(part.AddInt8(0x0102030405060708LL), PI_BUFFER_FULL);  // 7 bytes free
  const unsigned char expected[] = {0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44};
  EXPECT_TRUE(test_support::bytesEqual(buffer.used(), expected));
  // Offsets 1 and 3 are not aligned for their types, so these reads have to cope with unaligned
  // data.
  EXPECT_EQ(part.getInt2(1), 0x2233);
  EXPECT_EQ(part.getInt4(3), 0x44556677);
}

TEST(PartFields, AppendIntoFullPartReturns2) {
  PartBuffer buffer(8);
  Part part = buffer.part();
  ASSERT_EQ(part.AddInt8(-1), PI_OK);
  EXPECT_EQ(part.AddInt1(1), PI_BUFFER_FULL);
  // A part with no buffer behind it answers like a full one.
  EXPECT_EQ(Part().AddInt1(1), PI_BUFFER_FULL);
}

TEST(PartFields, ReadsAreBoundedByTheBufferLength) {
  PartBuffer buffer(32);
  const unsigned char bytes[] = {1, 2, 3, 4};
  buffer.setData(bytes, 4, 1);
  Part part = buffer.part();
  // The position just behind the data is still a valid pointer, one further is not, although the
  // buffer has room for 32 bytes.
  EXPECT_EQ(part.getReadData(4), buffer.data() + 4);
  EXPECT_EQ(part.getReadData(5), nullptr);
  unsigned char out[4];
  // The second argument is the start and the third the length. A start at the end of the data is
  // refused even for zero bytes, and 1 + 4 passes the end at 4, while 1 + 3 reaches it exactly and
  // copies 2, 3, 4.
  EXPECT_EQ(part.getData(out, 4, 0), PI_NOT_OK);
  EXPECT_EQ(part.getData(out, 1, 4), PI_NOT_OK);
  EXPECT_EQ(part.getData(out, 1, 3), PI_OK);
  EXPECT_EQ(out[2], 4);
}

TEST(PartFields, InitAndAttributes) {
  PartBuffer buffer(48);
  Part part = buffer.part();
  // The size passed in includes the 16-byte header, so 64 leaves 48 for data.
  part.Init(PartKindEnum::ResultSet, 0, 64);
  EXPECT_EQ(part.getPartKind(), PartKindEnum::ResultSet);
  EXPECT_EQ(part.getBufferSize(), 48);
  part.setAttributes(PartAttributesEnum::LastPacket);
  part.setAttributes(PartAttributesEnum::ResultSetClosed);
  // The second call adds its bit to the first instead of replacing it.
  EXPECT_EQ(part.getAttributes(), 0x11);
  EXPECT_EQ(part.ExtendLength(48, 0), PI_OK);
  EXPECT_EQ(part.ExtendLength(1, 0), PI_BUFFER_FULL);
  // The part is full, yet the same one-byte growth is accepted once the second argument is 1.
  EXPECT_EQ(part.ExtendLength(1, 1), PI_OK);
}

}  // namespace
