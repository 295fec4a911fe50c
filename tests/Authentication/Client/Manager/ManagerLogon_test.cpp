// The logon driver against the project's test server: both methods and the
// default offer complete with a verified server proof; a wrong password, an
// unknown user, a hostile verifier request and an impostor's server proof
// each end the logon with their error.
#include "Authentication/AuthTestUtil.hpp"
#include "Authentication/Client/Configuration/Configuration.hpp"
#include "Authentication/Client/Manager/Manager.hpp"
#include "Authentication/LogonPeer.hpp"
#include "common/TestServer.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <gtest/gtest.h>

#include <string>
#include "common/GlobalAllocator.hpp"

using namespace Authentication;
using qesa::test::TestServer;

namespace {

using qesa::test::alloc;

// Runs logons between the client driver and the test server and checks how far each one gets.
// logon() prepares a driver, passes its messages through a LogonPeer around three evaluate calls,
// and records in Outcome::stage where it stopped, which is "done" if the last call succeeds. The
// tests compare that stage with the error of the side that refused: serverError for the server,
// error or exception for the client. Faults are switched on through the options of a server
// started for that one case.
struct Outcome {
  bool authenticated = false;
  std::string method;     // the method the server chose
  int serverError = 0;    // from an ERROR part
  std::string error;      // the driver's texts
  std::string exception;  // from a step that raised
  std::string stage;      // where it ended
};

// A null `methods` leaves the configuration's default offer in place. Each early return names its
// stage, and the fields of later steps keep their initial values; `method`, for instance, is empty
// unless the third evaluate call returned.
Outcome logon(TestServer& server, char const* user, char const* password, char const* methods = nullptr) {
  Outcome o;
  AuthTest::LogonPeer peer(server.port());
  if (!peer.isOpen()) {
    o.stage = "no connection";
    return o;
  }
  mion::smart_ptr<Client::Manager::Initiator> driver = Client::Manager::createInitiatorSmartPtr(alloc());
  Client::Configuration config(alloc());
  if (methods != nullptr) config.setAuthenticationMethods(methods);
  driver->setLogonName(user);
  if (!driver->initialize(true, &config) || !driver->setPlainVerifier(password, std::strlen(password))) {
    o.stage = "prepare";
    return o;
  }
  auto text = [&] {
    mion::basic_string<char> t(alloc());
    driver->getError(t);
    return std::string(t.c_str());
  };
  // Some refusals come as a false result and others as an exception, and both have to end up in
  // the Outcome.
  try {
    void* out = nullptr;
    std::size_t length = 0;
    Client::EvalStatus status = Client::EvalStatus_NONE;
    // The comma operator sets the stage first and then returns o.
    if (!driver->evaluate(nullptr, 0, out, length, status)) return o.stage = "initial", o;
    AuthTest::LogonPeer::Reply challenge = peer.authenticate(out, length);
    if (!challenge.received || challenge.hasError) {
      o.serverError = challenge.errorCode;
      return o.stage = "authenticate", o;
    }
    // The message for the connect step must be ready now, so a status other than FINAL ends the
    // logon even if the call succeeded.
    if (!driver->evaluate(challenge.authentication.data(), challenge.authentication.size(), out, length, status) ||
        status != Client::EvalStatus_FINAL) {
      o.error = text();
      return o.stage = "challenge", o;
    }
    AuthTest::LogonPeer::Reply connected = peer.connect(out, length);
    if (!connected.received || connected.hasError) {
      o.serverError = connected.errorCode;
      return o.stage = "connect", o;
    }
    bool const ok =
        driver->evaluate(connected.authentication.data(), connected.authentication.size(), out, length, status);
    o.error = text();
    o.stage = ok ? "done" : "server proof";
    // Three signs must agree: the return value, the status and the driver's own flag.
    o.authenticated = ok && status == Client::EvalStatus_AUTHENTICATED && driver->isAuthenticated();
    o.method = driver->getActualAuthMethodName();
  } catch (mion::exception const& e) {
    o.exception = CryptoTest::message(e);
    e.mark_processed();
    o.stage = "exception";
  }
  return o;
}

}  // namespace

TEST(ManagerLogon, BothMethodsAndTheDefaultOffer) {
  TestServer server;
  struct Case {
    char const* user;
    char const* password;
    char const* methods;
    char const* chosen;
  };
  // The chosen method depends on both sides: TESTUSER gets PBKDF2 by default and plain SCRAM once
  // only password is offered, while SHAUSER gets plain SCRAM from the same default offer.
  Case const cases[] = {
      {"TESTUSER", "Test1234", nullptr, "SCRAMPBKDF2SHA256"},  // the server prefers the slow one
      {"TESTUSER", "Test1234", "password", "SCRAMSHA256"},
      {"SHAUSER", "Sha256pw", nullptr, "SCRAMSHA256"},
      {"PBKDFUSER", "Pbkdf2pw", "pbkdf2", "SCRAMPBKDF2SHA256"},  // 15000 iterations
  };
  for (Case const& c : cases) {
    Outcome o = logon(server, c.user, c.password, c.methods);
    EXPECT_TRUE(o.authenticated) << c.user << ": " << o.stage << " " << o.error << o.exception;
    EXPECT_EQ(o.method, c.chosen) << c.user;
  }
}

TEST(ManagerLogon, RefusedByTheServer) {
  TestServer server;
  // A wrong password and an unknown user must look alike: all three logons pass the challenge and
  // fail at connect with code 10.
  for (auto [user, password] :
       {std::pair{"TESTUSER", "Wrong123"}, std::pair{"REFUSED", "Wrongpw1"}, std::pair{"NOBODY", "Test1234"}}) {
    Outcome o = logon(server, user, password);
    EXPECT_FALSE(o.authenticated) << user;
    EXPECT_EQ(o.stage, "connect") << user;
    EXPECT_EQ(o.serverError, 10) << user;
  }
}

TEST(ManagerLogon, HostileVerifierRequests) {
  struct Case {
    char const* fault;
    char const* error;      // the driver's text, or
    char const* exception;  // the proof object's error
  };
  // The first two lie one step outside the accepted range of 15000 to 1000000 iterations. A salt
  // of 15 fails with a driver text, while 17 gets past that check and is refused by an exception
  // that demands exactly 16.
  Case const cases[] = {
      {"challenge iterations=14999", "Number of iterations is too small: 14999", nullptr},
      {"challenge iterations=1000001", "Number of iterations is too large: 1000001 (limit 1000000)", nullptr},
      {"challenge salt=15", "Salt length is too small: 15", nullptr},
      {"challenge salt=17", nullptr, "SaltLength must be 16 but is 17"},
  };
  for (Case const& c : cases) {
    TestServer::Options options;
    options.faults = {c.fault};
    TestServer server(options);
    Outcome o = logon(server, "TESTUSER", "Test1234", "pbkdf2");
    EXPECT_FALSE(o.authenticated) << c.fault;
    if (c.error != nullptr) {
      EXPECT_EQ(o.stage, "challenge") << c.fault;
      EXPECT_EQ(o.error, c.error);
    } else {
      EXPECT_EQ(o.stage, "exception") << c.fault;
      EXPECT_EQ(o.exception, c.exception);
    }
  }
}

TEST(ManagerLogon, ImpostorServerProof) {
  struct Case {
    char const* fault;
    char const* methods;
    char const* error;
  };
  // The server has accepted the client by now; it is the client that must refuse. A wrong proof is
  // reported as a nonce mismatch, a missing one as unreadable parameters, with either method.
  Case const cases[] = {
      {"wrong_server_proof", "pbkdf2", "m_clientNonceResp not equal m_clientNonce"},
      {"wrong_server_proof", "password", "m_clientNonceResp not equal m_clientNonce"},
      {"wrong_server_proof variant=missing", "pbkdf2", "Could not read subParameters"},
      {"wrong_server_proof variant=missing", "password", "Could not read subParameters"},
  };
  for (Case const& c : cases) {
    TestServer::Options options;
    options.faults = {c.fault};
    TestServer server(options);
    Outcome o = logon(server, "TESTUSER", "Test1234", c.methods);
    EXPECT_FALSE(o.authenticated) << c.fault << " " << c.methods;
    EXPECT_EQ(o.stage, "server proof") << c.fault << " " << c.methods;
    EXPECT_EQ(o.error, c.error);
  }
}
