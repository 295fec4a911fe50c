// Failover against a multi-port test server whose ports fail one at a time
// (the fixture's outage plan): a stopped or silent candidate is passed over at
// connect, a session whose port fails is re-established on another port of the
// system or reported down, a port that failed is tried last until it answers
// again; and a candidate on the IPv6 loopback.

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"

namespace {

using namespace request_cycle_test;
namespace P = Communication::Protocol;

enum class Outage { None, Stop, Silence };

void apply(TestServer& server, std::size_t index, Outage outage) {
  if (outage == Outage::Stop) server.stopPort(index);
  if (outage == Outage::Silence) server.silencePort(index);
}

std::string address(const char* host, std::uint16_t port) { return std::string(host) + ":" + std::to_string(port); }

class ConnectionFailoverTest : public RequestCycleTest {
 protected:
  VELQOR_Retcode connectTo(const std::string& hosts) {
    return connection->connect(hosts.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                               VELQOR_StringEncodingType::Ascii, properties, false, &connectionId);
  }

  std::uint16_t anchorPort() { return anchor().getLocation()->hostPort.port; }

  bool unreachable(std::uint16_t port) {
    return environment.getLocationManager().isUnreachable(
        VELQOR::HostPort("127.0.0.1", 9, port, *connection->allocator));
  }

  static std::size_t indexOf(const TestServer& server, std::uint16_t port) {
    for (std::size_t i = 0; i < server.ports().size(); ++i) {
      if (server.port(i) == port) return i;
    }
    ADD_FAILURE() << "port " << port << " is not one of the server's";
    return 0;
  }
};

// A candidate that refuses the connect or never answers its opening is passed
// over (a silent one once its node budget is spent; an overall budget it used
// up leaves nothing for the next); when none is left, the last candidate's
// error is the connect's. The budget also bounds the logon on a candidate that
// serves: 10 s, which a loaded machine does not use up.
TEST_F(ConnectionFailoverTest, CandidateOutagesAtConnect) {
  constexpr const char* kTimeout = "Connect failed (connect timeout expired)";
  constexpr const char* kBudget = "10000";
  struct Case {
    const char* name;
    const char* budget;  // the time-out property set to kBudget
    Outage first, second;
    const char* errorStart;  // null: connected to the second candidate
  } cases[] = {
      {"first stopped", "NODECONNECTTIMEOUT", Outage::Stop, Outage::None, nullptr},
      {"first silent", "NODECONNECTTIMEOUT", Outage::Silence, Outage::None, nullptr},
      {"first silent, overall budget", "CONNECTTIMEOUT", Outage::Silence, Outage::None, kTimeout},
      {"stopped, then silent", "NODECONNECTTIMEOUT", Outage::Stop, Outage::Silence, kTimeout},
      {"silent, then stopped", "NODECONNECTTIMEOUT", Outage::Silence, Outage::Stop, "Connection failed (RTE:["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    properties.clear();
    properties.put(c.budget, kBudget);
    TestServer::Options options;
    options.ports = 2;
    TestServer server(options);
    apply(server, 0, c.first);
    apply(server, 1, c.second);
    const VELQOR_Retcode rc =
        connectTo(address(server.host(), server.port(0)) + "," + address(server.host(), server.port(1)));
    EXPECT_TRUE(unreachable(server.port(0)));
    if (c.errorStart == nullptr) {
      ASSERT_EQ(rc, VELQOR_OK) << connection->m_error.getErrorText();
      EXPECT_EQ(anchorPort(), server.port(1));
      EXPECT_EQ(rowsOf("SELECT 1 FROM DUMMY"), 1);
      EXPECT_EQ(connection->close(), VELQOR_OK);
      continue;
    }
    EXPECT_EQ(rc, VELQOR_NOT_OK);
    EXPECT_TRUE(connection->isClosed());
    if (c.second != Outage::None) {
      EXPECT_TRUE(unreachable(server.port(1)));
    }
    EXPECT_EQ(connection->m_error.getErrorCode(), -10709);
    const std::string text = connection->m_error.getErrorText();
    EXPECT_EQ(text.rfind(c.errorStart, 0), 0u) << text;
    if (c.second == Outage::Stop) {
      EXPECT_NE(text.find("(127.0.0.1:" + std::to_string(server.port(1)) + ")"), std::string::npos) << text;
    }
  }
}

// The session's port fails between two requests. The host list names one port
// only: a re-established session can only come from the system's topology.
// A request that may be repeated is re-run on another port (-10108); any other
// request ends the connection (-10807).
TEST_F(ConnectionFailoverTest, SessionPortFailsMidSession) {
  struct Case {
    const char* name;
    Outage outage;
    bool repeatable;
    int code;
  } cases[] = {
      {"stopped, plain request", Outage::Stop, false, kConnectionDown},
      {"stopped, repeatable prepare", Outage::Stop, true, kReconnected},
      {"silent, plain request", Outage::Silence, false, kConnectionDown},
      {"silent, repeatable prepare", Outage::Silence, true, kReconnected},
  };
  TestServer::Options options;
  options.ports = 3;
  TestServer server(options);
  properties.put("DISTRIBUTION", "CONNECTION");
  // Also the node budget of the reconnect, which a loaded machine must not use up.
  properties.put("COMMUNICATIONTIMEOUT", "10000");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(connectTo(address(server.host(), server.port(0))), VELQOR_OK) << connection->m_error.getErrorText();
    // With connection distribution the session may sit on any port of the system.
    const std::uint16_t failed = anchorPort();
    const std::size_t victim = indexOf(server, failed);
    apply(server, victim, c.outage);

    RequestPacket request(*connection);
    ReplyPacket reply;
    Error error(*connection->allocator);
    const std::uint32_t flags = c.repeatable ? 0x42 | Connection::ExecutionFlags::prepareCommand |
                                                   Connection::ExecutionFlags::reexecuteAfterReconnect
                                             : 0x42;
    EXPECT_EQ(executeDirect(request, reply, error, "SELECT 1 FROM DUMMY", 0, Connection::ExecutionFlags(flags),
                            c.repeatable ? P::MessageTypeEnum::Prepare : P::MessageTypeEnum::ExecuteDirect),
              VELQOR_NOT_OK);
    EXPECT_EQ(error.getErrorCode(), c.code) << error.getErrorText();
    if (c.code == kConnectionDown) {
      EXPECT_EQ(std::string(error.getErrorText()).rfind("Connection down: [", 0), 0u) << error.getErrorText();
      EXPECT_TRUE(connection->isClosed());
    } else {
      EXPECT_EQ(std::string(error.getErrorText()).rfind("Session has been reconnected after an error (", 0), 0u)
          << error.getErrorText();
      ASSERT_FALSE(connection->isClosed());
      EXPECT_EQ(connection->m_physicalConnections.size(), 1u);
      EXPECT_NE(anchorPort(), failed);
      EXPECT_EQ(rowsOf("SELECT 1 FROM DUMMY"), 1);
      EXPECT_EQ(connection->close(), VELQOR_OK) << connection->m_error.getErrorText();
    }
    server.restartPort(victim);
  }
}

// A port whose open failed is tried last, even after it came back, until an
// open of it succeeds again.
TEST_F(ConnectionFailoverTest, RestartedPortIsTriedLastUntilItAnswersAgain) {
  TestServer::Options options;
  options.ports = 2;
  TestServer server(options);
  struct Step {
    const char* name;
    void (TestServer::*action)(std::size_t);
    std::size_t port;
    std::size_t anchor;
    bool firstUnreachable, secondUnreachable;
  } steps[] = {
      {"first stopped", &TestServer::stopPort, 0, 1, true, false},
      {"first restarted", &TestServer::restartPort, 0, 1, true, false},
      {"second stopped", &TestServer::stopPort, 1, 0, false, true},
      {"second restarted", &TestServer::restartPort, 1, 0, false, true},
  };
  const std::string hosts = address(server.host(), server.port(0)) + "," + address(server.host(), server.port(1));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    (server.*s.action)(s.port);
    ASSERT_EQ(connectTo(hosts), VELQOR_OK) << connection->m_error.getErrorText();
    EXPECT_EQ(anchorPort(), server.port(s.anchor));
    EXPECT_EQ(unreachable(server.port(0)), s.firstUnreachable);
    EXPECT_EQ(unreachable(server.port(1)), s.secondUnreachable);
    EXPECT_EQ(connection->close(), VELQOR_OK) << connection->m_error.getErrorText();
  }
}

TEST_F(ConnectionFailoverTest, Ipv6LoopbackCandidate) {
  if (!TestServer::ipv6LoopbackAvailable()) GTEST_SKIP() << "::1 cannot be bound here (no IPv6 loopback)";
  TestServer::Options options;
  options.ports = 2;
  options.ipv6 = true;
  TestServer server(options);
  server.stopPort(0);
  // The IPv6 listener of the first port is gone as well; the second serves.
  ASSERT_EQ(connectTo("[::1]:" + std::to_string(server.port(0)) + ",[::1]:" + std::to_string(server.port(1))),
            VELQOR_OK)
      << connection->m_error.getErrorText();
  VELQOR::PhysicalConnection& session = anchor();
  EXPECT_EQ(session.getLocation()->hostPort.port, server.port(1));
  VELQOR::EncodedString used(*connection->allocator, false);
  session.getLocation()->getHostPortUsedForConnect(used);
  EXPECT_STREQ(used.buffer(), ("[::1]:" + std::to_string(server.port(1))).c_str());
  EXPECT_EQ(rowsOf("SELECT 1 FROM DUMMY"), 1);
  EXPECT_EQ(connection->close(), VELQOR_OK) << connection->m_error.getErrorText();
}

}  // namespace
