// Every wait of a request or a connect ends at its deadline while a periodic
// signal interrupts it thousands of times a second (a profiler's or a timer's,
// handled without SA_RESTART), and kintar_abort from another thread ends a
// connect wherever it waits, and a call whatever it does when the abort lands. Peers are loopback sockets that never
// answer and the test server with a fault that stops answering. Each case is bounded by a watchdog: on expiry it fails
// the case and stops the signals, so that a wait that restarts itself on every signal shows as a failure, not a hung
// suite.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/PokeUntilReturned.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::errorText;
using qesa::test::TestServer;

extern "C" void countSignal(int) {}

// SIGALRM every 200 microseconds to this process while it lives; the handler
// does nothing and is installed without SA_RESTART, so each one breaks the
// system call under way with EINTR.
class SignalStorm {
 public:
  SignalStorm() {
    struct sigaction action {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGALRM, &action, &previous_);
    itimerval every{{0, 200}, {0, 200}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~SignalStorm() {
    stop();
    ::sigaction(SIGALRM, &previous_, nullptr);
  }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;

  static void stop() {
    itimerval none{};
    ::setitimer(ITIMER_REAL, &none, nullptr);
  }

 private:
  struct sigaction previous_ {};
};

// Fails the case when it has not ended within limit; then stops the signals, so
// that a wait that began anew with each of them comes to its end after all,
// and runs rescue (when given) every 100 ms until the case ends: a call that
// lost its abort is ended by one that comes while it waits.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, std::string what, std::function<void()> rescue = nullptr)
      : what_(std::move(what)) {
    thread_ = std::thread([this, limit, rescue] {
      sigset_t alarm;
      sigemptyset(&alarm);
      sigaddset(&alarm, SIGALRM);
      ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr);  // the signals are for the waiting thread
      std::unique_lock<std::mutex> hold(mutex_);
      if (!done_.wait_for(hold, limit, [this] { return ended_; })) {
        ADD_FAILURE() << what_ << ": still waiting after " << limit.count() << " s";
        SignalStorm::stop();
        while (rescue && !done_.wait_for(hold, std::chrono::milliseconds(100), [this] { return ended_; })) {
          rescue();
        }
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ended_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool ended_ = false;
  std::thread thread_;
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// A loopback listener that never accepts. Silent: the kernel completes every
// connect and the peer then says nothing. Full: its backlog is taken by a
// connection nobody accepts, so the kernel drops further connects' SYNs and
// they stay in progress, as towards a host that does not answer.
class DeadPeer {
 public:
  enum class Kind { Silent, Full };

  explicit DeadPeer(Kind kind) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, kind == Kind::Full ? 0 : 16);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    if (kind == Kind::Full) {
      filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      (void)::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
  }
  ~DeadPeer() {
    if (filler_ != -1) ::close(filler_);
    ::close(fd_);
  }
  DeadPeer(const DeadPeer&) = delete;
  DeadPeer& operator=(const DeadPeer&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

// One wait of a connect: which peer never answers, and how the connect string reaches it.
struct ConnectWait {
  const char* name;
  DeadPeer::Kind peer;
  bool viaProxy;       // the dead peer is the proxy, the server node a closed port behind it
  const char* extras;  // further connect properties
};

const std::vector<ConnectWait>& connectWaits() {
  static const std::vector<ConnectWait> waits = {
      {"TCP connect", DeadPeer::Kind::Full, false, ""},
      {"initialization reply", DeadPeer::Kind::Silent, false, ""},
      {"TLS handshake", DeadPeer::Kind::Silent, false, ";ENCRYPT=TRUE;sslValidateCertificate=0"},
      {"SOCKS5 proxy reply", DeadPeer::Kind::Silent, true, ""},
      {"HTTP proxy reply", DeadPeer::Kind::Silent, true, ";proxyHttp=1;ENCRYPT=0"},
      {"WebSocket upgrade reply", DeadPeer::Kind::Silent, false, ";WEBSOCKETURL=/sql;ENCRYPT=0"},
  };
  return waits;
}

std::string connectString(const ConnectWait& wait, const DeadPeer& peer, const std::string& timeouts) {
  const std::string node = wait.viaProxy
                               ? "SERVERNODE=127.0.0.1:1;PROXY_HOST=127.0.0.1;PROXY_PORT=" + std::to_string(peer.port())
                               : "SERVERNODE=127.0.0.1:" + std::to_string(peer.port());
  return node + ";UID=TESTUSER;PWD=Test1234" + timeouts + wait.extras;
}

class SignalTimeoutsTest : public ::testing::Test {
 protected:
  qesa::test::WithoutSecudir withoutSecudir_;
  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
  }
  void TearDown() override {
    kintar_free_connection(connection);
    kintar_fini();
  }

  kintar_connection* connection = nullptr;
};

// A server that stops answering: the statement fails with the communication
// time-out however many signals come while it waits; before that, rows that
// flow under the same signals arrive whole and in order.
TEST_F(SignalTimeoutsTest, ReceiveEndsAtTheCommunicationTimeout) {
  TestServer server;
  const std::string at = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) +
                         ";UID=TESTUSER;PWD=Test1234;COMMUNICATIONTIMEOUT=5000;RECONNECT=0";
  // The time-out bounds the logon too: long enough for a starved machine.
  ASSERT_EQ(kintar_connect(connection, at.c_str()), 1) << errorText(connection);
  {
    SignalStorm storm;
    Watchdog watchdog(std::chrono::seconds(60), "rows under signals");
    kintar_stmt* rows = kintar_execute_direct(
        connection, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) SELECT i FROM n");
    ASSERT_NE(rows, nullptr) << errorText(connection);
    std::int32_t expected = 0;
    bool inOrder = true;
    while (kintar_fetch_next(rows) == 1) {
      kintar_data_value value{};
      ASSERT_EQ(kintar_get_column(rows, 0, &value), 1) << errorText(connection);
      std::int64_t number = 0;
      if (value.type == A_VAL64) {
        std::memcpy(&number, value.buffer, sizeof number);
      } else {
        std::int32_t narrow = 0;
        std::memcpy(&narrow, value.buffer, sizeof narrow);
        number = narrow;
      }
      inOrder = inOrder && number == ++expected;
    }
    kintar_free_stmt(rows);
    EXPECT_EQ(expected, 20000);
    EXPECT_TRUE(inOrder);
  }
  ASSERT_EQ(kintar_execute_immediate(connection, "SET QESA FAULT 'silent at=EXECUTEDIRECT'"), 1)
      << errorText(connection);
  kintar_stmt* statement = nullptr;
  {
    SignalStorm storm;
    Watchdog watchdog(std::chrono::seconds(60), "receive under signals");
    statement = kintar_execute_direct(connection, "SELECT 1 FROM DUMMY");
  }
  EXPECT_EQ(statement, nullptr);
  if (statement != nullptr) kintar_free_stmt(statement);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10807) << errorText(connection);
  // The session stood: the text names the reply time-out alone, no connect.
  EXPECT_EQ(errorText(connection),
            "Connection down: [89009] Reply timeout (5000 ms): the reply to the request did not come within "
            "COMMUNICATIONTIMEOUT");
}

// Each wait of a connect ends with the connect time-out under the signals.
TEST_F(SignalTimeoutsTest, ConnectWaitsEndAtTheConnectTimeout) {
  for (const ConnectWait& wait : connectWaits()) {
    SCOPED_TRACE(wait.name);
    DeadPeer peer(wait.peer);
    const std::string text = connectString(wait, peer, ";CONNECTTIMEOUT=500");
    int connected = -1;
    {
      SignalStorm storm;
      Watchdog watchdog(std::chrono::seconds(20), wait.name);
      connected = kintar_connect(connection, text.c_str());
    }
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(kintar_error(connection, nullptr, 0), -10709) << errorText(connection);
    EXPECT_NE(errorText(connection).find("connect timeout expired"), std::string::npos) << errorText(connection);
  }
}

// kintar_abort from another thread ends the connect, whichever wait it is in,
// long before its time-out; the connection connects afterwards as before.
TEST_F(SignalTimeoutsTest, AbortEndsAConnectUnderWay) {
  kintar_abort(connection);  // nothing under way: nothing happens
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 0);
  for (const ConnectWait& wait : connectWaits()) {
    SCOPED_TRACE(wait.name);
    DeadPeer peer(wait.peer);
    const std::string text = connectString(wait, peer, ";CONNECTTIMEOUT=60000");
    int connected = -1;
    {
      Watchdog watchdog(std::chrono::seconds(20), wait.name);
      qesa::test::pokeUntilReturned([&] { connected = kintar_connect(connection, text.c_str()); },
                                    [&] { kintar_abort(connection); });
    }
    EXPECT_EQ(connected, 0);
    EXPECT_NE(errorText(connection).find("Socket operation aborted by application request"), std::string::npos)
        << errorText(connection);
  }
  TestServer server;
  const std::string at = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
  ASSERT_EQ(kintar_connect(connection, at.c_str()), 1) << errorText(connection);
  EXPECT_EQ(kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY"), 1) << errorText(connection);
  EXPECT_EQ(kintar_disconnect(connection), 1);
}

// An abort that lands between two exchanges of the logon, while the client
// works out its proof and no receive runs, ends the connect all the same: the
// server never answers the proof.
TEST_F(SignalTimeoutsTest, AbortBetweenLogonExchangesEndsTheConnect) {
  TestServer::Options options;
  // The most rounds a client takes: it computes a while after the first reply.
  options.faults = {"challenge iterations=1000000", "notify at=AUTHENTICATE", "silent at=CONNECT"};
  TestServer server(options);
  const std::string at =
      "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234;CONNECTTIMEOUT=30000";
  int connected = -1;
  {
    // The client's million-round key computation alone can take tens of
    // seconds on a starved machine under the sanitizers: the bound only
    // catches a connect that never ends.
    Watchdog watchdog(std::chrono::seconds(120), "abort between logon exchanges");
    std::thread aborter([&] {
      try {
        server.awaitNotified();  // the first reply is on its way: the client computes next
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      kintar_abort(connection);
    });
    connected = kintar_connect(connection, at.c_str());
    aborter.join();
  }
  EXPECT_EQ(connected, 0);
  EXPECT_NE(errorText(connection).find("Socket operation aborted by application request"), std::string::npos)
      << errorText(connection);
}

// A request too large for the socket's buffers, sent to a server that reads
// nothing more: its send waits, and kintar_abort from another thread ends it
// long before the communication time-out, under the signals too.
TEST_F(SignalTimeoutsTest, AbortEndsASendThatWaits) {
  TestServer server;
  const std::string at = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) +
                         ";UID=TESTUSER;PWD=Test1234;COMMUNICATIONTIMEOUT=60000;RECONNECT=0";
  ASSERT_EQ(kintar_connect(connection, at.c_str()), 1) << errorText(connection);
  ASSERT_EQ(kintar_execute_immediate(connection, "SET QESA FAULT 'stop_reading'"), 1) << errorText(connection);
  ASSERT_EQ(kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY"), 1) << errorText(connection);
  // 64 MB of SQL text: far more than loopback buffers hold. Building it takes
  // long on a starved machine under the signals: the bound is generous.
  const std::string text = "SELECT '" + std::string(64u << 20, 'x') + "' FROM DUMMY";
  kintar_stmt* statement = nullptr;
  {
    SignalStorm storm;
    Watchdog watchdog(std::chrono::seconds(120), "send to a peer that reads nothing");
    qesa::test::pokeUntilReturned([&] { statement = kintar_execute_direct(connection, text.c_str()); },
                                  [&] { kintar_abort(connection); });
  }
  EXPECT_EQ(statement, nullptr);
  if (statement != nullptr) kintar_free_stmt(statement);
  EXPECT_NE(errorText(connection).find("Socket operation aborted by application request"), std::string::npos)
      << errorText(connection);
}

// The application's call runs from the moment it holds the connection, as
// kintar_execute_direct's own entry does: an abort from then on ends it, also
// one that lands while the call still builds its request, before anything
// waits. The test holds the connection around the call (as an application
// grouping its calls may), so that the abort cannot come before the call.
class CallUnderWay {
 public:
  explicit CallUnderWay(kintar_connection* connection) : connection_(connection->connection) { connection_->lock(); }
  ~CallUnderWay() { connection_->unlock(); }
  CallUnderWay(const CallUnderWay&) = delete;
  CallUnderWay& operator=(const CallUnderWay&) = delete;

 private:
  VELQOR::VELQOR_Connection* connection_;
};

// Connects afresh and arms fault for the session's next execution.
void connectArmed(kintar_connection* connection, const TestServer& server, const char* fault) {
  const std::string at =
      "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234;RECONNECT=0";
  ASSERT_EQ(kintar_connect(connection, at.c_str()), 1) << errorText(connection);
  const std::string arm = std::string("SET QESA FAULT '") + fault + "'";
  ASSERT_EQ(kintar_execute_immediate(connection, arm.c_str()), 1) << errorText(connection);
}

// One abort, given once at a moment of the call: the call ends with it,
// wherever it landed (no abort is repeated: a lost one shows as a call that
// goes on until the watchdog's rescue).
void expectOneAbortEndsTheCall(kintar_connection* connection, const std::function<kintar_stmt*()>& call,
                               std::chrono::milliseconds after, const std::string& what) {
  kintar_stmt* statement = nullptr;
  {
    Watchdog watchdog(std::chrono::seconds(60), what, [connection] { kintar_abort(connection); });
    CallUnderWay under(connection);
    std::thread aborter([connection, after] {
      std::this_thread::sleep_for(after);
      kintar_abort(connection);
    });
    statement = call();
    aborter.join();
  }
  EXPECT_EQ(statement, nullptr) << what;
  if (statement != nullptr) kintar_free_stmt(statement);
  EXPECT_NE(errorText(connection).find("Socket operation aborted by application request"), std::string::npos)
      << what << ": " << errorText(connection);
}

// A request of 40 MB of SQL text takes the client a while to build; the server
// never answers it. An abort that lands before the request goes out (at once,
// or after a while, while the text is converted), while it goes out or while
// the reply is awaited ends the call all the same. An abort while no call
// runs is dropped: the next call runs as usual.
TEST_F(SignalTimeoutsTest, AbortWhileTheRequestIsBuiltEndsTheCall) {
  TestServer server;
  connectArmed(connection, server, "silent at=EXECUTEDIRECT");
  const std::string text = "SELECT '" + std::string(40u << 20, 'x') + "' FROM DUMMY";
  {
    // Deterministic: the abort is in before the call's request is begun.
    Watchdog watchdog(std::chrono::seconds(60), "abort before the request", [this] { kintar_abort(connection); });
    CallUnderWay under(connection);
    kintar_abort(connection);
    kintar_stmt* statement = kintar_execute_direct(connection, text.c_str());
    EXPECT_EQ(statement, nullptr);
    if (statement != nullptr) kintar_free_stmt(statement);
  }
  EXPECT_NE(errorText(connection).find("Socket operation aborted by application request"), std::string::npos)
      << errorText(connection);
  for (const int ms : {0, 10, 50, 100, 300}) {
    connectArmed(connection, server, "silent at=EXECUTEDIRECT");
    expectOneAbortEndsTheCall(
        connection, [&] { return kintar_execute_direct(connection, text.c_str()); }, std::chrono::milliseconds(ms),
        "abort " + std::to_string(ms) + " ms into a 40 MB request");
  }
  const std::string at = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
  ASSERT_EQ(kintar_connect(connection, at.c_str()), 1) << errorText(connection);
  kintar_abort(connection);  // no call runs: dropped
  EXPECT_EQ(kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY"), 1) << errorText(connection);
}

// The reply comes in pieces with pauses between them, so the client receives
// it in several reads: an abort that lands while it waits for a piece, or
// between two reads while it handles one, ends the call.
TEST_F(SignalTimeoutsTest, AbortBetweenPiecesOfAReplyEndsTheCall) {
  TestServer server;
  for (const int ms : {0, 20, 150, 400, 900}) {
    connectArmed(connection, server, "split_reply bytes=8 pause=50 at=EXECUTEDIRECT");
    expectOneAbortEndsTheCall(
        connection, [&] { return kintar_execute_direct(connection, "SELECT 1 FROM DUMMY"); },
        std::chrono::milliseconds(ms), "abort " + std::to_string(ms) + " ms into a reply in pieces");
  }
}

}  // namespace
