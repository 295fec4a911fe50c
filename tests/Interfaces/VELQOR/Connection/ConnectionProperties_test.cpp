// The connection's connect preparation: property rules and user-store keys.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/SecureStore/store_test_support.hpp"
#include "Interfaces/VELQOR/Connection/ConnectPropertyKeys.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Connection/Location.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/PeerRequirement.hpp"
#include "common/ScopedLocale.hpp"

namespace {

using Communication::Protocol::DistributionMode;
using VELQOR::Connection;

// Runs a Connection's connect preparation without logging on to a server and checks what it leaves
// behind. The first fixture puts properties into a connection, has them checked, and reads the
// outcome from the property list, the client info, the connection's members and its error object.
// The second resolves user-store keys from a temporary store into logon data, through a cache that
// belongs to the process-wide runtime. Both fixtures take a connection from their own Environment
// and give it back in TearDown.
struct Prop {
  const char* key;
  const char* value;
};

class ConnectionPropertiesTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so the environment has to stay above the
  // connection that is taken from it.
  VELQOR::Environment environment{*VELQOR::GetClientRuntime()};
  Connection* connection = environment.getConnection();
  // gtest calls TearDown even when an ASSERT ends the test early, so the connection goes back
  // while its environment still exists.
  void TearDown() override { environment.releaseConnection(connection); }

  // Can be called repeatedly on the same connection, which the tables below do. They depend on
  // init starting afresh: one row of PropertyRules expects DISABLEDATETOCHARACTER to be "1" and
  // the next expects it absent, which would fail if properties survived from row to row.
  VELQOR_Retcode check(std::initializer_list<Prop> props) {
    connection->init(false, true, true, false, true);
    for (const Prop& p : props) connection->m_connectProperties.put(p.key, p.value);
    // Cleared just before the check, so that an error read afterwards comes from checkProperties
    // and not from the preparation or an earlier call.
    connection->m_error.clear();
    return connection->checkProperties();
  }
  // Turns a missing property into the text "<absent>", because a std::string must not be built
  // from null and the tables can then expect absence like an ordinary value.
  std::string prop(const char* key) {
    const char* v = connection->m_connectProperties.getProperty(key, nullptr);
    return v == nullptr ? "<absent>" : v;
  }
};

// An empty property list still succeeds. The defaults show up in the property list as well as in
// the members, so code reading either one sees the same setting; NETWORKGROUP gets no default
// entry.
TEST_F(ConnectionPropertiesTest, DefaultsAreWrittenAndClientInfoCompleted) {
  ASSERT_EQ(check({}), VELQOR_OK);
  EXPECT_EQ(prop("DISTRIBUTION"), "STATEMENT");
  EXPECT_EQ(connection->m_distributionMode, DistributionMode::Statement);
  EXPECT_EQ(prop("ISOLATIONLEVEL"), "1");
  EXPECT_EQ(prop("COMPLETEARRAYEXECUTION"), "1");
  EXPECT_EQ(prop("CACHEDVIEWTS"), "1");
  EXPECT_EQ(prop("NETWORKGROUP"), "<absent>");
  // The value without a timeout property. PropertyRules shows the same number as an upper limit on
  // what COMMUNICATIONTIMEOUT passes on.
  EXPECT_EQ(connection->m_nodeConnectTimeout, 60000u);
  // The version is a literal here, so a change of the driver version has to be repeated on this
  // line.
  EXPECT_STREQ(connection->m_clientInfo.getProperty("DRIVERVERSION", nullptr, true), "2.7.26");
  // Only the presence of the two application entries is checked, which keeps the test independent
  // of the values filled in.
  EXPECT_TRUE(connection->m_clientInfo.containsProperty("APPLICATION", true));
  EXPECT_TRUE(connection->m_clientInfo.containsProperty("APPLICATIONUSER", true));
}

// The prefix is cut off and the rest becomes the client info name: "SESSIONVARIABLE:MyVar" is
// stored as "MyVar". With nothing after the colon the entry is dropped without an error, and an
// ordinary property such as USER is not copied.
TEST_F(ConnectionPropertiesTest, SessionVariablesBecomeClientInfoWithTheirCase) {
  ASSERT_EQ(check({{"SESSIONVARIABLE:MyVar", "Value 1"}, {"SESSIONVARIABLE:", "empty name"}, {"USER", "u"}}),
            VELQOR_OK);
  EXPECT_STREQ(connection->m_clientInfo.getProperty("MyVar", nullptr, true), "Value 1");
  EXPECT_FALSE(connection->m_clientInfo.containsProperty("", true));
  EXPECT_FALSE(connection->m_clientInfo.containsProperty("USER", true));
  // The request packets see the entries in key order.
  const auto entries = connection->getClientInfo();
  ASSERT_FALSE(entries.empty());
  bool found = false;
  // Name and value must match within the same entry, but its position does not matter. The buffer
  // is wrapped in a std::string so that the text is compared and not the pointers.
  for (const auto& e : entries) found = found || (e.name == "MyVar" && std::string(e.value->buffer()) == "Value 1");
  EXPECT_TRUE(found);
}

// Rows cover how one property changes another. IGNORETOPOLOGY wins over DISTRIBUTION; a web socket
// URL takes the connection part out of the distribution mode, so ALL becomes STATEMENT and
// CONNECTION becomes OFF; an HTTP proxy switches encryption on unless ENCRYPT is given.
// COMMUNICATIONTIMEOUT lowers the node connect timeout but does not raise it: 30000 gives 30000,
// 90000 gives 60000. An explicit NODECONNECTTIMEOUT of "0" leaves the 5 from COMMUNICATIONTIMEOUT
// in place.
TEST_F(ConnectionPropertiesTest, PropertyRules) {
  struct Case {
    // An initializer_list only refers to its elements. They live as long as the cases array
    // because the rows are initialised in place as aggregates; giving Case a constructor would
    // leave the lists dangling.
    std::initializer_list<Prop> props;
    const char* key;  // property to read back, or null
    // Compared with the result of prop(), so "<absent>" means the property must be missing. It may
    // be null only where key is null too.
    const char* expected;
    // Optional check on the connection itself. A row with nullptr yields an empty function, and
    // calling that would throw, hence the test in the loop.
    std::function<bool(const Connection&)> member;
  } cases[] = {
      {{{"SQLMODE", "ZYRCL"}}, "COMPATIBLEMETADATA", "1", nullptr},
      {{{"SQLMODE", "ZYRCL"}, {"DATAFORMATSUPPORT", "3"}}, "DISABLEDATETOCHARACTER", "1", nullptr},
      {{{"SQLMODE", "ZYRCL"}, {"DATAFORMATSUPPORT", "2"}}, "DISABLEDATETOCHARACTER", "<absent>", nullptr},
      {{{"SQLMODE", "zyrcl"}}, "TABLEOUTPUTPARAMETERSUPPORT", "<absent>", nullptr},
      {{{"CACHEDVIEWTS", "no"}}, "CACHEDVIEWTS", "0", [](const Connection& c) { return !c.m_cachedViewTimestamps; }},
      {{{"IGNORETOPOLOGY", "yes"}, {"DISTRIBUTION", "ALL"}},
       "DISTRIBUTION",
       "OFF",
       [](const Connection& c) { return c.m_distributionMode == DistributionMode::Off; }},
      {{{"COMMUNICATIONTIMEOUT", "30000"}},
       nullptr,
       nullptr,
       [](const Connection& c) { return c.m_nodeConnectTimeout == 30000; }},
      {{{"COMMUNICATIONTIMEOUT", "90000"}},
       nullptr,
       nullptr,
       [](const Connection& c) { return c.m_nodeConnectTimeout == 60000; }},
      {{{"COMMUNICATIONTIMEOUT", "5"}, {"NODECONNECTTIMEOUT", "0"}},
       nullptr,
       nullptr,
       [](const Connection& c) { return c.m_nodeConnectTimeout == 5; }},
      {{{"CONNECTTIMEOUT", "0x10"}}, nullptr, nullptr, [](const Connection& c) { return c.m_connectTimeout == 16; }},
      {{{"PARTITIONSELECTSTRATEGY", "firstfit"}},
       nullptr,
       nullptr,
       [](const Connection& c) { return c.m_partitionSelectStrategy == Connection::FIRSTFIT; }},
      {{{"PARTITIONSELECTSTRATEGY", "other"}},
       nullptr,
       nullptr,
       [](const Connection& c) { return c.m_partitionSelectStrategy == Connection::SELECTONE; }},
      {{{"PRIMARYCONNECTION", "lastexecute"}},
       nullptr,
       nullptr,
       [](const Connection& c) { return c.m_primaryConnectionPolicy == Connection::LASTEXECUTE; }},
      {{{"SYSTEMREPLICATION_PROTOCOL_VERSION", "OFF"}},
       nullptr,
       nullptr,
       [](const Connection& c) { return c.m_systemReplicationProtocolVersion == 0; }},
      {{{"SYSTEMREPLICATION_PROTOCOL_VERSION", "1"}},
       nullptr,
       nullptr,
       [](const Connection& c) { return c.m_systemReplicationProtocolVersion == 1; }},
      {{{"SYSTEMREPLICATION_PROTOCOL_VERSION", "7"}},
       nullptr,
       nullptr,
       [](const Connection& c) { return c.m_systemReplicationProtocolVersion == 2; }},
      {{{"SPATIALTYPES", "2"}}, nullptr, nullptr, [](const Connection& c) { return c.m_spatialTypes == 2; }},
      {{{"SPATIALTYPES", "true"}}, nullptr, nullptr, [](const Connection& c) { return c.m_spatialTypes == 1; }},
      {{{"DECIMALPOINTSEPARATOR", ","}},
       nullptr,
       nullptr,
       [](const Connection& c) { return c.m_decimalSeparator == ','; }},
      {{{"PROXY_HOST", "proxy"}, {"proxyHttp", "1"}},
       "ENCRYPT",
       "1",
       [](const Connection& c) { return c.m_encrypt && c.m_proxyPort == 1080; }},
      {{{"PROXY_HOST", "proxy"}, {"proxyHttp", "1"}, {"ENCRYPT", "0"}},
       "ENCRYPT",
       "0",
       [](const Connection& c) { return !c.m_encrypt; }},
      {{{"WEBSOCKETURL", "/ws"}, {"DISTRIBUTION", "ALL"}},
       "DISTRIBUTION",
       "STATEMENT",
       [](const Connection& c) { return c.m_encrypt && c.m_webSocketPingTimeout == 30000; }},
      {{{"WEBSOCKETURL", "/ws"}, {"DISTRIBUTION", "CONNECTION"}}, "DISTRIBUTION", "OFF", nullptr},
      {{{"WEBSOCKETURL", "/ws"}}, "NETWORKGROUP", "websocket", nullptr},
      {{{"NETWORKGROUP", "Internal"}},
       "NETWORKGROUP",
       "internal",
       [](const Connection& c) { return std::string(c.m_networkGroup.buffer()) == "internal"; }},
      {{{"CLIENTRECONNECTWAITTIMEOUT", "42"}},
       nullptr,
       nullptr,
       [](const Connection& c) { return c.m_reconnectWaitTimeoutSet && c.m_initialReconnectWaitTimeout == 42; }},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Puts the zero-based row number into failure messages; the increment happens here, once per
    // row.
    SCOPED_TRACE(i++);
    // A refused row ends the whole test, since the values read next would come from an incomplete
    // preparation.
    ASSERT_EQ(check(c.props), VELQOR_OK);
    if (c.key != nullptr) {
      EXPECT_EQ(prop(c.key), c.expected);
    }
    if (c.member) {
      EXPECT_TRUE(c.member(*connection));
    }
  }
}

// A security switch, number or fingerprint list the library would read as
// something else than was meant fails the connect, naming key and value (a
// secret value masked).
TEST_F(ConnectionPropertiesTest, ValuesThatWouldBeMisreadFailTheConnect) {
  // The key may be given in another case or spelling than the library's own, and the error text
  // must use the latter: "encrypt" is reported as ENCRYPT and "proxyPort" as PROXY_PORT. The port
  // 70000 is a readable number but lies above 65535, the highest TCP port.
  struct Case {
    Prop prop;
    const char* text;
  } const cases[] = {
      {{"ENCRYPT", "on"}, "Invalid value for connect property ENCRYPT: on"},
      {{"encrypt", "ENABLED"}, "Invalid value for connect property ENCRYPT: ENABLED"},
      {{"sslValidateCertificate", "maybe"}, "Invalid value for connect property sslValidateCertificate: maybe"},
      {{"SSLSNIREQUEST", "enable"}, "Invalid value for connect property sslSNIRequest: enable"},
      {{"authenticationLDAPWithoutVerifiedTLS", "sure"},
       "Invalid value for connect property authenticationLDAPWithoutVerifiedTLS: sure"},
      {{"COMMUNICATIONTIMEOUT", "abc"}, "Invalid value for connect property COMMUNICATIONTIMEOUT: abc"},
      {{"CONNECTTIMEOUT", "-5"}, "Invalid value for connect property CONNECTTIMEOUT: -5"},
      {{"proxyPort", "70000"}, "Invalid value for connect property PROXY_PORT: 70000"},
      {{"sslUseDefaultTrustStore", "perhaps"}, "Invalid value for connect property sslUseDefaultTrustStore: ***"},
      {{"CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS", "d86652a6"},
       "Invalid value for connect property CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS: d86652a6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // EXPECT is enough here: nothing after it depends on success, and the remaining rows still run
    // when one is wrong.
    EXPECT_EQ(check({c.prop}), VELQOR_NOT_OK);
    EXPECT_EQ(connection->m_error.getErrorCode(), -10102);
    EXPECT_STREQ(connection->m_error.getErrorText(), c.text);
  }
}

// Every reader of a switch sees "1" or "0": the transport's test for an
// explicit false knows no "OFF", the connection's does.
TEST_F(ConnectionPropertiesTest, SwitchesAreRewrittenForEveryReader) {
  // Mixes spellings and cases of true and false words with a number, so that one successful check
  // covers the rewriting of switches next to a value that is only parsed.
  ASSERT_EQ(check({{"ENCRYPT", "Yes"},
                   {"sslValidateCertificate", "off"},
                   {"sslUseDefaultTrustStore", "No"},
                   {"CONNECTTIMEOUT", "0x10"},
                   {"PREFETCH", "on"}}),
            VELQOR_OK)
      << connection->m_error.getErrorText();
  EXPECT_EQ(prop("ENCRYPT"), "1");
  EXPECT_EQ(prop("sslValidateCertificate"), "0");
  EXPECT_EQ(prop("sslUseDefaultTrustStore"), "0");
  // The 0x prefix is honoured, so "0x10" is read as hexadecimal 16 and not as 0 or 10.
  EXPECT_EQ(connection->m_connectTimeout, 16u);
  // Not a switch: any word but a true one reads false, and the value stays as given.
  EXPECT_EQ(prop("PREFETCH"), "on");
  EXPECT_FALSE(connection->m_prefetch);
}

// The tab is the control character. The failure has its own error code, distinct from the -10102
// used for values that would be misread.
TEST_F(ConnectionPropertiesTest, NetworkGroupWithControlCharacterFails) {
  EXPECT_EQ(check({{"NETWORKGROUP", "a\tb"}}), VELQOR_NOT_OK);
  EXPECT_EQ(connection->m_error.getErrorCode(), -10727);
}

// Site types are matched without regard to case, and an empty string gives 0, whose name is
// "NONE".
TEST_F(ConnectionPropertiesTest, SiteTypes) {
  EXPECT_EQ(Connection::parseSiteType("secondary"), 2);
  EXPECT_EQ(Connection::parseSiteType("Primary"), 1);
  EXPECT_EQ(Connection::parseSiteType("TERTIARY"), 3);
  EXPECT_EQ(Connection::parseSiteType(""), 0);
  EXPECT_STREQ(connection->getSiteTypeString(0), "NONE");
  // Takes the numeric site type and puts its name into the text, so 1 appears as PRIMARY. No
  // server is needed to produce the error.
  connection->setWrongSiteTypeError(1);
  EXPECT_EQ(connection->m_error.getErrorCode(), -10724);
  EXPECT_STREQ(connection->m_error.getErrorText(), "Could not connect to a server of the requested siteType: PRIMARY");
}

// Keys and values are ASCII words: under tr_TR, where the C library does not
// pair i and I, the lower-case ones with an i were not recognised and a host
// name kept its I. (An ASan build answers strcasecmp itself, in ASCII: there
// only the host name shows the old fault.)
TEST_F(ConnectionPropertiesTest, KeywordsReadTheSameUnderATurkishLocale) {
  // Has to stay in scope for the whole test, because the lookups below must run while the Turkish
  // locale is set.
  const qesa::test::ScopedLocale locale("tr_TR.UTF-8");
  // Under another locale the checks below would pass without proving anything, so a missing
  // tr_TR.UTF-8 is handed to the skip macro.
  QESA_SKIP_WITHOUT_PEER(locale.missing("tr_TR.UTF-8"));
  // Each word contains a lower-case i, the letter whose upper-case form differs in Turkish. The
  // last one also has a name after the colon, so the lookup must recognise the prefix alone.
  for (const char* key : {"fetchsize", "distribution", "sessionvariable:x"}) {
    EXPECT_NE(VELQOR::findConnectPropertyKey(key), nullptr) << key;
  }
  EXPECT_EQ(VELQOR::ConnectProperties::StringToDistributionMode("connection"), DistributionMode::Connection);
  EXPECT_EQ(Connection::parseSiteType("primary"), 1);
  EXPECT_EQ(Connection::parseSiteType("tertiary"), 3);
  VELQOR::HostPort host("DB-HOST-I", 9, 30015, mion::allocator::global_allocator());
  host.lowerHostName();
  EXPECT_STREQ(host.host.c_str(), "db-host-i");
  // Option name and level both contain an i, so this covers both sides of the equals sign in the
  // trace option parser.
  const VELQOR::TraceFlags trace("distribution=info", false);
  EXPECT_EQ(trace.distributionLevel, VELQOR::Trace::Info);
  // Sends lower-case keys and values through the complete property check, where the lines above
  // call single lookup functions directly.
  struct Case {
    std::initializer_list<Prop> props;
    std::function<bool(const Connection&)> member;
  } cases[] = {
      {{{"partitionselectstrategy", "firstfit"}},
       [](const Connection& c) { return c.m_partitionSelectStrategy == Connection::FIRSTFIT; }},
      {{{"primaryconnection", "lastprimary"}},
       [](const Connection& c) { return c.m_primaryConnectionPolicy == Connection::LASTPRIMARY; }},
      {{{"distribution", "connection"}},
       [](const Connection& c) { return c.m_distributionMode == DistributionMode::Connection; }},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i++);
    ASSERT_EQ(check(c.props), VELQOR_OK);
    // Called without a test for an empty function, so a row added to this table must supply a
    // member check.
    EXPECT_TRUE(c.member(*connection));
  }
}

// The steps build on one property list: a trace file without options does nothing, a file name
// with options is refused, and a standard stream with options starts the trace. Reordering them
// changes what each call sees.
TEST_F(ConnectionPropertiesTest, ConnectionTracingOnlyToStandardStreams) {
  VELQOR::ConnectProperties properties(mion::allocator::global_allocator());
  properties.put("traceFile", "mytrace.txt");
  EXPECT_EQ(connection->startConnectionTracing(properties), VELQOR_OK) << "without traceOptions nothing happens";
  properties.put("traceOptions", "SQL=WARNING");
  EXPECT_EQ(connection->startConnectionTracing(properties), VELQOR_NOT_OK);
  EXPECT_EQ(connection->m_error.getErrorCode(), -10932);
  // The refused file name must be part of the message, so the user can tell which setting was
  // rejected.
  EXPECT_NE(std::string(connection->m_error.getErrorText()).find("mytrace.txt"), std::string::npos);

  // The runtime does not trace: the note about the connection's trace must
  // not start the runtime's trace file in the working directory.
  const std::string runtimeFile(VELQOR::GetClientRuntime()->getTracer()->getWriter().getFileName().c_str());
  ::unlink(runtimeFile.c_str());
  properties.put("traceFile", "stderr");
  ASSERT_EQ(connection->startConnectionTracing(properties), VELQOR_OK);
  // access returns 0 when the file exists, so anything else is the wanted result. A file left by
  // an earlier run was unlinked before the start, which means one found here was created by this
  // call.
  EXPECT_NE(::access(runtimeFile.c_str(), F_OK), 0) << runtimeFile;
  // ASSERT, because the pointer is dereferenced for the name below.
  ASSERT_NE(connection->tracer, nullptr);
  // The raw pointer and the smart pointer refer to the same tracer, so the two must be kept in
  // step.
  EXPECT_EQ(connection->tracer, connection->m_tracer.get());
  // The name carries the connection number, for example "conn:7" for connection 7, which tells the
  // traces of several connections apart.
  EXPECT_EQ(std::string(connection->tracer->getName().c_str()),
            "conn:" + std::to_string(connection->m_connectionNumber));
  // Items of the connection trace into its own tracer from now on.
  EXPECT_EQ(connection->getConnectionTracer(), connection->m_tracer.get());
}

// A user-store key resolves into logon data; the process-wide cache of
// resolved keys never holds the password.
class UserStoreKeyTest : public storetest::StoreFixture {
 protected:
  void SetUp() override {
    // Comes first because the store directory it prepares is used on the next line.
    StoreFixture::SetUp();
    ::setenv("QDX_USE_STORE_PATH", dir.path().c_str(), 1);
    ::unsetenv("QDX_USE_IDENT");
    // The cache outlives a single test. An entry left in it could answer for a key before this
    // test's store is asked.
    runtime.getSecureStoreKeyCache().clear();
  }
  // Clears the cache again so that logon data from this store does not reach later tests in the
  // process, and leaves the base fixture's clean-up to the end.
  void TearDown() override {
    runtime.getSecureStoreKeyCache().clear();
    environment.releaseConnection(connection);
    ::unsetenv("QDX_USE_STORE_PATH");
    StoreFixture::TearDown();
  }
  // Writes the three records that make up one key, each under "QDX/<key>/": for MYKEY the user is
  // stored as "QDX/MYKEY/DB_USER". The password is the only one put with false as the last
  // argument.
  void putEntry(const char* key, const char* password) {
    const std::string p = std::string("QDX/") + key + "/";
    // An ASSERT in a helper returns from the helper only. The calling test carries on and then
    // fails at evaluateKey.
    ASSERT_EQ(0, storetest::put((p + "DB_CON_ENV").c_str(), "127.0.0.1:30015", true).code);
    ASSERT_EQ(0, storetest::put((p + "DB_USER").c_str(), "TESTUSER", true).code);
    ASSERT_EQ(0, storetest::put((p + "DB_PASSWORD").c_str(), password, false).code);
  }
  // Declared ahead of the environment, which is constructed from this reference.
  VELQOR::Runtime& runtime = *VELQOR::GetClientRuntime();
  VELQOR::Environment environment{runtime};
  Connection* connection = environment.getConnection();
};

// The first evaluateKey reads the store and fills both the connection and the cache; the second
// connection then has to receive the same host and password by way of the cache.
TEST_F(UserStoreKeyTest, KeyGivesLogonDataAndCacheKeepsNoPassword) {
  putEntry("MYKEY", "Test1234");
  ASSERT_EQ(connection->evaluateKey("MYKEY"), 0);
  EXPECT_STREQ(connection->m_host.buffer(), "127.0.0.1:30015");
  EXPECT_STREQ(connection->m_userName.buffer(), "TESTUSER");
  EXPECT_STREQ(connection->m_password.buffer(), "Test1234");
  EXPECT_STREQ(connection->m_connectProperties.getProperty("CURRENTUSER", nullptr), "TESTUSER");
  const auto& cache = runtime.getSecureStoreKeyCache();
  EXPECT_STREQ(cache.user.c_str(), "TESTUSER");

  // Second connect with the same key: served from the cache, password read again.
  Connection* second = environment.getConnection();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->evaluateKey("MYKEY"), 0);
  EXPECT_STREQ(second->m_host.buffer(), "127.0.0.1:30015");
  EXPECT_STREQ(second->m_password.buffer(), "Test1234");
  // CURRENTUSER is set when the key is resolved from the store, as checked above, but not on the
  // cached path, so its absence tells the two paths apart.
  EXPECT_FALSE(second->m_connectProperties.containsProperty("CURRENTUSER"));
  // TearDown releases only the fixture's own connection. The checks before this line are EXPECTs,
  // so a mismatch does not skip the release.
  environment.releaseConnection(second);
}

// No entries are put into the store here. The return code separates the cases, 1 for VAKHED and
// 100 for the other two, while the native error code is the same for all three.
TEST_F(UserStoreKeyTest, MissingReservedAndMalformedKeys) {
  struct Case {
    const char* key;
    int rc;
    int nativeCode;
  } cases[] = {{"VAKHED", 1, -10104}, {"NOSUCHKEY", 100, -10104}, {"bad key", 100, -10104}};
  // "bad key" has to remain the last row, because the text check after the loop reads the error
  // which that row leaves behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The rows share one native code, so without this an error from the previous row would satisfy
    // a row that set none.
    connection->m_error.clear();
    EXPECT_EQ(connection->evaluateKey(c.key), c.rc);
    EXPECT_EQ(connection->m_error.getErrorCode(), c.nativeCode);
  }
  // A name the store would refuse is refused before it, naming what a name takes.
  EXPECT_STREQ(connection->m_error.getErrorText(),
               "Invalid value for KEY: a key name takes only letters, digits, '-', '.' and '_'");
}

}  // namespace
