// Connects through the call interface over every transport of the library:
// SOCKS5 and HTTP CONNECT proxies with and without authentication, WebSocket
// with and without TLS, each running a query; refused proxies and unreachable
// targets give clear errors; a captured session keeps no credentials.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/LoopbackPort.hpp"
#include "common/PeerRequirement.hpp"
#include "common/ProxyPeer.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::ProxyPeer;
using qesa::test::TestServer;

using qesa::test::errorText;

std::string logon(const TestServer& server) {
  return "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
}

class ConnectTransportsTest : public ::testing::Test {
 protected:
  qesa::test::WithoutSecudir withoutSecudir_;  // the trust store is a PEM file
  void SetUp() override { ASSERT_EQ(kintar_init(nullptr), 1); }
  void TearDown() override { kintar_fini(); }

  static std::string query(const std::string& connectString) { return qesa::test::selectFortyTwo(connectString); }
};

TEST_F(ConnectTransportsTest, QueriesThroughProxies) {
  for (ProxyPeer::Kind kind : {ProxyPeer::Kind::Socks5, ProxyPeer::Kind::HttpConnect}) {
    QESA_SKIP_WITHOUT_PEER(ProxyPeer::missing(kind));
  }
  TestServer server;
  for (ProxyPeer::Kind kind : {ProxyPeer::Kind::Socks5, ProxyPeer::Kind::HttpConnect}) {
    const std::string type = kind == ProxyPeer::Kind::Socks5 ? "SOCKS5" : "HTTP";
    // An HTTP proxy turns TLS on unless told otherwise; this server speaks it plain.
    const std::string http = kind == ProxyPeer::Kind::HttpConnect ? ";proxyHttp=1;ENCRYPT=0" : "";
    ProxyPeer open(kind);
    EXPECT_EQ(query(logon(server) + ";PROXY_HOST=127.0.0.1;PROXY_PORT=" + std::to_string(open.port()) + http), "")
        << type << " without authentication";
    ProxyPeer guarded(kind, "proxyuser", "Gu4rded");
    const std::string through = ";PROXY_HOST=127.0.0.1;PROXY_PORT=" + std::to_string(guarded.port()) + http;
    EXPECT_EQ(query(logon(server) + through + ";PROXY_USERID=proxyuser;PROXY_PASSWORD=Gu4rded"), "")
        << type << " with authentication";
    const std::string wrong = query(logon(server) + through + ";PROXY_USERID=proxyuser;PROXY_PASSWORD=Wrong");
    EXPECT_NE(wrong.find(kind == ProxyPeer::Kind::Socks5 ? "incorrect proxy userid/password" : "[401 : Unauthorized]"),
              std::string::npos)
        << type << ": " << wrong;
    const std::string nowhere =
        query("SERVERNODE=127.0.0.1:" + std::to_string(qesa::test::closedPort()) + ";UID=TESTUSER;PWD=Test1234" +
              through + ";PROXY_USERID=proxyuser;PROXY_PASSWORD=Gu4rded");
    EXPECT_NE(nowhere.find(kind == ProxyPeer::Kind::Socks5 ? "Connection refused" : "[500 : Unable to connect]"),
              std::string::npos)
        << type << ": " << nowhere;
  }
}

// The connect budget runs out on a host that never answers the TLS hello, after
// the host before it refused the server's certificate: the message names the
// silent host and keeps why the other one failed.
TEST_F(ConnectTransportsTest, ConnectTimeoutKeepsTheLastFailure) {
  const CryptoTest::TestPki& pki = CryptoTest::TestPki::instance();
  TestServer::Options untrusted;
  untrusted.extraArguments = {"--tls-cert", pki.unknownCaCert, "--tls-key", pki.sharedKey};
  TestServer refusing(untrusted);
  std::uint16_t silentPort = 0;
  const int silent = CryptoTest::listenLoopback(silentPort);  // accepts, never answers
  const std::string failure =
      query("SERVERNODE=127.0.0.1:" + std::to_string(refusing.port()) + ",127.0.0.1:" + std::to_string(silentPort) +
            ";UID=TESTUSER;PWD=Test1234;ENCRYPT=TRUE;sslTrustStore=" + pki.caCert +
            ";sslUseDefaultTrustStore=0;CONNECTTIMEOUT=6000");
  ::close(silent);
  EXPECT_EQ(failure,
            "connect: Connect failed (connect timeout expired): no answer to the connect request from 127.0.0.1:" +
                std::to_string(silentPort) +
                "; the peer may not be a database server: check the port in SERVERNODE; last failure: Connection "
                "failed (RTE:[300015] SSL "
                "certificate validation failed: Initiator::evaluate: certificate verification failed: unable to get "
                "local issuer certificate (127.0.0.1:" +
                std::to_string(refusing.port()) + "))");
}

TEST_F(ConnectTransportsTest, QueriesOverWebSocket) {
  const CryptoTest::TestPki& pki = CryptoTest::TestPki::instance();
  TestServer::Options plain;
  plain.extraArguments = {"--websocket", "/sql"};
  TestServer::Options secure;
  secure.extraArguments = {"--websocket", "/sql", "--tls-cert", pki.serverCert, "--tls-key", pki.serverKey};
  {
    TestServer server(plain);
    EXPECT_EQ(query(logon(server) + ";WEBSOCKETURL=/sql;ENCRYPT=0"), "");
    const std::string wrongPath = query(logon(server) + ";WEBSOCKETURL=/nothing;ENCRYPT=0");
    EXPECT_NE(wrongPath.find("Cannot upgrade to WebSocket connection: 404 Not Found"), std::string::npos) << wrongPath;
  }
  {
    TestServer server(secure);
    // TLS is the default over WebSocket.
    EXPECT_EQ(query(logon(server) + ";WEBSOCKETURL=/sql;sslTrustStore=" + pki.caCert + ";sslUseDefaultTrustStore=0"),
              "");
  }
}

TEST_F(ConnectTransportsTest, CapturedSessionKeepsNoCredentials) {
  char pattern[] = "/tmp/qesa-kcapture-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string name = dir + "/session";
  {
    TestServer server;
    EXPECT_EQ(query(logon(server) + ";CAPTUREREPLAYSTATE=capture;CAPTUREREPLAYTESTNAME=" + name), "");
  }
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string sent = read(name + "_send.bin");
  const std::string received = read(name + "_recv.bin");
  EXPECT_NE(sent.find("SELECT 42"), std::string::npos);
  // The method names and the client's proof travel in the AUTHENTICATION parts, now zeroed.
  EXPECT_EQ(sent.find("SCRAMSHA256"), std::string::npos);
  EXPECT_EQ(received.find("SCRAMSHA256"), std::string::npos);
  EXPECT_EQ(sent.find("Test1234"), std::string::npos);
  for (const char* suffix : {"_send.bin", "_recv.bin"}) {
    struct stat st {};
    ASSERT_EQ(::stat((name + suffix).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Every connect logs on, and a logon cannot be replayed: its recorded
  // AUTHENTICATION parts are zeroed. The connect says so before it sends anything.
  const std::string replay = query(
      "SERVERNODE=127.0.0.1:1;UID=TESTUSER;PWD=Test1234;CAPTUREREPLAYSTATE=replay;"
      "CAPTUREREPLAYTESTNAME=" +
      name);
  EXPECT_NE(replay.find("connect: Connection failed (RTE:[200009] Capture Replay: a logon cannot be replayed "
                        "(capture zeroes its AUTHENTICATION parts so that no credential is kept in the files, and "
                        "every connect logs on)"),
            std::string::npos)
      << replay;
  (void)std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
