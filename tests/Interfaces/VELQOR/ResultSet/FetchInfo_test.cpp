/*
 * Runs the fetch commands of a result set against a test host and checks the requests they
 * produce. A command takes a packet from the host, joins the transaction, sends through
 * sqlaexecute or, for a prefetch, sqlasend, and lets the request buffer go back to the connection.
 * Host records each request as it is sent, and its switches make single steps of that cycle fail.
 * The fixture supplies the connection each FetchInfo is built with.
 */
#include "Interfaces/VELQOR/ResultSet/FetchInfo.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Lob/FetchCommandHost.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestConnectionFixture.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"

namespace {

using namespace VELQOR;
using namespace request_test;
using Communication::Protocol::MessageTypeEnum;
using Communication::Protocol::PartKind;
using Communication::Protocol::PartKindEnum;
using TypeCode = Communication::Protocol::DataTypeCodeEnum;

// The statement side of a fetch: records what the request cycle was given.
class Host : public FetchCommandHost {
 public:
  // Copied out of the packet while it is being sent, since the request buffer has gone back by the
  // time a test looks.
  struct Sent {
    MessageTypeEnum type;
    bool commit;
    std::vector<int> parts;
    std::vector<unsigned char> id;
    int fetchSize;
    int connection;
    std::uint32_t flags;
    bool async;
  };

  RuntimeItem getRuntimeItem() const override { return RuntimeItem(nullptr, nullptr, &alloc()); }
  RequestConnection& getRequestConnection() override { return connection; }
  VELQOR_Retcode getRequestPacket(RequestPacket& packet, Error&) override {
    if (!packetAvailable) {
      // No error is set here, unlike in the other two failures, so FetchInfo's own error stays
      // empty in this case.
      return VELQOR_NOT_OK;
    }
    // Lent in the connection's name, so that the buffer's return is counted in
    // connection.returned.
    packet.lendFrom(connection, alloc().allocate(65536), 65536);
    return VELQOR_OK;
  }
  int joinToCurrentTransaction(int physicalConnectionID, Error& error) override {
    if (!joinable) {
      error.setRuntimeError(static_cast<Tracer*>(nullptr), ERR_INVALID_REQUEST_PACKET);
      // 0 means that the join failed; otherwise the physical connection passes through unchanged
      // and ends up in Sent::connection.
      return 0;
    }
    return physicalConnectionID;
  }
  bool isAutoCommit() const override { return autoCommit; }
  unsigned getQueryTimeout() const override { return 0; }
  void countFetch() override { ++fetchCount; }
  VELQOR_Retcode sqlaexecute(int id, RequestPacket& packet, ReplyPacket&, std::uint32_t flags, Error& error) override {
    record(id, packet, flags, false);
    // The call still returns VELQOR_OK, so the fetch has to look at the error object as well to
    // notice this failure.
    if (serverError) {
      error.setRuntimeError(static_cast<Tracer*>(nullptr), ERR_INVALID_REQUEST_PACKET);
    }
    return VELQOR_OK;
  }
  VELQOR_Retcode sqlasend(int id, RequestPacket& packet, std::uint32_t flags, Error&) override {
    record(id, packet, flags, true);
    return VELQOR_OK;
  }

  void record(int id, RequestPacket& packet, std::uint32_t flags, bool async) {
    const auto segment = packet.getFirstSegment();
    Sent s{segment.getMessageType(), segment.getCommit(), {}, {}, 0, id, flags, async};
    // The parts are kept in the order they stand in the segment, because FetchRequests compares
    // that order and not just which parts are present.
    for (auto part = segment.getFirstPart(); !part.isEmpty(); part = segment.GetNextPart(part)) {
      s.parts.push_back(int(part.getPartKind()));
      if (part.getPartKind() == PartKindEnum::ResultSetId) {
        s.id.assign(part.getReadData(), part.getReadData() + 8);
      } else if (part.getPartKind() == PartKindEnum::FetchSize) {
        s.fetchSize = part.getInt4(0);
      }
    }
    sent.push_back(s);
  }

  TestConnection connection;
  std::vector<Sent> sent;
  int fetchCount = 0;
  // By default each step succeeds; a test clears or sets one switch to break a single step.
  bool packetAvailable = true;
  bool joinable = true;
  bool autoCommit = true;
  bool serverError = false;
};

const unsigned char IdBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};

class FetchInfoTest : public ::testing::Test {
 protected:
  // The environment must be declared before the connection, whose initializer asks it for one.
  // TearDown hands the connection back while the environment still exists.
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  void TearDown() override { environment.releaseConnection(connection); }
};
const TypeCode Codes[] = {TypeCode(3), TypeCode(11)};

TEST_F(FetchInfoTest, FetchRequests) {
  struct Case {
    const char* name;
    int command;  // 0 next, 1 first, 2 absolute, 3 relative, 4 prefetch
    std::int64_t offset;
    MessageTypeEnum type;
    bool withOffset;
    bool async;
  };
  // An offset of 0 is the edge case: the request keeps its message type but carries no
  // FETCHOPTIONS part.
  const Case cases[] = {
      {"next", 0, 0, MessageTypeEnum::FetchNext, false, false},
      {"first", 1, 0, MessageTypeEnum::FetchFirst, false, false},
      {"absolute", 2, -5, MessageTypeEnum::FetchAbsolute, true, false},
      {"absolute 0", 2, 0, MessageTypeEnum::FetchAbsolute, false, false},
      {"relative", 3, 7, MessageTypeEnum::FetchRelative, true, false},
      {"relative 0", 3, 0, MessageTypeEnum::FetchRelative, false, false},
      {"prefetch", 4, 0, MessageTypeEnum::FetchNext, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    // Auto-commit is off just for the first fetch, which shows that the request's commit flag
    // follows the host's setting.
    host.autoCommit = c.command != 1;
    // The 2 given with the id is the connection the result set belongs to, and the request must go
    // out on it.
    FetchInfo info(connection, host, ResultSetID(IdBytes, 2), nullptr, Codes, 2, HeapResultSetPart::FormatVersion(8));
    ReplyPacket reply;
    VELQOR_Retcode rc = VELQOR_NOT_OK;
    switch (c.command) {
      case 0:
        rc = info.executeFetchNext(32, reply);
        break;
      case 1:
        rc = info.executeFetchFirst(32, reply);
        break;
      case 2:
        rc = info.executeFetchAbsolute(c.offset, 32, reply);
        break;
      case 3:
        rc = info.executeFetchRelative(c.offset, 32, reply);
        break;
      default:
        // A prefetch takes no reply packet; it leaves through sqlasend, which marks the record as
        // async.
        rc = info.sendPrefetchNext(32);
        break;
    }
    EXPECT_EQ(rc, VELQOR_OK);
    ASSERT_EQ(host.sent.size(), 1u);
    const Host::Sent& s = host.sent[0];
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.commit, c.command != 1);
    EXPECT_EQ(s.async, c.async);
    EXPECT_EQ(s.connection, 2);
    EXPECT_EQ(s.flags, 0x42u);
    EXPECT_EQ(s.id, std::vector<unsigned char>(IdBytes, IdBytes + 8));
    EXPECT_EQ(s.fetchSize, 32);
    // RESULTSETID, FETCHSIZE and FETCHOPTIONS come last, in this order.
    std::vector<int> expected{int(PartKindEnum::ResultSetId), int(PartKindEnum::FetchSize)};
    if (c.withOffset) {
      expected.push_back(int(PartKindEnum::FetchOptions));
    }
    // Checked first because the next line steps back from the end by that many parts and would
    // leave the vector if there were fewer. Other parts may stand in front.
    ASSERT_GE(s.parts.size(), expected.size());
    EXPECT_EQ(std::vector<int>(s.parts.end() - std::ptrdiff_t(expected.size()), s.parts.end()), expected);
    EXPECT_EQ(host.fetchCount, 1);
    EXPECT_EQ(host.connection.returned.size(), 1u);  // the request buffer went back
  }
}

TEST_F(FetchInfoTest, FailuresOfTheRequestCycle) {
  // 0 refuses the packet, 1 refuses the transaction join, and 2 lets the request out but reports a
  // server error.
  for (int failure : {0, 1, 2}) {
    Host host;
    host.packetAvailable = failure != 0;
    host.joinable = failure != 1;
    host.serverError = failure == 2;
    FetchInfo info(connection, host, ResultSetID(IdBytes, 2), nullptr, Codes, 2, HeapResultSetPart::FormatVersion(8));
    ReplyPacket reply;
    EXPECT_EQ(info.executeFetchNext(10, reply), VELQOR_NOT_OK) << failure;
    EXPECT_EQ(host.sent.size(), failure == 2 ? 1u : 0u);
    // The buffer goes back whenever one was handed out, so also when the join fails and nothing is
    // sent.
    EXPECT_EQ(host.connection.returned.size(), failure == 0 ? 0u : 1u);
    EXPECT_EQ(bool(info.m_error), failure != 0);  // the item keeps the cycle's error
  }
}

TEST_F(FetchInfoTest, ColumnsAndLOBColumns) {
  Host host;
  struct Case {
    std::vector<int> codes;
    bool lob;
  };
  // One LOB column among the others is enough. The high bit cannot simply be masked off: 53 counts
  // as a LOB and 181, which is 53 + 128, does not, while 25 + 128 does.
  const Case cases[] = {
      {{3, 11}, false}, {{3, 27}, true}, {{181}, false}, {{53}, true}, {{53 + 128}, false}, {{25 + 128}, true},
  };
  for (const Case& c : cases) {
    std::vector<TypeCode> codes;
    for (int code : c.codes) codes.push_back(TypeCode(code));
    FetchInfo info(connection, host, ResultSetID(IdBytes, 2), nullptr, codes.data(), std::int32_t(codes.size()),
                   HeapResultSetPart::FormatVersion(8));
    EXPECT_EQ(info.hasLOBColumn(), c.lob) << c.codes.back();
  }
  Conversion::Translator* translators[2] = {nullptr, nullptr};
  FetchInfo info(connection, host, ResultSetID(IdBytes, 2), translators, Codes, 2, HeapResultSetPart::FormatVersion(8));
  EXPECT_EQ(info.getColumnCount(), 2);
  EXPECT_EQ(info.getColumnTranslator(0), nullptr);
  // Index 3 lies past the two columns and must give null instead of a read behind the array; index
  // 0 gives null because that entry is null.
  EXPECT_EQ(info.getColumnTranslator(3), nullptr);
  EXPECT_EQ(info.getCodePage(), 0);
}

}  // namespace
