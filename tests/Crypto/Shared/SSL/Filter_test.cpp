// The TLS filter and the OpenSSL engine against real peers: `openssl s_server`
// over loopback with certificates made at test time, and a raw TCP peer for
// broken record streams.
#include "Crypto/Shared/SSL/Filter.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/Exception.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using CryptoTest::SServer;
using CryptoTest::TcpStream;
using CryptoTest::TestPki;

// Drives the client side of real TLS connections and compares error numbers and message parts with
// what each test expects. clientConfig builds the settings, handshake opens one connection per
// call and turns its outcome into a pair, and tests that go on to exchange data build a Client
// themselves. Such a test has to call connect before send or receive. The filter keeps working on
// the stream whose address it was given, so the stream is declared before it and destroyed after
// it.
struct Client {
  Crypto::Configuration::Handle config;
  TcpStream stream;
  Crypto::SSL::Filter::Initiator filter;

  // The filter is given the member config, not the parameter c, which is already moved from at
  // that point. This works because members are built in declaration order, config first.
  Client(Crypto::Configuration::Handle c, std::uint16_t port)
      : config(std::move(c)),
        stream(port),
        filter(&stream, Crypto::SSL::Filter::INITIATOR, Crypto::SSL::EXTERNAL, config, Crypto::getAllocator()) {}
  // The body runs before any member is destroyed, so shutdown can still use the stream. It also
  // runs when connect has thrown and when a test has already shut the filter down. An exception
  // leaving it would end the program, as destructors are noexcept by default.
  ~Client() { filter.shutdown(); }
};

// Without a trustStore argument the test CA is the trust anchor. Each call makes a fresh
// configuration, so a test can change its settings without touching another test.
Crypto::Configuration::Handle clientConfig(char const* host, char const* trustStore = nullptr) {
  auto config = Crypto::Configuration::create(Crypto::Provider::OPENSSL, Crypto::getAllocator());
  config->setExternalKeyStoreName("");
  config->setExternalTrustStoreName(trustStore != nullptr ? trustStore : TestPki::instance().caCert.c_str());
  config->setClientOpenSSLDefaultStoreUsed(false);
  config->setHostname(host);
  return config;
}

// The failure's number and text, or 0 when the handshake completed.
std::pair<int, std::string> handshake(Crypto::Configuration::Handle config, std::uint16_t port) {
  // The client is built inside the try block, so a failure while connecting the stream or building
  // the filter is reported like one in connect. Only mion::exception becomes a pair; any other
  // type escapes and fails the test.
  try {
    Client client(std::move(config), port);
    client.filter.connect();
    return {0, ""};
  } catch (mion::exception const& e) {
    return {e.error_no(), CryptoTest::message(e)};
  }
}

// Steps of 7 visit all 26 letters before one repeats, and i / 26 shifts each following run by one:
// index 0 gives 'a', 1 gives 'h', 26 gives 'b'. The text repeats only after 676 characters, which
// does not divide 16384, so a doubled or swapped full record shows up in a comparison.
std::string payload(std::size_t size) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return text;
}

// One receive may deliver only part of the data, so this loops until count bytes are there. The
// result can be shorter if the stream ends, or longer, since a read is not cut to the missing
// rest; the caller's comparison catches both.
std::string receiveAll(Crypto::SSL::Filter& filter, std::size_t count) {
  std::string text;
  char buffer[5000];
  while (text.size() < count) {
    std::int64_t elapsed = 0;
    std::int64_t const n = filter.receive(buffer, sizeof(buffer), elapsed);
    // Zero or less must leave the loop: zero would spin forever, and a negative value would become
    // a huge length in the cast below.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

TEST(Filter, HandshakeChecksChainAndHostName) {
  TestPki const& pki = TestPki::instance();
  // Error 300015 stands for a failed name check as well as a failed chain check, so textPart is
  // what tells the two apart.
  struct Case {
    char const* what;
    std::string cert;
    std::string key;
    char const* host;
    int error;  // 0: the handshake completes
    char const* textPart;
  } const cases[] = {
      {"DNS name", pki.serverCert, pki.serverKey, "localhost", 0, ""},
      {"DNS name, other case", pki.serverCert, pki.serverKey, "LOCALHOST", 0, ""},
      {"IP address entry", pki.serverCert, pki.serverKey, "127.0.0.1", 0, ""},
      {"wildcard", pki.wildcardCert, pki.sharedKey, "db1.example.test", 0, ""},
      {"wildcard covers one label only", pki.wildcardCert, pki.sharedKey, "a.db1.example.test", 300015,
       "host name 'a.db1.example.test' does not match names in certificate: '*.example.test, "},
      {"wrong host", pki.wrongHostCert, pki.sharedKey, "localhost", 300015,
       "host name 'localhost' does not match names in certificate: 'other.example.org, other.example.org'"},
      {"untrusted CA", pki.unknownCaCert, pki.sharedKey, "localhost", 300015,
       "certificate verification failed: unable to get local issuer certificate"},
      {"expired", pki.expiredCert, pki.sharedKey, "localhost", 300015,
       "certificate verification failed: certificate has expired"},
  };
  for (auto const& c : cases) {
    // A new server per row, because each row may present another certificate.
    SServer server(c.cert, c.key);
    auto [error, text] = handshake(clientConfig(c.host), server.port());
    EXPECT_EQ(error, c.error) << c.what << ": " << text;
    EXPECT_NE(text.find(c.textPart), std::string::npos) << c.what << ": " << text;
  }
}

TEST(Filter, TargetPrincipalNameWinsOverHostAndStarSwitchesTheCheckOff) {
  TestPki const& pki = TestPki::instance();
  // This certificate fails for localhost in the table above, so each success below can only come
  // from the principal name setting.
  SServer server(pki.wrongHostCert, pki.sharedKey);
  auto config = clientConfig("localhost");
  config->setTargetPrincipalName("other.example.org");
  EXPECT_EQ(handshake(config, server.port()).first, 0);
  auto star = clientConfig("localhost");
  star->setTargetPrincipalName("*");
  EXPECT_EQ(handshake(star, server.port()).first, 0);
  // With neither a principal name nor a host name the handshake fails; a missing name does not
  // switch the check off.
  auto noName = clientConfig("");
  auto [error, text] = handshake(noName, server.port());
  EXPECT_EQ(error, 300015);
  EXPECT_NE(text.find("No host name provided"), std::string::npos) << text;
}

// Without SNI no server name goes out (a server that refuses any other name
// lets the client in), and the host name is still checked.
TEST(Filter, HostNameCheckedAlsoWithoutSni) {
  TestPki const& pki = TestPki::instance();
  // With -servername_fatal the server aborts on a name other than the -servername one instead of
  // just warning. -cert2 and -key2 are the pair it would present for that name.
  std::vector<std::string> const refuseOtherNames = {
      "-servername", "elsewhere.example.org", "-servername_fatal", "-cert2", pki.serverCert, "-key2", pki.serverKey};
  SServer server(pki.serverCert, pki.serverKey, refuseOtherNames);
  // This is the control: it proves that the server does refuse a wrong name, so the success
  // without SNI below shows that none was sent.
  EXPECT_NE(handshake(clientConfig("localhost"), server.port()).first, 0);  // SNI "localhost" is refused
  auto noSni = clientConfig("localhost");
  noSni->setSNIRequested(false);
  EXPECT_EQ(handshake(noSni, server.port()).first, 0);

  // This server has no name rules of its own, so the failure must come from the client's check.
  SServer wrongHost(pki.wrongHostCert, pki.sharedKey);
  auto mismatch = clientConfig("localhost");
  mismatch->setSNIRequested(false);
  auto [error, text] = handshake(mismatch, wrongHost.port());
  EXPECT_EQ(error, 300015);
  EXPECT_NE(text.find("host name 'localhost' does not match"), std::string::npos) << text;
}

// TLS 1.2 at least; "max" as minimum asks for TLS 1.3.
TEST(Filter, MinimumProtocolVersion) {
  TestPki const& pki = TestPki::instance();
  SServer tls12(pki.serverCert, pki.serverKey, {"-tls1_2"});
  struct Case {
    Crypto::SSL::ProtocolVersion minimum;
    bool connects;
  } const cases[] = {{Crypto::SSL::TLS10, true}, {Crypto::SSL::TLS12, true}, {Crypto::SSL::MAX, false}};
  // The server speaks TLS 1.2 only. Minimum TLS10 and TLS12 both admit it, while MAX as the
  // minimum leaves no common version.
  for (Case const& c : cases) {
    auto config = clientConfig("localhost");
    config->setSSLVersions(c.minimum, Crypto::SSL::MAX);
    EXPECT_EQ(handshake(config, tls12.port()).first == 0, c.connects) << c.minimum;
  }
  // Security level 0 is needed for OpenSSL to offer TLS 1.1 at all. Without it the server itself
  // could break the handshake, and the test would say nothing about the client's lower limit.
  SServer tls11(pki.serverCert, pki.serverKey, {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
  auto old = clientConfig("localhost");
  old->setSSLVersions(Crypto::SSL::TLS10, Crypto::SSL::MAX);
  EXPECT_NE(handshake(old, tls11.port()).first, 0);  // never below TLS 1.2
  EXPECT_EQ(Crypto::SSL::protocolversion_fromstring("MAX"), Crypto::SSL::MAX);
  EXPECT_EQ(Crypto::SSL::protocolversion_fromstring("tls11"), Crypto::SSL::TLS11);
  // This spelling parses to TLS12, not MAX, so a minimum given this way still admits a TLS 1.2
  // peer.
  EXPECT_EQ(Crypto::SSL::protocolversion_fromstring("tls1.3"), Crypto::SSL::TLS12);
}

TEST(Filter, VerificationSwitchedOffAcceptsAnUnknownCa) {
  TestPki const& pki = TestPki::instance();
  SServer server(pki.unknownCaCert, pki.sharedKey);
  auto config = clientConfig("elsewhere");
  // The same certificate is rejected with 300015 in the first table, where verification is left
  // on.
  config->setExternalCertificateVerificationRequired(false);
  EXPECT_EQ(handshake(config, server.port()).first, 0);
}

TEST(Filter, DataRoundTripInFullRecordsBothWays) {
  TestPki const& pki = TestPki::instance();
  for (char const* version : {"-tls1_2", "-tls1_3"}) {
    SServer server(pki.serverCert, pki.serverKey, {version});
    Client client(clientConfig("localhost"), server.port());
    client.filter.connect();
    std::string const out = payload(40000);  // 16384 + 16384 + 7232
    std::int64_t elapsed = -1;
    // The return value counts plaintext bytes over all records, without headers or padding.
    EXPECT_EQ(client.filter.send(out.data(), out.size(), elapsed), 40000) << version;
    EXPECT_EQ(server.received(out.size()), out) << version;
    EXPECT_EQ(client.filter.send(out.data(), 0, elapsed), 0);

    // TLS 1.3 sends session tickets first: records without application data.
    std::string const back = payload(30000).substr(0, 29999) + "\n";
    server.say(back);
    // 30000 bytes through a 5000-byte buffer take at least six receive calls, so plaintext left
    // over from a record has to survive between them.
    EXPECT_EQ(receiveAll(client.filter, back.size()), back) << version;
  }
}

TEST(Filter, SmallReadsAreServedFromThePendingPlaintext) {
  TestPki const& pki = TestPki::instance();
  SServer server(pki.serverCert, pki.serverKey);
  Client client(clientConfig("localhost"), server.port());
  client.filter.connect();
  std::string const line = payload(99) + "\n";
  server.say(line);
  std::string got;
  // Ten bytes against a line of 100: the first receive leaves 90 for the later reads.
  char buffer[10];
  std::int64_t elapsed = 0;
  std::int64_t n = client.filter.receive(buffer, sizeof(buffer), elapsed);
  // An assertion that stops the test, because the next line appends ten bytes without looking at
  // n.
  ASSERT_EQ(n, 10);
  got.append(buffer, 10);
  // Must report data even if the socket has nothing more to read, since the rest of the line may
  // already be decrypted inside the filter.
  EXPECT_TRUE(client.filter.waitMessage(0));
  // Buffered-only mode never touches the network and gives what is pending.
  while ((n = client.filter.receive(buffer, sizeof(buffer), Communication::Raw::Stream::BUFFERED_ONLY, elapsed)) > 0)
    got.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(got, line);
  // The loop above also ends on a negative value; this pins the result for an empty buffer to
  // exactly 0.
  EXPECT_EQ(client.filter.receive(buffer, sizeof(buffer), Communication::Raw::Stream::BUFFERED_ONLY, elapsed), 0);
}

TEST(Filter, CallsAfterShutdownAreRefused) {
  TestPki const& pki = TestPki::instance();
  SServer server(pki.serverCert, pki.serverKey);
  Client client(clientConfig("localhost"), server.port());
  client.filter.connect();
  client.filter.shutdown();
  client.filter.shutdown();  // a second one writes nothing
  char buffer[4];
  std::int64_t elapsed = 0;
  try {
    client.filter.receive(buffer, sizeof(buffer), elapsed);
    FAIL() << "receive after shutdown";
  } catch (mion::exception const& e) {
    EXPECT_EQ(CryptoTest::message(e), "Filter: called receive after shutdown");
  }
  EXPECT_THROW(client.filter.send("x", 1, elapsed), mion::exception);
  // A filter cannot be connected again after shutdown; a new connection needs a new filter.
  EXPECT_THROW(client.filter.connect(), mion::exception);
}

TEST(Filter, BrokenRecordStreamsDuringTheHandshake) {
  // Each script is a record header of type, two version bytes and a two-byte length, then the
  // body. The explicit string lengths are needed because the literals contain zero bytes. In
  // "closed mid-record" the header promises 0x50 = 80 bytes and 7 follow. A hex escape swallows
  // every hex digit after it, so a body placed directly behind one must not start with a to f.
  struct Case {
    char const* what;
    std::string script;
    int error;
    char const* text;
  } const cases[] = {
      {"content type 24", std::string("\x18\x03\x03\x00\x05hello", 10), 300012, "Received invalid SSL Record Header"},
      {"major version 4", std::string("\x16\x04\x03\x00\x05hello", 10), 300012, "Received invalid SSL Record Header"},
      {"empty body", std::string("\x16\x03\x03\x00\x00", 5), 300012, "Received invalid SSL Record Header"},
      {"closed mid-record", std::string("\x16\x03\x03\x00\x50partial", 12), 300013, "Channel closed during handshake"},
      {"closed before a header", std::string(), 300013, "Channel closed during handshake"},
  };
  for (auto const& c : cases) {
    CryptoTest::RawPeer peer(c.script);
    auto [error, text] = handshake(clientConfig("localhost"), peer.port());
    EXPECT_EQ(error, c.error) << c.what << ": " << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << c.what << ": " << text;
  }
}

TEST(FilterHeader, ValidityRules) {
  // The length is big-endian, so 2, 0 means 512 and is valid although its low byte is zero. Length
  // 0 is refused, while 0xFFFF = 65535 passes: isValid sets no upper limit. Major version 2 is
  // accepted with minor 0 but not with minor 1.
  struct Case {
    unsigned char bytes[5];
    bool valid;
  } const cases[] = {
      {{20, 3, 3, 0, 1}, true},  {{23, 3, 1, 2, 0}, true},       {{22, 2, 0, 0, 9}, true},  {{19, 3, 3, 0, 1}, false},
      {{24, 3, 3, 0, 1}, false}, {{22, 1, 0, 0, 1}, false},      {{22, 4, 0, 0, 1}, false}, {{22, 2, 1, 0, 1}, false},
      {{22, 3, 3, 0, 0}, false}, {{23, 3, 3, 0xFF, 0xFF}, true},
  };
  for (auto const& c : cases) {
    Crypto::SSL::Header header;
    std::memcpy(header.bytes, c.bytes, 5);
    // The casts to int make the bytes print as numbers; an unsigned char would be written as a
    // character.
    EXPECT_EQ(header.isValid(), c.valid) << int(c.bytes[0]) << "." << int(c.bytes[1]) << "." << int(c.bytes[2]);
  }
}

TEST(Filter, KeyStoreGivenAsPemTextNeverReachesTheTrace) {
  TestPki const& pki = TestPki::instance();
  SServer server(pki.serverCert, pki.serverKey);
  auto config = clientConfig("localhost");
  // Certificate and key are joined into one PEM text and passed where a store name is expected, so
  // any trace line that prints the name would print the key.
  std::string const own = CryptoTest::readFile(pki.serverCert) + CryptoTest::readFile(pki.serverKey);
  config->setExternalKeyStoreName(own.c_str());
  CryptoTest::TraceCapture capture(Diagnose::Debug, {&TRACE_CRYPTO, &TRACE_CRYPTO_SSL_PACKET});
  EXPECT_EQ(handshake(config, server.port()).first, 0);
  // Guards against an empty success: with no trace captured, the search for the key would pass
  // without proving anything. The masked entry must have been seen.
  bool sawKeyStore = false;
  for (auto const& text : capture.texts(Diagnose::Debug)) {
    EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos) << text;
    if (text.find("keystore=***") != std::string::npos) sawKeyStore = true;
  }
  EXPECT_TRUE(sawKeyStore);
}
