/*
 * Checks a connection object's own state without opening a session: its defaults, property
 * parsing, reset, cloning, and the slot for a spare packet buffer. The fixture sets up an
 * environment on the client runtime and takes one connection from it, which goes back through
 * releaseConnection after each test. Most tests write the connection's members directly, call one
 * method and then read the members again. The last test needs no fixture, as it only looks up the
 * names of the profile counters.
 */
#include "Interfaces/VELQOR/Connection/Connection.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/AsciiEncoding.hpp"

namespace {

using Communication::Protocol::DistributionMode;
using qesa::test::kAscii;
using VELQOR::Connection;

class ConnectionTest : public ::testing::Test {
 protected:
  VELQOR::Environment environment{*VELQOR::GetClientRuntime()};
  // Has to stay below environment: members are initialized in declaration order, and this
  // initializer already calls it.
  Connection* connection = environment.getConnection();
  // TearDown runs before the fixture's members are destroyed, so the connection goes back while
  // its environment still exists.
  void TearDown() override { environment.releaseConnection(connection); }
};

TEST_F(ConnectionTest, FreshConnectionIsUnconnectedWithDefaults) {
  // An ASSERT, because every later line dereferences the pointer.
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(connection->isClosed());
  EXPECT_EQ(connection->getIsolationLevel(), 1);
  EXPECT_EQ(connection->m_distributionMode, DistributionMode::Off);
  EXPECT_STREQ(connection->getSQLModeName(), "INTERNAL");
  EXPECT_EQ(connection->m_cursorHoldability, 20);
  EXPECT_EQ(connection->m_partitionSelectStrategy, Connection::ROUNDROBIN);
  EXPECT_EQ(connection->m_maxLazyDroppedStatements, 50);
  EXPECT_EQ(connection->m_nodeConnectTimeout, 60000u);
  EXPECT_STREQ(connection->m_cursorNamePrefix.buffer(), "SQLCURS_");
  // Set although no connect was started: it is the starting state, and init() returns to it.
  EXPECT_TRUE(connection->m_connectInProgress);
  // Already 1 without a session: what is counted is the connection object handed out by the
  // environment.
  EXPECT_EQ(connection->getCounter(VELQOR::VELQOR_CONNECTIONCOUNT), 1u);
  EXPECT_EQ(connection->getConnection(), connection);
}

// Only the order is checked, not a step of one, so other connections numbered in between do no
// harm.
TEST_F(ConnectionTest, ConnectionNumbersIncrease) {
  Connection* second = environment.getConnection();
  ASSERT_NE(second, nullptr);
  EXPECT_GT(second->m_connectionNumber, connection->m_connectionNumber);
  environment.releaseConnection(second);
}

// Numbers follow the C prefixes, so 0x2 is 2 and 010 is octal 8. Names count only in full and in
// upper case: transaction_serializable and SERIALIZABLE both fall back to 1.
TEST_F(ConnectionTest, IsolationLevelProperty) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {
      {"", 1},
      {"0x2", 2},
      {"010", 8},
      {"3", 3},
      {"TRANSACTION_SERIALIZABLE", 3},
      {"TRANSACTION_REPEATABLE_READ", 2},
      {"TRANSACTION_READ_COMMITTED", 1},
      {"transaction_serializable", 1},
      {"SERIALIZABLE", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Nothing is reset between the cases, so the getter has to follow the property's current value
    // and not one it kept from the case before.
    connection->m_connectProperties.put("ISOLATIONLEVEL", c.value);
    EXPECT_EQ(connection->getIsolationLevel(), c.expected);
  }
}

// The surviving USER property shows that a refused close returns before it resets any connect
// properties.
TEST_F(ConnectionTest, CloseWithoutSessionFailsAndChangesNothing) {
  connection->m_connectProperties.put("USER", "someone");
  EXPECT_EQ(connection->close(), VELQOR_NOT_OK);
  EXPECT_EQ(connection->m_error.getErrorCode(), -10821);
  EXPECT_STREQ(connection->m_error.getErrorText(), "Session not connected");
  EXPECT_STREQ(connection->m_connectProperties.getProperty("USER", nullptr), "someone");
}

TEST_F(ConnectionTest, InitResetsLogonDataOnlyWhenAsked) {
  struct Case {
    bool resetLogonData;
    bool logonDataKept;
  } cases[] = {{false, true}, {true, false}};
  // Each pass fills in all the members again, because the init() of the previous pass has already
  // changed them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resetLogonData);
    connection->m_host.set("db:30015", -3, kAscii);
    connection->m_userName.set("U", -3, kAscii);
    connection->m_password.set("secret", -3, kAscii);
    connection->m_connectProperties.put("USER", "U");
    connection->m_clientInfo.put("APPLICATION", "app");
    connection->m_nodeConnectTimeout = 5;
    connection->m_webSocketUrl = "wss://x";
    // Session settings are reset either way.
    connection->m_isolationLevel = 3;
    connection->m_sqlMode = Connection::SQLMODE_ZYRCL;
    connection->m_distributionMode = DistributionMode::All;
    connection->m_maxLazyDroppedStatements = 7;
    connection->m_connectInProgress = false;
    connection->counters()[VELQOR::VELQOR_WIRESENDSIZE] = 9;

    // Only the second argument differs between the passes. The last one stays false here, which is
    // why the counter keeps its 9.
    connection->init(false, c.resetLogonData, true, false, false);

    EXPECT_EQ(connection->m_host.length() > 0, c.logonDataKept);
    EXPECT_EQ(connection->m_userName.length() > 0, c.logonDataKept);
    EXPECT_EQ(!connection->m_password.isEmpty(), c.logonDataKept);
    EXPECT_EQ(connection->m_connectProperties.containsProperty("USER"), c.logonDataKept);
    EXPECT_EQ(connection->m_clientInfo.containsProperty("APPLICATION", true), c.logonDataKept);
    // The node connect timeout goes with the logon data: 5 survives the first pass and becomes
    // 60000 in the second. The limit of lazily dropped statements returns to 50 in both.
    EXPECT_EQ(connection->m_nodeConnectTimeout, c.logonDataKept ? 5u : 60000u);
    EXPECT_EQ(connection->m_webSocketUrl.empty(), !c.logonDataKept);
    EXPECT_EQ(connection->m_isolationLevel, 1);
    EXPECT_EQ(connection->m_sqlMode, Connection::SQLMODE_INTERNAL);
    EXPECT_EQ(connection->m_distributionMode, DistributionMode::Off);
    EXPECT_EQ(connection->m_maxLazyDroppedStatements, 50);
    EXPECT_TRUE(connection->m_connectInProgress);
    EXPECT_EQ(connection->getCounter(VELQOR::VELQOR_WIRESENDSIZE), 9u);  // not asked to reset
  }
  // With only the last argument set, the 9 left over from the second pass becomes 0.
  connection->init(false, false, false, false, true);
  EXPECT_EQ(connection->getCounter(VELQOR::VELQOR_WIRESENDSIZE), 0u);
}

TEST_F(ConnectionTest, CloneKeepsIdentityButNotState) {
  connection->m_ignoreTopology = true;
  connection->m_spatialTypes = 2;
  connection->m_cursorNameCounter = 12;
  connection->m_distributionMode = DistributionMode::All;
  connection->m_password.set("pw", -3, kAscii);
  // Built directly and not through the environment, so it ends with the scope and must not be
  // passed to releaseConnection.
  Connection clone(connection);
  EXPECT_EQ(clone.m_connectionNumber, connection->m_connectionNumber);
  EXPECT_TRUE(clone.m_ignoreTopology);
  EXPECT_EQ(clone.m_spatialTypes, 2);
  EXPECT_EQ(clone.m_cursorNameCounter, 0);
  EXPECT_EQ(clone.m_distributionMode, DistributionMode::Off);
  EXPECT_TRUE(clone.m_password.isEmpty());
  EXPECT_TRUE(clone.isClosed());
  // A connection from the environment starts with 1 here; the clone's 0 keeps the same connection
  // from being counted twice.
  EXPECT_EQ(clone.getCounter(VELQOR::VELQOR_CONNECTIONCOUNT), 0u);
  // With a mutex of its own, locking the clone does not lock the original.
  EXPECT_NE(&clone.m_apiMutex, &connection->m_apiMutex);
}

TEST_F(ConnectionTest, ApiMutexLeftLockedIsReleasedByTheDestructor) {
  // A separate connection, since TearDown releases the fixture's one and would otherwise release
  // it a second time.
  Connection* held = environment.getConnection();
  ASSERT_NE(held, nullptr);
  held->lock();
  environment.releaseConnection(held);  // must not leave a locked mutex behind (sanitizers watch)
}

// One spare buffer of the standard size: a returned one is lent again, a
// second returned one and buffers of other sizes are freed (ASan sees leaks).
TEST_F(ConnectionTest, PacketBufferSlotKeepsOneStandardBuffer) {
  VELQOR::Error error(*connection->allocator);
  const auto standard = connection->getStandardPacketSize();
  EXPECT_EQ(standard, 1048576u);
  void* first = nullptr;
  {
    // Both packets hold a buffer at the same time, so the second cannot reuse the first one's. On
    // return one buffer fills the slot and the other finds it taken.
    VELQOR::RequestPacket a(*connection);
    VELQOR::RequestPacket b(*connection);
    ASSERT_EQ(connection->getRequestPacket(a, error, 0), VELQOR_OK);
    ASSERT_EQ(connection->getRequestPacket(b, error, 0), VELQOR_OK);
    first = a.getRawPacket();
    EXPECT_TRUE(a.rawPacketWasCachedByConnection());
    a.destroy(true);
    EXPECT_EQ(connection->m_packetBuffer.load(), first);
  }
  EXPECT_NE(connection->m_packetBuffer.load(), nullptr);
  VELQOR::RequestPacket c(*connection);
  ASSERT_EQ(connection->getRequestPacket(c, error, 0), VELQOR_OK);
  // Lending empties the slot, so it stays null for as long as c holds the buffer.
  EXPECT_EQ(connection->m_packetBuffer.load(), nullptr);
  VELQOR::RequestPacket d(*connection);
  // The slot is empty at this point because c still has its buffer. If it is still empty after
  // d.destroy(), the size of 4096 kept the buffer out, not a slot already in use.
  ASSERT_EQ(connection->getRequestPacket(d, error, 4096), VELQOR_OK);
  d.destroy(true);
  EXPECT_EQ(connection->m_packetBuffer.load(), nullptr);
  EXPECT_EQ(error.getErrorCount(), 0u);
}

// Without sessions the lookups give null and the ids are 0, so callers have to expect both before
// a connect.
TEST_F(ConnectionTest, RequestSideViewWithoutSessions) {
  EXPECT_EQ(connection->firstPhysicalConnection(), nullptr);
  EXPECT_EQ(connection->findPhysicalConnection(1), nullptr);
  EXPECT_EQ(connection->getAnchorConnectionId(), 0);
  EXPECT_EQ(connection->getPrimaryConnection(), 0);
  // While connecting only an associated connection or statement routing needs the session context.
  struct Case {
    bool inProgress, associated;
    DistributionMode mode;
    bool expected;
  } cases[] = {{true, false, DistributionMode::Off, false},      {true, false, DistributionMode::Connection, false},
               {true, false, DistributionMode::Statement, true}, {true, true, DistributionMode::Off, true},
               {false, false, DistributionMode::Off, true},      {true, false, DistributionMode::All, true}};
  // Once connecting is over, the answer is true even with no association and mode Off. During it,
  // mode All counts like Statement, while Connection does not.
  for (const Case& c : cases) {
    connection->m_connectInProgress = c.inProgress;
    connection->m_hasAssociatedConnection = c.associated;
    connection->m_distributionMode = c.mode;
    EXPECT_EQ(connection->isSessionContextHandlingNecessary(), c.expected);
  }
  connection->m_ignoredServerWarnings.push_back(1347);
  EXPECT_TRUE(connection->isIgnoredServerWarning(1347));
  EXPECT_FALSE(connection->isIgnoredServerWarning(1348));
  // A 0 in the list matches every number: 1348, not ignored two lines above, is now ignored.
  connection->m_ignoredServerWarnings.push_back(0);
  EXPECT_TRUE(connection->isIgnoredServerWarning(1348));
}

// Index 40 still has a name, while 41 and -1 give UNKNOWN, so an index outside the table is
// answered and not read.
TEST(ProfileCounters, NamesByIndex) {
  EXPECT_STREQ(VELQOR::getProfileCounterName(0), "ALLOCATECOUNT");
  EXPECT_STREQ(VELQOR::getProfileCounterName(18), "PARSINFOMISSCOUNT");
  EXPECT_STREQ(VELQOR::getProfileCounterName(40), "SECONDARYFALLBACK");
  EXPECT_STREQ(VELQOR::getProfileCounterName(41), "UNKNOWN");
  EXPECT_STREQ(VELQOR::getProfileCounterName(-1), "UNKNOWN");
}

}  // namespace
