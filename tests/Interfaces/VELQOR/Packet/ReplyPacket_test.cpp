#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"

#include <gtest/gtest.h>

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

}  // namespace
