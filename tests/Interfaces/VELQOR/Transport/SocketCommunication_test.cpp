/*
 * Exercises the client's packet connection through real sockets on the loopback address, against a
 * test server that is told by fault strings how to misbehave. The fixture builds a connection from
 * a URI text, opens it and wraps the receive, so that a test mostly runs open, request and receive
 * in that order and then inspects the reply bytes. Failures are compared by error number, and a
 * failed receive is expected to leave the connection closed until open is called again. The cases
 * go from settings and plain exchanges through compression, heartbeats, cut and malformed replies,
 * timeouts and aborts to trace output and TLS. Replies that fit share one buffer in the fixture,
 * so their bytes last only until the next receive.
 */
#include "Interfaces/VELQOR/Transport/SocketCommunication.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/LoopbackPeers.hpp"
#include "Interfaces/VELQOR/Transport/RequestBuilder.hpp"
#include "Interfaces/VELQOR/Transport/TracedChild.hpp"
#include "common/ConnectionURITestSupport.hpp"
#include "common/GlobalAllocator.hpp"
#include "common/PokeUntilReturned.hpp"
#include "common/TestServer.hpp"
#include "common/WithoutSecudir.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using qesa::test::requestPacket;
using VELQOR::ConnectionURI;
using VELQOR::SocketCommunication;

using qesa::test::alloc;

// Holds one received packet and releases it only when the receive replaced the offered buffer.
// Keep it in place and pass it by reference: a copy of a fresh reply would hand the same memory to
// the allocator twice.
struct Reply {
  void* buffer = nullptr;
  unsigned long length = 0;
  bool fresh = false;  // received into a buffer of its own
  ~Reply() {
    if (fresh) {
      alloc().deallocate(buffer);
    }
  }
  // The index is not checked against length, so a test that cannot be sure of the size asserts it
  // first.
  unsigned char byte(std::size_t i) const { return static_cast<const unsigned char*>(buffer)[i]; }
  // Copies the four bytes out because the offset into the packet need not be aligned for a 32-bit
  // read. The value is taken in the byte order of the machine.
  std::uint32_t u32(std::size_t i) const {
    std::uint32_t v;
    std::memcpy(&v, static_cast<const unsigned char*>(buffer) + i, 4);
    return v;
  }
};

// Gives the tests the runtime, a shared receive buffer and helpers that build, open and read a
// connection. A new fixture object is made for each test, so neither the buffer nor the
// connections carry over.
class SocketCommunicationTest : public ::testing::Test {
  qesa::test::WithoutSecudir withoutSecudir_;  // the trust stores are PEM files

 protected:
  void SetUp() override { runtime = VELQOR::GetClientRuntime(); }

  // Turns the location and the arguments into a URI and constructs the connection without a
  // tracer. It does not open it, which lets a test look at the settings or provoke a failing open
  // itself.
  std::unique_ptr<SocketCommunication> make(const std::string& location,
                                            std::initializer_list<std::pair<const char*, const char*>> args = {}) {
    ConnectionURI uri(qesa::test::uriText(location, args).c_str(), alloc());
    return std::make_unique<SocketCommunication>(uri, *runtime, alloc(), nullptr);
  }

  // Opens with a limit of 5000 and lets an exception through, so a test that cannot connect ends
  // there instead of going on with a closed connection.
  std::unique_ptr<SocketCommunication> openOn(const qesa::test::TestServer& server,
                                              std::initializer_list<std::pair<const char*, const char*>> args = {}) {
    auto c = make(std::string(server.host()) + ":" + std::to_string(server.port()), args);
    c->open(5000);
    return c;
  }

  // Offers the fixture's buffer and finds out from the pointer afterwards whether the reply was
  // put elsewhere. If the receive throws, the line that sets fresh is not reached, so the Reply
  // releases nothing. A reply that is not fresh is overwritten by the next receive, which is why
  // tests that compare replies copy them into strings first.
  void receive(SocketCommunication& c, Reply& r, unsigned int timeout = 5000) {
    r.buffer = small;
    // Starts at a value no measured time can have, so the check below shows that the receive wrote
    // it.
    long long time = -1;
    c.receive(&r.buffer, sizeof small, r.length, timeout, time, alloc());
    r.fresh = r.buffer != small;
    EXPECT_GE(time, 0);
  }

  // Runs f and turns a thrown mion::exception into its number, with 0 standing for no exception.
  // Other exception types pass through and fail the test. Checks after the call still run, which
  // the tests use to look at the state the failure left behind.
  static int expectError(const std::function<void()>& f) {
    try {
      f();
    } catch (const mion::exception& e) {
      return e.error_no();
    }
    return 0;
  }

  VELQOR::Runtime* runtime = nullptr;
  // Lives in the fixture rather than in the helper because a Reply keeps pointing into it after
  // receive has returned. Its 4096 bytes are the bound that decides which replies need a buffer of
  // their own.
  unsigned char small[4096];
};

// Pins how the two size settings are brought into range. A packet size of 500000 is raised to
// 1048576, while 4194304 is kept; 4294967295 and -5 both end at 1048576. A limit of 1000 is raised
// to the packet size, 1048576, and 3000000000 is cut to 2147483647.
TEST_F(SocketCommunicationTest, SettingsFromTheCommunicationURI) {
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
    // A null entry leaves the argument out of the URI altogether, which is how the defaults are
    // tested.
    if (c.size) args.emplace_back("PACKETSIZE", c.size);
    if (c.limit) args.emplace_back("packetsizelimit", c.limit);
    ConnectionURI uri(qesa::test::uriText("db:1", args).c_str(), alloc());
    SocketCommunication s(uri, *runtime, alloc(), nullptr);
    EXPECT_EQ(s.getPacketSize(), c.packetSize) << (c.size ? c.size : "-") << " " << (c.limit ? c.limit : "-");
    EXPECT_EQ(s.getPacketSizeLimit(), c.packetSizeLimit) << (c.size ? c.size : "-") << " " << (c.limit ? c.limit : "-");
  }
  // The blanks around the location and the brackets around the address must go, while the zone
  // behind the percent sign stays part of the host. The colons inside the brackets must not be
  // taken for the one before the port.
  auto s = make(" [fe80::1%eth0]:30015 ", {{"resolveHostName", "ipv6only"}});
  EXPECT_STREQ(s->getHost(), "fe80::1%eth0");
  EXPECT_EQ(s->getPort(), 30015);
  EXPECT_EQ(s->getResolvePolicy(), Network::Address::IPv6Only);
  // Before an open there is no socket to ask, so the local address comes back empty rather than as
  // an error.
  mion::basic_string<char> local(alloc());
  s->getLocalAddress(local);
  EXPECT_TRUE(local.empty());
}

TEST_F(SocketCommunicationTest, OpenRefusalsTouchNoNetwork) {
  qesa::test::RefusingPort nobody;  // a refused connect would give 89006 instead
  const std::string location = "127.0.0.1:" + std::to_string(nobody.port());
  // The connection is made inside the lambda, so an error from the constructor would be caught and
  // compared too. The time limit of 0 has to be refused before a connect is tried, or the refusing
  // port would show.
  EXPECT_EQ(expectError([&] { make(location)->open(0); }), 200109);
  // An address that does not split stops the open.
  EXPECT_EQ(expectError([&] { make("db host:80")->open(1000); }), 89005);
  // This text splits well into host and port, yet port 0 is refused with the same number as an
  // address that cannot be split.
  EXPECT_EQ(expectError([&] { make("127.0.0.1:0")->open(1000); }), 89005);
  // Without a session nothing is sent.
  long long time = 0;
  unsigned char packet[64] = {};
  EXPECT_EQ(expectError([&] { make(location)->request(packet, sizeof packet, 1000, time, false); }), 200102);
}

// Sends packets on both sides of the compression threshold over one connection: 10239 bytes go out
// unchanged and 10240 bytes are compressed. The other cases show that the caller's flag can switch
// compression off and that a short packet is left alone even with the flag set.
TEST_F(SocketCommunicationTest, OpenExchangesAndCompressesFromTheThreshold) {
  qesa::test::TestServer server;
  // Taken once the server is running and before the connection exists, so the same count at the
  // end means the connection gave back the descriptors it had opened.
  const int descriptors = qesa::test::openDescriptorCount();
  {
    auto c = openOn(server);
    EXPECT_TRUE(c->isConnected());
    // A second open on a live connection is refused and must not disturb the first one, which
    // carries the exchanges below.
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
      // A copy for the comparison after the request: compression has to work on memory of its own,
      // since callers may send the same packet again.
      const auto before = request;
      long long sendTime = -1;
      c->request(request.data(), request.size(), 5000, sendTime, k.compress);
      EXPECT_EQ(request, before);  // the caller's packet is never changed
      EXPECT_GE(sendTime, 0);
      if (!k.compress) {
        // Zero means that compression was not asked for. When it was asked for but not applied,
        // the full length is reported instead, as the next branch checks.
        EXPECT_EQ(c->getLastCompressedDataLength(), 0u);
      } else if (k.onWire != 0) {
        EXPECT_EQ(c->getLastCompressedDataLength(), k.onWire);
      } else {
        // The exact compressed size is left open and only bounded. For 10240 bytes the upper bound
        // is 10240 * 95 / 100 = 9728.
        EXPECT_GT(c->getLastCompressedDataLength(), 56u);
        EXPECT_LT(c->getLastCompressedDataLength(), k.length * 95 / 100);
      }
      Reply r;
      receive(*c, r);
      // An assertion that stops the test, because the checks below read bytes 12 to 15 and byte
      // 44, which a shorter reply might not have.
      ASSERT_GE(r.length, 56u) << k.length;
      EXPECT_EQ(r.byte(44), 2) << "a reply segment, the server decoded the request of " << k.length;
      // The 32-bit value at offset 12 counts what follows the first 32 bytes, so the two together
      // must give the received length.
      EXPECT_EQ(r.length, 32 + r.u32(12));
      EXPECT_FALSE(r.fresh);
    }
  }
  // The connection was destroyed at the end of the block above, without an explicit close, so its
  // destructor is what is tested here.
  EXPECT_EQ(qesa::test::openDescriptorCount(), descriptors);
}

// Covers a packet that is above the threshold and has compression requested but does not shrink.
// The reported length of 20000 equals the request, and the reply shows that the server could read
// it.
TEST_F(SocketCommunicationTest, IncompressibleRequestGoesOutAsItIs) {
  qesa::test::TestServer server;
  auto c = openOn(server);
  auto request = requestPacket(qesa::test::kDbConnectInfo, 20000);
  // A fixed seed gives the same bytes on each run, so the result does not depend on chance.
  std::mt19937 random(7);
  // The first 72 bytes stay as requestPacket built them, so that the server still recognises the
  // request; only what follows is overwritten.
  for (std::size_t i = 72; i < request.size(); ++i) {
    request[i] = static_cast<unsigned char>(random());
  }
  long long time = 0;
  c->request(request.data(), request.size(), SocketCommunication::NoTimeout, time, true);
  EXPECT_EQ(c->getLastCompressedDataLength(), 20000u);
  Reply r;
  receive(*c, r);
  EXPECT_EQ(r.byte(44), 2);
}

TEST_F(SocketCommunicationTest, CompressedReplyIsDecodedInPlace) {
  qesa::test::TestServer::Options options;
  // The long host name makes the decoded reply larger than the 4096 bytes offered, and as one
  // repeated letter it compresses to far less. So the size on the wire would fit the buffer
  // although the decoded size does not.
  options.faults = {"redirect at=DBCONNECTINFO times=0 host=" + std::string(6000, 'h'), "compress times=0"};
  qesa::test::TestServer server(options);
  auto c = openOn(server);
  auto request = requestPacket(qesa::test::kDbConnectInfo, 100);
  long long time = 0;
  c->request(request.data(), request.size(), 5000, time, false);
  Reply r;
  receive(*c, r);
  ASSERT_TRUE(r.fresh);  // larger than the 4096-byte buffer offered
  // The caller must see a plain packet: bit 0x02 of byte 22 is clear, and the length at offset 12
  // describes the decoded bytes, not those that came over the wire.
  EXPECT_EQ(r.byte(22) & 0x02, 0);
  EXPECT_EQ(r.length, 32 + r.u32(12));
  EXPECT_GT(r.length, 6000u);
  // The request went out with compression off, so a value other than zero can only come from the
  // reply. The receive updates the same counter as the request.
  EXPECT_GT(c->getLastCompressedDataLength(), 56u);
  EXPECT_LT(c->getLastCompressedDataLength(), 1000u);
  const std::string body(static_cast<const char*>(r.buffer) + 56, r.length - 56);
  // Finding the whole run of 6000 letters shows that the content was restored, which the length
  // checks alone would not.
  EXPECT_NE(body.find(std::string(6000, 'h')), std::string::npos);
}

TEST_F(SocketCommunicationTest, PingRepliesAreSkippedAndErrorRepliesGetTheirOwnBuffer) {
  qesa::test::TestServer::Options options;
  // The two faults hit different exchanges: the first request gets the delayed answer, and skip=1
  // leaves it alone so that the error answers the second.
  options.faults = {"delay ms=2400 pings=2 at=DBCONNECTINFO",
                    "error code=4711 text=\"injected\" at=DBCONNECTINFO skip=1"};
  qesa::test::TestServer server(options);
  auto c = openOn(server);
  auto request = requestPacket(qesa::test::kDbConnectInfo, 100);
  long long time = 0;
  c->request(request.data(), request.size(), 5000, time, false);
  Reply r;
  // Each ping restarts the 2 s; the whole wait is 2.4 s. A ping comes every
  // 0.8 s, which leaves a loaded machine room to be late.
  receive(*c, r, 2000);
  EXPECT_EQ(r.byte(44), 2);
  EXPECT_NE(*reinterpret_cast<const short*>(static_cast<const unsigned char*>(r.buffer) + 46), 17);

  c->request(request.data(), request.size(), 5000, time, false);
  Reply error;
  receive(*c, error);
  EXPECT_EQ(error.byte(44), 5);
  // The error reply would have fitted into the 4096 bytes offered and still comes in a buffer of
  // its own. A caller therefore has to compare the pointer and cannot tell from the length whether
  // there is something to release.
  EXPECT_LT(error.length, sizeof small);
  EXPECT_TRUE(error.fresh);
}

// However the bytes of a reply arrive (heartbeats glued before and behind it,
// cut at every byte or across the packet bounds, compressed, larger than the
// buffer offered or within it) it comes out whole, and what came behind it is
// taken by the next receive on the connection.
TEST_F(SocketCommunicationTest, RepliesArriveWholeHoweverTheBytesAreCut) {
  // The 20000 letters force a separate buffer, while the 3000 of the next text stay within the
  // 4096 bytes offered, so both ways of storing a reply meet the cut points.
  const std::string redirect = "redirect at=DBCONNECTINFO times=0 host=" + std::string(20000, 'h');
  const std::string fitting = "redirect at=DBCONNECTINFO times=0 host=" + std::string(3000, 'h');
  const std::vector<std::vector<std::string>> cases = {
      {"split_reply skip=1 pings=2 pings_after=2"},
      {"split_reply skip=1 pings_after=3"},
      {fitting, "compress times=0", "split_reply skip=1 pings_after=2"},
      {fitting, "compress times=0", "split_reply skip=1 bytes=40 pings_after=1"},
      {"split_reply skip=1 bytes=1 pings=1 pings_after=1"},
      {"split_reply skip=1 bytes=37 pings=2 pings_after=3"},
      {redirect, "split_reply skip=1 bytes=3000 pings=1 pings_after=1"},
      {redirect, "compress times=0", "split_reply skip=1 bytes=50 pings=1 pings_after=2"},
  };
  for (const auto& faults : cases) {
    // The entry that does the cutting is last in each list, so it serves to name the failing case.
    const std::string name = faults.back();
    qesa::test::TestServer::Options options;
    options.faults = faults;
    qesa::test::TestServer server(options);
    auto c = openOn(server);
    auto request = requestPacket(qesa::test::kDbConnectInfo, 100);
    std::string bodies[3];  // plain, cut, plain again
    for (std::string& body : bodies) {
      long long time = 0;
      c->request(request.data(), request.size(), 5000, time, false);
      Reply r;
      receive(*c, r);
      EXPECT_EQ(r.byte(44), 2) << name;
      EXPECT_EQ(r.length, 32 + r.u32(12)) << name;
      // Copied because the next receive may reuse the fixture's buffer and r is destroyed at the
      // end of the pass. The first 32 bytes are left out of the comparison.
      body.assign(static_cast<const char*>(r.buffer) + 32, r.length - 32);
    }
    // The second body was cut and must equal the untouched first one. The third must equal it as
    // well, which fails if heartbeats left behind the second reply were lost or taken for part of
    // the next.
    EXPECT_EQ(bodies[1], bodies[0]) << name;
    EXPECT_EQ(bodies[2], bodies[0]) << name;
  }
}

// Bytes read behind a reply go with a connection that fails: the reopened
// one starts from its own first byte.
TEST_F(SocketCommunicationTest, BytesBehindAReplyGoWithTheConnection) {
  qesa::test::TestServer::Options options;
  options.faults = {"split_reply junk=20 at=DBCONNECTINFO"};
  qesa::test::TestServer server(options);
  auto c = openOn(server);
  auto request = requestPacket(qesa::test::kDbConnectInfo, 100);
  long long time = 0;
  c->request(request.data(), request.size(), 5000, time, false);
  Reply first;
  receive(*c, first);
  EXPECT_EQ(first.byte(44), 2);
  // Kept as a string because later receives write into the same buffer.
  const std::string body(static_cast<const char*>(first.buffer) + 32, first.length - 32);
  // The peer has closed behind the junk: the send or the receive fails.
  EXPECT_NE(expectError([&] {
              c->request(request.data(), request.size(), 5000, time, false);
              Reply r;
              receive(*c, r);
            }),
            0);
  EXPECT_FALSE(c->isConnected());
  // Works on the same object because the failure closed it; on a live connection this would give
  // 200101.
  c->open(5000);
  c->request(request.data(), request.size(), 5000, time, false);
  Reply again;
  receive(*c, again);
  // An equal body shows that the 20 junk bytes were dropped with the old connection. Had they been
  // kept, they would have been read as the start of this reply.
  EXPECT_EQ(std::string(static_cast<const char*>(again.buffer) + 32, again.length - 32), body);
}

// Each kind of damaged reply has its own number, and each must leave the connection closed, since
// the position in the byte stream can no longer be relied on. A reply that breaks off gives 89008
// both after 40 and after 70 bytes.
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
    // Counted while the connection is open, unlike in the tests that compare for equality. A lower
    // count later shows that the failing receive closed the socket itself, as the object is still
    // alive at that point.
    const int descriptors = qesa::test::openDescriptorCount();
    auto request = requestPacket(qesa::test::kDbConnectInfo, 100);
    long long time = 0;
    c->request(request.data(), request.size(), 5000, time, false);
    Reply r;
    EXPECT_EQ(expectError([&] { receive(*c, r); }), k.error) << k.fault;
    EXPECT_FALSE(c->isConnected()) << k.fault;
    EXPECT_LT(qesa::test::openDescriptorCount(), descriptors) << k.fault;
    // After the failure a request is refused just as on a connection that was never opened, so
    // nothing goes out until the next open.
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
    // A timeout closes the connection too; otherwise a late reply could be taken for the answer to
    // a later request.
    EXPECT_EQ(expectError([&] { receive(*c, r, 200); }), 89009);
    EXPECT_FALSE(c->isConnected());
  }
  // A new connection is needed because the timeout above closed the first one.
  auto c = openOn(server);
  c->request(request.data(), request.size(), 5000, time, false);
  Reply r;
  // The receive has no time limit and the peer stays silent, so the abort has to end it. The
  // number 89010 tells this apart from a timeout, which gives 89009.
  qesa::test::pokeUntilReturned(
      [&] { EXPECT_EQ(expectError([&] { receive(*c, r, SocketCommunication::NoTimeout); }), 89010); },
      [&] { c->abort(); });
  EXPECT_FALSE(c->isConnected());
  c->abort();  // without a socket: nothing happens
}

// After the logon an abort stays until resetAbort drops it as the next
// request starts: one that came before the receive (while the request was
// built or sent, or between two receives of its reply) ends the receive; one
// from before the request does not.
TEST_F(SocketCommunicationTest, AbortStaysUntilTheNextRequestStarts) {
  qesa::test::TestServer::Options options;
  // With skip=1 the first request is answered and the second is not, so one connection shows both
  // the dropped and the kept abort.
  options.faults = {"silent at=DBCONNECTINFO skip=1"};
  qesa::test::TestServer server(options);
  auto request = requestPacket(qesa::test::kDbConnectInfo, 100);
  auto c = openOn(server);
  c->endLogon();
  long long time = 0;
  // This abort comes before the request and is dropped by resetAbort, so the first exchange must
  // complete as if it had not happened.
  c->abort();
  c->resetAbort();
  c->request(request.data(), request.size(), 5000, time, false);
  Reply answered;
  receive(*c, answered);
  EXPECT_TRUE(c->isConnected());

  c->resetAbort();
  c->request(request.data(), request.size(), 5000, time, false);
  // Here the abort comes after resetAbort and before the receive starts. It has to be remembered,
  // because nothing else would wake the wait on a silent peer soon.
  c->abort();
  Reply r;
  // The bound only ends a run that lost the abort; it is no part of the check.
  EXPECT_EQ(expectError([&] { receive(*c, r, 60000); }), 89010);
  EXPECT_FALSE(c->isConnected());
}

// Another thread aborts over and over while the receive ends and tears the
// socket down: the abort never reaches a socket (or pipe) that is gone.
TEST_F(SocketCommunicationTest, AbortRacingTheTeardownIsSafe) {
  qesa::test::TestServer::Options options;
  options.faults = {"silent at=DBCONNECTINFO times=0"};
  qesa::test::TestServer server(options);
  auto request = requestPacket(qesa::test::kDbConnectInfo, 100);
  // The interleaving of the two threads differs from run to run, so the race is repeated with a
  // new connection each time.
  for (int round = 0; round < 20; ++round) {
    auto c = openOn(server);
    long long time = 0;
    c->request(request.data(), request.size(), 5000, time, false);
    // Holds the aborter back until the main thread is about to receive. An abort may still come
    // slightly early, but the loop repeats it until the receive has ended.
    std::atomic<bool> receiving{false};
    std::atomic<bool> done{false};
    std::thread aborter([&] {
      while (!receiving) std::this_thread::yield();
      while (!done) {
        c->abort();
        std::this_thread::yield();
      }
    });
    receiving = true;
    Reply r;
    // The limit of 20000 keeps a lost abort from hanging the test. It would then show as a
    // different number than 89010.
    EXPECT_EQ(expectError([&] { receive(*c, r, 20000); }), 89010) << round;
    // Set only after the receive has returned, so aborts go on during and after the teardown of
    // the socket.
    done = true;
    // The thread uses c and the flags by reference, so it must end before they go out of scope.
    // The join is reached because expectError has caught the exception of the receive.
    aborter.join();
    EXPECT_FALSE(c->isConnected());
  }
}

TEST_F(SocketCommunicationTest, RefusedAndSilentOpen) {
  qesa::test::RefusingPort nobody;
  auto refused = make("127.0.0.1:" + std::to_string(nobody.port()));
  // Nothing listens on the port, so the open ends with 89006 from the refused connect and not with
  // the number for a timeout.
  EXPECT_EQ(expectError([&] { refused->open(2000); }), 89006);
  EXPECT_FALSE(refused->isConnected());
}

TEST_F(SocketCommunicationTest, TraceLinesOfTheTransport) {
  qesa::test::TestServer::Options options;
  // The first reply waits behind a heartbeat; the third is too large.
  options.faults = {"delay ms=300 pings=1 at=DBCONNECTINFO", "malformed variant=varpart_over at=DBCONNECTINFO skip=2"};
  qesa::test::TestServer server(options);
  qesa::test::RefusingPort nobody;
  const std::string port = std::to_string(server.port());
  // The lambda reports through its return value, which is checked as the exit status: 0 when both
  // expected failures happened, 2 when the oversized reply was accepted and 1 when the refused
  // connect succeeded. The server and the refusing port are made outside and outlive the call.
  const qesa::test::TracedChild child = qesa::test::runTracedChild("DEBUG,PACKET,SQL", [&server, &nobody] {
    VELQOR::Runtime* rt = VELQOR::GetClientRuntime();
    const std::string location = std::string(server.host()) + ":" + std::to_string(server.port());
    ConnectionURI uri(qesa::test::uriText(location).c_str(), alloc());
    {
      SocketCommunication c(uri, *rt, alloc(), rt->getTracer());
      c.open(5000);
      std::mt19937 random(7);
      auto noise = requestPacket(qesa::test::kDbConnectInfo, 20000);
      for (std::size_t i = 72; i < noise.size(); ++i) noise[i] = static_cast<unsigned char>(random());
      // The two requests are equally long, but the first shrinks and the second does not, so the
      // trace gets both the compression lines and the warning about data that cannot be
      // compressed.
      for (const auto& request : {requestPacket(qesa::test::kDbConnectInfo, 20000), noise}) {
        long long sendTime = 0;
        // The loop yields const vectors while request takes a pointer to mutable bytes. The cast
        // relies on the packet not being changed, which an earlier test checks.
        c.request(const_cast<unsigned char*>(request.data()), request.size(), 5000, sendTime, true);
        unsigned char buffer[4096];
        void* reply = buffer;
        unsigned long length = 0;
        long long receiveTime = 0;
        c.receive(&reply, sizeof buffer, length, 5000, receiveTime, alloc());
        // The same ownership rule as in Reply: only a buffer that is not the offered one belongs
        // to the allocator.
        if (reply != buffer) alloc().deallocate(reply);
      }
      auto last = requestPacket(qesa::test::kDbConnectInfo, 100);
      long long sendTime = 0;
      c.request(last.data(), last.size(), 5000, sendTime, false);
      unsigned char buffer[4096];
      void* reply = buffer;
      unsigned long length = 0;
      long long receiveTime = 0;
      try {
        c.receive(&reply, sizeof buffer, length, 5000, receiveTime, alloc());
        return 2;
      } catch (const mion::exception&) {
      }
    }
    ConnectionURI refused(qesa::test::uriText("127.0.0.1:" + std::to_string(nobody.port())).c_str(), alloc());
    SocketCommunication r(refused, *rt, alloc(), rt->getTracer());
    try {
      r.open(2000);
      return 1;
    } catch (const mion::exception&) {
    }
    return 0;
  });
  // Stops here on another status, since the trace of an incomplete run would only add a list of
  // missing lines.
  ASSERT_EQ(child.exitStatus, 0);
  const std::string& t = child.trace;
  // Looks for each text anywhere in the trace, so neither the order nor the number of occurrences
  // is tested. The uncompressed length of 19968 is the packet of 20000 bytes less its first 32.
  // The rc=111 is the Linux error number for a refused connection.
  for (const std::string& line : std::vector<std::string>{
           "location=127.0.0.1:" + port + "\n",
           "m_host=127.0.0.1\n",
           "m_port=" + port + "\n",
           std::string(">Address::Address"),
           "getaddrinfo RESOLVED ADDRESS: 127.0.0.1\n",
           std::string(">SimpleClientSocket::SimpleClientSocket"),
           "connectTimeout=5000\n",
           "Trying to connect to 127.0.0.1:" + port + "\n",
           "System call 'connect' succeeded 127.0.0.1:" + port + "\n",
           "ADDRESS RESOLVED TO: 127.0.0.1\n",
           "REQUEST COMPRESSED PACKET UNCOMPRESSED VARPARTLENGTH: 19968\n",
           std::string("COMPRESSED VARPARTLENGTH: "),
           std::string("(PACKET COMPRESSION RATE: "),
           std::string("WARNING: COMPRESSION FAILED - LIKELY DUE TO UNCOMPRESSIBLE DATA\n\n"),
           std::string("SKIPPING HEARTBEAT LONG RUNNING REQUEST REPLY PING "),
           std::string("\nvarpartlength="),
           std::string("\ntotalsize="),
           std::string("\nm_packetsizelimit=2147483647\n"),
           // The refused connect: the attempt, its error and the empty candidate list.
           "Trying to connect to 127.0.0.1:" + std::to_string(nobody.port()),
           std::string("System call 'connect' failed, rc=111"),
           std::string(">Address::resolveNext"),
           std::string("<=false\n"),
       }) {
    EXPECT_NE(t.find(line), std::string::npos) << "missing: " << line << "\n" << t;
  }
}

// The test server speaking TLS with a certificate of the shared test PKI.
qesa::test::TestServer::Options tlsServer(const std::string& cert, const std::string& key) {
  qesa::test::TestServer::Options o;
  // The list can be extended by the caller before the server starts, as the certificate test does
  // to cap the TLS version.
  o.extraArguments = {"--tls-cert", cert, "--tls-key", key};
  return o;
}

TEST_F(SocketCommunicationTest, TlsExchangesPacketsOverTheFilter) {
  const CryptoTest::TestPki& pki = CryptoTest::TestPki::instance();
  qesa::test::TestServer server(tlsServer(pki.serverCert, pki.serverKey));
  const int descriptors = qesa::test::openDescriptorCount();
  // Validation stays on, so the one server certificate has to match both the address and the name.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    auto c = make(std::string(host) + ":" + std::to_string(server.port()),
                  {{"ENCRYPT", "TRUE"}, {"sslTrustStore", pki.caCert.c_str()}, {"sslUseDefaultTrustStore", "0"}});
    c->open(10000);
    EXPECT_TRUE(c->isConnected()) << host;
    EXPECT_TRUE(c->isEncrypted()) << host;
    mion::basic_string<char> local(alloc());
    c->getLocalAddress(local);  // asked of the socket, not the filter
    EXPECT_STREQ(local.c_str(), "127.0.0.1");
    // One plain and one compressed request; the second crosses several TLS records.
    for (auto [length, compress] : {std::pair{200ul, false}, std::pair{40000ul, true}}) {
      // The 40000 bytes are above the threshold and go through compression before encryption; the
      // 200 bytes are sent plain inside TLS.
      auto request = requestPacket(qesa::test::kDbConnectInfo, length);
      long long sendTime = -1;
      c->request(request.data(), request.size(), 5000, sendTime, compress);
      Reply r;
      receive(*c, r);
      ASSERT_GE(r.length, 56u) << host << " " << length;
      EXPECT_EQ(r.byte(44), 2) << host << " " << length;
      EXPECT_EQ(r.length, 32 + r.u32(12));
    }
  }
  // Each connection ended with its pass of the loop, so the count also covers what the TLS layer
  // may have opened.
  EXPECT_EQ(qesa::test::openDescriptorCount(), descriptors);
}

// Runs one handshake for each certificate and setting and compares the number and a part of the
// text. Failed certificate checks give 300015, while a protocol version that cannot be agreed on
// gives 300013.
TEST_F(SocketCommunicationTest, TlsServerCertificateChecks) {
  const CryptoTest::TestPki& pki = CryptoTest::TestPki::instance();
  struct Case {
    const char* what;
    std::string cert;
    std::string key;
    std::vector<std::pair<const char*, const char*>> args;
    int code;              // 0: connects
    const char* textPart;  // in the error text
  } const cases[] = {
      {"trusted", pki.serverCert, pki.serverKey, {}, 0, ""},
      // The verification result says why, in one line.
      {"unknown CA",
       pki.unknownCaCert,
       pki.sharedKey,
       {},
       300015,
       "certificate verification failed: unable to get local issuer certificate"},
      {"expired",
       pki.expiredCert,
       pki.sharedKey,
       {},
       300015,
       "certificate verification failed: certificate has expired"},
      {"host name mismatch", pki.wrongHostCert, pki.sharedKey, {}, 300015, "does not match names in certificate"},
      // Without SNI the host name is checked all the same.
      {"no SNI", pki.serverCert, pki.serverKey, {{"sslSNIRequest", "0"}}, 0, ""},
      {"no SNI, host name mismatch",
       pki.wrongHostCert,
       pki.sharedKey,
       {{"sslSNIRequest", "FALSE"}},
       300015,
       "does not match names in certificate"},
      // A minimum newer than the server's newest (TLS 1.2) fails; the named floor TLS 1.2 connects.
      {"minimum above the server",
       pki.serverCert,
       pki.serverKey,
       {{"sslMinProtocolVersion", "MAX"}},
       300013,
       "SSL alert number 70"},
      {"minimum tls12", pki.serverCert, pki.serverKey, {{"sslMinProtocolVersion", "tls12"}}, 0, ""},
      {"minimum below the floor", pki.serverCert, pki.serverKey, {{"sslMinProtocolVersion", "tls10"}}, 0, ""},
      {"name in certificate given",
       pki.wrongHostCert,
       pki.sharedKey,
       {{"sslHostNameInCertificate", "other.example.org"}},
       0,
       ""},
      {"validation off", pki.unknownCaCert, pki.sharedKey, {{"sslValidateCertificate", "FALSE"}}, 0, ""},
      {"validation off, other spelling", pki.wrongHostCert, pki.sharedKey, {{"sslValidateCertificate", "no"}}, 0, ""},
      // Only an explicit false switches the check off.
      {"unclear value keeps validation",
       pki.unknownCaCert,
       pki.sharedKey,
       {{"sslValidateCertificate", "off"}},
       300015,
       "unable to get local issuer certificate"},
      {"name in certificate ignored without validation",
       pki.unknownCaCert,
       pki.sharedKey,
       {{"sslValidateCertificate", "0"}, {"sslHostNameInCertificate", "nomatch.example.org"}},
       0,
       ""},
  };
  for (const Case& k : cases) {
    qesa::test::TestServer::Options options = tlsServer(k.cert, k.key);
    // The cap at TLS 1.2 is what makes the minimum of MAX unreachable, and it applies to the other
    // cases as well. Alert 70 is how TLS reports a protocol version that is not supported.
    options.extraArguments.insert(options.extraArguments.end(), {"--tls-max-version", "1.2"});
    qesa::test::TestServer server(options);
    std::vector<std::pair<const char*, const char*>> args = {
        {"ENCRYPT", "1"}, {"sslTrustStore", pki.caCert.c_str()}, {"sslUseDefaultTrustStore", "FALSE"}};
    // The settings of the case are added behind the common ones, which stay in force: encryption
    // on, the test CA trusted and the default store unused.
    args.insert(args.end(), k.args.begin(), k.args.end());
    ConnectionURI uri(qesa::test::uriText("127.0.0.1:" + std::to_string(server.port()), args).c_str(), alloc());
    SocketCommunication c(uri, *runtime, alloc(), nullptr);
    std::string text;
    int code = 0;
    // Written out instead of using expectError because the message is needed along with the
    // number.
    try {
      c.open(10000);
    } catch (const mion::exception& e) {
      code = e.error_no();
      text = CryptoTest::message(e);
    }
    EXPECT_EQ(code, k.code) << k.what << ": " << text;
    EXPECT_NE(text.find(k.textPart), std::string::npos) << k.what << ": " << text;
    if (k.code == 300015) {
      EXPECT_EQ(text.find('\n'), std::string::npos) << k.what << ": " << text;
    }
    // A failed handshake must leave neither state set, although the TCP connection below it had
    // been made.
    EXPECT_EQ(c.isConnected(), k.code == 0) << k.what;
    EXPECT_EQ(c.isEncrypted(), k.code == 0) << k.what;
  }
}

TEST_F(SocketCommunicationTest, TlsHandshakeFailuresCloseTheTransport) {
  const CryptoTest::TestPki& pki = CryptoTest::TestPki::instance();
  // Passed on below as tls[0] and tls[1], because make takes an initializer list and a vector does
  // not convert to one.
  const std::vector<std::pair<const char*, const char*>> tls = {{"ENCRYPT", "TRUE"},
                                                                {"sslTrustStore", pki.caCert.c_str()}};
  // A peer that accepts and never answers the client hello: the connect budget
  // ends the handshake, and the error says the peer accepted and stayed silent.
  std::uint16_t port = 0;
  // The call sets port to the one it listens on. The system completes the TCP connect for a
  // listening socket even if nobody accepts, so the open gets as far as the handshake and waits
  // there.
  const int listener = CryptoTest::listenLoopback(port);
  auto silent = make("127.0.0.1:" + std::to_string(port), {tls[0], tls[1]});
  // The 500 given to open also has to bound the handshake; a limit on the connect alone would
  // leave this call waiting.
  EXPECT_EQ(expectError([&] { silent->open(500); }), 200113);
  EXPECT_FALSE(silent->isConnected());
  ::close(listener);
  // Replication TLS runs over the maker's crypto library, which needs its PSE.
  qesa::test::TestServer tlsPeer(tlsServer(pki.serverCert, pki.serverKey));
  auto replication = make("127.0.0.1:" + std::to_string(tlsPeer.port()), {{"sslDatabaseReplication", "1"}});
  try {
    replication->open(5000);
    // Reached only if the open did not throw; without it a successful connect would skip the
    // checks in the handler and be noticed only later.
    ADD_FAILURE() << "replication TLS connected";
  } catch (const mion::exception& e) {
    EXPECT_EQ(e.error_no(), 300010) << CryptoTest::message(e);
    EXPECT_NE(CryptoTest::message(e).find("Error in api.SSL_CTX_set_default_pse_by_name "), std::string::npos)
        << CryptoTest::message(e);
  }
  EXPECT_FALSE(replication->isConnected());
  // A server without TLS closes on the client hello.
  qesa::test::TestServer plain;
  auto c = make(std::string(plain.host()) + ":" + std::to_string(plain.port()), {tls[0], tls[1]});
  // The number is left open, since how the handshake fails depends on how the peer's close is
  // seen. What counts is that the open fails and does not fall back to an unencrypted connection.
  EXPECT_NE(expectError([&] { c->open(5000); }), 0);
  EXPECT_FALSE(c->isConnected());
  EXPECT_FALSE(c->isEncrypted());
}

TEST_F(SocketCommunicationTest, UserNameIsKept) {
  auto c = make("db:1");
  const char* name = nullptr;
  // Starts at a value other than zero, so the check for 0 shows that the getter wrote the length
  // when no name was set.
  unsigned long length = 7;
  VELQOR_StringEncodingType::Encoding encoding;
  c->getUserName(name, length, encoding);
  EXPECT_EQ(length, 0u);
  c->setUserName("SYSTEM", 6, VELQOR_StringEncodingType::UTF8);
  c->getUserName(name, length, encoding);
  // Built from pointer and length, so the test does not depend on a terminating zero behind the
  // name.
  EXPECT_EQ(std::string(name, length), "SYSTEM");
  EXPECT_EQ(encoding, VELQOR_StringEncodingType::UTF8);
}

}  // namespace
