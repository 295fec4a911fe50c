// A session through the call interface over TLS with the maker's crypto
// library as provider: the trusted CA comes from a PSE, a query runs; a PSE
// without that CA refuses the server with a clear message.

#include <gtest/gtest.h>
#include <cstdlib>

#include <cstring>
#include <string>

#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::errorText;
using qesa::test::TestServer;

// A PSE that only trusts the certificate, written in the library's file
// format: magic, version 1, no flags, one certificate record, the SHA-256 record.
void writeVerifyPse(CryptoTest::ScratchDir const& dir, std::string const& name, std::string const& certificate) {
  dir.run("openssl x509 -in '" + certificate + "' -outform DER -out cert.der");
  std::string const der = CryptoTest::readFile(dir.file("cert.der"));
  std::string body = std::string("ZYRPSE\x01\x00", 8);
  body += '\x04';
  for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>((der.size() >> shift) & 0xff);
  body += der;
  CryptoTest::writeFile(dir.file("body"), body);
  dir.run("openssl dgst -sha256 -binary body > digest");
  std::string const digest = CryptoTest::readFile(dir.file("digest"));
  CryptoTest::writeFile(dir.file(name), body + std::string("\xff\x00\x00\x00\x20", 5) + digest);
}

class MakerTlsSession : public ::testing::Test {
 protected:
  // The suite's SECUDIR (set for all its tests) starts the library; the PSEs
  // are named by full path, since the library keeps the SECUDIR it started with.
  void SetUp() override {
    ASSERT_NE(std::getenv("SECUDIR"), nullptr);
    ASSERT_EQ(kintar_init(nullptr), 1);
  }
  void TearDown() override { kintar_fini(); }

  static std::string query(const std::string& connectString) { return qesa::test::selectFortyTwo(connectString); }

  CryptoTest::ScratchDir dir_{"qesa-maker-tls"};
};

}  // namespace

TEST_F(MakerTlsSession, QueryOverTlsWithTheMakerProvider) {
  CryptoTest::TestPki const& pki = CryptoTest::TestPki::instance();
  writeVerifyPse(dir_, "trusted.pse", pki.caCert);
  writeVerifyPse(dir_, "other.pse", pki.path("unknown.pem"));
  TestServer::Options options;
  options.extraArguments = {"--tls-cert", pki.serverCert, "--tls-key", pki.serverKey};
  TestServer server(options);
  std::string const logon = "SERVERNODE=localhost:" + std::to_string(server.port()) +
                            ";UID=TESTUSER;PWD=Test1234;ENCRYPT=TRUE;sslCryptoProvider=varbencrypto;";
  std::string const trusted = dir_.file("trusted.pse");
  std::string const other = dir_.file("other.pse");
  EXPECT_EQ(query(logon + "sslKeyStore=" + trusted + ";sslTrustStore=" + trusted), "");
  std::string const refused = query(logon + "sslKeyStore=" + other + ";sslTrustStore=" + other);
  EXPECT_NE(refused.find("unable to get local issuer certificate"), std::string::npos) << refused;
}

TEST_F(MakerTlsSession, ConnectionNamingNoProviderTakesTheMakerLibraryUnderSecudir) {
  CryptoTest::TestPki const& pki = CryptoTest::TestPki::instance();
  writeVerifyPse(dir_, "trusted.pse", pki.caCert);
  TestServer::Options options;
  options.extraArguments = {"--tls-cert", pki.serverCert, "--tls-key", pki.serverKey};
  TestServer server(options);
  std::string const logon =
      "SERVERNODE=localhost:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234;ENCRYPT=TRUE;";
  // Only the maker's library reads a PSE file.
  std::string const trusted = dir_.file("trusted.pse");
  EXPECT_EQ(query(logon + "sslKeyStore=" + trusted + ";sslTrustStore=" + trusted), "");
  // No PSE under SECUDIR: refused while certificates are checked, an empty
  // in-memory PSE when they are not.
  std::string const refused = query(logon);
  EXPECT_NE(refused.find("Error in api.SSL_CTX_set_default_pse_by_name "), std::string::npos) << refused;
  EXPECT_EQ(query(logon + "sslValidateCertificate=FALSE"), "");
  // OpenSSL stays the choice of a connection that names it.
  EXPECT_EQ(query(logon + "sslCryptoProvider=openssl;sslTrustStore=" + pki.caCert + ";sslUseDefaultTrustStore=0"), "");
}
