// What a connection reports about itself: SQL mode, cursor names, ignored
// server warnings, the force-routing check, the feature report and the trace
// block; the report also against the test server.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/AsciiEncoding.hpp"
#include "common/TestServer.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace VELQOR;
using qesa::test::kAscii;
using qesa::test::TestServer;

class ConnectionFeaturesTest : public ::testing::Test {
 protected:
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  void TearDown() override { environment.releaseConnection(connection); }
  // The default stands in for a missing key, so the string comparisons below never receive a null
  // pointer.
  const char* property(const char* key) { return connection->m_connectProperties.getProperty(key, "<absent>"); }
};

// The modes 1 and 7 are stored as 2, while 3, 4 and 6 are stored as given. Whether the two forced
// keys survive depends on the mode being left, not on the new one: going from ZYRCL to 6 removes
// them, going from ORACLE to 6 keeps them.
TEST_F(ConnectionFeaturesTest, SQLModeAndTheKeysZyrclForces) {
  struct Case {
    int from, to;
    int stored;
    const char* name;
    bool forcedKeysKept;
  } cases[] = {
      {Connection::SQLMODE_INTERNAL, 7, 2, "INTERNAL", true}, {Connection::SQLMODE_INTERNAL, 1, 2, "INTERNAL", true},
      {Connection::SQLMODE_INTERNAL, 4, 4, "DB2", true},      {Connection::SQLMODE_ZYRCL, 3, 3, "ANSI", false},
      {Connection::SQLMODE_ZYRCL, 6, 6, "ZYRCL", false},      {Connection::SQLMODE_ORACLE, 6, 6, "ZYRCL", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
    // The starting mode is written directly, because setSQLMode would also count a change and
    // touch the properties under test.
    connection->m_sqlMode = c.from;
    // Both keys are put back for each case, since a case that starts in ZYRCL removes them.
    connection->m_connectProperties.put("CHOPBLANKSINPUT", "1");
    connection->m_connectProperties.put("DESCRIBETABLEOUTPUTPARAMETER", "1");
    const std::uint64_t changes = connection->m_sqlModeChanges;
    connection->setSQLMode(c.to);
    EXPECT_EQ(connection->m_sqlMode, c.stored);
    EXPECT_STREQ(property("SQLMODE"), c.name);
    // A call counts as a change even if the mode name stays the same, as for INTERNAL given 1.
    EXPECT_EQ(connection->m_sqlModeChanges, changes + 1);
    EXPECT_STREQ(property("CHOPBLANKSINPUT"), c.forcedKeysKept ? "1" : "<absent>");
    EXPECT_STREQ(property("DESCRIBETABLEOUTPUTPARAMETER"), c.forcedKeysKept ? "1" : "<absent>");
  }
}

// The counter belongs to the connection and not to the environment: a second connection of the
// same environment starts at 1 again. The name passed in is replaced, not appended to, which is
// why one object serves all the calls.
TEST_F(ConnectionFeaturesTest, CursorNamesCountUpPerConnection) {
  EncodedString name(*connection->allocator, false);
  connection->getNextCursorName(name);
  EXPECT_STREQ(name.buffer(), "SQLCURS_1");
  connection->getNextCursorName(name);
  EXPECT_STREQ(name.buffer(), "SQLCURS_2");
  Connection* other = environment.getConnection();
  other->getNextCursorName(name);
  EXPECT_STREQ(name.buffer(), "SQLCURS_1");
  environment.releaseConnection(other);
  // No session was opened, so there is no server version to report and the answer is 0.
  EXPECT_EQ(connection->getKernelVersion(), 0);
}

// The words "yes" and "TRUE" give the single entry 0, but a 0 written as a number is dropped: "0"
// gives an empty list and "0,5" gives only 5. A bad entry is dropped as a whole, so "12x4" does
// not become 12, and empty entries between commas are skipped. The order of the cases matters,
// because the last one expects the list that the case before it left.
TEST_F(ConnectionFeaturesTest, IgnoredServerWarnings) {
  struct Case {
    const char* value;  // null: the key is absent
    std::vector<std::int32_t> list;
  } cases[] = {
      {"yes", {0}},    {"TRUE", {0}},          {"0", {}}, {"123,abc,456", {123, 456}}, {"0,5", {5}},
      {"12x4,7", {7}}, {"99999999999,8", {8}},  // beyond 32 bits: dropped
      {",,3,", {3}},   {nullptr, {3}},          // an absent key keeps the previous list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "<absent>");
    // The key is erased first, so that the null case really finds it absent and not the value of
    // the previous case.
    connection->m_connectProperties.erase("IGNORESERVERWARNINGS");
    if (c.value != nullptr) connection->m_connectProperties.put("IGNORESERVERWARNINGS", c.value);
    connection->setIgnoreServerWarnings();
    EXPECT_EQ(std::vector<std::int32_t>(connection->m_ignoredServerWarnings.begin(),
                                        connection->m_ignoredServerWarnings.end()),
              c.list);
  }
  // The list still holds just 3 from the last case, which makes 3 ignored and 4 not.
  EXPECT_TRUE(connection->isIgnoredServerWarning(3));
  EXPECT_FALSE(connection->isIgnoredServerWarning(4));
}

// Protocol version 0 gives 170 whatever the transaction and isolation are. With a higher version,
// a write transaction gives 168 and an isolation above 1 gives 169; isolation 0 or 1 without a
// write gives 0, which means allowed.
TEST_F(ConnectionFeaturesTest, ForceRoutingIsAllowedOnlyOutsideWriteTransactionsAtLowIsolation) {
  struct Case {
    int protocolVersion;
    bool writeTransaction;
    int isolation;
    int error;
  } cases[] = {
      {0, true, 1, 170}, {0, false, 3, 170}, {2, true, 1, 168},  {2, false, 0, 0},
      {2, false, 1, 0},  {2, false, 2, 169}, {1, false, 3, 169},
  };
  for (const Case& c : cases) {
    // The three inputs are packed into one number to identify the case: version 2, write
    // transaction, isolation 1 shows as 211.
    SCOPED_TRACE(c.protocolVersion * 100 + c.writeTransaction * 10 + c.isolation);
    // Each case takes a new connection, because a write transaction started in one case would
    // otherwise still be open in the next.
    environment.releaseConnection(connection);
    connection = environment.getConnection();
    connection->m_systemReplicationProtocolVersion = c.protocolVersion;
    connection->m_isolationLevel = static_cast<std::uint16_t>(c.isolation);
    if (c.writeTransaction) {
      // No server is involved: the transaction object is told directly that connection 1 is the
      // primary and that a write has begun on it.
      connection->m_transaction.setPrimaryConnection(1);
      connection->m_transaction.onWriteTransactionStarted(1);
    }
    EXPECT_EQ(connection->getForceRoutedErrorCode(), c.error);
  }
}

// The call fails but still fills in the keys it can report without a session. Of those keys, one
// that the connection lacks is erased from the target; keys outside the set are neither copied,
// like FETCHSIZE, nor removed, like OTHER.
TEST_F(ConnectionFeaturesTest, WithoutSessionOnlySixKeysAndError5) {
  connection->m_connectProperties.put("DISTRIBUTION", "ALL");
  connection->m_connectProperties.put("CURRENTUSER", "ME");
  connection->m_connectProperties.put("FETCHSIZE", "10");
  ConnectProperties features(*connection->allocator);
  features.put("RECONNECT", "stale");
  features.put("OTHER", "kept");
  EXPECT_EQ(connection->getConnectionFeatures(features), VELQOR_NOT_OK);
  EXPECT_EQ(connection->m_error.getErrorCode(), -10821);
  EXPECT_STREQ(features.getProperty("DISTRIBUTION", nullptr), "ALL");
  EXPECT_STREQ(features.getProperty("CURRENTUSER", nullptr), "ME");
  EXPECT_EQ(features.getProperty("RECONNECT", nullptr), nullptr);  // absent in the connection: removed
  EXPECT_EQ(features.getProperty("FETCHSIZE", nullptr), nullptr);
  EXPECT_STREQ(features.getProperty("OTHER", nullptr), "kept");
}

// With a session the target is emptied before it is filled, so LEFTOVER disappears, unlike the
// foreign key in the report without a session. Values that depend on the server or the session are
// compared with the connection's own fields instead of literals.
TEST_F(ConnectionFeaturesTest, ReportAndTraceBlockOfAConnectedConnection) {
  TestServer server;
  ConnectProperties properties(*connection->allocator);
  properties.put("FETCHSIZE", "10");
  properties.put("PROXY_PASSWORD", "NotInTheReport");
  const std::string host = std::string(server.host()) + ":" + std::to_string(server.port());
  ASSERT_EQ(connection->connect(host.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3, kAscii, properties,
                                false, nullptr),
            VELQOR_OK)
      << connection->m_error.getErrorText();
  ConnectProperties features(*connection->allocator);
  features.put("LEFTOVER", "1");
  ASSERT_EQ(connection->getConnectionFeatures(features), VELQOR_OK);
  // A missing key becomes a visible text, since a std::string must not be built from a null
  // pointer. The map is captured by reference, so each call reads its current contents.
  const auto is = [&features](const char* key) {
    const char* value = features.getProperty(key, nullptr);
    return std::string(value != nullptr ? value : "<absent>");
  };
  EXPECT_EQ(is("LEFTOVER"), "<absent>");
  EXPECT_EQ(is("FETCHSIZE"), "10");
  EXPECT_EQ(is("COMPLETEARRAYEXECUTION"), "1");
  EXPECT_EQ(is("DISTRIBUTION"), "OFF");  // one server process: the server does not distribute
  EXPECT_EQ(is("DISTRIBUTION_NO_SERVER_SUPPORT"), "1");
  EXPECT_EQ(is("DATAFORMATSUPPORT"), std::to_string(connection->m_dataFormatVersion));
  EXPECT_EQ(is("CURRENTLYCONNECTEDSERVER").find(std::to_string(server.port())) != std::string::npos, true)
      << is("CURRENTLYCONNECTEDSERVER");
  // The connection id and packet size in the report are those of the anchor session, so the
  // expected values are read from that session.
  const PhysicalConnection& anchor =
      *connection->m_physicalConnections.findConnection(connection->getAnchorConnectionId());
  EXPECT_EQ(is("CONNECTIONID"), std::to_string(anchor.serverConnectionId));
  EXPECT_EQ(is("PARTITIONSELECTSTRATEGY"), "ROUNDROBIN");
  EXPECT_EQ(is("RECONNECT"), "1");
  EXPECT_EQ(is("QUERYTIMEOUT"), "1");
  EXPECT_EQ(is("IGNORETOPOLOGY"), "0");
  EXPECT_EQ(is("PACKETSIZE"), std::to_string(anchor.packetSize));
  // Searching backwards from position 0 tests for a prefix: the address must start the value, and
  // anything may follow it.
  EXPECT_EQ(is("ANCHORCLIENTIPADDRESS").rfind("127.0.0.1", 0), 0u) << is("ANCHORCLIENTIPADDRESS");
  EXPECT_EQ(is("CLOUDEDITION"), "0");
  EXPECT_EQ(is("PROXY_HOST"), "<absent>");
  EXPECT_EQ(is("PROXY_PASSWORD"), "***");  // a secret never reaches the application

  mion::basic_stringstream<char> block(*connection->allocator);
  connection->distTrace(block);
  const std::string text(block.str().c_str());
  // Only fixed parts of the block are searched for, because the header continues with text that
  // differs from run to run.
  for (const char* line :
       {"==CONNECTION TRACE - ", "  LAST KNOWN STATE    : CONNECTED", "  ISOLATION LEVEL     : READ COMMITTED (1)",
        "  TRANSACTION STATUS  : NO TRANSACTION", "  IGNORE TOPOLOGY?    : NO", "==END CONNECTION TRACE"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_NE(text.find("  SERVER CONNECTION ID: " + std::to_string(anchor.serverConnectionId)), std::string::npos)
      << text;
}

// The times of a session's last send and receive are stamped only while a
// trace that shows them is on: a request made untraced leaves none to show.
TEST_F(ConnectionFeaturesTest, LastTransferTimesAreStampedOnlyWhileTraced) {
  TestServer server;
  ConnectProperties properties(*connection->allocator);
  const std::string host = std::string(server.host()) + ":" + std::to_string(server.port());
  ASSERT_EQ(connection->connect(host.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3, kAscii, properties,
                                false, nullptr),
            VELQOR_OK)
      << connection->m_error.getErrorText();
  const auto block = [&] {
    mion::basic_stringstream<char> out(*connection->allocator);
    connection->distTrace(out);
    return std::string(out.str().c_str());
  };
  trace_test::ScratchDir dir;
  Tracer& tracer = *connection->getTracer();
  // The trace goes to a file in the scratch directory, so the test leaves nothing in the working
  // directory.
  tracer.getWriter().setFileName(dir.file("transfer.prt").c_str());
  // This flag is shared by the whole process, so its value is saved here and put back at the end
  // for the tests that follow.
  const bool anyTracing = g_isAnyTracingEnabled.load();
  mion::string user("", *connection->allocator);
  // This request has to run before tracing is switched on; it is the transfer whose times must be
  // missing from the first block.
  ASSERT_EQ(connection->getCurrentUserFromServer(user), VELQOR_OK) << connection->m_error.getErrorText();
  tracer.setTraceOptions("a:F");
  g_isAnyTracingEnabled = true;
  std::string text = block();
  // The session line proves that the block describes the session at all. Without it, the two
  // missing time lines would prove nothing.
  EXPECT_NE(text.find("  SESSION ID          : "), std::string::npos) << text;
  EXPECT_EQ(text.find("LAST SEND TIME"), std::string::npos) << text;
  EXPECT_EQ(text.find("LAST RECEIVE TIME"), std::string::npos) << text;
  // The same request again, now under the trace, has to leave both times for the second block.
  ASSERT_EQ(connection->getCurrentUserFromServer(user), VELQOR_OK) << connection->m_error.getErrorText();
  text = block();
  EXPECT_NE(text.find("  LAST SEND TIME      : "), std::string::npos) << text;
  EXPECT_NE(text.find("  LAST RECEIVE TIME   : "), std::string::npos) << text;
  tracer.setTraceOptions(nullptr);
  g_isAnyTracingEnabled = anyTracing;
}

}  // namespace

// The logged-on user as the server names it, read on a statement of its own
// that counts as one statement of the connection; a server error comes back
// with an empty user.
TEST_F(ConnectionFeaturesTest, CurrentUserFromTheServer) {
  TestServer server;
  ConnectProperties properties(*connection->allocator);
  const std::string host = std::string(server.host()) + ":" + std::to_string(server.port());
  ASSERT_EQ(connection->connect(host.c_str(), -3, "SYSTEM", -3, "Manager1", -3, kAscii, properties, false, nullptr),
            VELQOR_OK)
      << connection->m_error.getErrorText();
  // The count is taken after the connect, so that only the statement of the query itself shows up
  // in the difference.
  const std::uint64_t statements = connection->getCounter(VELQOR_STATEMENTCOUNT);
  // The old content must be replaced by the server's answer, which the comparison with "SYSTEM"
  // shows.
  mion::string user("stale", *connection->allocator);
  ASSERT_EQ(connection->getCurrentUserFromServer(user), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_STREQ(user.c_str(), "SYSTEM");
  EXPECT_EQ(connection->getCounter(VELQOR_STATEMENTCOUNT), statements + 1);
  EXPECT_EQ(connection->getCounter(VELQOR_EXECUTECOUNT), 1u);  // handed over on release

  connection->m_clientInfo.setProperty("FORCE_ROUTE_TO_SITE", "9", kAscii);  // refused: no such site
  EXPECT_EQ(connection->getCurrentUserFromServer(user), VELQOR_NOT_OK);
  // The variable held "SYSTEM" from the first call, so an empty text shows that the failed call
  // cleared it.
  EXPECT_STREQ(user.c_str(), "");
}
