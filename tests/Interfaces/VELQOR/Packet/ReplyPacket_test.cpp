#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Interfaces/VELQOR/Packet/ReplyBuilder.hpp"
#include "Interfaces/VELQOR/Packet/RequestConnectionFixture.hpp"

namespace {

using namespace request_test;

TEST(ReplyPacket, BufferGoesBackExactlyOnceToItsOwner) {
  TestConnection c;
  void* cached = alloc().allocate(64);
  {
    VELQOR::ReplyPacket reply(cached, 64, &alloc(), &c, 3);
    VELQOR::ReplyPacket target(alloc().allocate(64), 64, &alloc(), nullptr, 1);
    reply.movePacketMemoryTo(target);  // target frees its own buffer first
    EXPECT_TRUE(reply.isEmpty());
    EXPECT_EQ(target.getRawPacket(), cached);
    EXPECT_EQ(target.getPhysicalConnectionId(), 3);
    EXPECT_TRUE(c.returned.empty());
    target.release();
    target.release();
    EXPECT_TRUE(target.isEmpty());
  }
  ASSERT_EQ(c.returned.size(), 1u);
  EXPECT_EQ(c.returned[0], cached);

  unsigned char foreign[64] = {};
  { VELQOR::ReplyPacket unowned(foreign, 64, nullptr, &c, 1); }
  EXPECT_EQ(c.returned.size(), 1u);  // without allocator nothing is given back
}

// One reply packet takes replies one after another, as a statement's does; for
// every kind its index must find the part the segment's own walk finds, and
// nothing the reply before carried.
TEST(ReplyPacket, IndexFindsWhatTheSegmentWalkFinds) {
  using Communication::Protocol::PartKindEnum;
  const auto kind = [](int k) { return static_cast<PartKindEnum>(k); };
  std::vector<int> many;  // more parts than the index lists
  for (int k = 1; k <= 18; ++k) many.push_back(k);
  many.push_back(200);
  const std::vector<std::vector<int>> replies = {
      {39, 64, 12},     // statement context, transaction flags, rows affected
      {12},             // the kinds of the reply before are gone
      {5, 12, 5, 200},  // the first part of a kind; a kind no index slot holds
      {},               // no part at all
      many,             // past the listed parts the walk goes on
      {64, 39},
  };
  VELQOR::ReplyPacket reply;
  for (const std::vector<int>& kinds : replies) {
    SCOPED_TRACE(::testing::PrintToString(kinds));
    reply_test::ReplyBuilder builder(3);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      builder.part(kind(kinds[i]), reply_test::Bytes(1 + i % 3, static_cast<unsigned char>(i)));
    }
    VELQOR::ReplyPacket built;
    builder.into(built);
    const unsigned size = Communication::Protocol::PacketHeader::Size + built.getVarpartLength();
    void* buffer = alloc().allocate(size);
    std::memcpy(buffer, built.getRawPacket(), size);
    reply.adopt(buffer, size, &alloc(), nullptr, 1);
    ASSERT_TRUE(reply.validateAndIndexParts(size));
    const Communication::Protocol::ReplySegment segment = reply.GetFirstSegment();
    for (int k = 0; k < 256; ++k) {
      const Communication::Protocol::Part walked = segment.FindPart(Communication::Protocol::PartKind(kind(k)));
      EXPECT_EQ(reply.findPart(kind(k)).getRawPart(), walked.getRawPart()) << "kind " << k;
      if (!walked.isEmpty()) {
        EXPECT_TRUE(reply.mayCarry(kind(k))) << "kind " << k;
      }
      if (kinds.size() <= 16 && walked.isEmpty()) {
        EXPECT_FALSE(reply.mayCarry(kind(k))) << "kind " << k;
      }
    }
  }
}

}  // namespace
