/*
 * Checks how a parameter row is built in a part: addParameter writes a type code and length prefix
 * and opens a value, completeValue closes it, and commitRow or discardRow ends the row. Until the
 * commit, the row offset grows while buffer length and argument count stand still. The tests pin
 * the prefix forms, the refusals for lack of room and the arithmetic for huge lengths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/Communication/Protocol/ResultParts.hpp"

namespace Communication::Protocol {
namespace {

// The part points into raw, so raw must keep its size; 16 bytes of it go to the part header.
struct Buffer {
  explicit Buffer(std::size_t room) : raw(16 + room, 0) {
    part.Init(PartKindEnum::Parameters, 0, unsigned(raw.size()));
  }
  std::vector<unsigned char> row() const {
    return std::vector<unsigned char>(part.getWriteData(), part.getWriteData() + part.getRowOffset());
  }
  std::vector<unsigned char> raw;
  ParametersPart part{reinterpret_cast<RawPart*>(raw.data())};
};

TEST(ParametersPart, LengthPrefixesAtTheirBounds) {
  const struct {
    std::uint32_t length;
    bool force;
    std::vector<unsigned char> header;
  } cases[] = {
      {0, false, {29, 0}},
      {245, false, {29, 245}},
      {246, false, {29, 246, 246, 0}},
      {65535, false, {29, 246, 0xFF, 0xFF}},
      {65536, false, {29, 247, 0, 0, 1, 0}},
      {2, true, {29, 247, 2, 0, 0, 0}},
      {0, true, {29, 247, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Buffer b(70000);
    // The prefix is one byte up to 245, 246 plus two little-endian bytes up to 65535, and 247 plus
    // four beyond; force picks the last form even for length 2.
    ASSERT_EQ(b.part.addParameter(29, c.length, c.force), ParametersPart::Opened) << c.length;
    EXPECT_EQ(b.part.getPendingHeaderLength(), c.header.size());
    EXPECT_EQ(b.part.getPendingValueLength(), c.length);
    b.part.completeValue();
    ASSERT_EQ(b.part.getRowOffset(), c.header.size() + c.length);
    const std::vector<unsigned char> row = b.row();
    EXPECT_EQ(std::vector<unsigned char>(row.begin(), row.begin() + long(c.header.size())), c.header);
  }
}

TEST(ParametersPart, FixedLengthCodesAndRoom) {
  Buffer b(10);
  b.part.extendRow(6);
  EXPECT_EQ(b.part.addParameter(7, 0, false), ParametersPart::NoRoom);  // 9 bytes: 15 > 10
  // The refusal must leave no pending header behind.
  EXPECT_EQ(b.part.getPendingHeaderLength(), 0u);
  ASSERT_EQ(b.part.addParameter(2, 1000, false), ParametersPart::Opened);  // 3 bytes, length ignored
  EXPECT_EQ(b.part.getPendingValueLength(), 2u);
  // A value has to be completed before the next parameter may start.
  EXPECT_EQ(b.part.addParameter(1, 0, false), ParametersPart::ValueStillOpen);
  b.part.completeValue();
  EXPECT_EQ(b.part.getRowOffset(), 9u);
  EXPECT_TRUE(b.part.commitRow());
  EXPECT_EQ(b.part.getBufferLength(), 9);
  EXPECT_EQ(b.part.getArgumentCount(), 1);
  EXPECT_EQ(b.part.getRowOffset(), 0u);

  // A dropped row leaves nothing, open value included.
  b.part.extendRow(1);
  ASSERT_EQ(b.part.addParameter(29, 0, false), ParametersPart::NoRoom);  // 2 more bytes: 12 > 10
  b.part.discardRow();
  EXPECT_EQ(b.part.getRowOffset(), 0u);
  EXPECT_EQ(b.part.getBufferLength(), 9);
  EXPECT_EQ(b.part.getArgumentCount(), 1);
  EXPECT_EQ(b.part.getPendingHeaderLength(), 0u);
}

TEST(ParametersPart, LengthsNearFourGibibytesNeverWrapTheRoomTest) {
  Buffer b(64);
  // In 32 bits, 0xFFFFFFFF plus a few header bytes wraps to a small sum that 64 bytes would seem
  // to hold.
  EXPECT_EQ(b.part.addParameter(13, 0xFFFFFFFFu, false), ParametersPart::NoRoom);
  ParametersPart none;
  EXPECT_EQ(none.addParameter(29, 0, false), ParametersPart::NoRoom);
}

}  // namespace
}  // namespace Communication::Protocol
