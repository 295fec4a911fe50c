// Routing of requests to the sessions of a logical connection: sessions of
// further volumes opened on demand against a test server with three ports
// (one system, one site, volumes 1 to 3), the partition select strategies and
// their cursors, what cannot be opened, the routing predicates and the order
// in which force routing is refused.

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"

namespace {

using namespace request_cycle_test;
using VELQOR::SiteTypeVolumeID;
using VELQOR::Transaction;
using SiteType = Communication::Protocol::SiteType;
using MessageType = Communication::Protocol::MessageTypeEnum;
using Flags = Connection::ExecutionFlags;

// Used as the cursor of a statement that has not chosen a candidate yet. A call that does not use
// the cursor leaves it at this value, which several tests check.
constexpr std::uint32_t NoIndex = Connection::NoLocationIndex;

// Without a site type the id means a volume of the plain single-site server. The tests for two
// sites have to pass the type explicitly.
SiteTypeVolumeID volume(std::uint32_t id, SiteType type = SiteType::None) { return SiteTypeVolumeID{id, type}; }

// Fixture for the tests that talk to a test server. They also read and overwrite members of the
// connection directly, to reach states that this server would not negotiate by itself.
class RoutingTest : public RequestCycleTest {
 protected:
  // Three ports make the server report three locations, and connecting to it negotiates statement
  // distribution. With the default options distribution stays off and no volume would get a
  // session of its own.
  static TestServer::Options threePorts() {
    TestServer::Options options;
    options.ports = 3;
    return options;
  }

  // Connected to the port of volume `anchorVolume` (1 to 3).
  void connectTo(const TestServer& server, int anchorVolume = 1) {
    // Ports count from 0 and volumes from 1, so anchor volume 3 is reached through server.port(2).
    ASSERT_EQ(connect(server, server.port(static_cast<std::size_t>(anchorVolume - 1))), VELQOR_OK)
        << connection->m_error.getErrorText();
    ASSERT_EQ(connection->m_systemInfo.locations.size(), 3u);
    ASSERT_EQ(anchor().getLocation()->siteVolumeId.volumeId(), static_cast<std::uint32_t>(anchorVolume));
  }

  // The volume the session with this id serves; 0 when there is no such session.
  std::uint32_t volumeOf(int id) {
    // 0 can stand for "no session" because the volumes of the test servers start at 1. A session
    // without a location gives 0 as well.
    const VELQOR::PhysicalConnection* pc = connection->m_physicalConnections.findConnection(id);
    return pc != nullptr && pc->getLocation() ? pc->getLocation()->siteVolumeId.volumeId() : 0;
  }

  // Counts attempts, not successes: a session whose logon is refused raises it too. An unchanged
  // value therefore proves that nothing was even tried.
  int opened() { return connection->m_physicalConnectionCounter.load(); }
  // Counts the registered sessions including the anchor, so it is 1 right after connecting.
  std::size_t sessions() { return connection->m_physicalConnections.size(); }

  // The cursors are zero-based positions in this set, not volume ids: with {1, 2, 3} the cursor
  // value 1 means volume 2. Tests that compute a volume from a cursor rely on the ids being
  // consecutive from 1.
  Connection::SiteTypeVolumeIDSet candidates(std::initializer_list<std::uint32_t> volumes) {
    Connection::SiteTypeVolumeIDSet set(*connection->allocator);
    for (std::uint32_t v : volumes) set.insert(volume(v));
    return set;
  }

  // One query on the session; the rows of its first chunk, -1 on failure.
  int rowsOn(int id, const char* sql) {
    namespace P = Communication::Protocol;
    // The error object is local, so whatever an earlier call left in the test's own error object
    // cannot make this query look failed.
    RequestPacket request(*connection);
    ReplyPacket reply;
    Error error(*connection->allocator);
    // A statement that returns VELQOR_OK but leaves a warning counts as failed too. ASSERT macros
    // need a void function, hence ADD_FAILURE together with the -1.
    if (executeDirect(request, reply, error, sql, id) != VELQOR_OK || error.getErrorCount() != 0) {
      ADD_FAILURE() << (error.getErrorCount() ? error.getErrorText() : "rc");
      return -1;
    }
    // A reply without a result set also gives -1, which keeps it apart from a result set with 0
    // rows.
    const P::Part part = reply.GetFirstSegment().FindPart(P::PartKind(P::PartKindEnum::ResultSet));
    return part.isEmpty() ? -1 : part.getArgumentCount();
  }
};

TEST_F(RoutingTest, SessionOfAVolumeIsOpenedOnDemandAndReused) {
  TestServer server(threePorts());
  connectTo(server);
  // Precondition for the rest: with distribution off, every selection below would simply return
  // the primary.
  ASSERT_EQ(connection->m_distributionMode, Communication::Protocol::DistributionMode::Statement);
  const int anchorId = connection->getAnchorConnectionId();

  Error error(*connection->allocator);
  const int id = connection->selectPhysicalConnection(volume(2), false, error);
  ASSERT_NE(id, 0) << (error.getErrorCount() != 0 ? error.getErrorText() : "");
  EXPECT_NE(id, anchorId);
  EXPECT_EQ(error.getErrorCount(), 0u);
  EXPECT_EQ(sessions(), 2u);
  const VELQOR::PhysicalConnection* pc = connection->m_physicalConnections.findConnection(id);
  ASSERT_NE(pc, nullptr);
  // Volume 2 lives on the second port, index 1. This shows that the session really went to another
  // port and is not the anchor under a second id.
  EXPECT_EQ(pc->getLocation()->hostPort.port, server.port(1));
  EXPECT_NE(pc->sessionId, anchor().sessionId);
  // The volume belongs to the same site as the anchor, so this is ordinary statement routing and
  // the session is not marked as hint-routed.
  EXPECT_FALSE(pc->m_hintRouted);
  EXPECT_GT(pc->serverConnectionId, 0);
  EXPECT_EQ(connection->m_physicalConnections.getConnectionBySiteTypeVolumeID(volume(2), false), id);
  // The new session logged on with the anchor's credentials and runs SQL.
  EXPECT_EQ(rowsOn(id, "SELECT * FROM DUMMY"), 1);

  // The second time the registered session serves; nothing is opened.
  const int counter = opened();
  // The call has to find the session through its registration by volume, which was checked above.
  // If that entry were missing, a second session would be opened and the counter would move.
  EXPECT_EQ(connection->selectPhysicalConnection(volume(2), false, error), id);
  EXPECT_EQ(connection->getOrOpenConnection(volume(2)), id);
  EXPECT_EQ(opened(), counter);
  // The anchor's own volume is the anchor.
  EXPECT_EQ(connection->selectPhysicalConnection(volume(1), false, error), anchorId);
  EXPECT_EQ(sessions(), 2u);
}

TEST_F(RoutingTest, WhatCannotBeOpenedFailsWithItsError) {
  TestServer server(threePorts());
  connectTo(server);
  Error error(*connection->allocator);
  // Gives the "already open" case a session to collide with. From here on two sessions are
  // registered, the anchor and volume 3.
  ASSERT_NE(connection->openConnection(volume(3), error, false), 0) << error.getErrorText();

  // The secondary case has to stay last, because it changes the anchor's site type and the loop
  // does not change it back.
  struct Case {
    const char* name;
    SiteTypeVolumeID target;
    int nativeCode;
    const char* text;
  } cases[] = {
      {"anchor's own", volume(1), -10709, "Connection failed (reconnect:Cannot reconnect anchor connection)"},
      {"already open", volume(3), -10999,
       "Internal Error: Attempt to open multiple physical connections to the same SiteType and VolumeID"},
      {"not in the topology", volume(7), -10709, "Connect failed (no reachable host left)"},
      {"secondary seen from the secondary site", volume(2), -10711, "Force-routing failed due to an invalid site"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name switches on the extra setup, so renaming the case means changing this string
    // too. Without the setup volume 2 would open normally, as it does in the first test.
    if (std::string(c.name) == "secondary seen from the secondary site") {
      connection->m_physicalConnections.m_anchorSiteVolumeId.siteType = SiteType::Secondary;
    }
    // A refused open must leave the registered sessions alone: two before and two after in each
    // case.
    const std::size_t before = sessions();
    // Errors accumulate in the object, so it is emptied for the check that exactly one was added.
    error.clear();
    EXPECT_EQ(connection->openConnection(c.target, error, false), 0);
    ASSERT_EQ(error.getErrorCount(), 1u);
    EXPECT_EQ(error.getErrorCode(), c.nativeCode);
    EXPECT_STREQ(error.getErrorText(), c.text);
    EXPECT_EQ(sessions(), before);
  }
  // Restored so that the missing anchor, and not the altered site type, decides the calls that
  // follow.
  connection->m_physicalConnections.m_anchorSiteVolumeId.siteType = SiteType::None;

  // Without a live anchor no further session is opened.
  anchor().killConnection();
  error.clear();
  EXPECT_EQ(connection->openConnection(volume(2), error, false), 0);
  EXPECT_EQ(error.getErrorCode(), -10709);
  EXPECT_STREQ(error.getErrorText(), "Connection failed (secondary connect:no anchor connection)");
  // getOrOpenConnection drops the reason.
  EXPECT_EQ(connection->getOrOpenConnection(volume(2)), 0);
  EXPECT_EQ(connection->m_error.getErrorCount(), 0u);
  // A request for that volume goes to the primary, and the reason becomes the warning that says so.
  error.clear();
  EXPECT_EQ(connection->selectPhysicalConnection(volume(2), false, error), connection->getPrimaryConnection());
  ASSERT_EQ(error.getErrorCount(), 1u);
  EXPECT_EQ(error.getErrorCode(), -11001);
  // Only a warning, because the request still has a session to run on. The text keeps the full
  // reason from the failed open behind the fallback message.
  EXPECT_EQ(error.getSeverity(), VELQOR::SeverityWarning);
  EXPECT_STREQ(error.getErrorText(),
               "Routing to node with Site Type '[NO SITE]', Volume ID '2' failed (falling back to an existing "
               "connection): Connection failed (secondary connect:no anchor connection)");
}

TEST_F(RoutingTest, LogonOfTheNewSessionDecidesWhetherItIsRegistered) {
  // Both faults sit on port index 1, the port of volume 2. The anchor logs on through index 0 and
  // is not affected, so only the on-demand session meets the fault.
  struct Case {
    const char* fault;  // armed on the second port only
    bool registered;
    int nativeCode;  // what the error object holds afterwards
  } cases[] = {
      // A warning does not stop the session from being used.
      {"warning at=CONNECT code=77 port_index=1", true, 77},
      {"wrong_password at=CONNECT port_index=1", false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    TestServer::Options options = threePorts();
    options.faults.push_back(c.fault);
    TestServer server(options);
    // The same connection object serves both cases. Its errors are cleared here and it is closed
    // at the end of the loop, so that it can connect to the next server.
    connection->m_error.clear();
    connectTo(server);
    const int counter = opened();
    Error error(*connection->allocator);
    const int id = connection->openConnection(volume(2), error, false);
    // The attempt is counted in both cases, also when the logon is refused.
    EXPECT_EQ(opened(), counter + 1);
    // A warning and an error both give a count of 1, so the count does not tell whether the open
    // worked. The returned id does: it is 0 only for the refused logon.
    ASSERT_EQ(error.getErrorCount(), 1u);
    EXPECT_EQ(error.getErrorCode(), c.nativeCode);
    if (c.registered) {
      EXPECT_NE(id, 0);
      EXPECT_EQ(connection->m_physicalConnections.getConnectionBySiteTypeVolumeID(volume(2), false), id);
      // Selected for a statement, it joins the transaction and serves.
      EXPECT_EQ(connection->selectPhysicalConnection(volume(2), false, error), id);
      EXPECT_EQ(rowsOn(id, "SELECT * FROM DUMMY"), 1);
    } else {
      EXPECT_EQ(id, 0);
      // Only the anchor is left: a session whose logon was refused is not kept.
      EXPECT_EQ(sessions(), 1u);
      // A statement for the volume then runs on the primary.
      EXPECT_EQ(connection->selectPhysicalConnection(volume(2), false, error), connection->getPrimaryConnection());
      EXPECT_EQ(sessions(), 1u);
    }
    // Ends the anchor and the extra session before the server of this case goes away.
    ASSERT_EQ(connection->close(), VELQOR_OK);
  }
}

TEST_F(RoutingTest, NoVolumeNoCandidatesOrNoDistributionGiveThePrimary) {
  TestServer server(threePorts());
  connectTo(server);
  const int primary = connection->getPrimaryConnection();
  const int counter = opened();
  Error error(*connection->allocator);
  std::uint32_t cursor = NoIndex;
  // Distribution is still on for these two calls, so the primary comes from the missing target and
  // not from the mode.
  EXPECT_EQ(connection->selectPhysicalConnection(volume(0x00FFFFFF), false, error), primary);
  EXPECT_EQ(connection->selectPhysicalConnection(candidates({}), cursor, false, error), primary);
  EXPECT_EQ(cursor, NoIndex);

  // Overrides the mode that was negotiated on connecting. Volumes 2 and 3 exist and could be
  // opened, so a primary returned from here on is due to the mode alone.
  connection->m_distributionMode = Communication::Protocol::DistributionMode::Off;
  ASSERT_EQ(connection->m_systemReplicationProtocolVersion, 0);
  EXPECT_EQ(connection->selectPhysicalConnection(volume(2), true, error), primary);
  EXPECT_EQ(connection->selectPhysicalConnection(candidates({2, 3}), cursor, true, error), primary);
  EXPECT_EQ(connection->getPrimarySiblingConnection(3), primary);
  // Two candidates collapse into one id, since each of them resolves to the primary and the set
  // keeps it once.
  mion::set<int> ids(*connection->allocator);
  EXPECT_TRUE(connection->getAllPhysicalConnections(ids, candidates({2, 3}), false, error));
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(*ids.begin(), primary);
  // The counter was read right after connecting, so this covers every call of the test: none of
  // them tried to open a session.
  EXPECT_EQ(opened(), counter);
  EXPECT_EQ(sessions(), 1u);
  EXPECT_EQ(error.getErrorCount(), 0u);
}

TEST_F(RoutingTest, NoDistributionNegotiatedWithASinglePort) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK);
  // Here the mode is the result of the negotiation, whereas the test before sets it by hand. The
  // effect on a request for volume 2 is the same.
  EXPECT_EQ(connection->m_distributionMode, Communication::Protocol::DistributionMode::Off);
  Error error(*connection->allocator);
  EXPECT_EQ(connection->selectPhysicalConnection(volume(2), false, error), connection->getPrimaryConnection());
  EXPECT_EQ(sessions(), 1u);
}

TEST_F(RoutingTest, RoundRobinCyclesThroughTheCandidates) {
  TestServer server(threePorts());
  connectTo(server);
  Error error(*connection->allocator);
  const auto all = candidates({1, 2, 3});
  // Cursor before the call, volume taken, cursor after.
  struct Step {
    // The cursor names the position to take now and is then moved to the next one. Cursor 2 takes
    // volume 3 and wraps to 0. A cursor past the end restarts at position 0 and is not reduced
    // modulo the size: 5 takes volume 1, while 5 % 3 = 2 would have been volume 3.
    std::uint32_t before;
    std::uint32_t volume;
    std::uint32_t after;
  } steps[] = {{1, 2, 2}, {2, 3, 0}, {0, 1, 1}, {5, 1, 1}, {3, 1, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.before);
    std::uint32_t cursor = step.before;
    const int id = connection->selectPhysicalConnectionRoundRobin(all, cursor, false, error, false);
    EXPECT_EQ(volumeOf(id), step.volume);
    EXPECT_EQ(cursor, step.after);
  }
  // A fresh cursor starts anywhere and then moves on by one.
  for (int i = 0; i < 10; ++i) {
    // The starting position is not fixed, so the check is repeated and works backwards from the
    // cursor, which already points one past the volume taken. Cursor 1 gives (1 + 2) % 3 + 1 =
    // volume 1, and cursor 0 gives volume 3.
    std::uint32_t cursor = NoIndex;
    const int id = connection->selectPhysicalConnectionRoundRobin(all, cursor, false, error, false);
    ASSERT_LT(cursor, 3u);
    EXPECT_EQ(volumeOf(id), (cursor + 2) % 3 + 1);
  }
  // The property chooses the strategy; a statement's cursor cycles.
  ASSERT_EQ(connection->m_partitionSelectStrategy, Connection::ROUNDROBIN);
  std::uint32_t cursor = 0;
  std::string order;
  // The cursor runs 0, 1, 2, 0 before the four calls, and the fourth is back at volume 1.
  for (int i = 0; i < 4; ++i) {
    order += std::to_string(volumeOf(connection->selectPhysicalConnection(all, cursor, false, error)));
  }
  EXPECT_EQ(order, "1231");
  EXPECT_EQ(error.getErrorCount(), 0u);
}

TEST_F(RoutingTest, SelectOneKeepsTheVolumeChosenOnce) {
  TestServer server(threePorts());
  connectTo(server);
  connection->m_partitionSelectStrategy = Connection::SELECTONE;
  Error error(*connection->allocator);
  const auto all = candidates({1, 2, 3});
  // 7 lies outside the three candidates, so a new choice is made and its position written to the
  // cursor.
  std::uint32_t cursor = 7;
  const int first = connection->selectPhysicalConnection(all, cursor, false, error);
  ASSERT_LT(cursor, 3u);
  // The cursor holds the position of the volume just used, not of the next one as with round
  // robin. That is why this is cursor + 1 without any wrapping.
  EXPECT_EQ(volumeOf(first), cursor + 1);
  const std::uint32_t chosen = cursor;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(connection->selectPhysicalConnection(all, cursor, false, error), first);
    EXPECT_EQ(cursor, chosen);
  }
  // A position within range is taken as it stands: 1 is volume 2, and the cursor does not move.
  cursor = 1;
  EXPECT_EQ(volumeOf(connection->selectPhysicalConnectionSelectOne(all, cursor, false, error, false)), 2u);
  EXPECT_EQ(cursor, 1u);
}

TEST_F(RoutingTest, FirstFitPrefersAnOpenSession) {
  TestServer server(threePorts());
  // The anchor is put on the last candidate on purpose. On volume 1, the open session and the
  // first in order would be the same, and the preference would not show.
  connectTo(server, 3);
  connection->m_partitionSelectStrategy = Connection::FIRSTFIT;
  Error error(*connection->allocator);
  std::uint32_t cursor = NoIndex;
  // Volume 3 has the anchor: it wins over the smaller volumes without a session.
  EXPECT_EQ(volumeOf(connection->selectPhysicalConnection(candidates({1, 2, 3}), cursor, false, error)), 3u);
  EXPECT_EQ(sessions(), 1u);
  // First fit decides by open sessions and order alone and does not touch the cursor.
  EXPECT_EQ(cursor, NoIndex);
  // None open: the first that opens.
  EXPECT_EQ(volumeOf(connection->selectPhysicalConnection(candidates({1, 2}), cursor, false, error)), 1u);
  EXPECT_EQ(sessions(), 2u);
  // An open that failed leaves its error, so the later ones fail at once and the primary serves.
  const int counter = opened();
  EXPECT_EQ(connection->selectPhysicalConnection(candidates({0, 2}), cursor, false, error),
            connection->getPrimaryConnection());
  EXPECT_EQ(error.getErrorCode(), -10709);
  EXPECT_EQ(sessions(), 2u);
  EXPECT_EQ(opened(), counter + 1);
}

TEST_F(RoutingTest, MasterSessionAndSessionsOfSeveralVolumes) {
  TestServer server(threePorts());
  // Anchoring on volume 2 keeps the master and the anchor apart; otherwise the master session
  // would already exist.
  connectTo(server, 2);
  // The first port is the master: its session is opened for it.
  const int master = connection->getMasterConnection();
  ASSERT_NE(master, 0);
  EXPECT_NE(master, connection->getAnchorConnectionId());
  EXPECT_EQ(volumeOf(master), 1u);
  EXPECT_TRUE(connection->m_physicalConnections.findConnection(master)->getLocation()->isMaster);
  EXPECT_EQ(connection->getMasterConnection(), master);

  Error error(*connection->allocator);
  mion::set<int> ids(*connection->allocator);
  ASSERT_TRUE(connection->getAllPhysicalConnections(ids, candidates({3}), false, error));
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(volumeOf(*ids.begin()), 3u);
  // Several volumes: one distributed transaction is started before the second session is chosen.
  ASSERT_TRUE(connection->getAllPhysicalConnections(ids, candidates({1, 3}), false, error)) << error.getErrorText();
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_FALSE(connection->m_transaction.getToken().isEmpty());
  // Without a transaction before, the first session starts it and stays its primary; the other joined it.
  EXPECT_EQ(volumeOf(connection->m_transaction.getPrimaryConnection()), 1u);
  for (const int id : ids) EXPECT_TRUE(connection->m_transaction.isTransactionParticipant(id)) << id;
}

TEST_F(RoutingTest, ALostNonAnchorSessionFallsBackToTheAnchor) {
  TestServer server(threePorts());
  // Has to be set before connecting; the assertion below checks that the connection took it over.
  properties.put("secondarySessionFallback", "1");
  connectTo(server);
  ASSERT_TRUE(connection->m_secondarySessionFallback);
  Error error(*connection->allocator);
  const int lost = connection->selectPhysicalConnection(volume(2), false, error);
  ASSERT_NE(lost, 0);
  // The failure has to hit the send. For ExecuteDirect the fallback is possible after a failed
  // send but not after a failed receive, as the table in
  // SecondarySessionFallbackByMessageTypeAndSide shows.
  ASSERT_GT(shutDownSendSide(server.port(1)), 0);

  RequestPacket request(*connection);
  ReplyPacket reply;
  ASSERT_EQ(connection->getRequestPacket(request, error, 0), VELQOR_OK);
  addExecuteDirect(request, "SELECT * FROM DUMMY", lost);
  const std::uint64_t fallbacks = connection->getCounter(VELQOR::VELQOR_SECONDARYFALLBACK);
  // The fallback does not turn the call into a success. It returns VELQOR_NOT_OK with -10729 in
  // both error objects, counts one fallback, and has already removed the lost session by id and by
  // volume.
  EXPECT_EQ(connection->sqlaexecute(lost, request, reply, Flags(0x42), error, false, true), VELQOR_NOT_OK);
  EXPECT_EQ(error.getErrorCode(), -10729);
  EXPECT_EQ(connection->m_error.getErrorCode(), -10729);
  EXPECT_EQ(connection->getCounter(VELQOR::VELQOR_SECONDARYFALLBACK), fallbacks + 1);
  EXPECT_EQ(connection->m_physicalConnections.findConnection(lost), nullptr);
  EXPECT_EQ(connection->m_physicalConnections.getConnectionBySiteTypeVolumeID(volume(2), false), 0);

  // The lost session had become the primary; the caller moves that to the
  // anchor, which serves on, and the volume gets a session of its own again.
  const int primary = connection->getOrUpdatePrimaryConnection(lost, error);
  EXPECT_EQ(primary, connection->getAnchorConnectionId());
  EXPECT_EQ(rowsOn(0, "SELECT * FROM DUMMY"), 1);
  const int again = connection->selectPhysicalConnection(volume(2), false, error);
  EXPECT_NE(again, 0);
  EXPECT_NE(again, lost);
  EXPECT_EQ(rowsOn(again, "SELECT * FROM DUMMY"), 1);
}

// The reply of a hint-routed request shows the secondary site healthy again:
// the back-off ends. Ports 0 and 1 are the primary site, 2 and 3 the secondary.
TEST_F(RoutingTest, AReplyToAHintRoutedRequestEndsTheBackOff) {
  TestServer::Options options;
  options.ports = 4;
  options.extraArguments = {"--secondary-ports", "2", "--active-active-version", "1"};
  TestServer server(options);
  holdHintRoutingBackOff();
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  ASSERT_EQ(connection->m_systemReplicationProtocolVersion, 1);
  Error error(*connection->allocator);
  // The site type is part of the target: this is volume 1 of the other site, not the anchor's.
  // Crossing the sites is what gets the session marked as hint-routed, unlike the session for
  // volume 2 in the first test.
  const int id = connection->selectPhysicalConnection(volume(1, SiteType::Secondary), false, error);
  const VELQOR::PhysicalConnection* pc = connection->m_physicalConnections.findConnection(id);
  ASSERT_NE(pc, nullptr);
  ASSERT_TRUE(pc->m_hintRouted);
  EXPECT_TRUE(connection->m_transaction.isHintRouted(id));

  // Starts a back-off by hand, so that the loop can tell which reply ends it.
  connection->updateTimerFailedHintRouted();
  // The order matters. The plain 0x42 request runs first and must leave the back-off in place,
  // then 0x242 ends it. The other way round the secondary would already be ready when the plain
  // request is checked.
  for (const std::uint32_t flags : {0x42u, 0x242u}) {
    SCOPED_TRACE(flags);
    RequestPacket request(*connection);
    ReplyPacket reply;
    ASSERT_EQ(executeDirect(request, reply, error, "SELECT * FROM DUMMY", id, Flags(flags)), VELQOR_OK);
    // Only a request sent as hint-routed speaks for the secondary site.
    EXPECT_EQ(connection->isSecondaryReady(), flags == 0x242u);
  }
  // The hint-routed session never joins the transaction.
  EXPECT_EQ(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);
}

// Predicates: no server needed.
class RoutingPredicateTest : public RequestCycleTest {
 protected:
  void openWriteTransaction() {
    connection->m_transaction.setPrimaryConnection(1);
    connection->m_transaction.onWriteTransactionStarted(1);
  }
};

TEST_F(RoutingPredicateTest, HintRoutingNeedsAReadEnabledSecondaryAndNoWriteTransaction) {
  // Every refused row differs from the accepted row {2, 1, false, false} in a single value, so
  // each condition is shown to refuse on its own. Isolation levels 0 and 1 pass, 2 and 3 do not.
  struct Case {
    int protocolVersion;
    std::uint16_t isolation;
    bool writeTransaction;
    bool ignoreTopology;
    bool expected;
  } cases[] = {
      {1, 0, false, false, true},  {2, 1, false, false, true}, {0, 1, false, false, false}, {2, 2, false, false, false},
      {2, 3, false, false, false}, {2, 1, true, false, false}, {2, 1, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.protocolVersion << "/" << c.isolation << "/" << c.writeTransaction << "/"
                                    << c.ignoreTopology);
    connection->m_systemReplicationProtocolVersion = c.protocolVersion;
    connection->m_isolationLevel = c.isolation;
    connection->m_ignoreTopology = c.ignoreTopology;
    // Ends the write transaction a previous row may have opened; otherwise it would decide the
    // following rows as well.
    connection->m_transaction.end(true);
    if (c.writeTransaction) openWriteTransaction();
    EXPECT_EQ(connection->shouldHintBasedRoute(), c.expected);
    EXPECT_EQ(connection->canDoForceRoute(), c.expected);
  }
}

TEST_F(RoutingPredicateTest, DirectionOfARouteDependsOnTheAnchorSite) {
  // An anchor without a site type counts as the primary side, and so does a target without one
  // when seen from the secondary. Routes within one site have no direction, and neither has the
  // route from a tertiary anchor.
  struct Case {
    SiteType anchor;
    SiteType target;
    bool toSecondary;
    bool toPrimary;
  } cases[] = {
      {SiteType::None, SiteType::Secondary, true, false},       {SiteType::Primary, SiteType::Secondary, true, false},
      {SiteType::Secondary, SiteType::Secondary, false, false}, {SiteType::Secondary, SiteType::None, false, true},
      {SiteType::Secondary, SiteType::Primary, false, true},    {SiteType::Primary, SiteType::Primary, false, false},
      {SiteType::Tertiary, SiteType::Secondary, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.anchor) << "->" << static_cast<int>(c.target));
    connection->m_physicalConnections.m_anchorSiteVolumeId.siteType = c.anchor;
    EXPECT_EQ(connection->isRoutedFromPrimaryToSecondary(volume(4, c.target)), c.toSecondary);
    EXPECT_EQ(connection->isRoutedFromSecondaryToPrimary(volume(4, c.target)), c.toPrimary);
  }
}

TEST_F(RoutingPredicateTest, FailedHintRoutingBacksOffUntilASuccess) {
  // The timer is created by the first failure. Until then its absence means that the secondary is
  // ready, and a success does not create one.
  EXPECT_FALSE(connection->m_backOffTimer);
  EXPECT_TRUE(connection->isSecondaryReady());
  connection->updateTimerSuccessHintRouted();  // nothing to reset
  EXPECT_FALSE(connection->m_backOffTimer);

  // Put in place before the first failure, whose delay it sets.
  connection->m_connectProperties.put("HINTROUTINGBACKOFFMIN", "10");
  connection->updateTimerFailedHintRouted();
  ASSERT_TRUE(connection->m_backOffTimer);
  EXPECT_EQ(connection->m_backOffTimer->getCurrentDelay(), 10u);
  EXPECT_FALSE(connection->isSecondaryReady());
  connection->updateTimerFailedHintRouted();
  // The second failure in a row raises the delay from 10 to 20.
  EXPECT_EQ(connection->m_backOffTimer->getCurrentDelay(), 20u);
  // Success sets the delay to 0 but keeps the timer object, which is why it can still be
  // dereferenced below.
  connection->updateTimerSuccessHintRouted();
  EXPECT_TRUE(connection->isSecondaryReady());
  EXPECT_EQ(connection->m_backOffTimer->getCurrentDelay(), 0u);
}

TEST_F(RoutingPredicateTest, SecondarySessionFallbackByMessageTypeAndSide) {
  const Flags none(0x42);
  const Flags receiveFallback(0x42 | Flags::receiveFallbackAllowed);
  struct Case {
    MessageType type;
    bool receiveFailed;
    // A reference, so the two flag objects above have to outlive the table.
    const Flags& flags;
    bool expected;
  } cases[] = {
      {MessageType::ExecuteDirect, false, none, true},  {MessageType::ExecuteDirect, true, receiveFallback, false},
      {MessageType::Prepare, true, none, true},         {MessageType::CloseResultSet, true, none, true},
      {MessageType::DropStatementId, true, none, true}, {MessageType::Execute, false, none, true},
      {MessageType::Execute, true, none, false},        {MessageType::Execute, true, receiveFallback, true},
      {MessageType::Commit, false, none, false},        {MessageType::FetchNext, false, none, false},
  };
  // Both settings are needed before the message type matters at all; the checks after the loop
  // take them away one at a time.
  connection->m_secondarySessionFallback = true;
  connection->m_isolationLevel = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.type) << " receive " << c.receiveFailed);
    EXPECT_EQ(connection->isSecondarySessionFallbackPossible(5, c.type, c.receiveFailed, c.flags), c.expected);
  }
  // Never off READ COMMITTED, when switched off, or for a session that wrote in the transaction.
  connection->m_isolationLevel = 2;
  EXPECT_FALSE(connection->isSecondarySessionFallbackPossible(5, MessageType::Prepare, false, none));
  connection->m_isolationLevel = 1;
  connection->m_secondarySessionFallback = false;
  EXPECT_FALSE(connection->isSecondarySessionFallbackPossible(5, MessageType::Prepare, false, none));
  connection->m_secondarySessionFallback = true;
  // The write is recorded for session 5 only. Session 6 may still fall back, so the check is made
  // per session and not for the whole transaction.
  connection->m_transaction.addToLastExecutedWriteTransaction(5);
  EXPECT_FALSE(connection->isSecondarySessionFallbackPossible(5, MessageType::Prepare, false, none));
  EXPECT_TRUE(connection->isSecondarySessionFallbackPossible(6, MessageType::Prepare, false, none));
}

TEST_F(RoutingPredicateTest, ForceRoutingIsRefusedInAFixedOrder) {
  // Rows with several obstacles at once fix the order: version, write transaction, isolation
  // level, ignored topology, unknown site. The serializable row also ignores the topology and
  // still reports -10722. Since nothing is connected, site 2 is unknown in every row, but only the
  // last one gets as far as reporting it.
  struct Case {
    const char* name;
    int protocolVersion;
    std::uint16_t isolation;
    bool writeTransaction;
    bool ignoreTopology;
    int nativeCode;
  } cases[] = {
      // Version 0 wins over everything else; a write transaction over the isolation level.
      {"not read-enabled", 0, 3, true, true, -10723},  {"write transaction", 2, 3, true, false, -10721},
      {"repeatable read", 1, 2, false, false, -10722}, {"serializable", 1, 3, false, true, -10722},
      {"topology ignored", 1, 1, false, true, -10899}, {"site unknown", 1, 1, false, false, -10711},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connection->m_systemReplicationProtocolVersion = c.protocolVersion;
    connection->m_isolationLevel = c.isolation;
    connection->m_ignoreTopology = c.ignoreTopology;
    connection->m_transaction.end(true);
    if (c.writeTransaction) openWriteTransaction();
    Error error(*connection->allocator);
    // A refused force routing returns 0 and leaves an error. It does not fall back to the primary
    // with a warning, as the selection by volume does.
    EXPECT_EQ(connection->selectPhysicalConnectionForceRouted(error, 2), 0);
    ASSERT_EQ(error.getErrorCount(), 1u);
    EXPECT_EQ(error.getErrorCode(), c.nativeCode);
  }
}

TEST_F(RoutingTest, ForceRoutingToTheAnchorsOwnSiteTypeOpensNothing) {
  TestServer server(threePorts());
  connectTo(server);
  // The single site of the test server, seen as the primary site of a pair.
  connection->m_systemReplicationProtocolVersion = 2;
  connection->m_physicalConnections.m_anchorSiteVolumeId.siteType = SiteType::Primary;
  ASSERT_EQ(connection->m_systemInfo.siteTypeMap.size(), 1u);
  const std::uint8_t site = connection->m_systemInfo.siteTypeMap.begin()->first;
  // The map leads from site id to site type. With the only site marked as primary, like the
  // anchor, the requested site has the type the connection is already on, so the primary serves
  // and no session is opened.
  connection->m_systemInfo.siteTypeMap.begin()->second = SiteType::Primary;
  Error error(*connection->allocator);
  EXPECT_EQ(connection->selectPhysicalConnectionForceRouted(error, site), connection->getPrimaryConnection());
  EXPECT_EQ(error.getErrorCount(), 0u);
  EXPECT_EQ(sessions(), 1u);
  EXPECT_EQ(connection->m_siteTypes.size(), 1u);
}

}  // namespace
