// TLS over the maker's library: the TLS filter with its engine against
// `openssl s_server` over loopback (verification, host names, SNI, client
// certificates from a PSE), and its server engine with SNI virtual hosts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "Crypto/Shared/Configuration/ClientConfiguration.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/Shared/SSL/Engine.hpp"
#include "Crypto/Shared/SSL/Filter.hpp"
#include "Crypto/Shared/X509/CertificateStore.hpp"
#include "Crypto/Shared/X509/Principal.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using Crypto::Configuration;
using CryptoTest::SServer;
using CryptoTest::TcpStream;
using CryptoTest::TestPki;

// A PSE under SECUDIR from a certificate, its key and the certificates to trust.
std::string makePse(std::string const& name, std::string const& cert, std::string const& key,
                    std::string const& trusted) {
  // The own certificate, its key and the trusted certificates first go into one PKCS#12 file,
  // because importPKCS12 takes a single block of bytes. The result is the store's name, which
  // callers hand to setExternalKeyStoreName or setExternalTrustStoreName; a failed import throws,
  // so a test never goes on with a half-made PSE.
  TestPki const& pki = TestPki::instance();
  std::string const p12 = pki.path(name + ".p12");
  // The password after -passout must stay the same as the one given to importPKCS12 below.
  CryptoTest::run("openssl pkcs12 -export -in " + cert + " -inkey " + key + " -certfile " + trusted +
                  " -passout pass:pw -out " + p12);
  std::string const data = CryptoTest::readFile(p12);
  auto store = Crypto::X509::CertificateStore::createInstance(Crypto::Provider::VARBENCRYPTO, name.c_str(),
                                                              Crypto::getAllocator());
  mion::basic_string<char> password("pw", Crypto::getAllocator());
  if (!store->importPKCS12(data.data(), data.size(), password)) throw std::runtime_error("PSE import " + name);
  return store->getName();
}

// A client's PSE: a certificate of the test CA for client authentication, the CA trusted.
std::string const& clientPse() {
  // A function-local static: the PSE is built at the first call and shared by the tests that
  // follow. The certificate is the one the chain test calls "wrong host"; that does no harm here,
  // as a client's certificate is not compared with a host name.
  // AcceptorAsksForTheClientCertificateOnlyWhenVerifying later finds its other.example.org on the
  // server's side.
  static std::string const pse = makePse("client.pse", TestPki::instance().wrongHostCert, TestPki::instance().sharedKey,
                                         TestPki::instance().caCert);
  return pse;
}

// The same name serves as key store and trust store, so one PSE supplies both the client's
// certificate and the CA it trusts. Tests that need something else call the setters again on the
// returned handle before they connect.
Configuration::Handle clientConfig(char const* host, std::string const& pse = clientPse()) {
  auto config = Configuration::create(Crypto::Provider::VARBENCRYPTO, Crypto::getAllocator());
  config->setExternalKeyStoreName(pse.c_str());
  config->setExternalTrustStoreName(pse.c_str());
  config->setHostname(host);
  return config;
}

// The order of the members matters: they are built in the order of declaration, and the filter
// takes the address of the stream and the configuration, so both must exist before it. The
// filter's argument is the member config, since the parameter c has been moved from by then.
struct Client {
  Configuration::Handle config;
  TcpStream stream;
  Crypto::SSL::Filter::Initiator filter;
  Client(Configuration::Handle c, std::uint16_t port)
      : config(std::move(c)),
        stream(port),
        filter(&stream, Crypto::SSL::Filter::INITIATOR, Crypto::SSL::EXTERNAL, config, Crypto::getAllocator()) {}
  // The body runs before any member is destroyed, so the shutdown still has its stream. It also
  // runs when connect() throws, because the Client is fully built by then.
  ~Client() { filter.shutdown(); }
};

// Turns the outcome of a handshake into a value that tests can compare: {0, ""} for success,
// otherwise the number and message of the mion::exception. Exceptions of other types pass through
// and fail the test. The Client is local, so its connection is over when the caller gets the
// result.
std::pair<int, std::string> handshake(Configuration::Handle config, std::uint16_t port) {
  try {
    Client client(std::move(config), port);
    client.filter.connect();
    return {0, ""};
  } catch (mion::exception const& e) {
    return {e.error_no(), CryptoTest::message(e)};
  }
}

class MakerTls : public ::testing::Test {
 protected:
  // Runs before each test, so a single test picked by a filter finds the provider started as well.
  void SetUp() override { (void)CryptoTest::startedProvider(Crypto::Provider::VARBENCRYPTO); }
};

}  // namespace

TEST_F(MakerTls, HandshakeVerifiesChainExpiryAndHostName) {
  TestPki const& pki = TestPki::instance();
  // Each row starts its own s_server with one certificate and states how the client must judge it.
  // The last two rows about the unknown CA differ only in the verify flag, which shows that the
  // flag alone decides between 300015 and success.
  struct Case {
    char const* name;
    std::string cert;
    std::string key;
    char const* host;
    bool verify;
    int error;
    char const* text;
  } const cases[] = {
      {"trusted", pki.serverCert, pki.serverKey, "localhost", true, 0, ""},
      {"wrong host", pki.wrongHostCert, pki.sharedKey, "localhost", true, 300015, "does not match"},
      {"untrusted CA", pki.unknownCaCert, pki.sharedKey, "localhost", true, 300015, "unable to get local issuer"},
      {"expired", pki.expiredCert, pki.sharedKey, "localhost", true, 300015, "expired"},
      {"untrusted CA, verification off", pki.unknownCaCert, pki.sharedKey, "localhost", false, 0, ""},
  };
  for (auto const& c : cases) {
    SServer server(c.cert, c.key);
    auto config = clientConfig(c.host);
    config->setExternalCertificateVerificationRequired(c.verify);
    auto [error, text] = handshake(config, server.port());
    if (c.error < 0)
      EXPECT_NE(error, 0) << c.name;
    else
      EXPECT_EQ(error, c.error) << c.name << ": " << text;
    // For the rows that succeed, c.text is empty, and find("") on the empty message returns 0
    // rather than npos, so the same check serves success and failure.
    EXPECT_NE(text.find(c.text), std::string::npos) << c.name << ": " << text;
  }
}

// The 40000 bytes are more than one TLS record can hold (16384 bytes of plain text), so send has
// to split them into at least three records and still report the full count.
TEST_F(MakerTls, DataRoundTripAndEncryptionInfo) {
  TestPki const& pki = TestPki::instance();
  for (char const* version : {"-tls1_2", "-tls1_3"}) {
    SServer server(pki.serverCert, pki.serverKey, {version});
    Client client(clientConfig("localhost"), server.port());
    client.filter.connect();
    std::string out(40000, 'x');
    // The repeated alphabet makes a lost or misplaced piece visible: 16384 mod 26 is 4, so a
    // second full record would start with 'e' where the first starts with 'a'.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + i % 26);
    std::int64_t elapsed = 0;
    EXPECT_EQ(client.filter.send(out.data(), out.size(), elapsed), 40000) << version;
    EXPECT_EQ(server.received(out.size()), out) << version;
    server.say("hello back\n");
    std::string back;
    char buffer[100];
    // A receive may deliver only part of the answer, so the pieces are collected until the 11
    // bytes of "hello back\n" are there. A result of 0 or less leaves the loop, and the comparison
    // below then reports what is missing.
    while (back.size() < 11) {
      std::int64_t const n = client.filter.receive(buffer, sizeof buffer, elapsed);
      if (n <= 0) break;
      back.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(back, "hello back\n") << version;
  }
}

TEST_F(MakerTls, ServerNameIsSentAndChoosesTheServerCertificate) {
  TestPki const& pki = TestPki::instance();
  // s_server answers db1.example.test with the wildcard certificate and
  // refuses any other name.
  SServer server(
      pki.serverCert, pki.serverKey,
      {"-servername", "db1.example.test", "-servername_fatal", "-cert2", pki.wildcardCert, "-key2", pki.sharedKey});
  EXPECT_EQ(handshake(clientConfig("db1.example.test"), server.port()).first, 0);
  // The host is the one that was just accepted, so only the different SNI name can cause the
  // refusal: s_server can tell the two connections apart by nothing but the name it is sent.
  auto explicitName = clientConfig("db1.example.test");
  explicitName->setSNIName("db2.example.test");  // the SNI name wins over the host
  EXPECT_NE(handshake(explicitName, server.port()).first, 0);
}

TEST_F(MakerTls, ClientCertificateFromThePse) {
  TestPki const& pki = TestPki::instance();
  // With -Verify s_server demands a certificate from the client, and -verify_return_error makes a
  // failed check end the handshake instead of only being printed.
  SServer server(pki.serverCert, pki.serverKey, {"-Verify", "1", "-verify_return_error", "-CAfile", pki.caCert});
  EXPECT_EQ(handshake(clientConfig("localhost"), server.port()).first, 0);
  // A server that trusts another CA refuses the client's certificate (under
  // TLS 1.2 before the client's handshake ends).
  SServer strict(pki.serverCert, pki.serverKey,
                 {"-tls1_2", "-Verify", "1", "-verify_return_error", "-CAfile", pki.path("unknown.pem")});
  EXPECT_NE(handshake(clientConfig("localhost"), strict.port()).first, 0);
}

TEST_F(MakerTls, MissingPseFailsWithItsNameUnlessVerificationIsOff) {
  SServer server(TestPki::instance().serverCert, TestPki::instance().serverKey);
  auto [error, text] = handshake(clientConfig("localhost", "nowhere.pse"), server.port());
  // In these tests 300010 comes with a store that cannot be loaded, 300015 with a server
  // certificate that is rejected. The message has to carry the store's name, so that a wrong
  // setting can be found.
  EXPECT_EQ(error, 300010);
  EXPECT_NE(text.find("Error in api.SSL_CTX_set_default_pse_by_name "), std::string::npos) << text;
  EXPECT_NE(text.find("nowhere.pse: not found"), std::string::npos) << text;
  // A client that checks nothing needs no PSE: an empty one in memory serves.
  for (char const* pse : {"nowhere.pse", ""}) {
    auto unchecked = clientConfig("localhost", pse);
    unchecked->setExternalCertificateVerificationRequired(false);
    auto [uncheckedError, uncheckedText] = handshake(unchecked, server.port());
    EXPECT_EQ(uncheckedError, 0) << pse << ": " << uncheckedText;
  }
}

TEST_F(MakerTls, PemTextStoresBuildAPseInMemory) {
  TestPki const& pki = TestPki::instance();
  std::string const ca = CryptoTest::readFile(pki.caCert);
  std::string const unknownCa = CryptoTest::readFile(pki.path("unknown.pem"));
  // Certificate, key and CA in one text: the setting that otherwise holds a PSE's name takes the
  // PEM text itself.
  std::string const own = CryptoTest::readFile(pki.wrongHostCert) + CryptoTest::readFile(pki.sharedKey) + ca;
  // The frame is that of a certificate but the body is not one, so the case fails while the store
  // is being built, with 300010, and not at the check of the server.
  std::string const notACertificate = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  SServer plain(pki.serverCert, pki.serverKey);
  // This one wants a client certificate of the test CA.
  SServer strict(pki.serverCert, pki.serverKey,
                 {"-tls1_2", "-Verify", "1", "-verify_return_error", "-CAfile", pki.caCert});
  struct Case {
    char const* name;
    // A reference, because the rows share the two running servers; both are declared before the
    // table and so outlive it.
    SServer const& server;
    std::string keyStore;
    std::string trustStore;
    int error;  // -1: any failure
    char const* text;
  } const cases[] = {
      // The trusted certificates come from the PEM text; a key store file name is not used.
      {"trusted CA", plain, "nowhere.pse", ca, 0, ""},
      {"untrusted server", plain, "nowhere.pse", unknownCa, 300015, "unable to get local issuer"},
      {"an unknown CA and the trusted one", plain, "nowhere.pse", unknownCa + ca, 0, ""},
      {"not a certificate", plain, "nowhere.pse", notACertificate, 300010, "Error during import of certificate"},
      {"own certificate for the client's authentication", strict, own, ca, 0, ""},
      {"no own certificate: the server refuses", strict, "nowhere.pse", ca, -1, ""},
  };
  for (auto const& c : cases) {
    auto config = clientConfig("localhost", c.keyStore);
    // Replaces the trust store that clientConfig has just set to the same text as the key store.
    config->setExternalTrustStoreName(c.trustStore.c_str());
    auto [error, text] = handshake(config, c.server.port());
    // When the server refuses, the client only sees its handshake break off, so the row asks for
    // some error and not for a certain number.
    if (c.error < 0) {
      EXPECT_NE(error, 0) << c.name;
    } else {
      EXPECT_EQ(error, c.error) << c.name << ": " << text;
    }
    EXPECT_NE(text.find(c.text), std::string::npos) << c.name << ": " << text;
  }
}

TEST_F(MakerTls, SecudirMakesTheMakerLibraryTheDefaultProvider) {
  TestPki const& pki = TestPki::instance();
  // The default depends on SECUDIR, which has to be set for this test; the end of the test removes
  // it and expects OPENSSL instead.
  ASSERT_EQ(Configuration::findProviderType(), Crypto::Provider::VARBENCRYPTO);
  // A user's PEM trust store works over the library the default chose.
  auto config = Configuration::create(Crypto::getAllocator());
  ASSERT_EQ(config->getProviderType(), Crypto::Provider::VARBENCRYPTO);
  std::string const ca = CryptoTest::readFile(pki.caCert);
  config->setExternalTrustStoreName(ca.c_str());
  config->setHostname("localhost");
  SServer server(pki.serverCert, pki.serverKey);
  auto [error, text] = handshake(config, server.port());
  EXPECT_EQ(error, 0) << text;
  // A copy is needed, since the pointer from getenv may no longer be valid once the variable has
  // been removed.
  std::string const saved = std::getenv("SECUDIR");
  ::unsetenv("SECUDIR");
  // EXPECT and not ASSERT: an ASSERT that failed would leave the function before SECUDIR is
  // restored, and later tests in this process would run without it.
  EXPECT_EQ(Configuration::findProviderType(), Crypto::Provider::OPENSSL);
  ::setenv("SECUDIR", saved.c_str(), 1);
}

namespace {

// Keeps one external context for all its connections, as the default
// configuration does, so that its session cache outlives a connection.
class CachingConfiguration : public Crypto::ClientConfiguration {
 public:
  using Crypto::ClientConfiguration::ClientConfiguration;
  ContextHandle getExternalSSLContext() override {
    // The context is created at the first request and not in the constructor, so that the settings
    // the test makes on the new object, such as the cache mode and size, are in place before it
    // exists.
    if (!m_Cached) m_Cached = createContext(Crypto::SSL::EXTERNAL, getAllocator());
    return m_Cached;
  }

 private:
  ContextHandle m_Cached;
};

}  // namespace

TEST_F(MakerTls, ClientSessionCacheResumesTheSession) {
  TestPki const& pki = TestPki::instance();
  // Mode 1 must lead to a resumed session and mode 0 must not; the second run shows that the
  // caching context alone does not cause the resumption.
  for (int mode : {1, 0}) {
    for (char const* version : {"-tls1_2", "-tls1_3"}) {
      SServer server(pki.serverCert, pki.serverKey, {version}, false);
      Configuration::Handle config = Crypto::impl::makeCounted<Configuration, CachingConfiguration>(
          Crypto::getAllocator(), Crypto::Provider::VARBENCRYPTO, Crypto::getAllocator());
      config->setExternalKeyStoreName(clientPse().c_str());
      config->setHostname("localhost");
      config->setSSLSessionCacheMode(static_cast<Crypto::SSL::SessionCacheMode>(mode));
      config->setSSLSessionCacheMaxItems(4);
      // The first connection can only create a session, the second can resume it. Each Client is
      // shut down at the end of its round, before the next one connects, while the shared config
      // keeps the context and its cache.
      for (int i = 0; i < 2; ++i) {
        Client client(config, server.port());
        client.filter.connect();
        std::int64_t elapsed = 0;
        std::string const line = "line " + std::to_string(i) + "\n";
        client.filter.send(line.data(), line.size(), elapsed);
        server.say("ok\n");  // the TLS 1.3 ticket comes before this answer
        char buffer[16];
        (void)client.filter.receive(buffer, sizeof buffer, elapsed);
      }
      // The server's output covers both connections, so one "Reused session-id" line, from the
      // second, is enough.
      std::string const report = server.received(0);
      bool const reused = report.find("Reused session-id") != std::string::npos;
      EXPECT_EQ(reused, mode == 1) << version << " mode " << mode << ":\n" << report;
    }
  }
}

namespace {

// Moves records between two engines until both finished the handshake.
void pump(Crypto::SSL::Engine& client, Crypto::SSL::Engine& server) {
  // Each output is copied into a string before the other engine is called, so nothing depends on
  // how long an engine keeps its buffer.
  void* out = nullptr;
  std::size_t outLength = 0;
  std::string toServer;
  std::string toClient;
  // The client has to speak first: evaluated without input, it yields the opening record that the
  // server waits for.
  client.evaluate(nullptr, 0, out, outLength);
  toServer.assign(static_cast<char*>(out), outLength);
  // The limit keeps a handshake that is stuck from looping forever. The function returns in the
  // same way whether or not it succeeded, so callers must check getHandshakeStatus() themselves.
  for (int round = 0; round < 10; ++round) {
    if (client.getHandshakeStatus() == Crypto::SSL::STATUS_FINISHED &&
        server.getHandshakeStatus() == Crypto::SSL::STATUS_FINISHED)
      return;
    // Reset before each call, so that a call that produces nothing does not leave the previous
    // output to be sent again.
    out = nullptr;
    outLength = 0;
    // An engine that has finished is still called while records for it are waiting, for example
    // session tickets that a TLS 1.3 server sends after the client is done.
    if (server.getHandshakeStatus() != Crypto::SSL::STATUS_FINISHED || !toServer.empty())
      server.unwrap(toServer.data(), toServer.size(), out, outLength);
    toServer.clear();
    toClient.assign(out != nullptr ? static_cast<char*>(out) : "", outLength);
    out = nullptr;
    outLength = 0;
    if (client.getHandshakeStatus() != Crypto::SSL::STATUS_FINISHED || !toClient.empty())
      client.unwrap(toClient.data(), toClient.size(), out, outLength);
    toServer.assign(out != nullptr ? static_cast<char*>(out) : "", outLength);
  }
}

// Gives the whole subject, such as "CN=localhost", so callers search in it rather than compare.
// Without a peer certificate the result is empty and no search for a name succeeds.
std::string peerCommonName(Crypto::SSL::Engine& engine) {
  auto peer = engine.getPeerCertificate();
  if (!peer) return "";
  mion::basic_string<char> name(Crypto::getAllocator());
  peer->getSubject()->getName(name);
  return name.c_str();
}

}  // namespace

TEST_F(MakerTls, ServerVirtualHostsChooseTheContextBySni) {
  TestPki const& pki = TestPki::instance();
  std::string const main = makePse("main.pse", pki.serverCert, pki.serverKey, pki.caCert);
  std::string const wildcard = makePse("wildcard.pse", pki.wildcardCert, pki.sharedKey, pki.caCert);
  auto serverConfig = Configuration::create(Crypto::Provider::VARBENCRYPTO, Crypto::getAllocator());
  serverConfig->setExternalKeyStoreName(main.c_str());
  serverConfig->setExternalCertificateVerificationRequired(false);
  // The entry carries its own key store and its own verification flag, beside those of the main
  // configuration. It is added before createContext, so that the context is built with it.
  Crypto::SNIEntry entry(Crypto::getAllocator());
  entry.hostNames.push_back(mion::basic_string<char>("*.example.test", Crypto::getAllocator()));
  entry.keyStoreName.assign(wildcard.c_str());
  entry.verifyCertificates = false;
  serverConfig->addSNIEntry(entry);
  auto serverContext = serverConfig->createContext(Crypto::SSL::EXTERNAL, Crypto::getAllocator());
  ASSERT_TRUE(serverContext);

  struct Case {
    char const* host;
    char const* served;
    int kind;
  } const cases[] = {{"db1.example.test", "wildcard", 2}, {"localhost", "localhost", 4}};
  // Both connections use the same server context, so the certificate must be chosen for each
  // connection: db1.example.test matches the pattern *.example.test and gets the wildcard PSE,
  // while localhost matches no entry and gets the main one.
  for (auto const& c : cases) {
    auto config = clientConfig(c.host);
    auto clientContext = config->createContext(Crypto::SSL::EXTERNAL, Crypto::getAllocator());
    auto client = clientContext->createEngine(Crypto::SSL::Engine::INITIATOR, Crypto::getAllocator());
    auto server = serverContext->createEngine(Crypto::SSL::Engine::ACCEPTOR, Crypto::getAllocator());
    pump(*client, *server);
    ASSERT_EQ(client->getHandshakeStatus(), Crypto::SSL::STATUS_FINISHED) << c.host;
    EXPECT_NE(peerCommonName(*client).find(c.served), std::string::npos) << c.host << ": " << peerCommonName(*client);
    mion::basic_string<char> name(Crypto::getAllocator());
    // The match holds the name the client sent, not the pattern: "db1.example.test" and not
    // "*.example.test". It is also there for localhost, which no entry covers.
    EXPECT_TRUE(server->getSNIMatch(name));
    EXPECT_STREQ(name.c_str(), c.host);
  }
}

TEST_F(MakerTls, AcceptorAsksForTheClientCertificateOnlyWhenVerifying) {
  TestPki const& pki = TestPki::instance();
  std::string const main = makePse("main.pse", pki.serverCert, pki.serverKey, pki.caCert);
  // The client holds a certificate in each row, so its absence on the server means that it was not
  // asked for. The first row shows that enforce alone does not ask, the second that verify asks
  // without enforce.
  struct Case {
    bool verify;
    bool enforce;
  } const cases[] = {{false, true}, {true, false}, {true, true}};
  for (auto const& c : cases) {
    auto serverConfig = Configuration::create(Crypto::Provider::VARBENCRYPTO, Crypto::getAllocator());
    serverConfig->setExternalKeyStoreName(main.c_str());
    serverConfig->setExternalCertificateVerificationRequired(c.verify);
    serverConfig->setExternalEnforceClientCertificate(c.enforce);
    auto serverContext = serverConfig->createContext(Crypto::SSL::EXTERNAL, Crypto::getAllocator());
    auto clientConfiguration = clientConfig("localhost");
    auto clientContext = clientConfiguration->createContext(Crypto::SSL::EXTERNAL, Crypto::getAllocator());
    auto client = clientContext->createEngine(Crypto::SSL::Engine::INITIATOR, Crypto::getAllocator());
    auto server = serverContext->createEngine(Crypto::SSL::Engine::ACCEPTOR, Crypto::getAllocator());
    pump(*client, *server);
    // pump does not report a stuck handshake, so the status is checked before the peer's
    // certificate is looked at.
    ASSERT_EQ(server->getHandshakeStatus(), Crypto::SSL::STATUS_FINISHED) << c.verify << c.enforce;
    EXPECT_EQ(peerCommonName(*server).find("other.example.org") != std::string::npos, c.verify)
        << c.verify << c.enforce;
    EXPECT_TRUE(server->getEncryptionInfo().peerCertificatePresent == c.verify);
  }
}
