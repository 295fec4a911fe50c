// The logons beside the password through the call interface, against the test
// server: LDAP, a client certificate of a test CA, JWT and SAML tokens of a test
// identity provider, and the session cookie a token logon leaves for
// reconnects. Keys and certificates are made with openssl for each test
// process; no private key is kept in the tree.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::TestServer;

// The client CA, its user's certificate, a certificate of another CA with the
// same name, and the identity provider's key.
class Credentials {
 public:
  static Credentials const& instance() {
    static Credentials credentials;
    return credentials;
  }
  CryptoTest::ScratchDir dir{"qesa-logon"};
  std::string ca = dir.file("ca.pem");                     // the CA the server trusts
  std::string store = dir.file("client.store");            // key, X509USER's certificate, the CA (owner only)
  std::string looseStore = dir.file("loose.store");        // the same, readable by everyone
  std::string strangerStore = dir.file("stranger.store");  // X509USER's key and certificate from another CA
  qesa::test::TestIdentityProvider idp;

 private:
  Credentials() {
    dir.run(
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2"
        " -subj '/CN=QESA Test Client CA'"
        " && openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr -subj /CN=X509USER"
        " && openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
        " -out client.pem -days 1 -sha256"
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger.key -out stranger.pem -days 1"
        " -subj /CN=X509USER"
        " && cat client.key client.pem ca.pem > client.store && cp client.store loose.store"
        " && cat stranger.key stranger.pem > stranger.store"
        " && chmod 600 client.store stranger.store && chmod 644 loose.store");
  }
};

std::string token(char const* kind, char const* subject, int expiresIn = 600) {
  return Credentials::instance().idp.token(kind, subject, expiresIn);
}

using qesa::test::errorText;

TestServer::Options serverOptions() {
  Credentials const& c = Credentials::instance();
  TestServer::Options options;
  options.extraArguments = {"--x509-ca", c.ca, "--token-key", c.idp.keyFile()};
  return options;
}

class LogonMethodsTest : public ::testing::Test {
 protected:
  // The stores are PEM files, read over OpenSSL.
  qesa::test::WithoutSecudir withoutSecudir_;
  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
  }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }

  int connect(std::string const& rest) {
    return kintar_connect(connection, ("SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";" + rest).c_str());
  }

  // The user the session runs as, or the error text prefixed with "error: ".
  std::string currentUser() {
    kintar_stmt* statement = kintar_execute_direct(connection, "SELECT CURRENT_USER FROM DUMMY");
    if (statement == nullptr) return "error: " + errorText(connection);
    std::string text = "no row";
    if (kintar_fetch_next(statement) == 1) {
      kintar_data_value value;
      std::memset(&value, 0, sizeof value);
      if (kintar_get_column(statement, 0, &value) == 1)
        text.assign(static_cast<char const*>(value.buffer), static_cast<std::size_t>(*value.length));
    }
    kintar_free_stmt(statement);
    return text;
  }

  TestServer server{serverOptions()};
  kintar_connection* connection = nullptr;
};

TEST_F(LogonMethodsTest, EachMethodLogsOnAndRunsAQuery) {
  Credentials const& c = Credentials::instance();
  struct Case {
    char const* what;
    std::string rest;
    char const* user;
  } const cases[] = {
      // Plain TCP here: the application allows the directory password without TLS.
      {"LDAP", "UID=LDAPUSER;PWD=Ldap1234;authenticationLDAPWithoutVerifiedTLS=TRUE", "LDAPUSER"},
      {"LDAP alone", "UID=LDAPUSER;PWD=Ldap1234;authenticationMethods=ldap;authenticationLDAPWithoutVerifiedTLS=1",
       "LDAPUSER"},
      {"X.509", "authenticationX509=" + c.store, "X509USER"},
      {"X.509 through sslKeyStore", "sslKeyStore=" + c.store, "X509USER"},
      {"JWT", "PWD=" + token("jwt", "JWTUSER"), "JWTUSER"},
      {"SAML", "PWD={" + token("saml", "SAMLUSER") + "}", "SAMLUSER"},
      // A password user is not taken for a directory user when LDAP is offered too.
      {"password beside LDAP", "UID=TESTUSER;PWD=Test1234;authenticationLDAPWithoutVerifiedTLS=TRUE", "TESTUSER"},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(connect(k.rest), 1) << errorText(connection);
    EXPECT_EQ(currentUser(), k.user);
    EXPECT_EQ(kintar_disconnect(connection), 1) << errorText(connection);
  }
}

TEST_F(LogonMethodsTest, RefusedCredentialsFailClearly) {
  Credentials const& c = Credentials::instance();
  struct Case {
    char const* what;
    std::string rest;
    char const* textPart;
  } const cases[] = {
      {"certificate of another CA", "authenticationX509=" + c.strangerStore, "authentication failed"},
      {"key store others may read", "authenticationX509=" + c.looseStore,
       "Key store is accessible by other users than its owner: "},
      {"missing key store", "authenticationX509=" + c.dir.file("none.store"), "Could not create certificate store"},
      {"expired JWT", "PWD=" + token("jwt", "JWTUSER", -60), "authentication failed"},
      {"expired SAML", "PWD={" + token("saml", "SAMLUSER", -60) + "}", "authentication failed"},
      {"JWT of an unknown user", "PWD=" + token("jwt", "NOBODY"), "authentication failed"},
      {"wrong LDAP password", "UID=LDAPUSER;PWD=Ldap12345;authenticationLDAPWithoutVerifiedTLS=1",
       "authentication failed"},
      // Over plain TCP the password is not handed to the directory.
      {"LDAP over plain TCP", "UID=LDAPUSER;PWD=Ldap1234;authenticationMethods=ldap",
       "LDAP logon refused: the connection does not use TLS with a verified server certificate"},
      {"LDAP user over plain TCP", "UID=LDAPUSER;PWD=Ldap1234", "authentication failed"},
      // Refused by the client: the method named, not the message's marker.
      {"unknown method", "UID=TESTUSER;PWD=Test1234;authenticationMethods=bogus",
       "Unknown authentication method: bogus => supported values: "},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(connect(k.rest), 0);
    EXPECT_NE(errorText(connection).find(k.textPart), std::string::npos) << errorText(connection);
    EXPECT_EQ(errorText(connection).find('$'), std::string::npos) << errorText(connection);
  }
}

// The cookie a token logon leaves takes the session up again after it was
// lost; once the server has forgotten it, the reconnect fails.
TEST_F(LogonMethodsTest, SessionCookieReconnectsUntilItIsStale) {
  ASSERT_EQ(connect("PWD=" + token("jwt", "JWTUSER")), 1) << errorText(connection);
  EXPECT_EQ(currentUser(), "JWTUSER");

  // The request that meets the lost session fails; the next one logs on again.
  server.restartPort(0);
  EXPECT_EQ(currentUser().rfind("error: ", 0), 0u);
  EXPECT_EQ(currentUser(), "JWTUSER");

  // The token is still valid, but the reconnect presents the cookie.
  server.forgetSessionCookies();
  server.restartPort(0);
  EXPECT_EQ(currentUser().rfind("error: ", 0), 0u);
  std::string const stale = currentUser();
  EXPECT_NE(stale.find("authentication failed"), std::string::npos) << stale;
}

// Over TLS that verified the server's certificate LDAP needs no permission.
TEST(LogonMethodsTls, LdapOverVerifiedTls) {
  qesa::test::WithoutSecudir withoutSecudir;  // the trust store is a PEM file
  CryptoTest::TestPki const& pki = CryptoTest::TestPki::instance();
  TestServer::Options options;
  options.extraArguments = {"--tls-cert", pki.serverCert, "--tls-key", pki.serverKey};
  TestServer server(options);
  ASSERT_EQ(kintar_init(nullptr), 1);
  kintar_connection* connection = kintar_new_connection();
  std::string const base =
      "SERVERNODE=localhost:" + std::to_string(server.port()) +
      ";UID=LDAPUSER;PWD=Ldap1234;authenticationMethods=ldap;ENCRYPT=TRUE;sslTrustStore=" + pki.caCert;
  EXPECT_EQ(kintar_connect(connection, base.c_str()), 1) << errorText(connection);
  EXPECT_EQ(kintar_disconnect(connection), 1);
  // TLS without the certificate check is not enough.
  EXPECT_EQ(kintar_connect(connection, (base + ";sslValidateCertificate=FALSE").c_str()), 0);
  EXPECT_NE(errorText(connection).find("LDAP logon refused"), std::string::npos) << errorText(connection);
  kintar_free_connection(connection);
  kintar_fini();
}

}  // namespace
