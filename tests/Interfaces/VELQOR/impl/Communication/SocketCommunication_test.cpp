/*
 * Runs SocketCommunication through its whole life: reading settings, opening, exchanging packets,
 * receiving damaged replies, timing out and being aborted. A fixture builds the communication from
 * a connection URI, either against a loopback TestServer or with no server at all. Server
 * behaviour is scripted by fault strings, which have to be in the options before the server is
 * constructed. A usual exchange is openOn, then request, then receive into a Reply, whose raw
 * bytes are checked at fixed offsets. Failures are compared by error number, and the connection
 * state is checked after most of them.
 */
#include "Interfaces/VELQOR/impl/Communication/SocketCommunication.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "Interfaces/VELQOR/impl/Communication/RequestBuilder.hpp"
#include "Interfaces/VELQOR/impl/Network/LoopbackPeers.hpp"
#include "Interfaces/VELQOR/impl/Runtime/ClientRuntime.hpp"
#include "Interfaces/VELQOR/impl/error/ClientErrorDefinitions.hpp"
#include "common/ConnectionURITestSupport.hpp"
#include "common/TestServer.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using qesa::test::requestPacket;
using VELQOR::ConnectionURI;
using VELQOR::SocketCommunication;

mion::allocator& alloc() { return mion::allocator::global_allocator(); }

// Holds one received packet, either in the fixture's own array or in a block from alloc(). Only
// the second kind is released here, so a Reply with fresh set must not be copied, or the block
// would be freed twice.
struct Reply {
  void* buffer = nullptr;
  unsigned long length = 0;
  bool fresh = false;  // received into a buffer of its own
  ~Reply() {
    if (fresh) {
      alloc().deallocate(buffer);
    }
  }
  unsigned char byte(std::size_t i) const { return static_cast<const unsigned char*>(buffer)[i]; }
  std::uint32_t u32(std::size_t i) const {
    // memcpy allows any offset, aligned or not; the value is read in the byte order of the host.
    std::uint32_t v;
    std::memcpy(&v, static_cast<const unsigned char*>(buffer) + i, 4);
    return v;
  }
};

class SocketCommunicationTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime = VELQOR::GetClientRuntime(); }

  // The ConnectionURI lives only until this function returns, while the communication built from
  // it is used long afterwards.
  std::unique_ptr<SocketCommunication> make(const std::string& location,
                                            std::initializer_list<std::pair<const char*, const char*>> args = {}) {
    ConnectionURI uri(qesa::test::uriText(location, args).c_str(), alloc());
    return std::make_unique<SocketCommunication>(uri, *runtime, alloc(), nullptr);
  }

  std::unique_ptr<SocketCommunication> openOn(const qesa::test::TestServer& server,
                                              std::initializer_list<std::pair<const char*, const char*>> args = {}) {
    auto c = make(std::string(server.host()) + ":" + std::to_string(server.port()), args);
    c->open(5000);
    return c;
  }

  // Offers the fixture's array and learns from the changed pointer whether the reply came in
  // another buffer. If the inner receive throws, fresh stays false and Reply releases nothing. A
  // reply that stayed in the array is valid only until the next call, which offers the same array
  // again.
  void receive(SocketCommunication& c, Reply& r, unsigned int timeout = 5000) {
    r.buffer = small;
    // Starts below zero so that the check at the end also proves the time was written.
    long long time = -1;
    c.receive(&r.buffer, sizeof small, r.length, timeout, time, alloc());
    r.fresh = r.buffer != small;
    EXPECT_GE(time, 0);
  }

  // Turns a thrown mion::exception into its number. A call that throws nothing gives 0, which
  // matches none of the expected codes; exceptions of other types pass through to the test
  // framework.
  static int expectError(const std::function<void()>& f) {
    try {
      f();
    } catch (const mion::exception& e) {
      return e.error_no();
    }
    return 0;
  }

  VELQOR::Runtime* runtime = nullptr;
  unsigned char small[4096];
};

TEST_F(SocketCommunicationTest, SettingsFromTheCommunicationURI) {
  // A null entry leaves the parameter out of the URI. Too small a size becomes 1048576, as for
  // 500000 or -5, but 4294967295 also gives 1048576 and is not cut down to the limit. The limit is
  // held between 1048576 and 2147483647, so 1000 is raised, 3000000000 is lowered and 2000000 is
  // kept.
  struct Case {
    const char* size;
    const char* limit;
    unsigned long long packetSize, packetSizeLimit;
  } cases[] = {
      {nullptr, nullptr, 1048576, 2147483647},   {"500000", nullptr, 1048576, 2147483647},
      {"4194304", nullptr, 4194304, 2147483647}, {"4294967295", nullptr, 1048576, 2147483647},
      {nullptr, "1000", 1048576, 1048576},       {nullptr, "3000000000", 1048576, 2147483647},
      {"-5", "2000000", 1048576, 2000000},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<const char*, const char*>> args;
    if (c.size) args.emplace_back("PACKETSIZE", c.size);
    if (c.limit) args.emplace_back("packetsizelimit", c.limit);
    ConnectionURI uri(qesa::test::uriText("db:1", args).c_str(), alloc());
    SocketCommunication s(uri, *runtime, alloc(), nullptr);
    EXPECT_EQ(s.getPacketSize(), c.packetSize) << (c.size ? c.size : "-") << " " << (c.limit ? c.limit : "-");
    EXPECT_EQ(s.getPacketSizeLimit(), c.packetSizeLimit) << (c.size ? c.size : "-") << " " << (c.limit ? c.limit : "-");
  }
  // The blanks and brackets around the address must go, while the scope after the percent sign
  // stays part of the host.
  auto s = make(" [fe80::1%eth0]:30015 ", {{"resolveHostName", "ipv6only"}});
  EXPECT_STREQ(s->getHost(), "fe80::1%eth0");
  EXPECT_EQ(s->getPort(), 30015);
  EXPECT_EQ(s->getResolvePolicy(), Network::Address::IPv6Only);
  mion::basic_string<char> local(alloc());
  // Nothing has been opened yet, so there is no local address to report.
  s->getLocalAddress(local);
  EXPECT_TRUE(local.empty());
}

TEST_F(SocketCommunicationTest, OpenRefusalsTouchNoNetwork) {
  qesa::test::RefusingPort nobody;  // a refused connect would give 89006 instead
  const std::string location = "127.0.0.1:" + std::to_string(nobody.port());
  EXPECT_EQ(expectError([&] { make(location)->open(0); }), 200109);
  struct Case {
    const char* name;
    const char* value;
    const char* named;
  } unavailable[] = {
      {"ENCRYPT", "TRUE", "TLS"},
      {"sslDatabaseReplication", "1", "TLS"},
      {"WEBSOCKETURL", "/sql", "WebSocket"},
      {"PROXY_HOST", "proxy", "SOCKS5"},
  };
  for (const Case& c : unavailable) {
    // Every row also carries proxyHttp=0, which matters for the PROXY_HOST row: its message has to
    // name SOCKS5.
    auto s = make(location, {{c.name, c.value}, {"proxyHttp", "0"}});
    try {
      s->open(1000);
      ADD_FAILURE() << c.name;
    } catch (const mion::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_FALSE(s->isConnected());
  }
  // An address that does not split stops the open.
  EXPECT_EQ(expectError([&] { make("db host:80")->open(1000); }), 89005);
  // Port 0 is refused with the same number as an address that cannot be split.
  EXPECT_EQ(expectError([&] { make("127.0.0.1:0")->open(1000); }), 89005);
  // Without a session nothing is sent.
  long long time = 0;
  unsigned char packet[64] = {};
  EXPECT_EQ(expectError([&] { make(location)->request(packet, sizeof packet, 1000, time, false); }), 200102);
}

TEST_F(SocketCommunicationTest, OpenExchangesAndCompressesFromTheThreshold) {
  qesa::test::TestServer server;
  // Counted after the server has started and before the client opens, so the comparison after the
  // inner block shows whether destroying the communication gave its socket back.
  const int descriptors = qesa::test::openDescriptorCount();
  {
    auto c = openOn(server);
    EXPECT_TRUE(c->isConnected());
    // A second open is refused and must leave the existing session usable, as the exchanges below
    // rely on it.
    EXPECT_EQ(expectError([&] { c->open(1000); }), 200101);
    EXPECT_TRUE(c->isConnected());
    mion::basic_string<char> local(alloc());
    c->getLocalAddress(local);
    EXPECT_STREQ(local.c_str(), "127.0.0.1");

    struct Case {
      std::size_t length;
      bool compress;
      unsigned long long onWire;  // 0: compressed, below the length
    } cases[] = {{10239, true, 10239}, {10240, true, 0}, {30000, false, 0}, {200, true, 200}};
    for (const Case& k : cases) {
      auto request = requestPacket(qesa::test::kDbConnectInfo, k.length);
      const auto before = request;
      long long sendTime = -1;
      c->request(request.data(), request.size(), 5000, sendTime, k.compress);
      EXPECT_EQ(request, before);  // the caller's packet is never changed
      EXPECT_GE(sendTime, 0);
      if (!k.compress) {
        EXPECT_EQ(c->getLastCompressedDataLength(), 0u);
      } else if (k.onWire != 0) {
        EXPECT_EQ(c->getLastCompressedDataLength(), k.onWire);
      } else {
        EXPECT_GT(c->getLastCompressedDataLength(), 56u);
        // For the 10240-byte row the bound is 9728, so compression has to save more than five
        // percent.
        EXPECT_LT(c->getLastCompressedDataLength(), k.length * 95 / 100);
      }
      Reply r;
      receive(*c, r);
      // Fatal on purpose, because the checks below read bytes 12 to 15 and 44.
      ASSERT_GE(r.length, 56u) << k.length;
      EXPECT_EQ(r.byte(44), 2) << "a reply segment, the server decoded the request of " << k.length;
      // The field at offset 12 counts the bytes that follow the first 32.
      EXPECT_EQ(r.length, 32 + r.u32(12));
      EXPECT_FALSE(r.fresh);
    }
  }
  EXPECT_EQ(qesa::test::openDescriptorCount(), descriptors);
}

TEST_F(SocketCommunicationTest, IncompressibleRequestGoesOutAsItIs) {
  qesa::test::TestServer server;
  auto c = openOn(server);
  auto request = requestPacket(qesa::test::kDbConnectInfo, 20000);
  // The fixed seed gives the same bytes on each run. Filling starts at 72, so the start of the
  // packet stays as requestPacket built it and the server can still answer.
  std::mt19937 random(7);
  for (std::size_t i = 72; i < request.size(); ++i) {
    request[i] = static_cast<unsigned char>(random());
  }
  long long time = 0;
  c->request(request.data(), request.size(), SocketCommunication::NoTimeout, time, true);
  // At 20000 bytes the packet is above the threshold and compression is requested, yet random data
  // does not shrink, so the full length is reported.
  EXPECT_EQ(c->getLastCompressedDataLength(), 20000u);
  Reply r;
  receive(*c, r);
  EXPECT_EQ(r.byte(44), 2);
}

TEST_F(SocketCommunicationTest, CompressedReplyIsDecodedInPlace) {
  qesa::test::TestServer::Options options;
  options.faults = {"redirect at=DBCONNECTINFO times=0 host=" + std::string(6000, 'h'), "compress times=0"};
  qesa::test::TestServer server(options);
  auto c = openOn(server);
  auto request = requestPacket(qesa::test::kDbConnectInfo, 100);
  long long time = 0;
  c->request(request.data(), request.size(), 5000, time, false);
  Reply r;
  receive(*c, r);
  ASSERT_TRUE(r.fresh);  // larger than the 4096-byte buffer offered
  // The packet handed over must look as if it had never been compressed: this bit is clear and the
  // length field matches the decoded size.
  EXPECT_EQ(r.byte(22) & 0x02, 0);
  EXPECT_EQ(r.length, 32 + r.u32(12));
  EXPECT_GT(r.length, 6000u);
  EXPECT_GT(c->getLastCompressedDataLength(), 56u);
  // The request went out with compression off, so this count comes from the reply. Fewer than 1000
  // bytes received for more than 6000 decoded shows that the reply really travelled compressed.
  EXPECT_LT(c->getLastCompressedDataLength(), 1000u);
  const std::string body(static_cast<const char*>(r.buffer) + 56, r.length - 56);
  EXPECT_NE(body.find(std::string(6000, 'h')), std::string::npos);
}

TEST_F(SocketCommunicationTest, PingRepliesAreSkippedAndErrorRepliesGetTheirOwnBuffer) {
  qesa::test::TestServer::Options options;
  options.faults = {"delay ms=600 pings=2 at=DBCONNECTINFO",
                    "error code=4711 text=\"injected\" at=DBCONNECTINFO skip=1"};
  qesa::test::TestServer server(options);
  auto c = openOn(server);
  auto request = requestPacket(qesa::test::kDbConnectInfo, 100);
  long long time = 0;
  c->request(request.data(), request.size(), 5000, time, false);
  Reply r;
  receive(*c, r, 450);  // each ping restarts the 450 ms; the whole wait is 600 ms
  EXPECT_EQ(r.byte(44), 2);
  EXPECT_NE(*reinterpret_cast<const short*>(static_cast<const unsigned char*>(r.buffer) + 46), 17);

  c->request(request.data(), request.size(), 5000, time, false);
  Reply error;
  receive(*c, error);
  EXPECT_EQ(error.byte(44), 5);
  EXPECT_LT(error.length, sizeof small);
  // The error reply would have fitted into the 4096 bytes offered, but it still arrives in a
  // separate buffer, which the caller has to release.
  EXPECT_TRUE(error.fresh);
}

TEST_F(SocketCommunicationTest, MalformedRepliesCloseTheConnection) {
  struct Case {
    const char* fault;
    int error;
  } cases[] = {
      {"malformed variant=session_id at=DBCONNECTINFO", 200110},
      {"malformed variant=varpart_over at=DBCONNECTINFO", 200108},
      {"malformed variant=bad_lz4 at=DBCONNECTINFO", 200111},
      {"malformed variant=bad_varpart at=DBCONNECTINFO", 200104},
      {"close_mid_reply bytes=40 at=DBCONNECTINFO", 89008},
      {"close_mid_reply bytes=70 at=DBCONNECTINFO", 89008},
  };
  for (const Case& k : cases) {
    qesa::test::TestServer::Options options;
    options.faults = {k.fault};
    qesa::test::TestServer server(options);
    auto c = openOn(server);
    // Taken while the client is connected; a lower count after the failure proves that the socket
    // itself was closed, not just marked as closed.
    const int descriptors = qesa::test::openDescriptorCount();
    auto request = requestPacket(qesa::test::kDbConnectInfo, 100);
    long long time = 0;
    c->request(request.data(), request.size(), 5000, time, false);
    Reply r;
    EXPECT_EQ(expectError([&] { receive(*c, r); }), k.error) << k.fault;
    EXPECT_FALSE(c->isConnected()) << k.fault;
    EXPECT_LT(qesa::test::openDescriptorCount(), descriptors) << k.fault;
    // After the failure the object behaves like one that was never opened.
    EXPECT_EQ(expectError([&] { c->request(request.data(), request.size(), 5000, time, false); }), 200102);
  }
}

TEST_F(SocketCommunicationTest, SilentPeerTimesOutAndAbortEndsAWait) {
  qesa::test::TestServer::Options options;
  options.faults = {"silent at=DBCONNECTINFO times=0"};
  qesa::test::TestServer server(options);
  auto request = requestPacket(qesa::test::kDbConnectInfo, 100);
  long long time = 0;
  {
    auto c = openOn(server);
    c->request(request.data(), request.size(), 5000, time, false);
    Reply r;
    EXPECT_EQ(expectError([&] { receive(*c, r, 200); }), 89009);
    EXPECT_FALSE(c->isConnected());
  }
  auto c = openOn(server);
  c->request(request.data(), request.size(), 5000, time, false);
  // The pause gives the main thread time to enter its wait. That wait has no timeout, so only the
  // abort from this thread can end it.
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    c->abort();
  });
  Reply r;
  EXPECT_EQ(expectError([&] { receive(*c, r, SocketCommunication::NoTimeout); }), 89010);
  // expectError has already caught the exception, so the join is reached; destroying a thread that
  // is still joinable would terminate the process.
  aborter.join();
  EXPECT_FALSE(c->isConnected());
  c->abort();  // without a socket: nothing happens
}

TEST_F(SocketCommunicationTest, RefusedAndSilentOpen) {
  qesa::test::RefusingPort nobody;
  auto refused = make("127.0.0.1:" + std::to_string(nobody.port()));
  // Here the settings are valid, so the number comes from the connection attempt itself.
  EXPECT_EQ(expectError([&] { refused->open(2000); }), 89006);
  EXPECT_FALSE(refused->isConnected());
}

TEST_F(SocketCommunicationTest, UserNameIsKept) {
  auto c = make("db:1");
  const char* name = nullptr;
  // Starts at 7 so that the 0 expected below must have been written by the call.
  unsigned long length = 7;
  VELQOR_StringEncodingType::Encoding encoding;
  c->getUserName(name, length, encoding);
  EXPECT_EQ(length, 0u);
  c->setUserName("SYSTEM", 6, VELQOR_StringEncodingType::UTF8);
  c->getUserName(name, length, encoding);
  // The string is built from pointer and length, so the test does not depend on a terminating
  // zero.
  EXPECT_EQ(std::string(name, length), "SYSTEM");
  EXPECT_EQ(encoding, VELQOR_StringEncodingType::UTF8);
}

}  // namespace
