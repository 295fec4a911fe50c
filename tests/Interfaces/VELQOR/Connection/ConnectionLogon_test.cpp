// The logical connection's connect against the test server: logon with user
// and password or a user-store key, refused logons, unreachable candidates,
// a database served by another server, and close.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Interfaces/SecureStore/store_test_support.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"
#include "common/AsciiEncoding.hpp"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"
#include "common/TraceLines.hpp"
#include "common/WithoutSecudir.hpp"

namespace {

using qesa::test::closedPort;

using qesa::test::kAscii;
using qesa::test::TestServer;
using VELQOR::Connection;

std::string address(unsigned short port) { return "127.0.0.1:" + std::to_string(port); }

class ConnectionLogonTest : public ::testing::Test {
 protected:
  VELQOR::Environment environment{*VELQOR::GetClientRuntime()};
  Connection* connection = environment.getConnection();
  VELQOR::ConnectProperties properties{*connection->allocator};
  void TearDown() override { environment.releaseConnection(connection); }

  VELQOR_Retcode connect(const std::string& hosts, const char* user = TestServer::kUser,
                         const char* password = TestServer::kPassword) {
    return connection->connect(hosts.empty() ? nullptr : hosts.c_str(), -3, user, -3, password, -3, kAscii, properties,
                               false, &connectionId);
  }
  VELQOR::PhysicalConnection& anchor() {
    return *connection->m_physicalConnections.findConnection(connection->getAnchorConnectionId());
  }
  // Connects with the connection's own trace on stdout and gives that trace,
  // complete once the connection is gone; look runs before it goes.
  std::string connectTraced(const std::string& hosts, const char* traceOptions, VELQOR_Retcode& rc, std::string& error,
                            const std::function<void()>& look = {}) {
    properties.put("traceFile", "stdout");
    properties.put("traceOptions", traceOptions);
    testing::internal::CaptureStdout();
    rc = connect(hosts);
    error = connection->m_error.getErrorText();
    if (look) look();
    environment.releaseConnection(connection);
    connection = environment.getConnection();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  static TestServer::Options threePorts() {
    TestServer::Options options;
    options.ports = 3;
    return options;
  }
  int connectionId = 0;
};

TEST_F(ConnectionLogonTest, ConnectTakesOverTheServerAnswerAndCloseEndsTheSession) {
  TestServer server;
  ASSERT_EQ(connect(address(server.port())), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_FALSE(connection->isClosed());
  EXPECT_FALSE(connection->m_connectInProgress);
  ASSERT_EQ(connection->m_physicalConnections.size(), 1u);
  EXPECT_EQ(connectionId, connection->getAnchorConnectionId());
  EXPECT_EQ(connection->getPrimaryConnection(), connectionId);
  EXPECT_EQ(connection->m_lastExecuteConnectionId, 0);
  VELQOR::PhysicalConnection& session = anchor();
  EXPECT_TRUE(session.isConnected());
  EXPECT_EQ(session.getLocation()->hostPort.port, server.port());
  EXPECT_GT(session.serverConnectionId, 0);
  EXPECT_EQ(connection->m_lastAnchorConnectionId, session.serverConnectionId);
  EXPECT_STREQ(connection->m_databaseName.buffer(), "QTS");
  EXPECT_EQ(std::string(connection->m_dbsid.buffer()).rfind("QTS", 0), 0u);
  EXPECT_GT(connection->m_dataFormatVersion, 1);
  EXPECT_GT(connection->m_maxLazyDroppedStatements, 0);
  EXPECT_TRUE(connection->m_fetchSize32Bit);
  EXPECT_TRUE(connection->m_lastConnectTime.valid);
  EXPECT_TRUE(connection->m_firstConnectTime.valid);
  EXPECT_STREQ(connection->m_connectProperties.getProperty("SYSTEMREPLICATION_ANCHOR_SYSTEMTYPE", nullptr), "0");

  // Close drops every session; the same object connects again.
  EXPECT_EQ(connection->close(), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_TRUE(connection->isClosed());
  EXPECT_EQ(connection->m_physicalConnections.size(), 0u);
  EXPECT_EQ(connection->getAnchorConnectionId(), 0);
  EXPECT_EQ(connection->close(), VELQOR_NOT_OK);
  ASSERT_EQ(connect(address(server.port())), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_GT(connectionId, 1);
}

// A connection's own trace on a standard stream over reconnects, its
// records of many lines handed over in pieces cut anywhere: the connection's
// tag starts every line, once (the settings block of each reconnect too), and
// the values stay whole.
TEST_F(ConnectionLogonTest, OwnTraceTagStartsEveryLineOverReconnects) {
  TestServer server;
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  std::string error;
  std::string tag;
  const std::string out = connectTraced(address(server.port()), "SQL=ERROR", rc, error, [&] {
    tag = "[VELQOR][conn:" + std::to_string(connection->getConnectionNumber()) + "] ";
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(qesa::test::shutDownSendSide(server.port()), 1);
      EXPECT_EQ(connection->commit(), VELQOR_SUCCESS_WITH_INFO) << connection->m_error.getErrorText();
    }
  });
  ASSERT_EQ(rc, VELQOR_OK) << error;
  const std::vector<std::string> wrong = qesa::test::linesMisplacingTag(out, tag);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " lines, first: " << (wrong.empty() ? "" : wrong.front());
  EXPECT_GT(std::count(out.begin(), out.end(), '\n'), 40) << out;
  // The settings block each reconnect writes carries the tag too.
  std::string settings;
  for (const char* line :
       {"", "---", "Enabled Traces:", "", "SQL Trace: Level ERROR", "Distribution Trace: Level ERROR", "", "---"}) {
    settings += tag + line + "\n";
  }
  std::size_t blocks = 0;
  for (std::size_t at = out.find(settings); at != std::string::npos; at = out.find(settings, at + 1)) ++blocks;
  EXPECT_GE(blocks, 4u) << out;
}

TEST_F(ConnectionLogonTest, RefusedLogonsReportTheServerError) {
  struct Case {
    const char* user;
    const char* password;
    std::vector<std::string> faults;
  } cases[] = {
      {TestServer::kUser, "WrongPassword1", {}},
      {"REFUSED", "Wrongpw1", {}},
      {"NOSUCHUSER", "Whatever1", {}},
      {TestServer::kUser, TestServer::kPassword, {"wrong_password"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    TestServer::Options options;
    options.faults = c.faults;
    TestServer server(options);
    EXPECT_EQ(connect(address(server.port()), c.user, c.password), VELQOR_NOT_OK);
    EXPECT_EQ(connection->m_error.getErrorCode(), 10);
    EXPECT_STREQ(connection->m_error.getSQLState(), "28000");
    EXPECT_TRUE(connection->isClosed());
    EXPECT_EQ(connection->m_physicalConnections.size(), 0u);
  }
}

// A warning beside the server's logon answer does not end the logon: the
// session is made and the warning stays on the connection. An AUTHENTICATE or
// CONNECT reply that only warns has logged nobody on.
TEST_F(ConnectionLogonTest, WarningsDuringTheLogon) {
  struct Case {
    const char* fault;
    VELQOR_Retcode rc;
    int code;  // the connection's error afterwards
  } cases[] = {
      {"warning at=AUTHENTICATE code=88 text=\"first step\"", VELQOR_SUCCESS_WITH_INFO, 88},
      {"warning at=CONNECT code=89", VELQOR_SUCCESS_WITH_INFO, 89},
      {"error at=CONNECT level=0 code=90", VELQOR_NOT_OK, -10709},
      {"error at=AUTHENTICATE level=0 code=91", VELQOR_NOT_OK, -10709},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    TestServer::Options options;
    options.faults = {c.fault};
    TestServer server(options);
    EXPECT_EQ(connect(address(server.port())), c.rc) << connection->m_error.getErrorText();
    EXPECT_EQ(connection->m_error.getErrorCode(), c.code) << connection->m_error.getErrorText();
    if (c.rc == VELQOR_NOT_OK) {
      EXPECT_TRUE(connection->isClosed());
      continue;
    }
    ASSERT_FALSE(connection->isClosed());
    EXPECT_NE(anchor().sessionId, 0);
    // The session serves requests.
    EXPECT_EQ(connection->commit(), VELQOR_OK) << connection->m_error.getErrorText();
    EXPECT_EQ(connection->close(), VELQOR_OK);
  }
}

// In ZYRCL mode a session on a process that is not the master is refused;
// the restart takes the topology the refused logon brought and reaches the
// master, which the host list never named.
TEST_F(ConnectionLogonTest, ZyrclRestartUsesTheKnownTopology) {
  TestServer server(threePorts());
  properties.put("SQLMODE", "ZYRCL");
  ASSERT_EQ(connect(address(server.port(2))), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_TRUE(connection->m_useKnownTopology);
  EXPECT_EQ(anchor().getLocation()->hostPort.port, server.port(0));
  EXPECT_TRUE(anchor().getLocation()->isMaster);
}

// A takeover between two connects: the topology the environment learned names
// the old master, the new session's topology another one, so the connect
// starts over with what it now knows.
TEST_F(ConnectionLogonTest, ChangedMasterRestartsTheConnect) {
  TestServer server(threePorts());
  properties.put("DISTRIBUTION", "CONNECTION");
  ASSERT_EQ(connect(address(server.port(0))), VELQOR_OK) << connection->m_error.getErrorText();
  ASSERT_EQ(connection->close(), VELQOR_OK);
  server.moveMaster(1);
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  std::string error;
  bool master = false;
  const std::string out = connectTraced(address(server.port(0)), "SQL=INFO", rc, error,
                                        [&] { master = rc == VELQOR_OK && anchor().getLocation()->isMaster; });
  ASSERT_EQ(rc, VELQOR_OK) << error;
  EXPECT_TRUE(master);
  EXPECT_NE(
      out.find(
          "FOUND CHANGE OF MASTER SITE/VOLUME ID FROM SITE:   0 VOLUME: 1 TO SITE:   0 VOLUME: 2, FORCING RECONNECT"),
      std::string::npos)
      << out;
}

TEST_F(ConnectionLogonTest, UnreachableCandidatesAreSkippedAndRecorded) {
  TestServer server;
  const unsigned short closed = closedPort();
  ASSERT_EQ(connect(address(closed) + "," + address(server.port())), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_EQ(anchor().getLocation()->hostPort.port, server.port());
  auto& manager = environment.getLocationManager();
  EXPECT_TRUE(manager.isUnreachable(VELQOR::HostPort("127.0.0.1", 9, closed, *connection->allocator)));
  EXPECT_FALSE(manager.isUnreachable(VELQOR::HostPort("127.0.0.1", 9, server.port(), *connection->allocator)));
  ASSERT_EQ(connection->close(), VELQOR_OK);

  // Nothing reachable: the connect fails with the last candidate's error.
  const unsigned short other = closedPort();
  EXPECT_EQ(connect(address(closed) + "," + address(other)), VELQOR_NOT_OK);
  EXPECT_NE(connection->m_error.getErrorCode(), 0);
  EXPECT_TRUE(connection->isClosed());
  EXPECT_TRUE(manager.isUnreachable(VELQOR::HostPort("127.0.0.1", 9, other, *connection->allocator)));
}

// A candidate that accepts but never answers the logon ends the connect when
// its budget runs out: a logon failure is not a reason to try the next host.
// The budget also bounds the opening exchange before the logon, which must
// not run out on a loaded machine (the next host would be tried).
TEST_F(ConnectionLogonTest, SilentLogonEndsTheConnectWithinTheBudget) {
  TestServer::Options silentOptions;
  silentOptions.faults = {"silent at=AUTHENTICATE times=0"};
  TestServer silent(silentOptions);
  TestServer server;
  struct Case {
    const char* key;
  } cases[] = {{"NODECONNECTTIMEOUT"}, {"CONNECTTIMEOUT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    properties.clear();
    properties.put(c.key, "5000");
    EXPECT_EQ(connect(address(silent.port()) + "," + address(server.port())), VELQOR_NOT_OK);
    EXPECT_STREQ(connection->m_error.getErrorText(), "Connect failed (connect timeout expired)");
    EXPECT_TRUE(connection->isClosed());
  }
}

TEST_F(ConnectionLogonTest, MalformedHostListIsRefusedWithoutNetwork) {
  EXPECT_EQ(connect("127.0.0.1:"), VELQOR_NOT_OK);
  EXPECT_EQ(connection->m_error.getErrorCode(), -10719);
  EXPECT_NE(std::string(connection->m_error.getErrorText()).find("invalid SERVERNODE '127.0.0.1:'"), std::string::npos);
}

TEST_F(ConnectionLogonTest, DatabaseServedElsewhereIsFollowedOnce) {
  TestServer tenant;
  TestServer::Options options;
  options.extraArguments = {"--tenant", "T1=127.0.0.1:" + std::to_string(tenant.port())};
  TestServer server(options);
  struct Case {
    const char* database;
    const char* ignoreTopology;
    VELQOR_Retcode rc;
    unsigned short port;
  } cases[] = {
      {"QTS", "0", VELQOR_OK, server.port()},
      {"T1", "0", VELQOR_OK, tenant.port()},
      {"T1", "1", VELQOR_NOT_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.database) + c.ignoreTopology);
    properties.clear();
    properties.put("DATABASENAME", c.database);
    properties.put("IGNORETOPOLOGY", c.ignoreTopology);
    connection->m_databaseName.set(c.database, -3, kAscii);
    EXPECT_EQ(connect(address(server.port())), c.rc) << connection->m_error.getErrorText();
    if (c.rc == VELQOR_OK) {
      EXPECT_EQ(anchor().getLocation()->hostPort.port, c.port);
      EXPECT_EQ(connection->close(), VELQOR_OK);
    } else {
      EXPECT_STREQ(connection->m_error.getErrorText(), "Connect failed (cannot send database name)");
      EXPECT_TRUE(connection->isClosed());
    }
  }
}

// A logon answered with another host is followed once; a second redirect fails the connect.
TEST_F(ConnectionLogonTest, LogonRedirectIsFollowedOnce) {
  TestServer target;
  TestServer::Options toTarget;
  toTarget.faults = {"redirect host=127.0.0.1 port=" + std::to_string(target.port()) + " times=0"};
  TestServer redirecting(toTarget);
  ASSERT_EQ(connect(address(redirecting.port())), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_EQ(anchor().getLocation()->hostPort.port, target.port());
  ASSERT_EQ(connection->close(), VELQOR_OK);

  TestServer::Options toSecond;
  toSecond.faults = {"redirect host=127.0.0.1 port=" + std::to_string(redirecting.port()) + " times=0"};
  TestServer again(toSecond);
  EXPECT_EQ(connect(address(again.port())), VELQOR_NOT_OK);
  EXPECT_STREQ(connection->m_error.getErrorText(), "Connect failed (no reachable host left)");
  EXPECT_TRUE(connection->isClosed());
}

// A key the client does not know may be meant for the server: it stays in the
// set and the connect goes on, but the trace names it.
TEST_F(ConnectionLogonTest, UnknownPropertiesAreKeptAndNamedInTheTrace) {
  TestServer server;
  properties.put("MyServerOption", "42");
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  std::string error;
  const std::string out = connectTraced(address(server.port()), "SQL=INFO", rc, error, [this] {
    EXPECT_STREQ(connection->m_connectProperties.getProperty("MYSERVEROPTION", nullptr), "42");
  });
  ASSERT_EQ(rc, VELQOR_OK) << error;
  EXPECT_NE(out.find("CONNECT PROPERTY NOT KNOWN TO THE CLIENT: MYSERVEROPTION\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("NOT KNOWN TO THE CLIENT: TRACE"), std::string::npos) << out;
}

TEST_F(ConnectionLogonTest, SensitivePropertiesAreMaskedInTheConnectTrace) {
  TestServer server;
  properties.put("PROXY_PASSWORD", "TopSecret99");
  properties.put("SESSIONVARIABLE:Mine", "v1");
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  std::string error;
  const std::string out = connectTraced(address(server.port()), "SQL=INFO,PACKET=ON", rc, error, [this] {
    EXPECT_STREQ(connection->m_clientInfo.getProperty("Mine", nullptr, true), "v1");
  });
  ASSERT_EQ(rc, VELQOR_OK) << error;
  EXPECT_NE(out.find("CONNECT PROPERTIES:"), std::string::npos) << out;
  EXPECT_NE(out.find("::CONNECT END "), std::string::npos) << out;
  // The logon's own packets and the connect options it sent.
  EXPECT_NE(out.find("MESSAGE TYPE: AUTHENTICATE"), std::string::npos) << out;
  EXPECT_NE(out.find("MESSAGE TYPE: CONNECT"), std::string::npos) << out;
  EXPECT_NE(out.find("PROTOCOL CONNECT OPTIONS SENT BY CLIENT:"), std::string::npos) << out;
  // What the server's connect options made of the connection.
  for (const char* text :
       {"PROTOCOL CONNECT OPTIONS RECEIVED FROM SERVER:", "ENGINE DATA FORMAT VERSION: ", "SCROLLABLE RESULT SET",
        "CACHED VIEW TIMESTAMPS", "XA TRANSACTION", "INITIAL CLIENT RECONNECT WAIT TIMEOUT ",
        "TRANSACTION STATUS DETECTED BY FLAGS AND FUNCTION CODE (READ TRANS)",
        "Secondary Session Fallback: ", "DISTRIBUTION: ", "STALE PARAMETER RE-EXECUTE SUPPORTED",
        "SERVER SUPPORTS 32 bit FETCHSIZE", "SERVER SUPPORTS INPUT TABLE PARAMETER: "}) {
    EXPECT_NE(out.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(out.find("TopSecret99"), std::string::npos) << out;
  EXPECT_EQ(out.find(TestServer::kPassword), std::string::npos) << out;
  EXPECT_NE(out.find("***"), std::string::npos) << out;
}

// With encryption on and the certificate checked, the connect logs on over TLS and the
// session then carries SQL: a query answered with its result rows.
TEST_F(ConnectionLogonTest, EncryptedConnectRunsSqlOverTheCheckedSession) {
  qesa::test::WithoutSecudir withoutSecudir;  // the trust store is a PEM file
  namespace P = Communication::Protocol;
  const CryptoTest::TestPki& pki = CryptoTest::TestPki::instance();
  TestServer::Options options;
  options.extraArguments = {"--tls-cert", pki.serverCert, "--tls-key", pki.serverKey};
  TestServer server(options);
  properties.put("ENCRYPT", "TRUE");
  properties.put("sslTrustStore", pki.caCert.c_str());
  properties.put("sslUseDefaultTrustStore", "0");
  ASSERT_EQ(connect(address(server.port())), VELQOR_OK) << connection->m_error.getErrorText();
  VELQOR::PhysicalConnection& session = anchor();
  ASSERT_TRUE(session.isConnected());

  std::vector<unsigned char> buffer(4096);
  P::RequestPacket request(reinterpret_cast<P::RawPacket*>(buffer.data()));
  request.reset(static_cast<unsigned>(buffer.size()));
  request.setSessionID(session.sessionId);
  request.setPacketCount(session.m_packetCount++);
  P::RequestSegment segment = request.addSegment(P::MessageTypeEnum::ExecuteDirect);
  ASSERT_FALSE(segment.isEmpty());
  segment.setCommit(true);
  const char sql[] = "SELECT 1 FROM DUMMY";
  P::Part command = segment.AddPart(P::PartKindEnum::Command, sizeof sql - 1);
  ASSERT_EQ(command.AddArgument(sql, sizeof sql - 1), P::PI_OK);
  segment.ClosePart(command);
  unsigned long long wire = 0;
  VELQOR::Runtime::Error error;
  ASSERT_TRUE(session.request(buffer.data(), P::PacketHeader::Size + request.getVarpartLength(), wire, error))
      << error.code << " " << error.message;
  void* replyData = buffer.data();
  unsigned long replyLength = buffer.size();
  ASSERT_TRUE(session.receive(&replyData, replyLength, wire, *connection->allocator, error))
      << error.code << " " << error.message;
  VELQOR::ReplyPacket reply(replyData, static_cast<std::uint32_t>(replyLength),
                            replyData == buffer.data() ? nullptr : connection->allocator, nullptr,
                            session.clientConnectionId);
  ASSERT_TRUE(reply.validate(static_cast<unsigned>(replyLength)));
  const auto first = reply.GetFirstSegment();
  EXPECT_EQ(first.getFunctionCode().get(), P::FunctionCodeEnum::Select);
  EXPECT_FALSE(first.FindPart(P::PartKind(P::PartKindEnum::ResultSet)).isEmpty());
  EXPECT_EQ(connection->close(), VELQOR_OK) << connection->m_error.getErrorText();
}

// sslCryptoProvider names the provider of TLS and of the logon: over OpenSSL the
// encrypted connect logs on and the logon is told the provider; a name that is no
// provider leaves the logon's choice alone.
TEST_F(ConnectionLogonTest, NamedCryptoProviderReachesTlsAndTheLogon) {
  qesa::test::WithoutSecudir withoutSecudir;  // the trust store is a PEM file
  const CryptoTest::TestPki& pki = CryptoTest::TestPki::instance();
  TestServer::Options options;
  options.extraArguments = {"--tls-cert", pki.serverCert, "--tls-key", pki.serverKey};
  TestServer server(options);
  struct Case {
    const char* provider;
    bool told;
  };
  for (const Case& c : {Case{"openssl", true}, Case{"nonsense", false}}) {
    properties.put("ENCRYPT", "TRUE");
    properties.put("sslTrustStore", pki.caCert.c_str());
    properties.put("sslUseDefaultTrustStore", "0");
    properties.put("sslCryptoProvider", c.provider);
    CryptoTest::TraceCapture capture(Diagnose::Debug, {&TRACE_AUTHENTICATION});
    ASSERT_EQ(connect(address(server.port())), VELQOR_OK) << c.provider << ": " << connection->m_error.getErrorText();
    const std::vector<std::string> lines = capture.texts(Diagnose::Debug);
    const bool told = std::find(lines.begin(), lines.end(), "Set crypto provider type: openssl") != lines.end();
    EXPECT_EQ(told, c.told) << c.provider;
    EXPECT_EQ(connection->close(), VELQOR_OK) << connection->m_error.getErrorText();
    environment.releaseConnection(connection);
    connection = environment.getConnection();
  }
}

// TLS over the maker's crypto library needs its PSE: a connect that asks for it
// without one fails with an error naming the PSE instead of going on unencrypted.
TEST_F(ConnectionLogonTest, EncryptedConnectOverTheMakersLibraryNeedsItsPse) {
  const CryptoTest::TestPki& pki = CryptoTest::TestPki::instance();
  TestServer::Options options;
  options.extraArguments = {"--tls-cert", pki.serverCert, "--tls-key", pki.serverKey};
  TestServer server(options);
  properties.put("ENCRYPT", "TRUE");
  properties.put("sslTrustStore", pki.caCert.c_str());
  properties.put("sslCryptoProvider", "varbencrypto");
  EXPECT_EQ(connect(address(server.port())), VELQOR_NOT_OK);
  EXPECT_EQ(connection->m_error.getErrorCode(), -10709);
  EXPECT_NE(std::string(connection->m_error.getErrorText()).find("Error in api.SSL_CTX_set_default_pse_by_name "),
            std::string::npos)
      << connection->m_error.getErrorText();
}

// Connect by user-store key: host, user and password come from the store.
class ConnectionKeyLogonTest : public storetest::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ::setenv("QDX_USE_STORE_PATH", dir.path().c_str(), 1);
    runtime.getSecureStoreKeyCache().clear();
  }
  void TearDown() override {
    runtime.getSecureStoreKeyCache().clear();
    environment.releaseConnection(connection);
    ::unsetenv("QDX_USE_STORE_PATH");
    StoreFixture::TearDown();
  }
  VELQOR::Runtime& runtime = *VELQOR::GetClientRuntime();
  VELQOR::Environment environment{runtime};
  Connection* connection = environment.getConnection();
};

TEST_F(ConnectionKeyLogonTest, KeyConnectsWithTheStoredLogon) {
  TestServer server;
  ASSERT_EQ(0, storetest::put("QDX/LOGONKEY/DB_CON_ENV", address(server.port()).c_str(), true).code);
  ASSERT_EQ(0, storetest::put("QDX/LOGONKEY/DB_USER", TestServer::kUser, true).code);
  ASSERT_EQ(0, storetest::put("QDX/LOGONKEY/DB_PASSWORD", TestServer::kPassword, false).code);
  VELQOR::ConnectProperties properties(*connection->allocator);
  properties.put("KEY", "LOGONKEY");
  ASSERT_EQ(connection->connect(nullptr, -3, nullptr, -3, nullptr, -3, kAscii, properties, false, nullptr), VELQOR_OK)
      << connection->m_error.getErrorText();
  EXPECT_FALSE(connection->isClosed());
  EXPECT_STREQ(connection->m_userName.buffer(), TestServer::kUser);

  properties.put("KEY", "NOSUCHKEY");
  EXPECT_EQ(connection->connect(nullptr, -3, nullptr, -3, nullptr, -3, kAscii, properties, false, nullptr),
            VELQOR_NOT_OK);
  EXPECT_EQ(connection->m_error.getErrorCode(), -10104);
  EXPECT_TRUE(connection->isClosed());
}

}  // namespace
