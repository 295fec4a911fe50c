/*
 * Checks how a ConnectionItem totals the server statistics that replies bring and how it reports a
 * reconnect. The replies are built in memory with the request-side packet classes, so no test here
 * needs a server. A built reply reaches updateServerStat either as its bare segment or as a
 * ReplyPacket that has adopted and indexed the same bytes, and the totals are read back through
 * the getters. Items are locals of the test bodies, so they are gone before TearDown releases the
 * connection they point to.
 */
#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"

namespace {

using Communication::Protocol::MessageTypeEnum;
using Communication::Protocol::PartKindEnum;
using Communication::Protocol::PI_OK;
using Communication::Protocol::RawPacket;
using Communication::Protocol::Segment;
using Communication::Protocol::StatementContextEnum;
using Communication::Protocol::StatementContextPart;
using VELQOR::ConnectionItem;

struct Item : ConnectionItem {
  explicit Item(VELQOR::Connection* c) : ConnectionItem(c) {}
};

// A reply whose first segment may carry a STATEMENT CONTEXT part.
class Reply {
 public:
  // cut: bytes taken off the end of the part's data, into its last value.
  explicit Reply(std::initializer_list<std::pair<StatementContextEnum, long long>> options, bool withPart = true,
                 int cut = 0)
      : m_bytes(4096, 0) {
    // The packet is laid over m_bytes and writes straight into it. m_segment is used long after
    // this local packet is gone, so the vector must not be resized once the constructor has run.
    Communication::Protocol::RequestPacket packet(reinterpret_cast<RawPacket*>(m_bytes.data()));
    packet.reset(static_cast<unsigned>(m_bytes.size()));
    m_segment = packet.addSegment(MessageTypeEnum::Nil);
    if (withPart) {
      StatementContextPart part(m_segment.AddPart(PartKindEnum::StatementContext, 0));
      for (auto [key, value] : options) {
        // Options are written in list order, so the last one listed is the one that cut damages.
        EXPECT_EQ(part.addBigIntOption(key, value), PI_OK);
      }
      // The count stays at the full number of options even with a cut, so a reader is led to a
      // last value that runs past the end of the part.
      part.setArgumentCount(static_cast<int>(options.size()));
      part.setLength(part.getBufferLength() - cut);
      m_segment.ClosePart(part);
    }
    // The variable part's length leaves out the packet header, so its 32 bytes are added to get
    // the total that validation takes.
    m_length = packet.getVarpartLength() + 32;
  }
  const Segment& segment() const { return m_segment; }
  // The same bytes received as a reply: validated, its parts indexed.
  void receive(VELQOR::ReplyPacket& reply) {
    // adopt is given the whole 4096-byte buffer, while validation gets only the m_length bytes in
    // use. This object has to outlive the reply that reads its bytes.
    reply.adopt(m_bytes.data(), static_cast<std::uint32_t>(m_bytes.size()), nullptr, nullptr, 0);
    // A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_TRUE(reply.validateAndIndexParts(m_length));
  }

 private:
  std::vector<unsigned char> m_bytes;
  Segment m_segment;
  unsigned m_length = 0;
};

class ConnectionItemTest : public ::testing::Test {
 protected:
  // Declared before connection, because members are initialized in order and connection is
  // obtained from it.
  VELQOR::Environment environment{*VELQOR::GetClientRuntime()};
  VELQOR::Connection* connection = environment.getConnection();
  void TearDown() override { environment.releaseConnection(connection); }
};

TEST_F(ConnectionItemTest, BelongsToItsConnection) {
  ASSERT_NE(connection, nullptr);
  Item item(connection);
  EXPECT_EQ(item.getConnection(), connection);
  EXPECT_EQ(&item.getAllocator(), connection->allocator);
  // The connection is its own first item, at the same address.
  EXPECT_EQ(static_cast<ConnectionItem*>(connection)->getConnection(), connection);
  EXPECT_EQ(static_cast<void*>(static_cast<ConnectionItem*>(connection)), static_cast<void*>(connection));
  EXPECT_EQ(item.getGetvalHost(), nullptr);
  EXPECT_EQ(item.getPutvalHost(), nullptr);
}

// Times add up, 10 + 5 = 15 and 3 + 4 = 7, while memory keeps the larger of 100 and 80. The second
// reply lists its options in another order, so values must be found by key, not by position.
TEST_F(ConnectionItemTest, ServerStatisticsAddTimesAndKeepPeakMemory) {
  Item item(connection);
  EXPECT_EQ(item.getServerProcessingTime("t"), 0);
  EXPECT_EQ(item.getServerCPUTime("t"), 0);
  EXPECT_EQ(item.getServerMemoryUsage("t"), 0);

  Reply first({{StatementContextEnum::ServerProcessingTime, 10},
               {StatementContextEnum::ServerCPUTime, 3},
               {StatementContextEnum::ServerMemoryUsage, 100}});
  Reply second({{StatementContextEnum::ServerMemoryUsage, 80},
                {StatementContextEnum::ServerCPUTime, 4},
                {StatementContextEnum::ServerProcessingTime, 5}});
  // An option missing from the part leaves its total alone: processing time goes from 15 to 16,
  // CPU time stays 7.
  Reply noCpu({{StatementContextEnum::ServerProcessingTime, 1}});
  Reply noPart({}, false);
  item.updateServerStat(first.segment());
  item.updateServerStat(second.segment());
  EXPECT_EQ(item.getServerProcessingTime("t"), 15);
  EXPECT_EQ(item.getServerCPUTime("t"), 7);
  EXPECT_EQ(item.getServerMemoryUsage("t"), 100);

  item.updateServerStat(noCpu.segment());
  item.updateServerStat(noPart.segment());
  EXPECT_EQ(item.getServerProcessingTime("t"), 16);
  EXPECT_EQ(item.getServerCPUTime("t"), 7);

  item.resetServerStat();
  EXPECT_EQ(item.getServerProcessingTime("t"), 0);
  EXPECT_EQ(item.getServerCPUTime("t"), 0);
  EXPECT_EQ(item.getServerMemoryUsage("t"), 0);
}

// A received reply gives the statistics from the index of its parts, reply
// after reply as they change; a value cut off by the end of the part counts 0.
TEST_F(ConnectionItemTest, ReceivedRepliesAddTheirOwnStatistics) {
  Item item(connection);
  struct Case {
    Reply reply;
    long long processing, cpu, memory;  // the totals afterwards
  };
  // The expected values are running totals of the one item. In the third reply the cut hits the
  // memory value 70, so the peak stays 50 while CPU time still grows from 3 to 7. The fourth
  // reply's 60 then becomes the peak, which it could not if 70 had counted.
  Case cases[] = {
      {Reply({{StatementContextEnum::ServerProcessingTime, 10}, {StatementContextEnum::ServerCPUTime, 3}}), 10, 3, 0},
      {Reply({{StatementContextEnum::ServerProcessingTime, 20}, {StatementContextEnum::ServerMemoryUsage, 50}}), 30, 3,
       50},
      {Reply({{StatementContextEnum::ServerCPUTime, 4}, {StatementContextEnum::ServerMemoryUsage, 70}}, true, 1), 30, 7,
       50},
      {Reply({{StatementContextEnum::ServerMemoryUsage, 60}, {StatementContextEnum::ServerProcessingTime, 5}}), 35, 7,
       60},
      {Reply({}, false), 35, 7, 60},
  };
  // Taken by reference, since a copied Reply would have its own bytes but a segment still tied to
  // the original's.
  for (Case& c : cases) {
    VELQOR::ReplyPacket reply;
    c.reply.receive(reply);
    item.updateServerStat(reply);
    EXPECT_EQ(item.getServerProcessingTime("t"), c.processing);
    EXPECT_EQ(item.getServerCPUTime("t"), c.cpu);
    EXPECT_EQ(item.getServerMemoryUsage("t"), c.memory);
  }
}

TEST_F(ConnectionItemTest, ReplyWithoutSegmentsChangesNothing) {
  Item item(connection);
  std::vector<unsigned char> bytes(64, 0);
  // The zeroed header announces no segments, so the update has no statistics part to read and must
  // leave the totals at 0.
  Communication::Protocol::ReplyPacket reply(reinterpret_cast<RawPacket*>(bytes.data()));
  item.updateServerStat(reply);
  EXPECT_EQ(item.getServerProcessingTime("t"), 0);
}

TEST_F(ConnectionItemTest, ReconnectIsReportedUntilCleared) {
  Item item(connection);
  EXPECT_EQ(item.assertNotReconnected(), VELQOR_OK);
  item.onReconnect();
  // The second pass shows that reporting the reconnect does not use it up, and that clearError
  // removes the recorded error but not the reconnect state behind it.
  for (int call = 0; call < 2; ++call) {
    item.clearError();
    EXPECT_EQ(item.assertNotReconnected(), VELQOR_NOT_OK);
    EXPECT_EQ(item.applicationCheckError().getErrorCode(), -10108);
    EXPECT_STREQ(item.m_error.getErrorText(),
                 "Session has been reconnected after a communication error. The connection was dropped by the server, "
                 "network or due to an internal error, and the driver has re-established the connection");
  }
  item.clearReconnectState();
  // Removes the error left by the last pass, so the count of 0 below shows that a successful check
  // records nothing.
  item.clearError();
  EXPECT_EQ(item.assertNotReconnected(), VELQOR_OK);
  EXPECT_EQ(item.m_error.getErrorCount(), 0u);
}

}  // namespace
