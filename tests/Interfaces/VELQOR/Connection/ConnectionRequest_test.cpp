// The request cycle of a logical connection against the test server: packet
// buffers, synchronous and split requests, reply results by severity, the
// statement context carried from reply to request, and the profile counters.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"
#include "Interfaces/VELQOR/Transport/LargePacketStore.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"

namespace {

using namespace request_cycle_test;
namespace P = Communication::Protocol;

TEST_F(RequestCycleTest, PacketBuffersCircleThroughOneSpareSlot) {
  // Without sessions the standard size is 1 MiB and the slot starts empty.
  RequestPacket first(*connection);
  ASSERT_EQ(connection->getRequestPacket(first, connection->m_error, 0), VELQOR_OK);
  EXPECT_EQ(first.getVarpartSize() + 32u, 1048576u);
  EXPECT_TRUE(first.rawPacketWasCachedByConnection());
  void* const firstBuffer = first.getRawPacket();
  first.destroy(true);
  EXPECT_EQ(connection->m_packetBuffer.load(), firstBuffer);

  // The next standard request takes the spare; a second one allocates.
  RequestPacket a(*connection), b(*connection);
  ASSERT_EQ(connection->getRequestPacket(a, connection->m_error, 0), VELQOR_OK);
  EXPECT_EQ(a.getRawPacket(), firstBuffer);
  EXPECT_EQ(connection->m_packetBuffer.load(), nullptr);
  ASSERT_EQ(connection->getRequestPacket(b, connection->m_error, 0), VELQOR_OK);
  EXPECT_NE(b.getRawPacket(), firstBuffer);
  a.destroy(true);
  b.destroy(true);  // one spare stays, the other is freed (ASan would report a leak)
  EXPECT_NE(connection->m_packetBuffer.load(), nullptr);

  // Another size never enters the slot.
  void* spare = connection->m_packetBuffer.load();
  RequestPacket small(*connection);
  ASSERT_EQ(connection->getRequestPacket(small, connection->m_error, 4096), VELQOR_OK);
  EXPECT_NE(small.getRawPacket(), spare);
  small.destroy(true);
  EXPECT_EQ(connection->m_packetBuffer.load(), spare);
}

// A request that outgrew its buffer gives the grown one to the process, for
// the next large request of any connection, whose pages are then in memory
// already: a growth to that size or a little less takes it again, on this
// connection or another. One made while it is out on loan gets its own, and
// of the two one stays. A need of less than half of it takes a new one, kept
// beside it; one above the bound is never kept. The connection itself keeps
// only its standard buffer (ASan reports a buffer never freed).
TEST_F(RequestCycleTest, AGrownRequestBufferServesTheNextLargeRequest) {
  const std::uint64_t standard = 1048576;
  VELQOR::LargePacketStore& store = VELQOR::LargePacketStore::process();
  store.freeAll();  // what earlier tests of this process left
  Connection* other = environment.getConnection();
  const auto grow = [](Connection& c, RequestPacket& packet, std::uint64_t bytes) {
    EXPECT_EQ(c.getRequestPacket(packet, c.m_error, 0), VELQOR_OK);
    P::RequestSegment none;
    P::Part part;
    EXPECT_EQ(packet.resizePacket(none, part, unsigned(bytes - standard), c, c.m_error), VELQOR_OK);
    EXPECT_GE(packet.getVarpartSize() + 32u, bytes);
    return static_cast<const void*>(packet.getRawPacket());
  };
  const auto grownTo = [&grow](Connection& c, std::uint64_t bytes) {
    RequestPacket packet(c);
    return grow(c, packet, bytes);
  };
  const auto kept = [&store] {
    std::size_t buffers = 0;
    return store.keptBytes(buffers);
  };
  const void* first = grownTo(*connection, 8u << 20);
  const std::uint64_t large = kept();
  EXPECT_GE(large, 8u << 20);
  std::size_t buffers = 0;
  EXPECT_EQ(connection->keptPacketBytes(buffers), standard);
  EXPECT_EQ(grownTo(*connection, 8u << 20), first);
  // A request a little larger the next time (a statement context came with the reply).
  EXPECT_EQ(grownTo(*connection, (8u << 20) + 4096), first);
  EXPECT_EQ(grownTo(*connection, 6u << 20), first);
  EXPECT_EQ(grownTo(*other, 8u << 20), first);
  {
    RequestPacket lent(*connection);
    RequestPacket meanwhile(*other);
    EXPECT_EQ(grow(*connection, lent, 8u << 20), first);
    EXPECT_NE(grow(*other, meanwhile, 8u << 20), first);
  }
  EXPECT_EQ(kept(), large);
  (void)grownTo(*connection, 3u << 20);
  const std::uint64_t smaller = kept() - large;
  EXPECT_GE(smaller, 3u << 20);
  EXPECT_LT(smaller, 4u << 20);
  (void)grownTo(*other, 257u << 20);
  EXPECT_EQ(kept(), large + smaller);
  EXPECT_EQ(connection->keptPacketBytes(buffers), standard);
  EXPECT_EQ(other->keptPacketBytes(buffers), standard);
  environment.releaseConnection(other);
}

TEST_F(RequestCycleTest, RequestedSizeIsCheckedAgainstTheLimit) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  anchor().packetSizeLimit = 65536;
  struct Case {
    std::uint32_t size;
    VELQOR_Retcode rc;
  } cases[] = {{65536, VELQOR_OK}, {65537, VELQOR_NOT_OK}, {0, VELQOR_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Error error(*connection->allocator);
    RequestPacket packet(*connection);
    EXPECT_EQ(connection->getRequestPacket(packet, error, c.size), c.rc);
    EXPECT_EQ(packet.isEmpty(), c.rc != VELQOR_OK);
    if (c.rc != VELQOR_OK) {
      EXPECT_EQ(error.getErrorCode(), -10924);
      EXPECT_STREQ(error.getErrorText(), "Request packet too large (more than PACKETSIZELIMIT)");
    }
  }
}

// The logon's buffer is made before the session's packet size is known: it
// is never lent as one of that size, and what stays kept has that size.
TEST_F(RequestCycleTest, KeptBuffersAreLentOnlyForTheirOwnSize) {
  for (const char* size : {"2097152", "8388608"}) {
    SCOPED_TRACE(size);
    TestServer server;
    VELQOR::Environment environment{*VELQOR::GetClientRuntime()};
    Connection* c = environment.getConnection();
    VELQOR::ConnectProperties sized(*c->allocator);
    sized.put("PACKETSIZE", size);
    const std::string hosts = std::string(server.host()) + ":" + std::to_string(server.port());
    ASSERT_EQ(c->connect(hosts.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                         VELQOR_StringEncodingType::Ascii, sized, false, nullptr),
              VELQOR_OK)
        << c->m_error.getErrorText();
    const std::uint64_t packetSize = std::stoull(size);
    ASSERT_EQ(c->getStandardPacketSize(), packetSize);
    for (int round = 0; round < 2; ++round) {
      RequestPacket packet(*c);
      ASSERT_EQ(c->getRequestPacket(packet, c->m_error, 0), VELQOR_OK);
      ASSERT_EQ(packet.getVarpartSize() + 32u, packetSize);
      // The whole capacity is the buffer's (ASan checks the ends).
      auto* bytes = reinterpret_cast<unsigned char*>(packet.getRawPacket());
      bytes[packetSize - 1] = 1;
      bytes[packetSize / 2] = 1;
    }
    std::size_t buffers = 0;
    EXPECT_EQ(c->keptPacketBytes(buffers), packetSize);
    EXPECT_EQ(buffers, 1u);
    environment.releaseConnection(c);
  }
}

TEST_F(RequestCycleTest, SynchronousRequestRunsOnThePrimarySession) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  const std::uint64_t sends = connection->getCounter(VELQOR::VELQOR_SENDCOUNT);
  const int packetCount = anchor().m_packetCount;

  RequestPacket request(*connection);
  ReplyPacket reply;
  Error error(*connection->allocator);
  ASSERT_EQ(executeDirect(request, reply, error, "SELECT 1 FROM DUMMY", 0), VELQOR_OK) << error.getErrorText();
  EXPECT_EQ(error.getErrorCount(), 0u);
  EXPECT_EQ(reply.getPhysicalConnectionId(), connectionId);
  const P::ReplySegment segment = reply.GetFirstSegment();
  EXPECT_EQ(segment.getFunctionCode().get(), P::FunctionCodeEnum::Select);
  EXPECT_FALSE(segment.FindPart(P::PartKind(P::PartKindEnum::ResultSet)).isEmpty());

  // The reply arrived in the request's buffer, which went over to the reply.
  EXPECT_TRUE(request.isEmpty());
  EXPECT_EQ(connection->getCounter(VELQOR::VELQOR_SENDCOUNT), sends + 1);
  EXPECT_GT(connection->getCounter(VELQOR::VELQOR_RECEIVECOUNT), 0u);
  EXPECT_GT(connection->getCounter(VELQOR::VELQOR_SENDSIZE), 0u);
  EXPECT_GT(connection->getCounter(VELQOR::VELQOR_RECEIVESIZE), 0u);
  EXPECT_EQ(anchor().m_packetCount, packetCount + 1);
  EXPECT_FALSE(connection->m_executingConnection);
  EXPECT_FALSE(anchor().isRequestOutstanding());
  // The statement sequence info of the reply is kept for the next request.
  EXPECT_EQ(connection->m_statementContext.length, 8u);

  void* buffer = reply.getRawPacket();
  reply.release();
  EXPECT_EQ(connection->m_packetBuffer.load(), buffer);

  // The next request carries the sequence info; the server accepts it.
  RequestPacket again(*connection);
  ReplyPacket second;
  ASSERT_EQ(executeDirect(again, second, error, "SELECT 2 FROM DUMMY", connectionId), VELQOR_OK)
      << error.getErrorText();
  EXPECT_EQ(again.getStatementContextVersion(), connection->m_statementContext.changeCount - 1);
}

// Every reply's workload replay statistics reach the connection, also for a
// request no statement parses; a reply without them resets the values.
TEST_F(RequestCycleTest, WorkloadReplayStatisticsOfEachReply) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  ASSERT_EQ(run("SET QESA WORKLOAD REPLAY ON"), VELQOR_OK);
  RequestPacket request(*connection);
  ReplyPacket reply;
  Error error(*connection->allocator);
  ASSERT_EQ(executeDirect(request, reply, error, "SELECT 1 FROM DUMMY", 0), VELQOR_OK) << error.getErrorText();
  const VELQOR::WorkloadReplayContext& context = connection->m_workloadReplayContext;
  EXPECT_EQ(context.getCpuTime(), 40);  // key 4, sent as key * 10
  EXPECT_EQ(context.getServerProcessingTime(), 170);
  reply.release();
  ASSERT_EQ(connection->commit(), VELQOR_OK);
  EXPECT_EQ(context.getCpuTime(), 0);
}

TEST_F(RequestCycleTest, ReplyResultFollowsTheSeverityOfTheServerError) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  struct Case {
    const char* fault;  // armed for the next EXECUTEDIRECT, or null
    const char* sql;
    VELQOR_Retcode rc;
    int code;
  } cases[] = {
      {nullptr, "SELECT * FROM NO_SUCH_TABLE", VELQOR_OK, 259},
      {"warning code=1347 text=\"careful\"", "SELECT 1 FROM DUMMY", VELQOR_SUCCESS_WITH_INFO, 1347},
      {"error code=716 text=\"stale\"", "SELECT 1 FROM DUMMY", VELQOR_NOT_OK, 716},
      {"error code=596 text=\"stopped\"", "SELECT 1 FROM DUMMY", VELQOR_NOT_OK, 596},
      {"error code=4711 level=2 text=\"fatal\"", "SELECT 1 FROM DUMMY", VELQOR_NOT_OK, 4711},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    if (c.fault != nullptr) {
      ASSERT_TRUE(armFault(std::string(c.fault) + " at=EXECUTEDIRECT"));
    }
    RequestPacket request(*connection);
    ReplyPacket reply;
    Error error(*connection->allocator);
    EXPECT_EQ(executeDirect(request, reply, error, c.sql, 0), c.rc);
    EXPECT_EQ(error.getErrorCode(), c.code);
  }
  // None of them took the session down.
  EXPECT_FALSE(connection->isClosed());
}

// A reply's segment count and its segment and part lengths are checked
// against the bytes received before anything of it is used. Each reply below
// carries a new schema, isolation level, topology, statement context and
// transaction flags, and is refused with -10905 without any of them taking
// effect: one that declares no segment, whatever its bytes behind the header
// claim (the first segment's and part's lengths near 2 GiB), one that
// declares more segments than it holds or a negative count, and one whose
// segment or part runs past the bytes received. The session goes on.
TEST_F(RequestCycleTest, ReplyOfBadStructureIsRefusedWithoutEffect) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  connection->setAutoCommit(false, false);
  const auto schema = [&] {
    const char* text = connection->m_currentschema.buffer();
    return std::string(text != nullptr ? text : "");
  };
  const char* const headers[] = {
      "segments=0",
      "segments=0 segment_length=0x7ffffff8 part_length=0x7fffff00",
      "segments=2",
      "segments=-1",
      "segment_length=0x7ffffff8",
      "part_length=0x7fffff00",
  };
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    // Both for the next EXECUTEDIRECT but the one that arms the second.
    ASSERT_TRUE(armFault("session_changes schema=OTHER isolation=2 at=EXECUTEDIRECT skip=1"));
    ASSERT_TRUE(armFault(std::string("malformed variant=headers at=EXECUTEDIRECT ") + header));
    connection->m_systemInfo.locations.clear();
    const std::string schemaBefore = schema();
    const int isolation = connection->getTransactionIsolation();
    const auto state = connection->m_transaction.getState();
    const auto contextChanges = connection->m_statementContext.changeCount;
    RequestPacket request(*connection);
    ReplyPacket reply;
    Error error(*connection->allocator);
    EXPECT_EQ(executeDirect(request, reply, error, "SELECT 1 FROM DUMMY", 0), VELQOR_NOT_OK);
    EXPECT_EQ(error.getErrorCode(), -10905);
    EXPECT_STREQ(error.getErrorText(), "Invalid reply packet structure");
    reply.release();
    EXPECT_EQ(schema(), schemaBefore);
    EXPECT_EQ(connection->getTransactionIsolation(), isolation);
    EXPECT_TRUE(connection->m_systemInfo.locations.empty());
    EXPECT_EQ(connection->m_transaction.getState(), state);
    EXPECT_EQ(connection->m_statementContext.changeCount, contextChanges);
    EXPECT_EQ(rowsOf("SELECT 1 FROM DUMMY"), 1);
  }
  EXPECT_FALSE(connection->isClosed());
}

// IGNORESERVERWARNINGS given at connect drops the listed warnings of every reply.
TEST_F(RequestCycleTest, IgnoredServerWarningsComeFromTheConnectProperty) {
  TestServer server;
  properties.put("IGNORESERVERWARNINGS", "1347,abc,88");
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  struct Case {
    int code;
    VELQOR_Retcode rc;
    int seen;
  } cases[] = {{1347, VELQOR_OK, 0}, {88, VELQOR_OK, 0}, {1348, VELQOR_SUCCESS_WITH_INFO, 1348}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(armFault("warning code=" + std::to_string(c.code) + " at=EXECUTEDIRECT"));
    RequestPacket request(*connection);
    ReplyPacket reply;
    Error error(*connection->allocator);
    EXPECT_EQ(executeDirect(request, reply, error, "SELECT 1 FROM DUMMY", 0), c.rc);
    EXPECT_EQ(error.getErrorCode(), c.seen);
  }
}

TEST_F(RequestCycleTest, SplitRequestIsCollectedLater) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  RequestPacket request(*connection);
  Error error(*connection->allocator);
  ASSERT_EQ(connection->getRequestPacket(request, error, 0), VELQOR_OK);
  addExecuteDirect(request, "SELECT 1 FROM DUMMY", connectionId);
  ASSERT_EQ(connection->sqlasend(connectionId, request, Connection::ExecutionFlags(0x62), error), VELQOR_OK);
  EXPECT_TRUE(connection->m_executingConnection);
  EXPECT_TRUE(anchor().isRequestOutstanding());
  EXPECT_EQ(connection->m_lastExecuteConnectionId, connectionId);

  ReplyPacket reply;
  // Id 0 never names a session here.
  EXPECT_EQ(connection->sqlareceive(0, request, reply, Connection::ExecutionFlags(0x42),
                                    P::MessageTypeEnum::ExecuteDirect, false, error),
            VELQOR_NOT_OK);
  EXPECT_EQ(error.getErrorCode(), -10821);
  ASSERT_EQ(connection->sqlareceive(connectionId, request, reply, Connection::ExecutionFlags(0x42),
                                    P::MessageTypeEnum::ExecuteDirect, false, error),
            VELQOR_OK)
      << error.getErrorText();
  EXPECT_FALSE(connection->m_executingConnection);
  EXPECT_EQ(reply.GetFirstSegment().getFunctionCode().get(), P::FunctionCodeEnum::Select);
}

TEST_F(RequestCycleTest, UnknownSessionIsNotConnected) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  RequestPacket request(*connection);
  ReplyPacket reply;
  Error error(*connection->allocator);
  EXPECT_EQ(executeDirect(request, reply, error, "SELECT 1 FROM DUMMY", connectionId + 7), VELQOR_NOT_OK);
  EXPECT_EQ(error.getErrorCode(), -10821);
  EXPECT_STREQ(error.getErrorText(), "Session not connected");
}

// A reply received between building and sending a request (a collected
// prefetch) may bring a newer statement sequence info.
TEST_F(RequestCycleTest, NewerSequenceInfoReachesTheBuiltRequest) {
  auto setInfo = [this](const char* bytes) {
    VELQOR::StatementContextInfo& info = connection->m_statementContext;
    const std::size_t length = std::strlen(bytes);
    if (info.capacity < length) {
      if (info.buffer != nullptr) info.allocator->deallocate(info.buffer);
      info.buffer = static_cast<unsigned char*>(info.allocator->allocate(length));
      info.capacity = length;
    }
    std::memcpy(info.buffer, bytes, length);
    info.length = length;
    ++info.changeCount;
  };
  struct Case {
    const char* later;  // the sequence info after the request was built
    VELQOR_Retcode rc;
    const char* sent;  // the option's bytes afterwards, null: no option
    const char* text;
  } cases[] = {
      {"BBBBBBBB", VELQOR_OK, "BBBBBBBB", nullptr},
      {"", VELQOR_OK, nullptr, nullptr},
      {"BBBB", VELQOR_NOT_OK, "AAAAAAAA", "Internal Error: StatementSequenceInfo in request packet has invalid size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.later);
    setInfo("AAAAAAAA");
    RequestPacket request(*connection);
    Error error(*connection->allocator);
    ASSERT_EQ(connection->getRequestPacket(request, error, 0), VELQOR_OK);
    addExecuteDirect(request, "SELECT 1 FROM DUMMY", 0);
    if (*c.later == '\0') {
      connection->m_statementContext.length = 0;
      ++connection->m_statementContext.changeCount;
    } else {
      setInfo(c.later);
    }
    EXPECT_EQ(connection->updateStatementContextInRequest(request, error), c.rc);
    if (c.text != nullptr) {
      EXPECT_EQ(error.getErrorCode(), -10999);
      EXPECT_STREQ(error.getErrorText(), c.text);
    }
    P::StatementContextPart part(request.getFirstSegment().FindPart(P::PartKind(P::PartKindEnum::StatementContext)));
    ASSERT_FALSE(part.isEmpty());
    unsigned length = 0;
    const unsigned char* value = part.getStringOption(P::StatementContextEnum(1), length);
    if (c.sent == nullptr) {
      EXPECT_EQ(value, nullptr);
      EXPECT_EQ(part.getArgumentCount(), 0);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), length), c.sent);
    }
  }
}

TEST_F(RequestCycleTest, ConnectionLostIsReadFromTheCurrentEntry) {
  Error error(*connection->allocator);
  EXPECT_FALSE(error.isConnectionLost());
  error.setRuntimeError(*connection, VELQOR::ERR_CONNECTION_DOWN, 1, 2048, "gone");
  EXPECT_TRUE(error.isConnectionLost());
  error.clear();
  error.setRuntimeError(*connection, VELQOR::ERR_CONNECTION_DOWN_ROLLED_BACK, "gone");
  EXPECT_TRUE(error.isConnectionLost());
  error.clear();
  error.setRuntimeError(*connection, VELQOR::ERR_SESSION_NOT_CONNECTED);
  EXPECT_FALSE(error.isConnectionLost());
}

}  // namespace
