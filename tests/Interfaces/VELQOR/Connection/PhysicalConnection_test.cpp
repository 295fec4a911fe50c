// A physical connection against the test server: open, logon, a request and
// its reply, close with statistics; failed opens recorded in the topology
// manager; the communication URI; the kept heartbeat failure.
#include "Interfaces/VELQOR/Connection/PhysicalConnection.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/VELQOR/Connection/PhysicalConnectionFixture.hpp"
#include "Interfaces/VELQOR/Transport/ConnectionURI.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"
#include "common/LoopbackPort.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using qesa::test::closedPort;

using namespace physical_test;
using qesa::test::TestServer;
namespace P = Communication::Protocol;

// Collects what a writer such as traceStatistics() puts into a stream. The result is copied into a
// std::string before the local stream goes away, and it ends at the first NUL byte because it is
// taken through c_str().
std::string text(const std::function<void(Ostream&)>& write) {
  mion::basic_stringstream<char> out(alloc());
  write(out);
  return out.str().c_str();
}

// One ROLLBACK on the logged-on session, stamped as the request cycle does.
bool rollback(PhysicalConnection& c, P::FunctionCode& functionCode, unsigned long long& wire, Runtime::Error& error) {
  // One buffer serves both directions: the request is built in it, and receive() is then offered
  // the same bytes as room for the reply. The request is overwritten at that point, so nothing may
  // read it afterwards.
  std::vector<unsigned char> buffer(4096);
  P::RequestPacket request(reinterpret_cast<P::RawPacket*>(buffer.data()));
  request.reset(static_cast<unsigned>(buffer.size()));
  request.setSessionID(c.sessionId);
  // The packet carries the count as it stands and the connection moves on to the next one. This
  // happens before the send, so a refused request uses up a number too.
  request.setPacketCount(c.m_packetCount++);
  (void)request.addSegment(P::MessageTypeEnum::Rollback);
  // Only the header and the filled variable part are sent, not the whole 4096 bytes. With one
  // segment and no parts this comes to the 56 bytes that the byte counters are checked against.
  const unsigned long length = P::PacketHeader::Size + request.getVarpartLength();
  if (!c.request(buffer.data(), length, wire, error)) return false;
  // Both variables go in and come out: they offer the buffer and its capacity, and afterwards name
  // the place and the length of the reply. receive() may point reply at another block, which is
  // why alloc() is passed along.
  void* reply = buffer.data();
  unsigned long replyLength = buffer.size();
  if (!c.receive(&reply, replyLength, wire, alloc(), error)) return false;
  // The allocator is named only when the reply lies outside the vector. The vector owns its
  // memory, so that memory must not be given back through alloc().
  ReplyPacket answer(reply, static_cast<std::uint32_t>(replyLength), reply == buffer.data() ? nullptr : &alloc(),
                     nullptr, c.clientConnectionId);
  // A reply that does not validate marks the test as failed, but the function still returns true.
  // ASSERT_TRUE cannot be used here because it needs a function that returns void.
  EXPECT_TRUE(answer.validate(static_cast<unsigned>(replyLength)));
  functionCode = answer.GetFirstSegment().getFunctionCode();
  return true;
}

// Takes one connection through its whole life. The steps build on each other: the counters checked
// after the rollbacks are the ones that the statistics print after the close.
TEST(PhysicalConnectionTest, OpenLogonRequestAndClose) {
  TestServer server;
  Session s(server.host(), server.port());
  PhysicalConnection& c = *s.connection;
  EXPECT_FALSE(c.isConnected());
  // The packet size starts at 1 MiB (1024 * 1024) before any server has been asked. The open may
  // raise it but not lower it, hence the GE check further down.
  EXPECT_EQ(c.packetSize, 1048576u);
  EXPECT_EQ(c.serverConnectionId, -1);

  ASSERT_EQ(s.open(), VELQOR_OK) << s.error.getErrorText();
  EXPECT_TRUE(c.isConnected());
  EXPECT_GE(c.packetSize, 1048576u);
  EXPECT_TRUE(c.m_connectTime.valid);

  ReplyPacket reply;
  ASSERT_EQ(s.logon(reply), VELQOR_OK) << s.error.getErrorText();
  EXPECT_NE(c.sessionId, 0);
  EXPECT_EQ(reply.getSessionID(), c.sessionId);
  // The first rollback below goes out under this same number, since rollback() reads the count
  // before it increments it.
  EXPECT_EQ(reply.getPacketCount(), c.m_packetCount);
  EXPECT_EQ(reply.getPhysicalConnectionId(), 1);
  EXPECT_EQ(s.owner.returned.size(), 1u) << "the logon's packet buffer went back to the connection";

  P::FunctionCode code{};
  unsigned long long wire = 0;
  Runtime::Error error;
  ASSERT_TRUE(rollback(c, code, wire, error)) << error.code << " " << error.message;
  ASSERT_TRUE(rollback(c, code, wire, error)) << error.code << " " << error.message;
  // The logon's own traffic is not in these counters, so two rollbacks give exactly 2 sends and 2
  // receives.
  EXPECT_EQ(c.m_sendCount, 2);
  EXPECT_EQ(c.m_receiveCount, 2);
  // wire started at 0 and was passed to both rollbacks, so request() and receive() must add to it
  // rather than overwrite it for this sum to hold.
  EXPECT_EQ(wire, c.m_bytesSent + c.m_bytesReceived) << "without compression the wire bytes are the plain bytes";
  EXPECT_EQ(c.m_bytesSent, 2u * 56u);
  EXPECT_EQ(c.m_compressedBytesSent, 0u);

  c.close();
  EXPECT_FALSE(c.isConnected());
  EXPECT_TRUE(c.m_disconnectTime.valid);
  const std::string statistics = text([&](Ostream& os) { c.traceStatistics(os); });
  // The times after the colon differ from run to run, so the expected text stops before them.
  EXPECT_NE(statistics.find("NUM RECV ON PCONN: 2, SUM RECV TIME: "), std::string::npos) << statistics;
  // 112 bytes are about 0.0001 MB, which two decimals print as 0.00.
  EXPECT_NE(statistics.find("\nDATA SENT ON PCONN: 0.00 MB\n"), std::string::npos) << statistics;
  EXPECT_NE(statistics.find("\nSERVER PROCESSING TIME ON PCONN: 0 MSEC\n"), std::string::npos) << statistics;
  const std::string block = text([&](Ostream& os) { c.sqlTrace(os); });
  EXPECT_NE(block.find("  [DISCONNECTED]\n"), std::string::npos) << block;
  EXPECT_NE(block.find("  LOCATION            : 127.0.0.1:" + std::to_string(server.port()) + "\n"), std::string::npos)
      << block;

  // A closed session refuses further traffic and a second close writes nothing new.
  const auto closedAt = c.m_disconnectTime.microseconds;
  EXPECT_FALSE(rollback(c, code, wire, error));
  EXPECT_EQ(error.code, 200102);
  c.close();
  EXPECT_EQ(c.m_disconnectTime.microseconds, closedAt);
}

TEST(PhysicalConnectionTest, LogonFailures) {
  TestServer server;
  struct Case {
    const char* name;
    bool open;
    unsigned timeout;
    int code;
    const char* text;
  } const cases[] = {
      {"not open", false, 20000, -10821, "Session not connected"},
      {"watch used up", true, 1, -10709, "Connect failed (connect timeout expired)"},
  };
  for (const Case& c : cases) {
    // Each case gets its own session, so the open of one case cannot influence another.
    Session s(server.host(), server.port());
    if (c.open) {
      ASSERT_EQ(s.open(), VELQOR_OK) << c.name;
    }
    // The watch runs from its construction, so the 5 ms sleep uses up a timeout of 1 before
    // logon() looks at it. With 20000 there is plenty left, and the first case can fail only
    // because the session was not opened.
    const StopWatch watch(c.timeout);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ReplyPacket reply;
    EXPECT_EQ(s.logon(reply, watch), VELQOR_NOT_OK) << c.name;
    EXPECT_EQ(s.error.getErrorCode(), c.code) << c.name;
    EXPECT_STREQ(s.error.getErrorText(), c.text) << c.name;
    EXPECT_EQ(s.owner.returned.size(), 0u) << c.name << ": stopped before any packet was taken";
  }
}

TEST(PhysicalConnectionTest, FailedOpensAreRecordedInTheManager) {
  const unsigned short port = closedPort();
  Session s("127.0.0.1", port);
  // This pointer refers to the same Location as the connection's, so the mark made by the failed
  // open is visible through it.
  const mion::smart_ptr<Location> where = s.connection->getLocation();
  EXPECT_EQ(s.open(), VELQOR_NOT_OK);
  EXPECT_FALSE(s.connection->isConnected());
  EXPECT_EQ(s.error.getErrorCode(), -10709);
  const std::string message = s.error.getErrorText();
  // rfind() with position 0 finds the text only at the very start, which makes this a prefix
  // check. The details between the prefix and the address are left open.
  EXPECT_EQ(message.rfind("Connection failed (RTE:[", 0), 0u) << message;
  EXPECT_NE(message.find("(127.0.0.1:" + std::to_string(port) + "))"), std::string::npos) << message;
  EXPECT_FALSE(where->reachable);
  EXPECT_TRUE(s.manager.isUnreachable(where->hostPort));
  // The connect time is recorded for a failed attempt as well, so it does not tell whether the
  // connection was ever open.
  EXPECT_TRUE(s.connection->m_connectTime.valid);

  // Once the host answers, the successful open takes it out of the set again.
  TestServer server;
  Session back(server.host(), server.port());
  const mion::smart_ptr<Location> known = back.connection->getLocation();
  // A failed open leaves two marks, the flag on the location and the entry in the manager. Both
  // are set by hand here, and the open below has to clear both.
  known->reachable = false;
  back.manager.addUnreachable(known->hostPort, nullptr);
  ASSERT_EQ(back.open(), VELQOR_OK) << back.error.getErrorText();
  EXPECT_TRUE(known->reachable);
  EXPECT_FALSE(back.manager.isUnreachable(known->hostPort));
}

TEST(PhysicalConnectionTest, CommunicationURI) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> properties;
    // A null value means that the argument must not exist. The user value "a&ENCRYPT=0" holds
    // separators of the URI, and if they were written unescaped, ENCRYPT would read back as an
    // argument of its own.
    std::vector<std::pair<const char*, const char*>> expected;  // as the URI reads back
  } const cases[] = {
      {{}, {}},
      {{{"user", "a&ENCRYPT=0"}, {"CURRENTSCHEMA", "x=y%z"}},
       {{"USER", "a&ENCRYPT=0"}, {"CURRENTSCHEMA", "x=y%z"}, {"ENCRYPT", nullptr}}},
  };
  for (const Case& c : cases) {
    // No server is needed, because only the text of the URI is built and the session is not
    // opened.
    Session s("Host.Example", 4711);
    ConnectProperties properties(alloc());
    for (const auto& [key, value] : c.properties) properties.put(key, value);
    EncodedString url(alloc(), false);
    ASSERT_EQ(s.connection->getConnectionURL(url, properties, s.error), VELQOR_OK);
    const std::string written = url.buffer();
    if (c.properties.empty()) {
      // The host was given as "Host.Example" and is written in lower case. Without properties the
      // URI ends at the slash.
      EXPECT_EQ(written, "wolk:remote://host.example:4711/");
    }
    const ConnectionURI uri(url.buffer(), alloc());
    EXPECT_STREQ(uri.getAddress(), "host.example:4711");
    // A value split at its ampersand would raise the count, here from 2 to 3.
    EXPECT_EQ(uri.getArgumentCount(), c.properties.size()) << written;
    for (const auto& [key, value] : c.expected) {
      if (value == nullptr) {
        EXPECT_EQ(uri.getArgument(key), nullptr) << key;
      } else {
        EXPECT_STREQ(uri.getArgument(key), value) << key;
      }
    }
  }

  // Without a location there is nothing to connect to.
  LocationManager manager(*GetClientRuntime());
  Error error(alloc());
  // The empty smart_ptr is the location. Constructing such a connection is allowed, and the error
  // comes only when the URI is asked for.
  PhysicalConnection none(1, runtimeItem(), manager, mion::smart_ptr<Location>(),
                          mion::shared_ptr<SessionVariableCacheDelta>(), false, error);
  EncodedString url(alloc(), false);
  EXPECT_EQ(none.getConnectionURL(url, ConnectProperties(alloc()), error), VELQOR_NOT_OK);
  EXPECT_STREQ(error.getErrorText(), "Connect failed (no reachable host left)");
}

TEST(PhysicalConnectionTest, AFailedHeartbeatIsReportedByEveryLaterUse) {
  TestServer server;
  Session s(server.host(), server.port());
  PhysicalConnection& c = *s.connection;
  ASSERT_EQ(s.open(), VELQOR_OK);
  ReplyPacket reply;
  ASSERT_EQ(s.logon(reply), VELQOR_OK) << s.error.getErrorText();

  // A ping on a live session is sent and its answer never reaches the next receive.
  {
    // The lock lasts to the end of this block, so it covers the ping and is released before the
    // rollback uses the connection.
    PhysicalConnection::Lock lock = c.tryLock();
    ASSERT_TRUE(lock.ownsLock());
    c.sendHeartbeatPing();
  }
  P::FunctionCode code{};
  unsigned long long wire = 0;
  Runtime::Error error;
  ASSERT_TRUE(rollback(c, code, wire, error)) << error.code << " " << error.message;
  // The ping counts as a send just like the rollback: 1 + 1.
  EXPECT_EQ(c.m_sendCount, 2);

  Runtime::Error failed;
  failed.code = 89008;
  std::strcpy(failed.message, "ping lost");
  // From here on, request() must fail with a copy of this code and message, although the socket
  // itself is still open.
  c.markHeartbeatFailed(failed);
  EXPECT_FALSE(rollback(c, code, wire, error));
  EXPECT_EQ(error.code, 89008);
  EXPECT_STREQ(error.message, "ping lost");
  EXPECT_FALSE(rollback(c, code, wire, error)) << "the failure is kept";
}

TEST(PhysicalConnectionTest, TryLockFromAnotherThreadWhileHeld) {
  // The session is not opened, since the lock needs no server.
  Session s("127.0.0.1", 1);
  PhysicalConnection::Lock held = s.connection->tryLock();
  ASSERT_TRUE(held.ownsLock());
  // Starts as true so that the check fails unless the other thread really reports a refusal.
  bool acquired = true;
  // The attempt has to come from a second thread to meet a lock held by someone else. A lock
  // gained there would be a temporary and would end within the same statement.
  std::thread other([&] { acquired = s.connection->tryLock().ownsLock(); });
  // The join makes the thread's write to acquired visible here, and it keeps held and the session
  // alive until the thread is done.
  other.join();
  EXPECT_FALSE(acquired);
}

}  // namespace
