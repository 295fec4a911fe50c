// The Kerberos logon end to end: a throw-away MIT realm with its KDC, kinit
// into a temporary credential cache, and a connect through the call interface
// to the test server, which accepts the logon over python3-gssapi and maps the
// proven principal to its user.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/KerberosRealm.hpp"
#include "common/PeerRequirement.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::KerberosRealm;
using qesa::test::TestServer;

using qesa::test::errorText;

class KerberosLogonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    reason_ = KerberosRealm::unavailableReason();
    if (reason_.empty()) realm_ = new KerberosRealm();
  }
  static void TearDownTestSuite() {
    delete realm_;
    realm_ = nullptr;
  }
  void SetUp() override {
    QESA_SKIP_WITHOUT_PEER(reason_);
    ASSERT_EQ(kintar_init(nullptr), 1);
    initialised_ = true;
  }
  void TearDown() override {
    if (connection_ != nullptr) kintar_free_connection(connection_);
    if (initialised_) kintar_fini();
  }

  static std::unique_ptr<TestServer> startServer(std::vector<std::string> extra = {},
                                                 std::vector<std::string> faults = {}) {
    TestServer::Options o;
    o.extraArguments = {"--kerberos-keytab", realm_->keytab(), "--kerberos-service", KerberosRealm::kService};
    o.extraArguments.insert(o.extraArguments.end(), extra.begin(), extra.end());
    o.faults = std::move(faults);
    return std::make_unique<TestServer>(o);
  }

  // A cache holding a ticket of the user (kinit options as given), made the default.
  static std::string ticket(const std::string& name, const char* user = KerberosRealm::kUser,
                            const std::string& options = "") {
    const std::string cache = realm_->cache(name);
    EXPECT_TRUE(realm_->kinit(user, KerberosRealm::kPassword, cache, options)) << "kinit " << user;
    KerberosRealm::useCache(cache);
    return cache;
  }

  bool connect(const TestServer& server, const std::string& extra = "") {
    if (connection_ == nullptr) connection_ = kintar_new_connection();
    const std::string text =
        "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";authenticationMethods=kerberos" + extra;
    return kintar_connect(connection_, text.c_str()) == 1;
  }

  // The text columns of the query's first row.
  std::vector<std::string> row(const char* sql) {
    std::vector<std::string> out;
    kintar_stmt* statement = kintar_execute_direct(connection_, sql);
    EXPECT_NE(statement, nullptr) << errorText(connection_);
    if (statement == nullptr) return out;
    EXPECT_EQ(kintar_fetch_next(statement), 1) << errorText(connection_);
    for (size_t i = 0; i < static_cast<size_t>(kintar_num_cols(statement)); ++i) {
      kintar_data_value value{};
      EXPECT_EQ(kintar_get_column(statement, i, &value), 1) << errorText(connection_);
      out.emplace_back(static_cast<const char*>(value.buffer), static_cast<size_t>(*value.length));
    }
    kintar_free_stmt(statement);
    return out;
  }

  static std::string reason_;
  static KerberosRealm* realm_;
  bool initialised_ = false;
  kintar_connection* connection_ = nullptr;
};

std::string KerberosLogonTest::reason_;
KerberosRealm* KerberosLogonTest::realm_ = nullptr;

TEST_F(KerberosLogonTest, TicketLogsOnAsTheMappedUserAndRunsQueries) {
  auto server = startServer();
  ticket("user");
  // Without a logon name the server names the user; with one it must be that user.
  for (const char* extra : {"", ";UID=TESTUSER"}) {
    SCOPED_TRACE(extra);
    ASSERT_TRUE(connect(*server, extra)) << errorText(connection_);
    EXPECT_EQ(row("SELECT CURRENT_USER FROM DUMMY"), std::vector<std::string>{"TESTUSER"});
    EXPECT_EQ(row("SELECT KERBEROS_PRINCIPAL(), KERBEROS_DELEGATED() FROM DUMMY"),
              (std::vector<std::string>{"testuser@QESA.TEST", "NO"}));
    EXPECT_EQ(kintar_disconnect(connection_), 1) << errorText(connection_);
  }
}

// The last kintar_fini gives back the GSS provider and closes the library it
// opened; the library stays mapped (its per-thread data would be orphaned by an
// unload, a leak at exit), and the next logon takes it up again.
TEST_F(KerberosLogonTest, LastFiniReleasesTheGssProvider) {
  const auto loaded = [] {
    void* library = dlopen("libgssapi_krb5.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (library != nullptr) dlclose(library);
    return library != nullptr;
  };
  auto server = startServer();
  ticket("fini");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(connect(*server)) << errorText(connection_);
    EXPECT_TRUE(loaded());
    kintar_free_connection(connection_);
    connection_ = nullptr;
    kintar_fini();
    initialised_ = false;
    ASSERT_EQ(kintar_init(nullptr), 1);
    initialised_ = true;
  }
}

TEST_F(KerberosLogonTest, CredentialsAreDelegatedOnlyWhenAsked) {
  auto server = startServer();
  ticket("forwardable", KerberosRealm::kUser, "-f");
  struct Case {
    const char* extra;
    const char* delegated;
  } const cases[] = {{"", "NO"}, {";kerberosDelegation=0", "NO"}, {";kerberosDelegation=1", "YES"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    ASSERT_TRUE(connect(*server, c.extra)) << errorText(connection_);
    EXPECT_EQ(row("SELECT KERBEROS_DELEGATED() FROM DUMMY"), std::vector<std::string>{c.delegated});
    EXPECT_EQ(kintar_disconnect(connection_), 1) << errorText(connection_);
  }
}

TEST_F(KerberosLogonTest, FailuresSayWhy) {
  auto server = startServer();
  auto wrongService = startServer({"--kerberos-announce", "nosuch@localhost"});
  auto noProof = startServer({}, {"kerberos_no_mutual at=AUTHENTICATE skip=1 times=0"});

  // An expired ticket: a lifetime of two seconds, then wait until klist sees it expired.
  const std::string expired = realm_->cache("expired");
  ASSERT_TRUE(realm_->kinit(KerberosRealm::kUser, KerberosRealm::kPassword, expired, "-l 2s"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (realm_->run("/usr/bin/klist -s -c " + expired) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_NE(realm_->run("/usr/bin/klist -s -c " + expired), 0) << "the ticket did not expire";

  const std::string user = ticket("user");
  struct Case {
    const char* what;
    std::string cache;
    TestServer* server;
    const char* message;  // part of the error text
    const char* extra = "";
  } const cases[] = {
      {"no ticket", realm_->cache("empty"), server.get(), "No Kerberos credentials available"},
      {"expired ticket", expired, server.get(), "The referenced credentials have expired"},
      {"wrong service principal", user, wrongService.get(),
       "Server nosuch/localhost@QESA.TEST not found in Kerberos database"},
      {"server without proof", user, noProof.get(), "mutual authentication failed"},
      {"principal of no user", ticket("nobody", KerberosRealm::kUnmappedUser), server.get(), "authentication failed"},
      // The server names the ticket's user; a UID must be that user, byte for byte.
      {"UID of another user", user, server.get(),
       "Kerberos logon refused: the user name 'SYSTEM' differs from the user 'TESTUSER' of the Kerberos ticket",
       ";UID=SYSTEM"},
      {"UID in other case", user, server.get(),
       "Kerberos logon refused: the user name 'testuser' differs from the user 'TESTUSER' of the Kerberos ticket",
       ";UID=testuser"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KerberosRealm::useCache(c.cache);
    EXPECT_FALSE(connect(*c.server, c.extra));
    const std::string message = errorText(connection_);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

}  // namespace
