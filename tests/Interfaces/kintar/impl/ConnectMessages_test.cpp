// What a failed connect tells the application, through the call interface
// against real peers: each message names the cause and what to change (the
// missing trust-store file, ENCRYPT on one side only, the TLS versions, a
// missing UID or PWD, a port of another service, a SERVERNODE that is no
// host:port, a bad key name).

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Interfaces/VELQOR/Transport/LoopbackListener.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::errorText;
using qesa::test::TestServer;

class ConnectMessagesTest : public ::testing::Test {
 protected:
  qesa::test::WithoutSecudir withoutSecudir_;  // the trust store is a PEM file
  void SetUp() override { ASSERT_EQ(kintar_init(nullptr), 1); }
  void TearDown() override { kintar_fini(); }

  // The connect's error text; empty when it connected.
  static std::string failure(const std::string& connectString) {
    kintar_connection* connection = kintar_new_connection();
    std::string text;
    if (kintar_connect(connection, connectString.c_str()) != 1) text = errorText(connection);
    kintar_free_connection(connection);
    return text;
  }
};

// A peer on a loopback port that accepts one connection and serves it on a
// thread of its own; the connection closes when serve returns, the port when
// the peer goes (after the thread ended).
class OnePeer {
 public:
  explicit OnePeer(std::function<void(int)> serve)
      : listener_(qesa::test::listenOnLoopback(port_)), thread_([this, serve = std::move(serve)] {
          const int fd = ::accept(listener_, nullptr, nullptr);
          if (fd < 0) return;
          serve(fd);
          ::close(fd);
        }) {}
  OnePeer(const OnePeer&) = delete;
  OnePeer& operator=(const OnePeer&) = delete;
  ~OnePeer() {
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  int listener_;
  std::thread thread_;
};

struct MessageCase {
  const char* what;
  bool tlsServer;
  const char* serverArgument;  // one more test-server option, or null
  std::string connect;         // after SERVERNODE=127.0.0.1:port;
  std::vector<std::string> said;
};

TEST_F(ConnectMessagesTest, FailedConnectsSayWhatToChange) {
  const CryptoTest::TestPki& pki = CryptoTest::TestPki::instance();
  const std::string logon = "UID=TESTUSER;PWD=Test1234;";
  const std::string tls = "ENCRYPT=TRUE;sslUseDefaultTrustStore=0;sslTrustStore=" + pki.caCert + ";";
  const std::string missing = pki.dir + "/no-such-ca.pem";
  const std::vector<MessageCase> cases = {
      {"trust store missing",
       true,
       nullptr,
       logon + "ENCRYPT=TRUE;sslUseDefaultTrustStore=0;sslTrustStore=" + missing,
       {"trust store file '" + missing + "' cannot be opened: No such file or directory"}},
      // The system's CAs may still vouch for a server: the file is named when the check fails.
      {"trust store missing beside the default store",
       true,
       nullptr,
       logon + "ENCRYPT=TRUE;sslTrustStore=" + missing,
       {"unable to get local issuer certificate (trust store file '" + missing + "' cannot be opened)"}},
      {"plain client, TLS server", true, nullptr, logon, {"Connection reset by peer", "ENCRYPT"}},
      {"TLS client, plain server", false, nullptr, logon + tls, {"Socket closed by peer", "ENCRYPT=TRUE"}},
      {"TLS versions",
       true,
       "1.2",
       logon + tls + "sslMinProtocolVersion=max",
       {"the client and the server have no TLS version in common"}},
      {"password without user", false, nullptr, "PWD=Test1234", {"UID is missing"}},
      // A misspelt PWD leaves the user without a password: the logon tried the methods that need none.
      {"user without password", false, nullptr, "UID=TESTUSER;PASSWORD=Test1234", {"PWD"}},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer::Options options;
    if (c.tlsServer) options.extraArguments = {"--tls-cert", pki.serverCert, "--tls-key", pki.serverKey};
    if (c.serverArgument != nullptr) {
      options.extraArguments.insert(options.extraArguments.end(), {"--tls-max-version", c.serverArgument});
    }
    TestServer server(options);
    const std::string text =
        failure("SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";CONNECTTIMEOUT=20000;" + c.connect);
    ASSERT_FALSE(text.empty());
    for (const std::string& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

// A service of another kind on the port: it answers the first request in its
// own way and closes. The text says the port may not be a database server's.
TEST_F(ConnectMessagesTest, AnotherServiceOnThePortIsNamedAsACause) {
  const char* const kOtherService = "the peer may not be a database server: check the port in SERVERNODE";
  const struct {
    const char* what;
    const char* answer;  // sent after the first bytes came
    bool reset;          // closed with a reset in place of an orderly close
    const char* said;
  } cases[] = {
      // An answer that is no packet has its own text.
      {"web server", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false,
       "Invalid connect reply (server may not be ZYR QESA)"},
      {"web server that resets", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", true, kOtherService},
      {"silent close", "", false, kOtherService},
      {"silent reset", "", true, kOtherService},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const OnePeer peer([&](int fd) {
      char buffer[256];
      (void)::recv(fd, buffer, sizeof buffer, 0);
      if (*c.answer != '\0') (void)::send(fd, c.answer, std::strlen(c.answer), MSG_NOSIGNAL);
      if (c.reset) {
        const linger abrupt{1, 0};
        (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
      } else if (*c.answer != '\0') {
        // The client's logon request comes first: the close answers it.
        (void)::recv(fd, buffer, sizeof buffer, 0);
      }
    });
    const std::string text = failure("SERVERNODE=127.0.0.1:" + std::to_string(peer.port()) +
                                     ";CONNECTTIMEOUT=20000;UID=TESTUSER;PWD=Test1234");
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

// A peer that accepts the connection and never answers (a web server waiting
// for its request, a service that talks first): the time-out keeps its code,
// and its text names the peer that did not answer and the likely cause, under
// either time-out, with or without TLS.
TEST_F(ConnectMessagesTest, APeerThatNeverAnswersIsNamedAsACause) {
  const char* const cases[] = {"CONNECTTIMEOUT=300", "NODECONNECTTIMEOUT=300", "CONNECTTIMEOUT=300;ENCRYPT=TRUE"};
  for (const char* timeout : cases) {
    SCOPED_TRACE(timeout);
    const OnePeer peer([](int fd) {
      // Reads whatever comes until the client gives up and closes.
      char buffer[256];
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    });
    kintar_connection* connection = kintar_new_connection();
    const std::string node = "127.0.0.1:" + std::to_string(peer.port());
    const std::string connect = "SERVERNODE=" + node + ";UID=TESTUSER;PWD=Test1234;" + timeout;
    EXPECT_EQ(kintar_connect(connection, connect.c_str()), 0);
    EXPECT_EQ(kintar_error(connection, nullptr, 0), -10709);
    EXPECT_EQ(errorText(connection),
              "Connect failed (connect timeout expired): no answer to the connect request from " + node +
                  "; the peer may not be a database server: check the port in SERVERNODE");
    kintar_free_connection(connection);
  }
}

// A server node or key that is refused before any peer is tried: the text says why.
TEST_F(ConnectMessagesTest, RefusedNodesAndKeysSayWhy) {
  const struct {
    const char* connect;
    const char* said;
  } cases[] = {
      {"SERVERNODE=localhost;UID=U;PWD=P",
       "Connect failed (invalid SERVERNODE 'localhost'): 'localhost' has no port: write HOST:PORT, for example "
       "localhost:30015"},
      // The example is an address itself: the bracket closed, the port read where the text gives one.
      {"SERVERNODE=[::1;UID=U;PWD=P",
       "Connect failed (invalid SERVERNODE '[::1'): '[::1' lacks the closing ']': write [ADDRESS]:PORT, for example "
       "[::1]:30015"},
      {"SERVERNODE=[::1:30015;UID=U;PWD=P",
       "Connect failed (invalid SERVERNODE '[::1:30015'): '[::1:30015' lacks the closing ']': write [ADDRESS]:PORT, "
       "for example [::1]:30015"},
      {"SERVERNODE=[fe80::1%eth0:40001;UID=U;PWD=P",
       "Connect failed (invalid SERVERNODE '[fe80::1%eth0:40001'): '[fe80::1%eth0:40001' lacks the closing ']': "
       "write [ADDRESS]:PORT, for example [fe80::1%eth0]:40001"},
      {"SERVERNODE=[];UID=U;PWD=P",
       "Connect failed (invalid SERVERNODE '[]'): '[]' has no address between '[' and ']': write [ADDRESS]:PORT, "
       "for example [::1]:30015"},
      {"SERVERNODE=db$1;UID=U;PWD=P",
       "Connect failed (invalid SERVERNODE 'db$1'): 'db$1' is not a valid host name or address"},
      {"SERVERNODE=[::1]x;UID=U;PWD=P",
       "Connect failed (invalid SERVERNODE '[::1]x'): '[::1]x' has no port: write HOST:PORT, for example "
       "[::1]:30015"},
      {"SERVERNODE=localhost:99999;UID=U;PWD=P",
       "Connect failed (invalid SERVERNODE 'localhost:99999'): the port of 'localhost:99999' lies outside 1 to "
       "65535"},
      {"SERVERNODE=db1:30015,db2:x;UID=U;PWD=P",
       "Connect failed (invalid SERVERNODE 'db1:30015,db2:x'): the port of 'db2:x' is not a number"},
      {"KEY=my key", "Invalid value for KEY: a key name takes only letters, digits, '-', '.' and '_'"},
      {"SERVERNODE=@a/b", "Invalid value for KEY: a key name takes only letters, digits, '-', '.' and '_'"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.connect), c.said) << c.connect;
}

}  // namespace

namespace {

// Statements on a handle that was never connected, or no longer is, say so
// instead of trying to reach a server they never had.
TEST_F(ConnectMessagesTest, StatementsWithoutASessionSayItIsNotConnected) {
  TestServer server;
  kintar_connection* connection = kintar_new_connection();
  ASSERT_NE(connection, nullptr);
  for (const char* state : {"never connected", "disconnected"}) {
    SCOPED_TRACE(state);
    EXPECT_EQ(kintar_execute_direct(connection, "SELECT 1 FROM DUMMY"), nullptr);
    EXPECT_EQ(errorText(connection), "Session not connected");
    EXPECT_EQ(kintar_error(connection, nullptr, 0), -10821);
    EXPECT_EQ(kintar_prepare(connection, "SELECT 1 FROM DUMMY"), nullptr);
    EXPECT_EQ(kintar_error(connection, nullptr, 0), -10821) << errorText(connection);
    const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
    ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
    ASSERT_EQ(kintar_disconnect(connection), 1) << errorText(connection);
  }
  kintar_free_connection(connection);
}

}  // namespace
