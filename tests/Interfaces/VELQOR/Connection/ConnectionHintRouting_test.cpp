// Routing over a system-replication pair of the test server: ports 0 and 1 are
// the PRIMARY site (volumes 1 and 2), ports 2 and 3 their SECONDARY siblings,
// and the server offers a read-enabled secondary (active/active version 1).
// Hint routing of reads, force routing through FORCE_ROUTE_TO_SITE, the
// back-off after a failed secondary open, a session of another system, and
// the fallback when a further session is dropped under a request.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"

namespace {

using namespace request_cycle_test;
namespace P = Communication::Protocol;
using P::SiteType;
using VELQOR::PhysicalConnection;
using VELQOR::SiteTypeVolumeID;
using VELQOR::Transaction;

constexpr int kSessionDroppedFallback = -10729;

TestServer::Options sitePair(std::vector<std::string> faults = {}, bool activeActive = true) {
  TestServer::Options options;
  options.ports = 4;
  options.extraArguments = {"--secondary-ports", "2"};
  if (activeActive) {
    options.extraArguments.insert(options.extraArguments.end(), {"--active-active-version", "1"});
  }
  options.faults = std::move(faults);
  return options;
}

class HintRoutingTest : public RequestCycleTest {
 protected:
  void SetUp() override { holdHintRoutingBackOff(); }

  // Logs on to the first PRIMARY port and checks that the pair was understood.
  void connectToPrimary(const TestServer& server, bool activeActive = true) {
    ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
    ASSERT_TRUE(connection->m_multipleSites);
    ASSERT_EQ(connection->m_secondarySiteId, 2);
    ASSERT_EQ(connection->m_systemReplicationProtocolVersion, activeActive ? 1 : 0);
    ASSERT_EQ(connection->m_physicalConnections.m_anchorSiteVolumeId.siteType, SiteType::Primary);
    ASSERT_EQ(connection->getPrimaryConnection(), connectionId);
  }

  // A fresh logical connection of the same environment (the topology store stays).
  void renewConnection() {
    environment.releaseConnection(connection);
    connection = environment.getConnection();
    connectionId = 0;
  }

  PhysicalConnection* session(int id) { return connection->m_physicalConnections.findConnection(id); }

  std::uint16_t portOf(int id) {
    PhysicalConnection* pc = session(id);
    return pc != nullptr && pc->getLocation() ? pc->getLocation()->hostPort.port : 0;
  }

  int sessionsOn(SiteType siteType) {
    int count = 0;
    for (const auto& entry : connection->m_physicalConnections.connections()) {
      if (entry.second && entry.second->getLocation() &&
          entry.second->getLocation()->siteVolumeId.siteType == siteType) {
        ++count;
      }
    }
    return count;
  }

  // A request of the given type with an SQL text on session id, with the
  // fallback to the primary allowed as statements allow it.
  VELQOR_Retcode requestWithFallback(int id, P::MessageTypeEnum type, const Connection::ExecutionFlags& flags,
                                     Error& error) {
    RequestPacket request(*connection);
    ReplyPacket reply;
    if (connection->getRequestPacket(request, error, 0) != VELQOR_OK) return VELQOR_NOT_OK;
    addExecuteDirect(request, "SELECT 1 FROM DUMMY", id, type);
    return connection->sqlaexecute(id, request, reply, flags, error, false, true);
  }
};

// A read under READ COMMITTED goes to the SECONDARY sibling of its volume, also
// without statement distribution; under REPEATABLE READ it stays on the PRIMARY
// sibling (the primary connection without statement distribution) and nothing
// is opened on the secondary site.
TEST_F(HintRoutingTest, ReadsFollowTheIsolationLevel) {
  TestServer server(sitePair());
  struct Case {
    int isolation;
    std::uint32_t volume;
    const char* distribution;
    std::size_t portIndex;  // where the read runs
    bool onSecondary;
  } cases[] = {
      {1, 1, "STATEMENT", 2, true},  {1, 2, "STATEMENT", 3, true}, {2, 1, "STATEMENT", 0, false},
      {2, 2, "STATEMENT", 1, false}, {1, 2, "OFF", 3, true},       {2, 2, "OFF", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("isolation " + std::to_string(c.isolation) + ", volume " + std::to_string(c.volume) +
                 ", distribution " + c.distribution);
    renewConnection();
    properties.put("DISTRIBUTION", c.distribution);
    ASSERT_NO_FATAL_FAILURE(connectToPrimary(server));
    ASSERT_EQ(connection->m_distributionMode,
              std::string(c.distribution) == "OFF" ? P::DistributionMode::Off : P::DistributionMode::Statement);
    if (c.isolation != 1) {
      ASSERT_EQ(connection->setTransactionIsolation(c.isolation, false, false, true), VELQOR_OK)
          << connection->m_error.getErrorText();
    }
    EXPECT_EQ(connection->shouldHintBasedRoute(), c.onSecondary);

    Error error(*connection->allocator);
    const SiteTypeVolumeID target{c.volume, SiteType::Secondary};
    const int id = connection->selectPhysicalConnection(target, false, error);
    ASSERT_NE(id, 0) << error.getErrorText();
    EXPECT_EQ(error.getErrorCount(), 0u) << error.getErrorText();
    EXPECT_EQ(portOf(id), server.port(c.portIndex));
    EXPECT_EQ(sessionsOn(SiteType::Secondary), c.onSecondary ? 1 : 0);
    if (c.onSecondary) {
      EXPECT_TRUE(session(id)->m_hintRouted);
      EXPECT_TRUE(connection->m_transaction.isHintRouted(id));
      // The session is kept for the next read of the volume.
      EXPECT_EQ(connection->selectPhysicalConnection(target, false, error), id);
    }

    RequestPacket request(*connection);
    ReplyPacket reply;
    ASSERT_EQ(executeDirect(request, reply, error, "SELECT 1 FROM DUMMY", id), VELQOR_OK) << error.getErrorText();
    EXPECT_EQ(error.getErrorCount(), 0u) << error.getErrorText();
  }
}

// A statement whose data lies on several SECONDARY volumes: each strategy picks
// its candidate; under READ COMMITTED the read runs on that secondary volume,
// under REPEATABLE READ on the candidate's PRIMARY sibling.
TEST_F(HintRoutingTest, CandidateSetsOfSecondaryVolumes) {
  TestServer server(sitePair());
  struct Case {
    const char* strategy;
    int isolation;
    std::uint32_t index;  // the statement's cursor before
    std::uint32_t indexAfter;
    std::size_t portIndex;  // where the read runs
  } cases[] = {
      {"ROUNDROBIN", 1, 1, 0, 3}, {"ROUNDROBIN", 2, 1, 0, 1}, {"SELECTONE", 1, 0, 0, 2},
      {"FIRSTFIT", 1, 0, 0, 2},   {"FIRSTFIT", 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.strategy) + ", isolation " + std::to_string(c.isolation));
    renewConnection();
    properties.put("PARTITIONSELECTSTRATEGY", c.strategy);
    ASSERT_NO_FATAL_FAILURE(connectToPrimary(server));
    if (c.isolation != 1) {
      ASSERT_EQ(connection->setTransactionIsolation(c.isolation, false, false, true), VELQOR_OK)
          << connection->m_error.getErrorText();
    }
    Connection::SiteTypeVolumeIDSet candidates(*connection->allocator);
    candidates.insert(SiteTypeVolumeID{1, SiteType::Secondary});
    candidates.insert(SiteTypeVolumeID{2, SiteType::Secondary});
    std::uint32_t index = c.index;
    Error error(*connection->allocator);
    const int id = connection->selectPhysicalConnection(candidates, index, false, error);
    EXPECT_EQ(portOf(id), server.port(c.portIndex)) << error.getErrorText();
    EXPECT_EQ(index, c.indexAfter);
    EXPECT_EQ(sessionsOn(SiteType::Secondary), c.isolation == 1 ? 1 : 0);
  }
}

// FORCE_ROUTE_TO_SITE names a site id; the application's statement runs on that
// site's session of the primary connection's volume.
TEST_F(HintRoutingTest, ForceRoutingToTheSiteOfTheClientInfo) {
  TestServer server(sitePair());
  ASSERT_NO_FATAL_FAILURE(connectToPrimary(server));
  connection->m_clientInfo.setProperty("FORCE_ROUTE_TO_SITE", "2", VELQOR_StringEncodingType::Ascii);
  const std::uint8_t site = connection->m_clientInfo.getForceRoutedSite();
  ASSERT_EQ(site, 2);

  Error error(*connection->allocator);
  const int id = connection->selectPhysicalConnectionForceRouted(error, site);
  ASSERT_NE(id, 0) << error.getErrorText();
  EXPECT_EQ(portOf(id), server.port(2));
  EXPECT_EQ(session(id)->getLocation()->siteVolumeId.siteId(), 2u);
  EXPECT_TRUE(session(id)->m_hintRouted);
  EXPECT_EQ(connection->selectPhysicalConnectionForceRouted(error, site), id);

  // The anchor's own site is the primary connection; nothing more is opened.
  EXPECT_EQ(connection->selectPhysicalConnectionForceRouted(error, 1), connectionId);
  EXPECT_EQ(connection->m_physicalConnections.size(), 2u);
  EXPECT_EQ(error.getErrorCount(), 0u) << error.getErrorText();
}

TEST_F(HintRoutingTest, ForceRoutingIsRefusedWithItsReason) {
  TestServer server(sitePair());
  TestServer withoutActiveActive(sitePair({}, false));
  struct Case {
    const char* name;
    std::uint8_t site;
    int isolation;
    bool writeTransaction;
    bool activeActive;
    int nativeCode;
  } cases[] = {
      {"site unknown to the topology", 3, 1, false, true, -10711},
      {"repeatable read", 2, 2, false, true, -10722},
      {"write transaction (tested before the isolation)", 2, 3, true, true, -10721},
      {"no read-enabled secondary", 2, 1, false, false, -10723},
  };
  int table = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renewConnection();
    ASSERT_NO_FATAL_FAILURE(connectToPrimary(c.activeActive ? server : withoutActiveActive, c.activeActive));
    if (c.isolation != 1) {
      ASSERT_EQ(connection->setTransactionIsolation(c.isolation, false, false, true), VELQOR_OK)
          << connection->m_error.getErrorText();
    }
    if (c.writeTransaction) {
      const std::string name = "W" + std::to_string(++table);
      ASSERT_EQ(run(("CREATE TABLE " + name + " (A INTEGER)").c_str()), VELQOR_OK) << lastError;
      ASSERT_EQ(run(("INSERT INTO " + name + " VALUES (1)").c_str()), VELQOR_OK) << lastError;
      ASSERT_EQ(connection->m_transaction.getState(), Transaction::WRITE_TRANSACTION);
    }
    Error error(*connection->allocator);
    EXPECT_EQ(connection->selectPhysicalConnectionForceRouted(error, c.site), 0);
    EXPECT_EQ(error.getErrorCode(), c.nativeCode) << error.getErrorText();
    EXPECT_EQ(connection->m_physicalConnections.size(), 1u);
  }
}

// Logged on to the SECONDARY site, the connection stays there: its other
// volumes open on the secondary as ordinary sessions, and nothing is routed or
// forced to the primary site.
TEST_F(HintRoutingTest, AnchorOnTheSecondarySiteStaysThere) {
  TestServer server(sitePair());
  ASSERT_EQ(connect(server, server.port(2)), VELQOR_OK) << connection->m_error.getErrorText();
  ASSERT_EQ(connection->m_physicalConnections.m_anchorSiteVolumeId.siteType, SiteType::Secondary);
  ASSERT_TRUE(connection->m_multipleSites);

  Error error(*connection->allocator);
  const int secondary = connection->selectPhysicalConnection({2, SiteType::Secondary}, false, error);
  EXPECT_EQ(portOf(secondary), server.port(3));
  EXPECT_FALSE(session(secondary)->m_hintRouted);
  // Further logons tell the server the anchor's site type.
  EXPECT_STREQ(connection->m_connectProperties.getProperty("SYSTEMREPLICATION_ANCHOR_SYSTEMTYPE", nullptr), "2");
  EXPECT_FALSE(connection->m_transaction.isHintRouted(secondary));
  // Both answer with the primary connection, wherever the transaction keeps it.
  EXPECT_EQ(connection->selectPhysicalConnection({2, SiteType::Primary}, false, error),
            connection->getPrimaryConnection());
  EXPECT_EQ(sessionsOn(SiteType::Primary), 0);

  EXPECT_EQ(connection->selectPhysicalConnectionForceRouted(error, 2), connection->getPrimaryConnection());
  EXPECT_EQ(error.getErrorCount(), 0u) << error.getErrorText();
  EXPECT_EQ(connection->selectPhysicalConnectionForceRouted(error, 1), 0);
  EXPECT_EQ(error.getErrorCode(), -10711) << error.getErrorText();
  EXPECT_EQ(sessionsOn(SiteType::Primary), 0);
}

// A secondary may answer that the request belongs on the primary site: on a
// hint-routed session the request fails with the error of its routing kind; a
// session that was not routed there ignores the request.
TEST_F(HintRoutingTest, ServerAsksForTheFallbackToThePrimary) {
  TestServer server(sitePair({"fallback_routing at=EXECUTEDIRECT port_index=2 times=0"}));
  ASSERT_NO_FATAL_FAILURE(connectToPrimary(server));
  Error error(*connection->allocator);
  const int id = connection->openConnection({1, SiteType::Secondary}, error, false);
  ASSERT_EQ(portOf(id), server.port(2)) << error.getErrorText();
  struct Case {
    std::uint32_t flags;
    int nativeCode;
  } cases[] = {{0x442, -10726}, {0x242, -10712}, {0x42, -10999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    RequestPacket request(*connection);
    ReplyPacket reply;
    EXPECT_EQ(executeDirect(request, reply, error, "SELECT 1 FROM DUMMY", id, Connection::ExecutionFlags(c.flags)),
              VELQOR_NOT_OK);
    EXPECT_EQ(error.getErrorCode(), c.nativeCode) << error.getErrorText();
    EXPECT_EQ(connection->m_error.getErrorCode(), c.nativeCode);
  }
  EXPECT_STREQ(error.getErrorText(), "Internal Error: FallbackRouting flag was set unexpectedly");

  // Logged on to that secondary port directly, nothing was routed: the flag is ignored.
  renewConnection();
  ASSERT_EQ(connect(server, server.port(2)), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_EQ(run("SELECT 1 FROM DUMMY"), VELQOR_OK) << lastError;
}

// A secondary the client cannot log on to: the open backs off and answers with
// the primary sibling; until the back-off ends no further open is tried.
TEST_F(HintRoutingTest, FailedSecondaryOpenBacksOffToThePrimarySibling) {
  TestServer server(sitePair({"wrong_password port_index=3"}));
  ASSERT_NO_FATAL_FAILURE(connectToPrimary(server));
  const SiteTypeVolumeID target{2, SiteType::Secondary};

  Error error(*connection->allocator);
  const int sibling = connection->openConnection(target, error, false);
  ASSERT_NE(sibling, 0);
  EXPECT_NE(sibling, connectionId);
  EXPECT_EQ(portOf(sibling), server.port(1));
  EXPECT_NE(error.getErrorCount(), 0u);  // the failed logon stays for the caller
  EXPECT_FALSE(connection->isSecondaryReady());
  EXPECT_EQ(sessionsOn(SiteType::Secondary), 0);

  const auto attempts = connection->m_physicalConnectionCounter.load();
  Error again(*connection->allocator);
  EXPECT_EQ(connection->selectPhysicalConnection(target, false, again), sibling);
  EXPECT_EQ(connection->m_physicalConnectionCounter.load(), attempts);  // not tried while backing off

  // Once the timer is reset the secondary is tried again (and fails again).
  connection->updateTimerSuccessHintRouted();
  ASSERT_TRUE(connection->isSecondaryReady());
  EXPECT_EQ(connection->selectPhysicalConnection(target, false, again), sibling);
  EXPECT_EQ(connection->m_physicalConnectionCounter.load(), attempts + 1);
  EXPECT_FALSE(connection->isSecondaryReady());
  EXPECT_EQ(sessionsOn(SiteType::Secondary), 0);
}

// A new session whose server belongs to another database system is dropped;
// with connection distribution the system's shared topology is forgotten.
TEST_F(HintRoutingTest, SessionOfAnotherSystemIsNotRegistered) {
  TestServer server(sitePair({"other_dbsid port_index=2"}));
  properties.put("DISTRIBUTION", "ALL");
  ASSERT_NO_FATAL_FAILURE(connectToPrimary(server));
  const auto index = static_cast<std::uint32_t>(connection->m_systemIndex);
  ASSERT_NE(index, 0u);
  VELQOR::LocationList known(*connection->allocator);
  environment.getLocationManager().getAllLocations(index, known);
  ASSERT_EQ(known.size(), 4u);

  Error error(*connection->allocator);
  EXPECT_EQ(connection->openConnection({1, SiteType::Secondary}, error, false), connectionId);
  EXPECT_EQ(connection->m_physicalConnections.size(), 1u);
  EXPECT_TRUE(connection->isSecondaryReady());  // not a failure: nothing to back off from
  VELQOR::LocationList after(*connection->allocator);
  environment.getLocationManager().getAllLocations(index, after);
  EXPECT_TRUE(after.empty());
}

// A request on a further session that the server dropped. Under READ COMMITTED
// with the fallback on, a PREPARE (either side), an EXECUTE that failed while
// being sent or that allows the receive fallback, or an EXECUTEDIRECT that
// failed while being sent gives -10729 and the session goes; a hint-routed or
// force-routed request gives its own error and closes the routed sessions;
// anything else, the anchor included, is ordinary communication-error handling.
TEST_F(HintRoutingTest, DroppedSecondarySessionFallsBackToThePrimary) {
  const std::string sendFails = "reset_after_reply at=CONNECT port_index=2";
  const std::string receiveFails = "close_after_read port_index=2 at=";
  using M = P::MessageTypeEnum;
  constexpr std::uint32_t plain = 0x42, receiveFallback = 0x4042, hinted = 0x242, forced = 0x442;
  constexpr int commError = 0;  // neither of the routing errors
  struct Case {
    const char* name;
    std::string fault;
    M type;
    std::uint32_t flags;
    int isolation;
    const char* fallbackProperty;  // null: the server version's default (on)
    bool onAnchor;
    int nativeCode;
  } cases[] = {
      {"EXECUTEDIRECT, send fails", sendFails, M::ExecuteDirect, plain, 1, nullptr, false, kSessionDroppedFallback},
      {"EXECUTEDIRECT, receive fails", receiveFails + "EXECUTEDIRECT", M::ExecuteDirect, plain, 1, nullptr, false,
       commError},
      {"PREPARE, receive fails", receiveFails + "PREPARE", M::Prepare, plain, 1, nullptr, false,
       kSessionDroppedFallback},
      {"EXECUTE, receive fails, receive fallback allowed", receiveFails + "EXECUTE", M::Execute, receiveFallback, 1,
       nullptr, false, kSessionDroppedFallback},
      {"EXECUTE, receive fails", receiveFails + "EXECUTE", M::Execute, plain, 1, nullptr, false, commError},
      {"fallback switched off", sendFails, M::ExecuteDirect, plain, 1, "0", false, commError},
      {"repeatable read", sendFails, M::ExecuteDirect, plain, 2, nullptr, false, commError},
      {"the anchor itself", "close_after_read port_index=0 at=PREPARE", M::Prepare, plain, 1, nullptr, true, commError},
      {"hint-routed request", sendFails, M::ExecuteDirect, hinted, 1, nullptr, false, -10710},
      {"force-routed request", receiveFails + "EXECUTEDIRECT", M::ExecuteDirect, forced, 1, nullptr, false, -10720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(sitePair({c.fault}));
    properties.put("secondarySessionFallback", c.fallbackProperty);
    ASSERT_NO_FATAL_FAILURE(connectToPrimary(server));
    Error error(*connection->allocator);
    int id = connectionId;
    if (!c.onAnchor) {
      id = connection->openConnection({1, SiteType::Secondary}, error, false);
      ASSERT_NE(id, 0) << error.getErrorText();
      ASSERT_EQ(portOf(id), server.port(2));
    }
    if (c.fault == sendFails) {
      ASSERT_TRUE(qesa::test::awaitPeerEnd(server.port(2)));
    }
    // Set directly: the isolation statement would reach the dropped session first.
    connection->m_isolationLevel = static_cast<std::uint16_t>(c.isolation);

    const std::uint64_t fallbacks = connection->getCounter(VELQOR::VELQOR_SECONDARYFALLBACK);
    EXPECT_EQ(requestWithFallback(id, c.type, Connection::ExecutionFlags(c.flags), error), VELQOR_NOT_OK);
    EXPECT_EQ(connection->getCounter(VELQOR::VELQOR_SECONDARYFALLBACK),
              fallbacks + (c.nativeCode == kSessionDroppedFallback ? 1 : 0));
    if (c.nativeCode == commError) {
      EXPECT_NE(error.getErrorCount(), 0u);
      for (int routingError : {kSessionDroppedFallback, -10710, -10720}) {
        EXPECT_NE(error.getErrorCode(), routingError) << error.getErrorText();
      }
    } else {
      EXPECT_EQ(error.getErrorCode(), c.nativeCode) << error.getErrorText();
      EXPECT_EQ(session(id), nullptr);
      EXPECT_EQ(sessionsOn(SiteType::Secondary), 0);
      connection->m_isolationLevel = 1;
      EXPECT_EQ(run("SELECT 1 FROM DUMMY"), VELQOR_OK) << lastError;  // the anchor carries on
    }
    renewConnection();  // while its server still runs
  }
}

// Under PRIMARYCONNECTION=LASTEXECUTE a hint-routed read is the last execute,
// and the commit after it makes its SECONDARY session the primary. When the
// hint-routed sessions are closed (here: that session was reset under the
// next read), neither role stays with it: the anchor carries the requests
// and the commits from then on.
TEST_F(HintRoutingTest, ClosedHintRoutedSessionKeepsNoRole) {
  TestServer server(sitePair({"reset_after_reply at=EXECUTEDIRECT port_index=2"}));
  properties.put("PRIMARYCONNECTION", "LASTEXECUTE");
  ASSERT_NO_FATAL_FAILURE(connectToPrimary(server));
  Error error(*connection->allocator);
  const int id = connection->selectPhysicalConnection({1, SiteType::Secondary}, false, error);
  ASSERT_NE(id, 0) << error.getErrorText();
  ASSERT_TRUE(session(id)->m_hintRouted);
  // A statement's hint-routed read: it is the last execute.
  const Connection::ExecutionFlags read(0x262);
  {
    RequestPacket request(*connection);
    ReplyPacket reply;
    ASSERT_EQ(executeDirect(request, reply, error, "SELECT 1 FROM DUMMY", id, read), VELQOR_OK) << error.getErrorText();
  }
  ASSERT_TRUE(qesa::test::awaitPeerEnd(server.port(2)));
  ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->m_error.getErrorText();
  {
    RequestPacket request(*connection);
    ReplyPacket reply;
    EXPECT_EQ(executeDirect(request, reply, error, "SELECT 1 FROM DUMMY", id, read), VELQOR_NOT_OK);
    EXPECT_EQ(error.getErrorCode(), -10710) << error.getErrorText();
  }
  EXPECT_EQ(sessionsOn(SiteType::Secondary), 0);

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run("SELECT 1 FROM DUMMY"), VELQOR_OK) << lastError;
    EXPECT_EQ(connection->commit(), VELQOR_OK) << connection->m_error.getErrorText();
  }
}

}  // namespace
