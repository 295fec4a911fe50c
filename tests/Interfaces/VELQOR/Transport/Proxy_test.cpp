/*
 * Opens database connections through SOCKS5 and HTTP CONNECT proxies and checks the result, the
 * error and the bytes sent. The parameterized tests put a real proxy in front of a test server.
 * The scripted ones replace the proxy with a peer that plays fixed replies and records its input,
 * so one peer acts as the proxy and, after the handshake, as the database server. Proxy settings
 * travel as connection arguments into makeTransport, and failureOf turns an open that throws into
 * a number and a message to compare.
 */
#include "Interfaces/VELQOR/Transport/Proxy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "Crypto/Shared/Primitive/Base64.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/RequestBuilder.hpp"
#include "Interfaces/VELQOR/Transport/ScriptedPeer.hpp"
#include "Interfaces/VELQOR/Transport/SocketCommunication.hpp"
#include "Interfaces/VELQOR/Transport/TracedChild.hpp"
#include "Interfaces/VELQOR/Transport/UriTransport.hpp"
#include "common/ConnectionURITestSupport.hpp"
#include "common/GlobalAllocator.hpp"
#include "common/LoopbackPort.hpp"
#include "common/PeerRequirement.hpp"
#include "common/ProxyPeer.hpp"
#include "common/TestServer.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using qesa::test::PeerStep;
using qesa::test::ProxyPeer;
using VELQOR::ConnectionURI;
using VELQOR::SocketCommunication;
using Args = qesa::test::UriArgs;
using qesa::test::Failure;
using qesa::test::failureOf;
using qesa::test::makeTransport;

using qesa::test::alloc;

// One request and its reply over an open transport: the tunnel carries the protocol.
void exchange(SocketCommunication& c) {
  auto request = qesa::test::requestPacket(qesa::test::kDbConnectInfo, 200);
  long long time = 0;
  c.request(request.data(), request.size(), 5000, time, false);
  unsigned char small[4096];
  void* buffer = small;
  unsigned long length = 0;
  c.receive(&buffer, sizeof small, length, 5000, time, alloc());
  // 56 bytes reach the end of the segment header: in requestPacket's layout the segment starts at
  // 32 and its first part at 56. The check comes first because byte 44, the segment kind, is read
  // next.
  ASSERT_GE(length, 56u);
  EXPECT_EQ(static_cast<unsigned char*>(buffer)[44], 2);  // a reply segment
  // receive may point buffer at memory from alloc() instead of the local array, and that memory is
  // then released here.
  if (buffer != small) alloc().deallocate(buffer);
}

// Empty credentials are left out instead of being passed as empty values, so a case with password
// "" opens with no PROXY_PASSWORD argument at all. Without proxyHttp the settings mean SOCKS5.
Args proxyArgs(ProxyPeer::Kind kind, std::uint16_t port, const std::string& user, const std::string& password) {
  Args a = {{"PROXY_HOST", "127.0.0.1"}, {"PROXY_PORT", std::to_string(port)}};
  if (kind == ProxyPeer::Kind::HttpConnect) a.emplace_back("proxyHttp", "1");
  if (!user.empty()) a.emplace_back("PROXY_USERID", user);
  if (!password.empty()) a.emplace_back("PROXY_PASSWORD", password);
  return a;
}

const char* name(ProxyPeer::Kind kind) { return kind == ProxyPeer::Kind::Socks5 ? "SOCKS5" : "HTTP CONNECT"; }

class RealProxyTest : public ::testing::TestWithParam<ProxyPeer::Kind> {
 protected:
  // Skipping in SetUp keeps gtest from running the test body, so the tests need no check of their
  // own.
  void SetUp() override { QESA_SKIP_WITHOUT_PEER(ProxyPeer::missing(GetParam())); }
};

TEST_P(RealProxyTest, QueriesThroughTheProxyWithAndWithoutAuthentication) {
  qesa::test::TestServer server;
  const std::string target = std::string(server.host()) + ":" + std::to_string(server.port());
  // The first pair sets up the proxy without credentials, the second with them. Each round starts
  // its own proxy, since the credentials are fixed when it is constructed.
  for (const auto& [user, password] : {std::pair<std::string, std::string>{"", ""}, {"proxyuser", "Pr0xy-pass"}}) {
    ProxyPeer proxy(GetParam(), user, password);
    auto c = makeTransport(target, proxyArgs(GetParam(), proxy.port(), user, password));
    c->open(10000);
    EXPECT_TRUE(c->isConnected()) << name(GetParam()) << " user '" << user << "'";
    exchange(*c);
    // The client's socket ends at the proxy, which is reached over loopback, so its local address
    // is 127.0.0.1.
    mion::basic_string<char> local(alloc());
    c->getLocalAddress(local);
    EXPECT_STREQ(local.c_str(), "127.0.0.1");
  }
}

// SOCKS5 gives each failure its own number: 89120 for rejected credentials, 89135 for a refused
// target. HTTP CONNECT reports 89300 for all three cases, so there the status in brackets tells
// them apart.
TEST_P(RealProxyTest, WrongPasswordAndUnreachableTargetGiveClearErrors) {
  const bool socks = GetParam() == ProxyPeer::Kind::Socks5;
  ProxyPeer proxy(GetParam(), "proxyuser", "right");
  qesa::test::TestServer server;
  const std::string target = std::string(server.host()) + ":" + std::to_string(server.port());
  struct Case {
    const char* what;
    std::string location;
    const char* password;
    int number;
    const char* text;
  } cases[] = {
      {"wrong password", target, "wrong", socks ? 89120 : 89300,
       socks ? "incorrect proxy userid/password" : "[401 : Unauthorized]"},
      {"no password", target, "", socks ? 89120 : 89300,
       socks ? "incorrect proxy userid/password" : "[401 : Unauthorized]"},
      {"unreachable target", "127.0.0.1:" + std::to_string(qesa::test::closedPort()), "right", socks ? 89135 : 89300,
       socks ? "Connection refused" : "[500 : Unable to connect]"},
  };
  for (const Case& k : cases) {
    auto c = makeTransport(k.location, proxyArgs(GetParam(), proxy.port(), "proxyuser", k.password));
    const Failure f = failureOf([&] { c->open(10000); });
    EXPECT_EQ(f.number, k.number) << name(GetParam()) << ": " << k.what << ": " << f.message;
    EXPECT_NE(f.message.find(k.text), std::string::npos) << k.what << ": " << f.message;
    // The proxy's real password is "right", and the unreachable-target case sends it. Finding it
    // in a message would mean that the error text gives the password away, so the texts expected
    // above must not contain that word either.
    EXPECT_EQ(f.message.find("right"), std::string::npos) << f.message;
    EXPECT_FALSE(c->isConnected());
  }
}

// A missing proxy (or KDC, or GSS library) skips its tests, except where the
// peers were promised: under CI and after the install script they fail.
TEST(PeerRequirementTest, RequiredUnderCiOrAfterTheInstallScript) {
  // Either variable is enough to require the peers. "false" or an empty text for ci, and "0" or an
  // empty text for requirePeers, count like an unset one, so {"false", "yes"} is still required.
  const struct {
    const char* ci;
    const char* requirePeers;
    bool required;
  } cases[] = {
      {nullptr, nullptr, false}, {"false", nullptr, false}, {"", "", false},      {nullptr, "0", false},
      {"true", nullptr, true},   {"1", nullptr, true},      {nullptr, "1", true}, {"false", "yes", true},
  };
  for (const auto& k : cases) {
    // Streaming a null char pointer is undefined, hence the substitute text for unset values.
    EXPECT_EQ(qesa::test::peersRequired(k.ci, k.requirePeers), k.required)
        << (k.ci ? k.ci : "(unset)") << " " << (k.requirePeers ? k.requirePeers : "(unset)");
  }
}

// gtest accepts only letters, digits and underscores in these suffixes, so name() with its space
// in "HTTP CONNECT" cannot serve here.
INSTANTIATE_TEST_SUITE_P(Proxies, RealProxyTest,
                         ::testing::Values(ProxyPeer::Kind::Socks5, ProxyPeer::Kind::HttpConnect),
                         [](const auto& info) {
                           return info.param == ProxyPeer::Kind::Socks5 ? std::string("Socks5")
                                                                        : std::string("HttpConnect");
                         });

TEST(ProxyTraceTest, ConnectOptionLinesWithoutTheCredentials) {
  QESA_SKIP_WITHOUT_PEER(ProxyPeer::missing(ProxyPeer::Kind::Socks5));
  qesa::test::TestServer server;
  ProxyPeer proxy(ProxyPeer::Kind::Socks5, "traceuser", "Tr4ceSecret");
  // The open runs in a child so that its trace can be collected as text. The lambda's result comes
  // back as the exit status, and 0 stands for connected.
  const qesa::test::TracedChild child = qesa::test::runTracedChild("DEBUG,PACKET,SQL,DISTRIBUTION", [&] {
    auto c = makeTransport(std::string(server.host()) + ":" + std::to_string(server.port()),
                           proxyArgs(ProxyPeer::Kind::Socks5, proxy.port(), "traceuser", "Tr4ceSecret"));
    c->open(10000);
    return c->isConnected() ? 0 : 1;
  });
  ASSERT_EQ(child.exitStatus, 0) << child.trace;
  // The first two entries end in a newline, so they must match up to the end of the line; the
  // third may be followed by more text. The SOCKS line names the database server's port, not the
  // proxy's.
  for (const std::string& line : {std::string("Proxy authentication succeeded\n"),
                                  "Using SOCKS proxy to connect to 127.0.0.1:" + std::to_string(server.port()) + "\n",
                                  std::string(">SimpleClientSocket::checkAuthenticationResult")}) {
    EXPECT_NE(child.trace.find(line), std::string::npos) << "missing: " << line << "\n" << child.trace;
  }
  EXPECT_EQ(child.trace.find("Tr4ceSecret"), std::string::npos);
}

// ---------------------------------------------------------------- scripted proxies

using qesa::test::kInitRequest;
// The length is given because the text contains zero bytes; without it the string would end after
// the first two.
const std::string kInitReply("\x04\x14\x00\x04\x01\x00\x00\x00", 8);

// Taking ints allows values such as 0x80 and 0xFF, which a braced list of signed chars would
// reject as narrowing.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

std::string socksConnect(const std::string& host, std::uint16_t port) {
  return bytes({5, 1, 0, 3, static_cast<int>(host.size())}) + host + bytes({port >> 8, port & 0xFF});
}

// Each step's read count has to equal what the client sends at that point. If it is too high, the
// peer waits up to five seconds for the next byte and then ends the script.
struct Scripted {
  const char* what;
  std::vector<PeerStep> steps;
  Args args;         // besides PROXY_HOST and PROXY_PORT
  std::string host;  // the server's host; empty: 127.0.0.1
  int number;        // 0: open succeeds
  std::string text;  // in the message, or (success) the peer's whole input
};

// A successful case checks the whole byte stream the client sent, a failing one the error number
// and part of the message. The proxy's reply must be consumed to its last byte and no further,
// because the 8-byte init reply follows on the same socket and a leftover byte would be taken for
// its start.
TEST(ScriptedProxyTest, RepliesAreReadExactlyAndRefusalsNamed) {
  // Version 5, then four offered methods: 0 for none, 1 for GSS-API, 2 for user and password, and
  // 0x80 for the token login. The offer is the same whether or not credentials are set.
  const std::string greeting = bytes({5, 4, 0, 1, 2, 0x80});
  const std::string target = socksConnect("127.0.0.1", 30015);
  // These three success replies differ in address type: 1 is followed by 4 bytes, 3 by a length
  // byte and a name, 4 by 16 bytes, and each ends in a two-byte port. ok4 is 10 bytes, so 4 pieces
  // give 10 / 4 + 1 = 3 bytes per write: 3, 3, 3 and 1.
  const std::string ok4 = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x75, 0x2F});
  const std::string okName = bytes({5, 0, 0, 3, 9}) + "localhost" + bytes({0x75, 0x2F});
  const std::string ok6 = bytes({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x75, 0x2F});
  // The two lengths lie on either side of the limit set by the one-byte length field. The longer
  // host fails after the greeting, before a connect request is sent.
  const std::string longHost(255, 'h');
  const std::string tooLong(256, 'h');
  // The blank line is missing on purpose: the cases append the Proxy-Authorization header and the
  // end of the head themselves.
  const std::string connect = "CONNECT 127.0.0.1:30015 HTTP/1.1\r\nHost: 127.0.0.1:30015\r\n";
  // The sums in the steps count framing bytes first. A password login has 3 of them (version and
  // two length bytes), so "user" and "secret" need 3 + 4 + 6 = 13. A token login has 6: version, a
  // four-byte token length and a one-byte account length. With PROXY_RVN_ACCOUNT set, the password
  // login sends the encoded account in place of PROXY_USERID. In the HTTP cases "dTpw" is Base64
  // for "u:p" and "Og==" for a lone ":".
  const Scripted cases[] = {
      {"no authentication, IPv4 bound address in pieces",
       {{6, bytes({5, 0})}, {target.size(), ok4, 4}, {14, kInitReply}},
       {},
       "",
       0,
       greeting + target + kInitRequest},
      {"bound address as a name",
       {{6, bytes({5, 0})}, {target.size(), okName, 3}, {14, kInitReply}},
       {},
       "",
       0,
       greeting + target + kInitRequest},
      {"bound IPv6 address",
       {{6, bytes({5, 0})}, {target.size(), ok6}, {14, kInitReply}},
       {},
       "",
       0,
       greeting + target + kInitRequest},
      {"user and password",
       {{6, bytes({5, 2})}, {3 + 4 + 6, bytes({1, 0})}, {target.size(), ok4}, {14, kInitReply}},
       {{"PROXY_USERID", "user"}, {"PROXY_PASSWORD", "secret"}},
       "",
       0,
       greeting + bytes({1, 4}) + "user" + bytes({6}) + "secret" + target + kInitRequest},
      {"cloud account as the user",
       {{6, bytes({5, 2})}, {3 + 11 + 2, bytes({1, 0})}, {target.size(), ok4}, {14, kInitReply}},
       {{"PROXY_USERID", "ignored"}, {"PROXY_PASSWORD", "pw"}, {"PROXY_RVN_ACCOUNT", "acc.loc"}},
       "",
       0,
       greeting + bytes({1, 11}) + "1.YWNj.bG9j" + bytes({2}) + "pw" + target + kInitRequest},
      {"cloud token method",
       {{6, bytes({5, 0x80})}, {6 + 5 + 12, bytes({1, 0})}, {target.size(), ok4}, {14, kInitReply}},
       {{"PROXY_USERID", "token"}, {"PROXY_RVN_ACCOUNT", "acc.loc"}},
       "",
       0,
       greeting + bytes({1, 0, 0, 0, 5}) + "token" + bytes({12}) + "YWNjLmxvYw==" + target + kInitRequest},
      {"host of 255 bytes",
       {{6, bytes({5, 0})}, {7 + 255, ok4}, {14, kInitReply}},
       {},
       longHost,
       0,
       greeting + socksConnect(longHost, 30015) + kInitRequest},
      {"host of 256 bytes", {{6, bytes({5, 0})}}, {}, tooLong, 89103, "255 characters or shorter"},
      {"no acceptable method", {{6, bytes({5, 0xFF})}}, {}, "", 89102, "authentication (255)"},
      {"GSS-API chosen", {{6, bytes({5, 1})}}, {}, "", 89102, "authentication (1)"},
      {"not SOCKS5", {{6, bytes({4, 0})}}, {}, "", 89100, "is not a SOCKS5 proxy server"},
      {"greeting reply cut short", {{6, bytes({5})}}, {}, "", 89008, ""},
      {"password rejected",
       {{6, bytes({5, 2})}, {3 + 1 + 1, bytes({1, 1})}},
       {{"PROXY_USERID", "u"}, {"PROXY_PASSWORD", "p"}},
       "",
       89120,
       "incorrect proxy userid/password"},
      {"token rejected",
       {{6, bytes({5, 0x80})}, {6 + 1, bytes({1, 2})}},
       {{"PROXY_USERID", "t"}},
       "",
       89123,
       "incorrect proxy login"},
      {"reply code 9", {{6, bytes({5, 0})}, {target.size(), bytes({5, 9, 0, 1})}}, {}, "", 89130, "failed [9]"},
      {"connection refused", {{6, bytes({5, 0})}, {target.size(), bytes({5, 5})}}, {}, "", 89135, "refused"},
      {"ruleset", {{6, bytes({5, 0})}, {target.size(), bytes({5, 2})}}, {}, "", 89132, "ruleset"},
      {"unknown address type",
       {{6, bytes({5, 0})}, {target.size(), bytes({5, 0, 0, 7, 1, 2, 3, 4, 5, 6})}},
       {},
       "",
       89100,
       "SOCKS5"},
      {"bound address cut short",
       {{6, bytes({5, 0})}, {target.size(), bytes({5, 0, 0, 1, 127, 0})}},
       {},
       "",
       89008,
       ""},
      {"HTTP status line in pieces",
       {{PeerStep::HttpHead, "HTTP/1.1 200 Connection established\r\nProxy-agent: t\r\n\r\n", 6}, {14, kInitReply}},
       {{"proxyHttp", "1"}, {"PROXY_USERID", "u"}, {"PROXY_PASSWORD", "p"}},
       "",
       0,
       connect + "Proxy-Authorization: Basic dTpw\r\n\r\n" + kInitRequest},
      {"HTTP without credentials still sends the header",
       {{PeerStep::HttpHead, "HTTP/1.0 200 OK\r\n\r\n"}, {14, kInitReply}},
       {{"proxyHttp", "1"}},
       "",
       0,
       connect + "Proxy-Authorization: Basic Og==\r\n\r\n" + kInitRequest},
      {"HTTP 407",
       {{PeerStep::HttpHead, "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}},
       {{"proxyHttp", "1"}},
       "",
       89300,
       "[407 : Proxy Authentication Required]"},
      {"HTTP garbage",
       {{PeerStep::HttpHead, "SSH-2.0-OpenSSH_9\r\n\r\n"}},
       {{"proxyHttp", "1"}},
       "",
       89300,
       "[invalid reply]"},
      {"HTTP head without end",
       {{PeerStep::HttpHead, "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'x')}},
       {{"proxyHttp", "1"}},
       "",
       89300,
       "[invalid reply]"},
      {"HTTP interim replies before the answer",
       {{PeerStep::HttpHead,
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 3},
        {14, kInitReply}},
       {{"proxyHttp", "1"}},
       "",
       0,
       connect + "Proxy-Authorization: Basic Og==\r\n\r\n" + kInitRequest},
      {"HTTP interim reply, then a refusal",
       {{PeerStep::HttpHead, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403 Forbidden\r\n\r\n"}},
       {{"proxyHttp", "1"}},
       "",
       89300,
       "[403 : Forbidden]"},
      {"HTTP interim replies without end",
       {{PeerStep::HttpHead,
         [] {
           // Each interim reply is 25 bytes, so the loop stops after 800 of them at exactly 20000
           // bytes, with no final answer among them.
           std::string many;
           while (many.size() < 20000) many += "HTTP/1.1 100 Continue\r\n\r\n";
           return many;
         }()}},
       {{"proxyHttp", "1"}},
       "",
       89300,
       "[invalid reply]"},
      {"HTTP 101 answers no CONNECT",
       {{PeerStep::HttpHead, "HTTP/1.1 101 Switching Protocols\r\n\r\n"}},
       {{"proxyHttp", "1"}},
       "",
       89300,
       "[101 : Switching Protocols]"},
      {"HTTP status 000",
       {{PeerStep::HttpHead, "HTTP/1.1 000 Zero\r\n\r\n"}},
       {{"proxyHttp", "1"}},
       "",
       89300,
       "[0 : Zero]"},
      {"HTTP host over 255 bytes: no SOCKS field to fit",
       {{PeerStep::HttpHead, "HTTP/1.1 200 OK\r\n\r\n"}, {14, kInitReply}},
       {{"proxyHttp", "1"}},
       std::string(300, 'h'),
       0,
       "CONNECT " + std::string(300, 'h') + ":30015 HTTP/1.1\r\nHost: " + std::string(300, 'h') +
           ":30015\r\nProxy-Authorization: Basic Og==\r\n\r\n" + kInitRequest},
  };
  // The database address is never dialled by the client itself: it goes to the peer inside the
  // proxy request. So port 30015 needs no server, and the long hosts need not resolve.
  for (const Scripted& k : cases) {
    qesa::test::ScriptedPeer peer(k.steps);
    Args args = {{"PROXY_HOST", "127.0.0.1"}, {"PROXY_PORT", std::to_string(peer.port())}};
    args.insert(args.end(), k.args.begin(), k.args.end());
    auto c = makeTransport((k.host.empty() ? std::string("127.0.0.1") : k.host) + ":30015", args);
    const Failure f = failureOf([&] { c->open(5000); });
    EXPECT_EQ(f.number, k.number) << k.what << ": " << f.message;
    if (k.number == 0) {
      // Closing the client first lets received() return at once. The peer reads on after its
      // script until the connection ends, so with the client still open the join would wait out
      // the five-second poll. It also means that surplus bytes show up in the comparison.
      c.reset();
      EXPECT_EQ(peer.received(), k.text) << k.what;
    } else {
      // An empty text is found in any message, so the cases with a reply cut short check the
      // number alone.
      EXPECT_NE(f.message.find(k.text), std::string::npos) << k.what << ": " << f.message;
    }
  }
}

// A proxy that answers a byte at a time: the connect time-out bounds the whole
// reply, not each byte of it (the peer would drip for half a minute).
TEST(ScriptedProxyTest, ADrippingReplyEndsWithinTheConnectTimeOut) {
  // The line is 8 + 52 + 4 = 64 bytes. With 64 pieces the peer writes 64 / 64 + 1 = 2 bytes at a
  // time, which makes 32 writes with a second's pause after each.
  const std::string drip = "X-Drip: " + std::string(52, 'x') + "\r\n\r\n";
  // The first step leaves the HTTP head unfinished. The second reads nothing, so the dripping
  // starts right away.
  qesa::test::ScriptedPeer peer({{PeerStep::HttpHead, "HTTP/1.1 200 OK\r\n"}, {0, drip, drip.size(), 1000}});
  auto c =
      makeTransport("127.0.0.1:30015",
                    {{"PROXY_HOST", "127.0.0.1"}, {"PROXY_PORT", std::to_string(peer.port())}, {"proxyHttp", "1"}});
  const auto start = std::chrono::steady_clock::now();
  const Failure f = failureOf([&] { c->open(2000); });
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(f.number, 200109) << f.message;
  // The limit lies well above the 2-second time-out, to allow for a slow machine, and well below
  // the 32 seconds of the full drip.
  EXPECT_LT(seconds.count(), 15);
}

// The user text is "1." plus the Base64 of the part before the first dot, then a dot and the
// Base64 of the rest. "a.b.c" splits into "a" and "b.c" and gives "1.YQ==.Yi5j". An empty rest is
// dropped together with its dot, so "acc." gives the same as "acc".
TEST(ProxyInfoTest, CloudAccountTexts) {
  const VELQOR::RuntimeItem item(VELQOR::GetClientRuntime(), nullptr, &alloc());
  const VELQOR::SecretString none(alloc());
  const struct {
    const char* account;
    const char* user;
  } cases[] = {{"", ""}, {"acc", "1.YWNj"}, {"acc.loc", "1.YWNj.bG9j"}, {"acc.", "1.YWNj"}, {"a.b.c", "1.YQ==.Yi5j"}};
  for (const auto& k : cases) {
    const Network::ProxyInfo info(item, false, "proxy", 1080, "id", none, k.account);
    EXPECT_STREQ(info.getProxyRVNAccountBase64().c_str(), k.user) << k.account;
    mion::basic_string<char> whole(alloc());
    // The second text encodes the account undivided, dots included. For an empty account whole
    // stays empty.
    if (*k.account != '\0') Crypto::Primitive::Base64::encodeInternal(k.account, std::strlen(k.account), whole, false);
    EXPECT_STREQ(info.getProxyKLDLocationBase64().c_str(), whole.c_str()) << k.account;
  }
}

}  // namespace
