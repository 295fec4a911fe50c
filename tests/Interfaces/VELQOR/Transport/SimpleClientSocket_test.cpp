#include "Interfaces/VELQOR/Transport/SimpleClientSocket.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/VELQOR/Transport/LoopbackListener.hpp"
#include "Interfaces/VELQOR/Transport/LoopbackPeers.hpp"
#include "Interfaces/VELQOR/Transport/Pipe.hpp"
#include "common/PokeUntilReturned.hpp"
#include "common/TestServer.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using Network::Address;
using Network::SimpleClientSocket;
using qesa::test::Endpoint;

constexpr unsigned char kSocketInitRequest[14] = {0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0x14, 4, 0, 1, 0, 1, 1, 1};
constexpr unsigned char kSocketInitReply[8] = {0x04, 0x14, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00};

class SimpleClientSocketTest : public ::testing::Test {
 protected:
  mion::auto_ptr<SimpleClientSocket> connect(std::vector<Endpoint> endpoints, std::uint32_t timeout = 5000) {
    runtime.resolver.endpoints = std::move(endpoints);
    mion::allocator& a = runtime.global_allocator();
    const VELQOR::RuntimeItem item(&runtime, nullptr, &a);
    mion::auto_ptr<Address> remote(VELQOR::createOn<Address>(a, item, Address::All, "db", 0), a);
    return mion::auto_ptr<SimpleClientSocket>(
        VELQOR::createOn<SimpleClientSocket>(a, item, std::move(remote), nullptr, timeout,
                                             Network::KeepAliveSettings{}),
        a);
  }

  // Initialization exchange, the answer read whole.
  static void initialize(SimpleClientSocket& socket) {
    std::int64_t time = -1;
    EXPECT_EQ(socket.send(kSocketInitRequest, sizeof kSocketInitRequest, time), sizeof kSocketInitRequest);
    unsigned char answer[8] = {};
    EXPECT_EQ(socket.receive(answer, sizeof answer, false, time), sizeof answer);
    EXPECT_EQ(std::memcmp(answer, kSocketInitReply, sizeof answer), 0);
    EXPECT_GE(time, 0);
  }

  // A server that reads the first PING and then neither answers nor reads.
  static qesa::test::TestServer::Options silentAtPing() {
    qesa::test::TestServer::Options options;
    options.faults = {"silent at=PING"};
    return options;
  }

  // One empty PING segment, sent within no time-out of its own.
  static void sendPing(SimpleClientSocket& socket) {
    unsigned char ping[88] = {};
    ping[12] = 56;  // varpart length
    ping[16] = 56;  // varpart size
    ping[20] = 1;   // segments
    ping[32] = 56;  // segment length
    ping[42] = 1;   // segment number
    ping[44] = 1;   // kind: request
    ping[45] = 25;  // message type PING
    std::int64_t time = 0;
    EXPECT_EQ(socket.sendWithin(ping, sizeof ping, SimpleClientSocket::NoTimeout, time), std::int64_t(sizeof ping));
  }

  static const mion::exception& expectError(const std::function<void()>& f, const mion::error_code& definition) {
    static mion::exception caught;
    try {
      f();
      ADD_FAILURE() << "no error, expected " << definition.value();
    } catch (const mion::exception& e) {
      EXPECT_EQ(e.error_no(), definition.value());
      caught = e;
    }
    return caught;
  }

  static std::string message(const mion::exception& e) {
    char text[512];
    e.begin().expand(text, sizeof text);
    return text;
  }

  qesa::test::ScriptedRuntime runtime;
};

TEST_F(SimpleClientSocketTest, RefusedCandidatesAreSkippedInOrder) {
  qesa::test::TestServer server;
  qesa::test::RefusingPort first, second;
  const int descriptors = qesa::test::openDescriptorCount();
  {
    auto socket = connect({{AF_INET, first.port()}, {AF_INET, second.port()}, {AF_INET, server.port()}});
    initialize(*socket);
    mion::basic_string<char> local(runtime.global_allocator());
    socket->getLocalAddress(local);
    EXPECT_STREQ(local.c_str(), "127.0.0.1");
  }
  EXPECT_EQ(qesa::test::openDescriptorCount(), descriptors);
}

TEST_F(SimpleClientSocketTest, AllRefusedRaisesTheLastConnectError) {
  qesa::test::RefusingPort first, second;
  const int descriptors = qesa::test::openDescriptorCount();
  const mion::exception several = expectError(
      [&] {
        (void)connect({{AF_INET, first.port()}, {AF_INET, second.port()}});
      },
      Network__ERR_NETWORK_SYSTEM_CALL_FAILED());
  EXPECT_STREQ(several.get_msgarg_by_name("call"), "connect");
  EXPECT_STREQ(several.get_msgarg_by_name("sysrc"), "111");
  const std::string text = message(several);
  EXPECT_EQ(text.rfind("System call 'connect' failed, rc=111:", 0), 0u) << text;
  EXPECT_EQ(text.find(" {"), std::string::npos) << "several servers tried: none named; " << text;

  const mion::exception single = expectError(
      [&] {
        (void)connect({{AF_INET, first.port()}});
      },
      Network__ERR_NETWORK_SYSTEM_CALL_FAILED());
  const std::string named = message(single);
  EXPECT_NE(named.find(" {127.0.0.1:" + std::to_string(first.port()) + "} {ClientPort:"), std::string::npos) << named;
  EXPECT_EQ(qesa::test::openDescriptorCount(), descriptors);
}

TEST_F(SimpleClientSocketTest, SilentServersUseUpTheOverallConnectTime) {
  qesa::test::SilentListener first, second;
  const int descriptors = qesa::test::openDescriptorCount();
  const auto start = std::chrono::steady_clock::now();
  // The first attempt waits out the whole time; the second finds none left and
  // names the overall time-out.
  const mion::exception e = expectError(
      [&] {
        (void)connect({{AF_INET, first.port()}, {AF_INET, second.port()}}, 300);
      },
      Network__ERR_NETWORK_CONNECT_TIMEOUT());
  EXPECT_STREQ(e.get_msgarg_by_name("timeout"), "300");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(qesa::test::openDescriptorCount(), descriptors);
}

TEST_F(SimpleClientSocketTest, ReceiveFailures) {
  qesa::test::TestServer server(silentAtPing());
  auto socket = connect({{AF_INET, server.port()}});
  initialize(*socket);
  std::int64_t time = 0;

  // A silent peer: the time-out of the call.
  sendPing(*socket);
  socket->setTimeout(200);
  unsigned char buffer[64];
  // An abort that resetAbort dropped before the receive started does not end
  // it: the time-out does.
  socket->abort();
  socket->resetAbort();
  const auto& timedOut = expectError([&] { (void)socket->receive(buffer, sizeof buffer, false, time); },
                                     Network__ERR_NETWORK_CONNECT_TIMEOUT());
  EXPECT_STREQ(timedOut.get_msgarg_by_name("timeout"), "200");

  // One that came before the receive and was not dropped ends it at once, and
  // every receive and send after it, until resetAbort.
  socket->setTimeout(20000);
  socket->abort();
  expectError([&] { (void)socket->receive(buffer, sizeof buffer, false, time); },
              Network__ERR_NETWORK_SOCKET_ABORTED());
  expectError([&] { (void)socket->receive(buffer, sizeof buffer, false, time); },
              Network__ERR_NETWORK_SOCKET_ABORTED());
  expectError([&] { (void)socket->sendWithin(buffer, sizeof buffer, 20000, time); },
              Network__ERR_NETWORK_SOCKET_ABORTED());
  socket->resetAbort();

  // An abort from another thread ends a receive that waits without limit.
  socket->setTimeout(SimpleClientSocket::NoTimeout);
  qesa::test::pokeUntilReturned(
      [&] {
        expectError([&] { (void)socket->receive(buffer, sizeof buffer, false, time); },
                    Network__ERR_NETWORK_SOCKET_ABORTED());
      },
      [&] { socket->abort(); });
}

// A send within a time-out of its own: a peer that stopped reading ends it with
// that time-out, and the socket's own time-out stays as it was for the next call.
TEST_F(SimpleClientSocketTest, SendWithinItsOwnTimeOut) {
  qesa::test::TestServer server(silentAtPing());
  auto socket = connect({{AF_INET, server.port()}});
  initialize(*socket);
  sendPing(*socket);
  socket->setTimeout(400);
  std::int64_t time = 0;
  // Far more than the socket buffers of both ends take while the peer waits.
  std::vector<unsigned char> bulk(64u << 20);
  const auto& timedOut = expectError([&] { (void)socket->sendWithin(bulk.data(), bulk.size(), 200, time); },
                                     Network__ERR_NETWORK_CONNECT_TIMEOUT());
  EXPECT_STREQ(timedOut.get_msgarg_by_name("timeout"), "200");
  unsigned char buffer[64];
  const auto& own = expectError([&] { (void)socket->receive(buffer, sizeof buffer, false, time); },
                                Network__ERR_NETWORK_CONNECT_TIMEOUT());
  EXPECT_STREQ(own.get_msgarg_by_name("timeout"), "400");
}

// A DB CONNECT INFO request with one empty segment, as sent after the initialization.
std::array<unsigned char, 56> dbConnectInfoRequest() {
  std::array<unsigned char, 56> request{};
  request[12] = 24;  // varpart: one empty segment
  request[16] = 24;
  request[20] = 1;
  request[32] = 24;
  request[42] = 1;
  request[44] = 1;
  request[45] = 82;  // DB CONNECT INFO
  return request;
}

TEST_F(SimpleClientSocketTest, PeerClosingMidReplyAndPartialReceive) {
  qesa::test::TestServer::Options options;
  options.faults = {"close_mid_reply bytes=20"};
  qesa::test::TestServer server(options);
  auto socket = connect({{AF_INET, server.port()}});
  initialize(*socket);
  const auto request = dbConnectInfoRequest();
  std::int64_t time = 0;
  (void)socket->send(request.data(), request.size(), time);
  unsigned char buffer[64];
  // Partial: returns with what arrived; the peer sent 20 bytes and closed. An
  // abort dropped before the receive does not end it, bytes ready or not. The
  // stream's own receive (the reply reader's) is partial as well.
  socket->abort();
  socket->resetAbort();
  std::uint64_t got = socket->receive(buffer, 1, true, time);
  Communication::Raw::Stream& stream = *socket;
  while (got < 20) {
    got += static_cast<std::uint64_t>(stream.receive(buffer + got, sizeof buffer - got, time));
  }
  EXPECT_EQ(got, 20u);
  expectError([&] { (void)socket->receive(buffer, sizeof buffer, false, time); },
              Network__ERR_NETWORK_SOCKET_SHUTDOWN());
}

// A reply whose first piece arrived, and then nothing: an abort between the
// receive of that piece and the next receive ends the next one, although it
// came while no receive ran. The peer announces a body it never sends.
TEST_F(SimpleClientSocketTest, AbortBetweenTwoReceivesOfOneReplyEndsTheSecond) {
  qesa::test::TestServer::Options options;
  options.faults = {"malformed variant=announce_silent varpart=1000 at=DBCONNECTINFO"};
  qesa::test::TestServer server(options);
  auto socket = connect({{AF_INET, server.port()}});
  initialize(*socket);
  const auto request = dbConnectInfoRequest();
  std::int64_t time = 0;
  socket->resetAbort();  // as a request starts
  (void)socket->send(request.data(), request.size(), time);
  unsigned char header[56];
  ASSERT_EQ(socket->receive(header, sizeof header, false, time), sizeof header);
  socket->abort();
  // The bound only ends a run that lost the abort; it is no part of the check.
  socket->setTimeout(60000);
  unsigned char body[64];
  expectError([&] { (void)socket->receive(body, sizeof body, false, time); }, Network__ERR_NETWORK_SOCKET_ABORTED());
}

TEST(Pipe, ReadsEmptyAsMinusOneAndRefusesOverflow) {
  Pipe pipe;
  std::uint64_t value = 1;
  EXPECT_EQ(pipe.read(&value, sizeof value), -1);
  try {
    for (int i = 0; i < 1000000; ++i) {
      (void)pipe.write(&value, sizeof value);
    }
    FAIL() << "pipe never filled";
  } catch (const mion::exception& e) {
    EXPECT_TRUE(e.is_identified_by(Network__ERR_NETWORK_SYSTEM_CALL_FAILED()));
    EXPECT_STREQ(e.get_msgarg_by_name("call"), "write");
  }
}

}  // namespace

namespace {

// What the socket tells of its peer between requests, without waiting: the
// end of the stream or a reset reads closed, also behind a byte that waits
// unread (as a TLS peer's close_notify before its FIN); an idle peer, or a
// byte waiting unread alone, does not. Nothing is read.
// FAILS on the old library for "a byte waiting, then closed": its peek saw
// the byte and not the end behind it.
TEST_F(SimpleClientSocketTest, PeerClosedSeesTheEndOrAResetOnly) {
  enum class Peer { Idle, ByteWaiting, Closed, ByteThenClosed, Reset };
  const struct {
    const char* name;
    Peer peer;
    bool closed;
  } cases[] = {{"idle", Peer::Idle, false},
               {"a byte waiting", Peer::ByteWaiting, false},
               {"closed", Peer::Closed, true},
               {"a byte waiting, then closed", Peer::ByteThenClosed, true},
               {"reset", Peer::Reset, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint16_t port = 0;
    const int listener = qesa::test::listenOnLoopback(port);
    auto socket = connect({{AF_INET, port}});
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_FALSE(socket->peerClosed());
    const bool byteSent = c.peer == Peer::ByteWaiting || c.peer == Peer::ByteThenClosed;
    if (byteSent) {
      ASSERT_EQ(::send(peer, "x", 1, 0), 1);
    } else if (c.peer == Peer::Reset) {
      const linger reset{1, 0};
      ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    if (c.peer == Peer::Closed || c.peer == Peer::ByteThenClosed || c.peer == Peer::Reset) ::close(peer);
    // Loopback delivers at once; the bound only keeps a loaded machine from failing the test.
    bool seen = socket->peerClosed();
    for (int i = 0; i < 500 && seen != c.closed; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      seen = socket->peerClosed();
    }
    if (!c.closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(socket->peerClosed(), c.closed);
    if (byteSent) {
      // The look took nothing: the byte is still there.
      unsigned char byte = 0;
      std::int64_t time = 0;
      EXPECT_EQ(socket->receive(&byte, 1, false, time), 1u);
      EXPECT_EQ(byte, 'x');
    }
    if (c.peer == Peer::Idle || c.peer == Peer::ByteWaiting) ::close(peer);
    ::close(listener);
  }
}

}  // namespace
