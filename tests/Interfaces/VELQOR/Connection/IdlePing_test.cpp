// The heartbeat ping: when it sends and when it skips, the session's time-out
// around the send, its interval, its end with the session; and the heartbeats
// of a connection against the test server.

#include "Interfaces/VELQOR/Connection/IdlePing.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Connection/PhysicalConnection.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using namespace VELQOR;
using qesa::test::TestServer;

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(5000);
  }
  return true;
}

// A session whose state the test sets; sends are counted, not made.
class FakeSession : public PhysicalConnection {
 public:
  FakeSession(const RuntimeItem& item, LocationManager& manager, Error& error)
      : PhysicalConnection(1, item, manager, mion::smart_ptr<Location>(), {}, false, error) {}
  Lock tryLock() override { return busy ? Lock() : PhysicalConnection::tryLock(); }
  bool isConnected() const override { return connected; }
  bool isRequestOutstanding() const override { return outstanding; }
  void sendHeartbeatPing() override {
    timeoutDuringSend = getCommunicationTimeout();
    ++sent;
    if (throws) throw mion::exception(__FILE__, __LINE__, 1, "send failed");
  }
  bool busy = false, connected = true, outstanding = false, throws = false;
  int sent = 0;
  unsigned int timeoutDuringSend = 0;
};

class IdlePingTest : public ::testing::Test {
 protected:
  Environment environment{*GetClientRuntime()};
  Error error{mion::allocator::global_allocator()};
  mion::shared_ptr<FakeSession> session() {
    mion::shared_ptr<FakeSession> out;
    new (mion::sharedptr_mem_ref(out), mion::allocator::global_allocator())
        FakeSession(environment, environment.getLocationManager(), error);
    return out;
  }
};

TEST_F(IdlePingTest, SendsOnlyOnAFreeConnectedSession) {
  struct Case {
    const char* name;
    bool busy, connected, outstanding, pingDuringRequest;
    bool sends;
  } cases[] = {
      {"idle session", false, true, false, false, true},
      {"mutex taken by a request", true, true, false, true, false},
      {"request outstanding", false, true, true, false, false},
      {"request outstanding, pings allowed during requests", false, true, true, true, true},
      {"closed session", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = session();
    s->busy = c.busy;
    s->connected = c.connected;
    s->outstanding = c.outstanding;
    s->setCommunicationTimeout(60000);
    IdlePing ping(s, 1, c.pingDuringRequest, mion::allocator::global_allocator());
    ping.run();
    EXPECT_EQ(s->sent, c.sends ? 1 : 0);
    if (c.sends) {
      EXPECT_EQ(s->timeoutDuringSend, IdlePing::PingTimeoutMs);
    }
    EXPECT_EQ(s->getCommunicationTimeout(), 60000u);
    // Sent or skipped, the next attempt waits a full interval.
    EXPECT_GT(ping.delay(), 0u);
    EXPECT_LE(ping.delay(), 1000000u);
  }
}

TEST_F(IdlePingTest, TimeoutIsRestoredWhenTheSendThrows) {
  auto s = session();
  s->throws = true;
  s->setCommunicationTimeout(1234);
  IdlePing ping(s, 1, false, mion::allocator::global_allocator());
  EXPECT_THROW(ping.run(), mion::exception);
  EXPECT_EQ(s->getCommunicationTimeout(), 1234u);
  // The session's mutex was let go as well (the mutex is recursive: ask from another thread).
  bool free = false;
  std::thread([&] { free = s->PhysicalConnection::tryLock().ownsLock(); }).join();
  EXPECT_TRUE(free);
}

TEST_F(IdlePingTest, FirstPingIsDueOneIntervalLaterAndTheSessionIsNotKeptAlive) {
  auto s = session();
  IdlePing ping(s, 30, false, mion::allocator::global_allocator());
  EXPECT_GT(ping.delay(), 29000000u);
  EXPECT_LE(ping.delay(), 30000000u);
  IdlePing now(s, 0, false, mion::allocator::global_allocator());
  EXPECT_EQ(now.delay(), 0u);
  EXPECT_FALSE(ping.done());
  EXPECT_EQ(s.use_count(), 1);
  s.reset();
  EXPECT_TRUE(ping.done());
  ping.run();  // nothing left to ping
}

// With HEARTBEATTIME 1 the environment's idle thread pings the session every
// second; a server that never answers pings does not disturb the session.
TEST_F(IdlePingTest, ConnectionHeartbeatReachesTheServer) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "ignored");
    TestServer::Options options;
    if (!answered) options.faults = {"ignore_ping times=0"};
    TestServer server(options);
    Connection* connection = environment.getConnection();
    ConnectProperties properties(*connection->allocator);
    properties.put("HEARTBEATTIME", "1");
    const std::string host = std::string(server.host()) + ":" + std::to_string(server.port());
    ASSERT_EQ(connection->connect(host.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                                  VELQOR_StringEncodingType::Ascii, properties, false, nullptr),
              VELQOR_OK)
        << connection->m_error.getErrorText();
    EXPECT_EQ(connection->m_heartbeatTime, 1);
    EXPECT_TRUE(connection->m_idlePingDuringRequest);
    PhysicalConnection& pc = *connection->m_physicalConnections.findConnection(connection->getAnchorConnectionId());
    const auto sends = [&pc] {
      const PhysicalConnection::Lock lock = pc.tryLock();
      return lock.ownsLock() ? pc.m_sendCount : -1;
    };
    int before = -1;
    ASSERT_TRUE(eventually([&] { return (before = sends()) >= 0; }));
    EXPECT_TRUE(eventually([&] { return sends() >= before + 2; }));
    EXPECT_EQ(pc.getCommunicationTimeout(), 4000u);  // LRRPingTime 1 s x 4
    EXPECT_EQ(connection->close(), VELQOR_OK) << connection->m_error.getErrorText();
    environment.releaseConnection(connection);
  }
}

// During a long request the server sends heartbeat replies of its own, and the
// idle thread may ping the busy session (the server allows it): the request's
// reply is still the one the request gets.
TEST_F(IdlePingTest, PingsDuringALongRequestLeaveItsReplyAlone) {
  TestServer server;
  Connection* connection = environment.getConnection();
  ConnectProperties properties(*connection->allocator);
  properties.put("HEARTBEATTIME", "1");
  const std::string host = std::string(server.host()) + ":" + std::to_string(server.port());
  ASSERT_EQ(connection->connect(host.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                                VELQOR_StringEncodingType::Ascii, properties, false, nullptr),
            VELQOR_OK)
      << connection->m_error.getErrorText();
  const int anchor = connection->getAnchorConnectionId();
  ASSERT_EQ(
      connection->executeSqlInternal("SET QESA FAULT 'delay ms=2500 pings=3 at=EXECUTEDIRECT'", anchor, false, true),
      VELQOR_OK)
      << connection->m_error.getErrorText();
  EXPECT_EQ(connection->executeSqlInternal("SELECT 1 FROM DUMMY", anchor, false, true), VELQOR_OK)
      << connection->m_error.getErrorText();
  EXPECT_EQ(connection->executeSqlInternal("SELECT 2 FROM DUMMY", anchor, false, true), VELQOR_OK)
      << connection->m_error.getErrorText();
  EXPECT_EQ(connection->close(), VELQOR_OK) << connection->m_error.getErrorText();
  environment.releaseConnection(connection);
}

}  // namespace
