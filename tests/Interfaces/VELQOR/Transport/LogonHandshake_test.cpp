// The logon handshake over the TCP transport against the project's test
// server: both methods and the default offer, refused logons, a hostile
// verifier request, an impostor's server proof, a server that closes after
// AUTHENTICATE and a logon time-out.
#include "Interfaces/VELQOR/Transport/LogonHandshake.hpp"
#include "Authentication/Client/Configuration/Configuration.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/ConnectionURI.hpp"
#include "Interfaces/VELQOR/Transport/SocketCommunication.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "common/ConnectionURITestSupport.hpp"
#include "common/TestServer.hpp"
#include "common/WithoutSecudir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include "common/GlobalAllocator.hpp"

using qesa::test::TestServer;

namespace {

using qesa::test::alloc;

// A logon succeeded only if ok is set and serverError is not: a refusal by the server is also a
// completed exchange with ok set.
struct Result {
  bool ok = false;
  VELQOR::Runtime::Error error;
  bool serverError = false;  // the reply carries an ERROR part
  long long sessionId = 0;
  std::string cookie;  // the session cookie the logon left
};

// Runs one logon over a new connection and frees the reply itself. Only the handshake gets the
// allocator parameter; the URI, the connection and the configuration use alloc(), so a counting
// allocator sees just what authenticate() requests.
Result logon(TestServer& server, char const* user, char const* password, char const* methods = nullptr,
             unsigned timeout = 20000, std::vector<std::pair<char const*, char const*>> const& arguments = {},
             mion::allocator& allocator = alloc(), std::vector<unsigned char>* packetAfter = nullptr) {
  Result r;
  auto* runtime = static_cast<VELQOR::ClientRuntime*>(VELQOR::GetClientRuntime());
  std::string const location = std::string(server.host()) + ":" + std::to_string(server.port());
  VELQOR::ConnectionURI uri(qesa::test::uriText(location, arguments).c_str(), alloc());
  mion::shared_ptr<VELQOR::ClientCommunication> communication;
  new (mion::sharedptr_mem_ref(communication), alloc()) VELQOR::SocketCommunication(uri, *runtime, alloc(), nullptr);
  // The connection has to be open before authenticate() is called. Its limit is separate from the
  // timeout parameter, which applies to the logon.
  communication->open(10000);

  std::vector<unsigned char> packet(1 << 16, 0);
  // The size written into the header excludes the 32 header bytes: 65536 - 32 = 65504. The
  // arguments below carry only a pointer to the buffer, so this field is where its capacity is
  // stated.
  unsigned const varpartSize = static_cast<unsigned>(packet.size() - 32);
  std::memcpy(packet.data() + Communication::Protocol::PacketHeader::VarpartSize, &varpartSize, 4);
  Authentication::Client::Configuration config(alloc());
  // Without a list the configuration stays as constructed, which is the default offer.
  if (methods != nullptr) config.setAuthenticationMethods(methods);
  VELQOR::LogonArguments a;
  a.user = user;
  a.userLength = std::strlen(user);
  a.password = password;
  a.passwordLength = std::strlen(password);
  // Zeroed so that a first byte still zero after the call means that no cookie was left.
  char cookie[32] = {};
  a.sessionCookie = cookie;
  a.packetBuffer = packet.data();
  a.timeout = timeout;
  a.configuration = &config;
  mion::basic_string<char> application("handshake test", alloc()), applicationUser(alloc());
  void* reply = nullptr;
  r.ok = runtime->authenticate(communication, a, &reply, application, applicationUser, allocator, nullptr, r.error);
  if (r.ok && reply != nullptr) {
    Communication::Protocol::ReplyPacket answer(static_cast<Communication::Protocol::RawPacket*>(reply));
    // The values are copied out before the reply is freed below, because answer reads from that
    // memory.
    r.sessionId = answer.getSessionID();
    r.serverError = !answer.GetFirstSegment()
                         .FindPart(Communication::Protocol::PartKind(Communication::Protocol::PartKindEnum::Error))
                         .isEmpty();
    // The reply may lie in the request's own buffer, which belongs to the vector; only a different
    // buffer came from the allocator and must go back to it.
    if (reply != packet.data()) allocator.deallocate(reply);
  }
  // The cookie is taken with its full 32 bytes, not as a C string, so zero bytes after the first
  // do not shorten it.
  if (cookie[0] != 0) r.cookie.assign(cookie, sizeof cookie);
  // Taken after the logon, so a test can search for what the handshake left in the buffer.
  if (packetAfter != nullptr) *packetAfter = packet;
  return r;
}

// Knows the bytes it has out and the largest single request.
class ByteCountingAllocator : public mion::allocator {
 public:
  // Zero means that each block handed out has been given back.
  unsigned long live() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned long bytes = 0;
    for (auto const& [block, size] : m_blocks) bytes += size;
    return bytes;
  }
  // The mark is never lowered, so it covers all logons made with this allocator.
  unsigned long largest() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_largest;
  }

  void release() override {}
  void addReference() override {}
  mion::allocator_statistics const& getStatistics() const override { std::abort(); }
  char const* getName() const override { return "ByteCountingAllocator"; }
  void* allocateNoThrowImpl(unsigned long size, void const*) noexcept override {
    void* p = std::malloc(size);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded even if malloc failed, since it is the size asked for that the tests bound.
    if (size > m_largest) m_largest = size;
    if (p != nullptr) m_blocks[p] = size;
    return p;
  }
  void* allocateAlignedNoThrowImpl(unsigned long size, unsigned long, void const* hint) noexcept override {
    return allocateNoThrowImpl(size, hint);
  }
  void deallocateImpl(void* p, void const*) noexcept override {
    if (p == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The entry goes before the memory does. After free() another thread could get the same
      // address from malloc, and a late erase would remove that thread's entry.
      m_blocks.erase(p);
    }
    std::free(p);
  }
  void addBadAllocInfo(mion::exception&, unsigned long, unsigned long) override {}

 private:
  mutable std::mutex m_mutex;
  std::map<void*, unsigned long> m_blocks;
  unsigned long m_largest = 0;
};

}  // namespace

TEST(LogonHandshake, BothMethodsAndTheDefaultOffer) {
  TestServer server;
  struct Case {
    char const* user;
    char const* password;
    char const* methods;
  };
  // The four logons share one server, each on its own connection. A null method list leaves the
  // choice to the default offer, the others force a single method.
  for (Case const& c : {Case{"TESTUSER", "Test1234", nullptr}, Case{"TESTUSER", "Test1234", "password"},
                        Case{"SHAUSER", "Sha256pw", nullptr}, Case{"PBKDFUSER", "Pbkdf2pw", "pbkdf2"}}) {
    Result r = logon(server, c.user, c.password, c.methods);
    EXPECT_TRUE(r.ok) << c.user << ": " << r.error.code << " " << r.error.message;
    EXPECT_FALSE(r.serverError) << c.user;
    EXPECT_NE(r.sessionId, 0) << c.user;
  }
}

// A token logon leaves the server's session cookie for reconnects, and no copy
// of the token in the packet buffer it was sent from.
TEST(LogonHandshake, TokenLogonLeavesTheCookieButNotTheToken) {
  // Created before the server, which is given the provider's key file on its command line.
  qesa::test::TestIdentityProvider idp;
  TestServer::Options options;
  options.extraArguments = {"--token-key", idp.keyFile()};
  TestServer server(options);
  for (auto [kind, user] : {std::pair{"jwt", "JWTUSER"}, std::pair{"saml", "SAMLUSER"}}) {
    std::string const token = idp.token(kind, user);
    std::vector<unsigned char> packet;
    // The user name is empty: the token travels in the password argument.
    Result r = logon(server, "", token.c_str(), nullptr, 20000, {}, alloc(), &packet);
    EXPECT_TRUE(r.ok) << kind << ": " << r.error.code << " " << r.error.message;
    EXPECT_FALSE(r.serverError) << kind;
    EXPECT_EQ(r.cookie.size(), 32u) << kind;
    std::string const bytes(packet.begin(), packet.end());
    // The first 24 characters are enough to search for: a copy whose later part was overwritten is
    // still found.
    EXPECT_EQ(bytes.find(token.substr(0, 24)), std::string::npos) << kind;
  }
  // A refused token: the server's short error reply overwrites only the
  // start of the buffer the request went out from.
  std::string const refused = "ey" + std::string(3000, 'T');
  std::vector<unsigned char> packet;
  Result r = logon(server, "", refused.c_str(), nullptr, 20000, {}, alloc(), &packet);
  EXPECT_TRUE(r.ok && r.serverError) << r.error.message;
  std::string const bytes(packet.begin(), packet.end());
  // The token's start may be gone under the short reply, so any surviving run of 64 of its 3000
  // equal letters counts as a leftover.
  EXPECT_EQ(bytes.find(std::string(64, 'T')), std::string::npos);
}

TEST(LogonHandshake, LogonOverTlsWithACheckedCertificate) {
  qesa::test::WithoutSecudir withoutSecudir;  // the trust store is a PEM file
  CryptoTest::TestPki const& pki = CryptoTest::TestPki::instance();
  TestServer::Options options;
  options.extraArguments = {"--tls-cert", pki.serverCert, "--tls-key", pki.serverKey};
  TestServer server(options);
  // With the default trust store switched off, the test certificate authority's file is the only
  // trust source named for checking the server's certificate.
  Result r = logon(server, "TESTUSER", "Test1234", nullptr, 20000,
                   {{"ENCRYPT", "TRUE"}, {"sslTrustStore", pki.caCert.c_str()}, {"sslUseDefaultTrustStore", "0"}});
  EXPECT_TRUE(r.ok) << r.error.code << " " << r.error.message;
  EXPECT_FALSE(r.serverError);
  EXPECT_NE(r.sessionId, 0);
}

TEST(LogonHandshake, RefusedLogonsHandTheErrorReplyBack) {
  TestServer server;
  for (auto [user, password] : {std::pair{"TESTUSER", "Wrong123"}, std::pair{"NOBODY", "Test1234"}}) {
    Result r = logon(server, user, password);
    // A wrong password and an unknown user look alike here: the handshake completes and the
    // refusal is found in the reply. Callers must inspect the reply and not rely on the return
    // value.
    EXPECT_TRUE(r.ok) << user;
    EXPECT_TRUE(r.serverError) << user;
  }
}

TEST(LogonHandshake, FaultsEndTheLogonWithAnError) {
  struct Case {
    char const* fault;
    char const* methods;
    int code;             // 0: any non-zero code
    char const* message;  // null: any non-empty message
    unsigned timeout;
  };
  // The iteration count and the salt length are checked in both directions, since the server
  // chooses them: 14999 is too small, 2000000 exceeds the limit of 1000000, and salts of 15 and 17
  // bytes are both refused. The silent server gets a timeout of 500 so that the test ends soon.
  Case const cases[] = {
      {"challenge iterations=14999", "pbkdf2", -1, "Number of iterations is too small: 14999", 20000},
      {"challenge iterations=2000000", "pbkdf2", -1, "Number of iterations is too large: 2000000 (limit 1000000)",
       20000},
      {"challenge salt=15", "pbkdf2", -1, "Salt length is too small: 15", 20000},
      {"challenge salt=17", "pbkdf2", 0, "SaltLength must be 16 but is 17", 20000},
      {"wrong_server_proof", "pbkdf2", -1, "m_clientNonceResp not equal m_clientNonce", 20000},
      {"wrong_server_proof", "password", -1, "m_clientNonceResp not equal m_clientNonce", 20000},
      {"wrong_server_proof variant=missing", nullptr, -1, "Could not read subParameters", 20000},
      {"close_after_read at=AUTHENTICATE", nullptr, 0, nullptr, 20000},
      {"silent at=AUTHENTICATE", nullptr, 0, nullptr, 500},
  };
  for (Case const& c : cases) {
    TestServer::Options options;
    options.faults = {c.fault};
    // Faults are fixed when a server starts, so each case needs its own.
    TestServer server(options);
    Result r = logon(server, "TESTUSER", "Test1234", c.methods, c.timeout);
    // Unlike a refused password, these faults make authenticate() itself fail, and the reason is
    // in the error, not in a reply.
    EXPECT_FALSE(r.ok) << c.fault;
    if (c.code != 0)
      EXPECT_EQ(r.error.code, c.code) << c.fault;
    else
      EXPECT_NE(r.error.code, 0) << c.fault;
    if (c.message != nullptr)
      EXPECT_STREQ(r.error.message, c.message) << c.fault;
    else
      EXPECT_NE(r.error.message[0], '\0') << c.fault;
  }
}

// A server that is not yet authenticated chooses what the client allocates:
// a failed logon gives back every reply buffer, and a header alone reserves
// no more than a step however much it announces.
TEST(LogonHandshake, RepliesBeforeLogonLeaveNothingAllocated) {
  constexpr unsigned long Step = 1UL << 20;
  struct Case {
    char const* fault;
    unsigned timeout;
    unsigned long largest;  // bound of the largest single allocation
  };
  // The bounds are 9 MiB for the large replies and 1 MiB where the server announces a size and
  // then stays silent. Those silent cases use the shorter timeout because they end only by running
  // into it.
  Case const cases[] = {
      {"malformed variant=large_bad at=AUTHENTICATE", 20000, (8UL << 20) + Step},
      {"malformed variant=large_bad at=CONNECT", 20000, (8UL << 20) + Step},
      {"malformed variant=announce_silent at=AUTHENTICATE", 1000, Step},
      {"malformed variant=announce_silent at=CONNECT", 1000, Step},
  };
  for (Case const& c : cases) {
    TestServer::Options options;
    options.faults = {std::string(c.fault) + " times=0"};
    TestServer server(options);
    ByteCountingAllocator counting;
    // The second attempt uses the same server and allocator, so a block kept from one logon to the
    // next would show up as well.
    for (int attempt = 0; attempt < 2; ++attempt) {
      Result r = logon(server, "TESTUSER", "Test1234", nullptr, c.timeout, {}, counting);
      EXPECT_FALSE(r.ok) << c.fault;
      EXPECT_NE(r.error.code, 0) << c.fault;
      // logon() frees a reply only after success, so a buffer still handed out by a failed
      // authenticate() would be counted here.
      EXPECT_EQ(counting.live(), 0UL) << c.fault << " attempt " << attempt;
    }
    EXPECT_LE(counting.largest(), c.largest) << c.fault;
  }
}
