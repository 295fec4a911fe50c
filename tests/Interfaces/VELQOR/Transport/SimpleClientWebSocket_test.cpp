/*
 * Drives database requests over WebSocket connections, from the URI-configured transport down to
 * the reader of single frames. The transport tests open a SocketCommunication against a test
 * server, directly, through an HTTP proxy or with TLS inside the frames, and pass a request and
 * its reply across it. Later tests build the WebSocket client itself, so that pings, fork, abort,
 * time-outs and the receive queue can be observed without the layers above. Peers with prepared
 * answers supply handshakes and frames that the client must refuse. The last test feeds fixed
 * bytes to the frame reader and checks the handshake hash, with no network at all.
 */
#include "Interfaces/VELQOR/Transport/SimpleClientWebSocket.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/RequestBuilder.hpp"
#include "Interfaces/VELQOR/Transport/ScriptedPeer.hpp"
#include "Interfaces/VELQOR/Transport/SocketCommunication.hpp"
#include "Interfaces/VELQOR/Transport/TracedChild.hpp"
#include "Interfaces/VELQOR/Transport/UriTransport.hpp"
#include "Interfaces/VELQOR/Transport/WebSocketFrame.hpp"
#include "Interfaces/VELQOR/Transport/WebSocketPeer.hpp"
#include "common/GlobalAllocator.hpp"
#include "common/PeerRequirement.hpp"
#include "common/PokeUntilReturned.hpp"
#include "common/ProxyPeer.hpp"
#include "common/TestServer.hpp"
#include "common/WithoutSecudir.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using VELQOR::ConnectionURI;
using VELQOR::SocketCommunication;
using Args = qesa::test::UriArgs;
using qesa::test::Failure;
using qesa::test::failureOf;
using qesa::test::makeTransport;

using qesa::test::alloc;

using qesa::test::kInitRequest;

// Sends one DB CONNECT INFO packet of the given length and checks that a reply comes back. The
// transport must be open already.
void exchange(SocketCommunication& c, std::size_t length) {
  auto request = qesa::test::requestPacket(qesa::test::kDbConnectInfo, length);
  long long time = 0;
  c.request(request.data(), request.size(), 5000, time, length > 20000);
  unsigned char small[4096];
  // The receive gets the address of this pointer and may swap in a larger buffer from alloc() when
  // the reply does not fit into small. The pointer then differs from small, and the caller has to
  // free it.
  void* buffer = small;
  unsigned long replyLength = 0;
  c.receive(&buffer, sizeof small, replyLength, 5000, time, alloc());
  // 56 bytes are a 32-byte packet header and a 24-byte segment header, the least a reply with one
  // segment can have. The check must come first, because byte 44 is read next.
  ASSERT_GE(replyLength, 56u);
  // Byte 44 is the segment kind, 12 bytes into the first segment header: a request carries 1
  // there, a reply 2.
  EXPECT_EQ(static_cast<unsigned char*>(buffer)[44], 2);
  if (buffer != small) alloc().deallocate(buffer);
}

// Options for a server that takes WebSocket upgrades at /sql; the arguments in more are appended
// after that pair.
qesa::test::TestServer::Options webSocketServer(std::vector<std::string> more = {}) {
  qesa::test::TestServer::Options o;
  o.extraArguments = {"--websocket", "/sql"};
  o.extraArguments.insert(o.extraArguments.end(), more.begin(), more.end());
  return o;
}

std::string location(const qesa::test::TestServer& server) {
  return std::string(server.host()) + ":" + std::to_string(server.port());
}

TEST(WebSocketTransportTest, QueriesWithAndWithoutTls) {
  qesa::test::WithoutSecudir withoutSecudir;  // the trust store is a PEM file
  const CryptoTest::TestPki& pki = CryptoTest::TestPki::instance();
  struct Case {
    const char* what;
    std::vector<std::string> server;
    Args client;
    bool encrypted;
  } cases[] = {
      {"plain", {}, {{"ENCRYPT", "0"}}, false},
      {"server pings before every reply", {"--websocket-ping"}, {}, false},
      {"TLS inside the frames",
       {"--tls-cert", pki.serverCert, "--tls-key", pki.serverKey},
       {{"ENCRYPT", "TRUE"}, {"sslTrustStore", pki.caCert}, {"sslUseDefaultTrustStore", "0"}},
       true},
  };
  // Each case gets a server of its own, since the server arguments differ. The client arguments
  // follow WEBSOCKETURL, and failureOf turns an exception into a number and a message, with 0 for
  // none.
  for (const Case& k : cases) {
    qesa::test::TestServer server(webSocketServer(k.server));
    Args args = {{"WEBSOCKETURL", "/sql"}};
    args.insert(args.end(), k.client.begin(), k.client.end());
    auto c = makeTransport(location(server), args);
    const Failure f = failureOf([&] { c->open(10000); });
    // Without an open connection the exchanges below would only repeat the failure, so this one
    // ends the test.
    ASSERT_EQ(f.number, 0) << k.what << ": " << f.message;
    EXPECT_EQ(c->isEncrypted(), k.encrypted) << k.what;
    // A small request, and one far beyond one TLS record and the 64 KiB frame length form.
    for (std::size_t length : {200u, 300000u}) {
      const Failure e = failureOf([&] { exchange(*c, length); });
      EXPECT_EQ(e.number, 0) << k.what << " " << length << ": " << e.message;
    }
    // The local address has to come up from the TCP socket through the WebSocket layer, and in the
    // last case through TLS too.
    mion::basic_string<char> local(alloc());
    c->getLocalAddress(local);
    EXPECT_STREQ(local.c_str(), "127.0.0.1") << k.what;
  }
}

TEST(WebSocketTransportTest, ThroughAnHttpProxy) {
  QESA_SKIP_WITHOUT_PEER(qesa::test::ProxyPeer::missing(qesa::test::ProxyPeer::Kind::HttpConnect));
  qesa::test::TestServer server(webSocketServer());
  qesa::test::ProxyPeer proxy(qesa::test::ProxyPeer::Kind::HttpConnect, "wsuser", "wspass");
  // The proxy knows only wspass. The wrong password must already fail the open, with the proxy's
  // own error number, so the exchange runs for the good one alone.
  for (const auto& [password, number] : {std::pair<std::string, int>{"wspass", 0}, {"nope", 89300}}) {
    auto c = makeTransport(location(server), {{"WEBSOCKETURL", "/sql"},
                                              {"PROXY_HOST", "127.0.0.1"},
                                              {"PROXY_PORT", std::to_string(proxy.port())},
                                              {"PROXY_USERID", "wsuser"},
                                              {"PROXY_PASSWORD", password}});
    const Failure f = failureOf([&] { c->open(10000); });
    EXPECT_EQ(f.number, number) << f.message;
    if (number == 0) exchange(*c, 500);
  }
}

TEST(WebSocketTransportTest, TraceShowsTheProxyButNeverItsPassword) {
  QESA_SKIP_WITHOUT_PEER(qesa::test::ProxyPeer::missing(qesa::test::ProxyPeer::Kind::HttpConnect));
  qesa::test::TestServer server(webSocketServer());
  qesa::test::ProxyPeer proxy(qesa::test::ProxyPeer::Kind::HttpConnect, "wsuser", "Wss3cret");
  // The client runs in a child process with tracing on, while the server and the proxy stay with
  // the parent and are reached by port. The trace comes back as text once the child has ended.
  const qesa::test::TracedChild child = qesa::test::runTracedChild("DEBUG,PACKET,SQL,DISTRIBUTION", [&] {
    VELQOR::Runtime* rt = VELQOR::GetClientRuntime();
    ConnectionURI::String uri(alloc());
    ConnectionURI::appendPrefix(uri, location(server).c_str());
    for (const auto& [key, value] : Args{{"WEBSOCKETURL", "/sql"},
                                         {"ENCRYPT", "0"},
                                         {"PROXY_HOST", "127.0.0.1"},
                                         {"PROXY_PORT", std::to_string(proxy.port())},
                                         {"PROXY_USERID", "wsuser"},
                                         {"PROXY_PASSWORD", "Wss3cret"}}) {
      // The URI is put together by hand here because the transport must be created inside the
      // child, on the runtime that writes the trace.
      ConnectionURI::appendArgument(uri, key.c_str(), value.c_str(), value.size());
    }
    SocketCommunication c(ConnectionURI(uri.c_str(), alloc()), *rt, alloc(), rt->getTracer());
    c.open(10000);
    exchange(c, 300);
    return 0;
  });
  // A child that failed would leave a short trace, in which a missing password proves nothing;
  // hence the hard stop before the texts are searched.
  ASSERT_EQ(child.exitStatus, 0) << child.trace;
  for (const char* line : {"WebSocket::connect() - proxy configuration:\n", "  HTTP proxy host:     127.0.0.1\n",
                           "  HTTP proxy username: wsuser\n", "WebSocket::connect() - connected!\n",
                           "WebSocket::connect() - starting recv thread\n", ">SimpleClientWebSocket::send",
                           "WebSocket::recv() - buffered ", "Using HTTP proxy to connect to 127.0.0.1:"}) {
    EXPECT_NE(child.trace.find(line), std::string::npos) << "missing: " << line << "\n" << child.trace;
  }
  // The password has no text in common with the user name, so a hit anywhere in the trace, packet
  // dumps included, could only come from the password itself.
  EXPECT_EQ(child.trace.find("Wss3cret"), std::string::npos);
}

TEST(WebSocketTransportTest, RefusedHandshakes) {
  qesa::test::TestServer server(webSocketServer());
  // The server is real and upgrades only at /sql, so another path gets an ordinary HTTP 404, whose
  // status line must show up in the message.
  const Failure wrongPath = failureOf([&] {
    makeTransport(location(server), {{"WEBSOCKETURL", "/other"}})->open(5000);
  });
  EXPECT_EQ(wrongPath.number, 89200);
  EXPECT_NE(wrongPath.message.find("Cannot upgrade to WebSocket connection: 404 Not Found"), std::string::npos)
      << wrongPath.message;
  using qesa::test::PeerStep;
  // Replies that a correct server would not give. The first is complete and well formed, but its
  // accept value belongs to the sample key of RFC 6455 and not to the key this client sent.
  const struct {
    const char* what;
    std::string reply;
    const char* text;
  } scripted[] = {
      {"wrong accept",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
       "wrong Sec-WebSocket-Accept"},
      {"no upgrade", "HTTP/1.1 101 Switching Protocols\r\n\r\n", "without the upgrade"},
      {"not HTTP", "SSH-2.0-OpenSSH_9\r\n\r\n", "invalid handshake reply"},
  };
  for (const auto& k : scripted) {
    qesa::test::ScriptedPeer peer({{PeerStep::HttpHead, k.reply}});
    const Failure f = failureOf([&] {
      makeTransport("127.0.0.1:" + std::to_string(peer.port()), {{"WEBSOCKETURL", "/sql"}})->open(5000);
    });
    EXPECT_EQ(f.number, 89200) << k.what;
    EXPECT_NE(f.message.find(k.text), std::string::npos) << k.what << ": " << f.message;
  }
  // A reply that comes a byte at a time ends within the connect time-out, not a byte's.
  {
    // This tail is 20 + 52 = 72 bytes long and is sent in as many pieces. If each arriving byte
    // restarted the time-out, the open would outlast the 15 seconds allowed below by far.
    const std::string drip = "Upgrade: websocket\r\nX-Drip: " + std::string(40, 'x') + "\r\n\r\n";
    qesa::test::ScriptedPeer peer(
        {{PeerStep::HttpHead, "HTTP/1.1 101 Switching Protocols\r\n"}, {0, drip, drip.size(), 1000}});
    const auto start = std::chrono::steady_clock::now();
    const Failure f = failureOf([&] {
      makeTransport("127.0.0.1:" + std::to_string(peer.port()), {{"WEBSOCKETURL", "/sql"}})->open(2000);
    });
    // Running out of time has a number of its own, distinct from the 89200 of a refused handshake.
    EXPECT_EQ(f.number, 200109) << f.message;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count(), 15);
  }
  // Neither the path nor the host may add lines to the request.
  const Failure injected = failureOf([&] {
    // Sent as it stands, this path would form a complete request line for /sql followed by an
    // extra header, which the server could accept. The expected failure therefore shows that the
    // client rejects the path.
    makeTransport(location(server), {{"WEBSOCKETURL", "/sql HTTP/1.1\r\nX: y"}})->open(5000);
  });
  EXPECT_EQ(injected.number, 89200);
}

// A WebSocket to a loopback port without a proxy: frame buffer 1 MiB, the queue limit as given.
std::unique_ptr<Network::SimpleClientWebSocket> openWebSocket(std::uint16_t port, std::uint32_t pingTimeout,
                                                              std::uint64_t queueLimit = 1u << 30) {
  mion::basic_string<char> url("/sql", alloc());
  mion::basic_string<char> host("127.0.0.1", alloc());
  const VELQOR::SecretString none(alloc());
  const VELQOR::RuntimeItem item(VELQOR::GetClientRuntime(), nullptr, &alloc());
  const Network::ProxyInfo proxy(item, false, "", 1080, "", none, "");
  return std::make_unique<Network::SimpleClientWebSocket>(item, 1u << 20, queueLimit, 5000u, pingTimeout, url, proxy,
                                                          host, port);
}

class DirectWebSocketTest : public ::testing::Test {
 protected:
  std::unique_ptr<Network::SimpleClientWebSocket> open(std::uint32_t pingTimeout) {
    return openWebSocket(server.port(), pingTimeout);
  }
  // Built anew for every test. The sockets are locals of the test bodies, so they are destroyed
  // before the server goes away.
  qesa::test::TestServer server{webSocketServer()};
};

TEST_F(DirectWebSocketTest, PingsWhileQuietAndStillCarriesBytes) {
  // The short ping time-out makes pings come quickly. The loop below waits for two of them, as a
  // single one would not show that they repeat; its 10 seconds only bound a failing run.
  auto ws = open(50);
  EXPECT_TRUE(ws->isConnected());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ws->pingCount() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(ws->pingCount(), 2u);
  std::int64_t time = 0;
  EXPECT_EQ(ws->send(kInitRequest.data(), kInitRequest.size(), time), 14);
  // An empty send is valid and reports 0 bytes. It must not disturb the answer to the request
  // before it.
  EXPECT_EQ(ws->send(kInitRequest.data(), 0, time), 0);
  unsigned char answer[8];
  // The 8-byte answer is taken as 3 + 5 bytes: what the first receive leaves over has to stay
  // queued for the second.
  EXPECT_EQ(ws->receive(answer, 3, false, time), 3u);
  EXPECT_EQ(ws->receive(answer + 3, 5, false, time), 5u);
  EXPECT_EQ(answer[0], 0x04);
  ws->close();
  // After close a receive fails at once, even one that would be content with partial data.
  EXPECT_EQ(failureOf([&] { (void)ws->receive(answer, 1, true, time); }).number, 89203);
}

TEST_F(DirectWebSocketTest, AForkedChildLeavesTheParentsConnectionAlone) {
  auto ws = open(30000);
  const pid_t child = ::fork();
  if (child == 0) {
    // Destroying the client here runs its whole shutdown in a process that holds only a copy of
    // the connection. The _exit after it keeps the child from going on with the tests and from
    // destroying the fixture's server.
    ws.reset();  // closes in the child: no close frame, no join of a thread it does not have
    ::_exit(0);
  }
  int status = -1;
  // The child must be finished before the parent uses the connection, or damage done by its
  // shutdown could come too late to be noticed.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::int64_t time = 0;
  unsigned char answer[8];
  // Bounds the receive, so that a broken connection fails the test instead of hanging it.
  ws->setTimeout(5000);
  const Failure f = failureOf([&] {
    EXPECT_EQ(ws->send(kInitRequest.data(), kInitRequest.size(), time), 14);
    EXPECT_EQ(ws->receive(answer, sizeof answer, false, time), 8u);
  });
  EXPECT_EQ(f.number, 0) << f.message;
}

TEST_F(DirectWebSocketTest, AbortAndTimeOutEndAWaitingReceive) {
  auto ws = open(30000);
  unsigned char byte = 0;
  std::int64_t time = 0;
  // No request has been sent, so the server has nothing to answer and the wait runs into the 100
  // ms.
  ws->setTimeout(100);
  EXPECT_EQ(failureOf([&] { (void)ws->receive(&byte, 1, true, time); }).number, 89009);
  ws->setTimeout(0xFFFFFFFFu);
  Failure f;
  // A single abort could arrive before the receive has begun to wait, so it is repeated until the
  // receive returns. f is read only after that.
  qesa::test::pokeUntilReturned([&] { f = failureOf([&] { (void)ws->receive(&byte, 1, true, time); }); },
                                [&] { ws->abort(); });
  EXPECT_EQ(f.number, 89203);
  EXPECT_NE(f.message.find("WebSocket recv failed"), std::string::npos) << f.message;
}

// ---------------------------------------------------------------- frames from the server

using qesa::test::WebSocketPeer;

// Data frames carry one byte stream: an empty one adds nothing (and ends
// nothing), a message may come in fragments; text frames and fragments
// outside a message are refused and fail the connection.
TEST(WebSocketPeerTest, DataFramesMakeOneBinaryStream) {
  // The first argument of frame is the first header byte: 0x80 marks the final fragment, and the
  // low four bits are the opcode, 0 for continuation, 1 for text, 2 for binary. So 0x02, 0x00,
  // 0x80 is one message in three fragments.
  const struct {
    const char* what;
    std::vector<std::string> frames;
    const char* stream;  // null: the connection fails
  } cases[] = {
      {"empty binary frames", {WebSocketPeer::frame(0x82, ""), WebSocketPeer::frame(0x82, "abcd")}, "abcd"},
      {"a fragmented message",
       {WebSocketPeer::frame(0x02, "ab"), WebSocketPeer::frame(0x00, ""), WebSocketPeer::frame(0x80, "cd")},
       "abcd"},
      {"a text frame", {WebSocketPeer::frame(0x81, "abcd")}, nullptr},
      {"a continuation without a message", {WebSocketPeer::frame(0x80, "abcd")}, nullptr},
      {"a binary frame inside a message",
       {WebSocketPeer::frame(0x02, "ab"), WebSocketPeer::frame(0x82, "cd")},
       nullptr},
  };
  for (const auto& k : cases) {
    std::vector<WebSocketPeer::Burst> bursts;
    for (const std::string& f : k.frames) bursts.push_back({f});
    WebSocketPeer peer(bursts);
    auto ws = openWebSocket(peer.port(), 30000);
    ws->setTimeout(20000);
    char out[4] = {};
    std::int64_t time = 0;
    // Asks for all 4 bytes and not for a part, so "ab" and "cd" must be joined across frames. In
    // the last case the valid "ab" arrives first, yet the receive still has to fail.
    const Failure f = failureOf([&] { (void)ws->receive(out, sizeof out, false, time); });
    if (k.stream != nullptr) {
      EXPECT_EQ(f.number, 0) << k.what << ": " << f.message;
      EXPECT_EQ(std::string(out, sizeof out), k.stream) << k.what;
    } else {
      EXPECT_EQ(f.number, 89203) << k.what << ": " << f.message;
      ws.reset();
      // 1002 is the protocol error status of RFC 6455. The client is destroyed first, so its side
      // of the connection has ended when the peer is asked what it got.
      EXPECT_EQ(peer.closeStatus(), 1002) << k.what;
    }
  }
}

// A server that sends while nobody asks: the queue stops at the packet size
// limit and the connection fails (status 1009) instead of taking all it gets.
TEST(WebSocketPeerTest, BytesNobodyAskedForAreBoundedByThePacketSizeLimit) {
  WebSocketPeer peer({{WebSocketPeer::frame(0x82, std::string(1 << 16, 'x')), 512},  // 32 MiB
                      {WebSocketPeer::frame(0x88, std::string("\x03\xE8", 2))}});
  // With a limit of 1 MiB the payload of 16 frames of 64 KiB fills the queue, far short of the 512
  // on offer.
  auto ws = openWebSocket(peer.port(), 30000, 1u << 20);
  // Nothing has been received up to here, so it is the client's own reading that must stop. The
  // peer then cannot get everything out, and its closing frame with the normal status 1000 is not
  // reached.
  EXPECT_FALSE(peer.waitSent());
  ws->setTimeout(20000);
  char byte = 0;
  std::int64_t time = 0;
  // The failure outranks whatever was queued before it: not even one byte is handed out.
  EXPECT_EQ(failureOf([&] { (void)ws->receive(&byte, 1, true, time); }).number, 89203);
  ws.reset();
  EXPECT_EQ(peer.closeStatus(), 1009);
}

// A client socket over fixed bytes; their end is a closed peer.
class BytesSocket : public Communication::Raw::ClientSocket {
 public:
  explicit BytesSocket(std::string bytes) : bytes_(std::move(bytes)) {}
  using ClientSocket::receive;
  using ClientSocket::send;
  // Drops the bytes and reports them all as sent; only the receiving side matters here.
  std::int64_t send(void const*, std::size_t length, std::int64_t& t) override {
    t = 0;
    return static_cast<std::int64_t>(length);
  }
  // Gives the full length or throws, ignoring the partial flag. A request for more than is left
  // consumes nothing and raises the shutdown error, which a test can tell from the frame reader's
  // own errors.
  std::uint64_t receive(void* buffer, std::uint64_t length, bool, std::int64_t& t) override {
    t = 0;
    if (length > bytes_.size() - at_) {
      mion::runtime_error e(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_SHUTDOWN());
      mion::tThrow(e);
    }
    std::memcpy(buffer, bytes_.data() + at_, length);
    at_ += length;
    return length;
  }
  void setTimeout(unsigned int) override {}
  void getLocalAddress(mion::basic_string<char>&) const override {}
  void abort() override {}

 private:
  std::string bytes_;
  // Read position, never beyond the size of bytes_, so the subtraction in receive cannot wrap
  // around.
  std::size_t at_ = 0;
};

TEST(WebSocketFrameTest, ServerFramesAreCheckedBeforeTheirPayloadIsRead) {
  const std::string big(300, 'x');
  // Lengths are passed explicitly because many frames contain zero bytes. Literals are split after
  // a hex escape where the next letter would be taken as another hex digit: "\x03" followed by abc
  // would otherwise be one escape.
  const struct {
    const char* what;
    std::string bytes;
    unsigned flags;
    std::uint64_t length;
    const char* error;  // null: accepted
  } cases[] = {
      {"binary",
       std::string("\x82\x03"
                   "abc",
                   5),
       0x82, 3, nullptr},
      {"continuation without FIN",
       std::string("\x00\x01"
                   "a",
                   3),
       0x00, 1, nullptr},
      {"16-bit length", std::string("\x82\x7E\x01\x2C", 4) + big, 0x82, 300, nullptr},
      {"64-bit length", std::string("\x82\x7F\0\0\0\0\0\0\x01\x2C", 10) + big, 0x82, 300, nullptr},
      {"ping", std::string("\x89\x00", 2), 0x89, 0, nullptr},
      {"masked",
       std::string("\x82\x83"
                   "abcdxyz",
                   9),
       0, 0, "masked frame from the server"},
      {"reserved bit",
       std::string("\xC2\x01"
                   "a",
                   3),
       0, 0, "reserved bits"},
      {"unknown opcode", std::string("\x83\x00", 2), 0, 0, "unknown opcode"},
      {"fragmented ping", std::string("\x09\x00", 2), 0, 0, "control frame"},
      {"long close", std::string("\x88\x7E\x00\x7E", 4) + std::string(126, 'c'), 0, 0, "control frame"},
      {"beyond the buffer", std::string("\x82\x7F\0\0\0\0\0\0\x04\x01", 10), 0, 0, "exceeds the buffer of 1024"},
      {"beyond 2^63", std::string("\x82\x7F\x80\0\0\0\0\0\0\x01", 10), 0, 0, "out of range"},
  };
  unsigned char buffer[1024];
  // A second byte of 0x7E announces a 16-bit length and 0x7F a 64-bit one, so 01 2C at the end
  // gives 300. The case beyond the buffer announces 0x0401 = 1025 bytes for a buffer of 1024 and
  // supplies none: reading before checking would end in the socket's shutdown error instead of
  // 89200.
  for (const auto& k : cases) {
    BytesSocket socket(k.bytes);
    Network::WebSocketFrame frame;
    bool started = false;
    const Failure f = failureOf([&] { Network::readWebSocketFrame(socket, buffer, sizeof buffer, frame, started); });
    if (k.error == nullptr) {
      EXPECT_EQ(f.number, 0) << k.what << ": " << f.message;
      EXPECT_EQ(frame.flags, k.flags) << k.what;
      EXPECT_EQ(frame.length, k.length) << k.what;
    } else {
      EXPECT_EQ(f.number, 89200) << k.what;
      EXPECT_NE(f.message.find(k.error), std::string::npos) << k.what << ": " << f.message;
    }
  }
  // Room for the 20-byte SHA-1 digest in Base64, which is 28 characters, and the terminating zero
  // that the comparison needs.
  char accept[29];
  Network::webSocketAccept("dGhlIHNhbXBsZSBub25jZQ==", 24, accept);  // the example of RFC 6455
  EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
