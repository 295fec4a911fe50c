// The logon exchange driver: which methods it prepares, the initial request it
// builds from their first messages, how it routes server replies, and the
// error texts it collects.
#include "Authentication/Client/Manager/Manager.hpp"
#include "Authentication/AuthTestUtil.hpp"
#include "Authentication/Client/Configuration/Configuration.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/Manager.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "common/GlobalAllocator.hpp"

using namespace Authentication;
using AuthTest::Bytes;
using AuthTest::Param;
using Client::Manager;
using CryptoTest::hex;

namespace {

using qesa::test::alloc;

struct Driver {
  Driver() : initiator(Manager::createInitiatorSmartPtr(alloc())) {}
  mion::smart_ptr<Manager::Initiator> initiator;
  Manager::Initiator* operator->() { return initiator.get(); }

  // One step; the output's parameters as text (hex for binary values).
  bool step(Bytes const& input, std::vector<std::string>& params, Client::EvalStatus& status) {
    void* out = nullptr;
    std::size_t length = 0;
    bool const ok = initiator->evaluate(input.empty() ? nullptr : input.data(), input.size(), out, length, status);
    params.clear();
    if (ok && out != nullptr) {
      mion::vector<CodecParameterReference> p(alloc());
      EXPECT_TRUE(CodecParameter::readParameters(out, length, p));
      for (auto const& r : p) params.push_back(std::string(reinterpret_cast<char const*>(r.get()), r.size_used()));
    }
    return ok;
  }
  std::string error() {
    mion::basic_string<char> text(alloc());
    initiator->getError(text);
    return text.c_str();
  }
};

Param nestedOf(std::vector<Param> const& children) {
  Param p{};
  p.children = children;
  return p;
}

}  // namespace

TEST(Manager, PreparedMethods) {
  using Client::AuthenticationPolicy_NO_CREDENTIAL;
  using Client::AuthenticationPolicy_ONE_CREDENTIAL;
  using Client::AuthenticationPolicy_PASSWORD;
  using Client::AuthenticationPolicy_SESSIONCOOKIE;
  struct Case {
    char const* logonName;
    char const* verifier;  // password, token or cookie; null: none
    char const* methods;   // null: no configuration
    Client::AuthenticationPolicy preset;
    Client::AuthenticationPolicy policy;  // after initialize
    std::vector<MethodType> prepared;     // in offering order; empty: initialize fails
    std::vector<std::string> offered;     // method names in the initial request; empty: it fails
  };
  std::vector<MethodType> const oneCredential = {MethodType_X509, MethodType_SAML, MethodType_ZYRLOGON, MethodType_JWT};
  Case const cases[] = {
      {"TESTUSER",
       "Test1234",
       nullptr,
       AuthenticationPolicy_PASSWORD,
       AuthenticationPolicy_PASSWORD,
       {MethodType_LDAP, MethodType_PBKDF2, MethodType_PASSWORD},
       {"LDAP", "SCRAMPBKDF2SHA256", "SCRAMSHA256"}},
      {"TESTUSER",
       "Test1234",
       "password",
       AuthenticationPolicy_PASSWORD,
       AuthenticationPolicy_PASSWORD,
       {MethodType_PASSWORD},
       {"SCRAMSHA256"}},
      {"TESTUSER",
       "Test1234",
       "pbkdf2,ldap",
       AuthenticationPolicy_PASSWORD,
       AuthenticationPolicy_PASSWORD,
       {MethodType_LDAP, MethodType_PBKDF2},
       {"LDAP", "SCRAMPBKDF2SHA256"}},
      {"TESTUSER", "Test1234", "saml,jwt", AuthenticationPolicy_PASSWORD, AuthenticationPolicy_PASSWORD, {}, {}},
      // One credential: the token's first characters pick the method offered.
      {nullptr,
       "eyJhbGciOiJFZERTQSJ9.e30.c2ln",
       nullptr,
       AuthenticationPolicy_PASSWORD,
       AuthenticationPolicy_ONE_CREDENTIAL,
       oneCredential,
       {"JWT"}},
      {nullptr,
       "<saml:Assertion/>",
       nullptr,
       AuthenticationPolicy_PASSWORD,
       AuthenticationPolicy_ONE_CREDENTIAL,
       oneCredential,
       {"SAML"}},
      {nullptr,
       "AjTicket",
       "zyrlogon,x509",
       AuthenticationPolicy_PASSWORD,
       AuthenticationPolicy_ONE_CREDENTIAL,
       {MethodType_X509, MethodType_ZYRLOGON},
       {"ZYRLogon"}},
      // A token beside a user name is not a token logon: nothing is offered.
      {"TESTUSER",
       nullptr,
       nullptr,
       AuthenticationPolicy_PASSWORD,
       AuthenticationPolicy_ONE_CREDENTIAL,
       oneCredential,
       {}},
      // Neither: the certificate logon, which has no key store here.
      {nullptr,
       nullptr,
       nullptr,
       AuthenticationPolicy_PASSWORD,
       AuthenticationPolicy_NO_CREDENTIAL,
       {MethodType_X509},
       {}},
      {nullptr, "cookie", nullptr, AuthenticationPolicy_SESSIONCOOKIE, AuthenticationPolicy_SESSIONCOOKIE, {}, {}},
      {"TESTUSER",
       "cookie",
       nullptr,
       AuthenticationPolicy_SESSIONCOOKIE,
       AuthenticationPolicy_SESSIONCOOKIE,
       {MethodType_SESSIONCOOKIE},
       {"SessionCookie"}},
  };
  bool const kerberos = static_cast<bool>(GSS::Manager::getInstance().getProvider());
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.logonName != nullptr ? c.logonName : "-") + " " +
                 (c.verifier != nullptr ? c.verifier : "-") + " " + (c.methods != nullptr ? c.methods : "-"));
    Driver d;
    d->setLogonName(c.logonName);
    d->policy = c.preset;
    Client::Configuration config(alloc());
    if (c.methods != nullptr) config.setAuthenticationMethods(c.methods);
    bool const havePassword = c.verifier != nullptr;
    EXPECT_EQ(d->initialize(havePassword, c.methods != nullptr ? &config : nullptr), !c.prepared.empty());
    EXPECT_EQ(d->policy, c.policy);
    for (MethodType type = MethodType_PASSWORD; type <= MethodType_PBKDF2; type = MethodType(type + 1)) {
      bool expected = std::find(c.prepared.begin(), c.prepared.end(), type) != c.prepared.end();
      // Kerberos joins the credential-free defaults where the GSS-API library loads.
      if (type == MethodType_KERBEROS && c.methods == nullptr && kerberos &&
          (c.policy == AuthenticationPolicy_ONE_CREDENTIAL || c.policy == AuthenticationPolicy_NO_CREDENTIAL)) {
        expected = true;
      }
      EXPECT_EQ(d->hasMethod(type), expected) << type;
    }
    if (c.prepared.empty()) {
      // Nothing to evaluate: false, and nothing touched.
      void* out = &d;
      std::size_t length = 7;
      Client::EvalStatus status = Client::EvalStatus_CONTINUE;
      EXPECT_FALSE(d->evaluate(nullptr, 0, out, length, status));
      EXPECT_EQ(out, &d);
      EXPECT_EQ(length, 7u);
      EXPECT_EQ(status, Client::EvalStatus_CONTINUE);
      continue;
    }
    EXPECT_FALSE(d->initialize(havePassword, nullptr)) << "prepared twice";
    if (c.verifier != nullptr) {
      EXPECT_TRUE(d->setPlainVerifier(c.verifier, std::strlen(c.verifier)));
    }
    std::vector<std::string> request;
    Client::EvalStatus status = Client::EvalStatus_NONE;
    bool const ok = d.step({}, request, status);
    EXPECT_EQ(ok, !c.offered.empty());
    if (!ok) {
      EXPECT_EQ(status, Client::EvalStatus_FAILED);
      continue;
    }
    EXPECT_EQ(status, Client::EvalStatus_CONTINUE);
    ASSERT_EQ(request.size(), 1 + 2 * c.offered.size());
    EXPECT_EQ(request[0], c.logonName != nullptr ? c.logonName : "");
    for (std::size_t i = 0; i < c.offered.size(); ++i) {
      EXPECT_EQ(request[1 + 2 * i], c.offered[i]);
      if (c.offered[i].rfind("SCRAM", 0) == 0) {
        EXPECT_EQ(request[2 + 2 * i].size(), 64u);
      }
    }
  }
}

TEST(Manager, InactiveTypesAreTraced) {
  CryptoTest::TraceCapture capture(Diagnose::Debug, {&TRACE_AUTHENTICATION});
  Driver d;
  d->setLogonName("TESTUSER");
  Client::Configuration config(alloc());
  config.setAuthenticationMethods("password");
  ASSERT_TRUE(d->initialize(true, &config));
  auto const texts = capture.texts(Diagnose::Debug);
  std::vector<std::string> const expected = {
      "Set authentication methods: password", "Method type ldap ignored, because method type is inactive",
      "Method type pbkdf2 ignored, because method type is inactive", "set logon name=TESTUSER",
      "Prepare authentication: added method SCRAMSHA256"};
  EXPECT_EQ(texts, expected);
}

TEST(Manager, RoutesRepliesToTheChosenMethod) {
  Driver d;
  d->setLogonName("TESTUSER");
  Client::Configuration config(alloc());
  config.setAuthenticationMethods("password,pbkdf2");
  ASSERT_TRUE(d->initialize(true, &config));
  ASSERT_TRUE(d->setPlainVerifier("Test1234", 8));
  std::vector<std::string> out;
  Client::EvalStatus status = Client::EvalStatus_NONE;
  ASSERT_TRUE(d.step({}, out, status));
  EXPECT_EQ(d->getActualAuthMethodType(), MethodType_NONE);
  EXPECT_STREQ(d->getActualAuthMethodName(), "");

  // A reply no method accepts: false, status unchanged, no error text.
  status = Client::EvalStatus_CONTINUE;
  EXPECT_FALSE(d.step(AuthTest::encode({"X509", nestedOf({"k"})}), out, status));
  EXPECT_EQ(status, Client::EvalStatus_CONTINUE);
  EXPECT_EQ(d.error(), "");

  // The server chooses the plain method.
  ASSERT_TRUE(d.step(AuthTest::encode({"SCRAMSHA256", nestedOf({CryptoTest::pattern(16), "snonce"})}), out, status));
  EXPECT_EQ(status, Client::EvalStatus_FINAL);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "TESTUSER");
  EXPECT_EQ(out[1], "SCRAMSHA256");
  EXPECT_EQ(out[2].size(), 2u + 1u + 32u);
  EXPECT_EQ(d->getActualAuthMethodType(), MethodType_PASSWORD);
  EXPECT_FALSE(d->isAuthenticated());

  // An impostor's CONNECT reply: the server proof does not match.
  EXPECT_FALSE(d.step(AuthTest::encode({"SCRAMSHA256", nestedOf({Bytes(32, 0)})}), out, status));
  EXPECT_EQ(status, Client::EvalStatus_FAILED);
  EXPECT_EQ(d.error(), "m_clientNonceResp not equal m_clientNonce");
  EXPECT_FALSE(d->isAuthenticated());

  // Garbage: collected after the first text.
  EXPECT_FALSE(d.step(Bytes{1, 1, 1}, out, status));
  EXPECT_EQ(status, Client::EvalStatus_FAILED);
  EXPECT_EQ(d.error(), "m_clientNonceResp not equal m_clientNonce\nCould not parse input parameters");
}

TEST(Manager, CredentialsAndNames) {
  Driver d;
  EXPECT_TRUE(d->setPlainVerifier("before", 6));  // nothing prepared yet
  EXPECT_CRYPTO_THROW(d->setKeyStore("store"), mion::runtime_error,
                      "Client not initalized: Call setKeyStore() after initialize()");
  void* data = nullptr;
  std::size_t length = 0;
  EXPECT_FALSE(d->getLogonName(data, length));
  d->setLogonName("TESTUSER");
  ASSERT_TRUE(d->initialize(true, nullptr));
  d->setKeyStore("ignored by password methods");
  ASSERT_TRUE(d->getLogonName(data, length));
  EXPECT_EQ(std::string(static_cast<char*>(data), length), "TESTUSER");
  EXPECT_FALSE(d->setPlainVerifier(nullptr, 0));
  EXPECT_TRUE(d->setPlainVerifier("Test1234"));
  // The methods keep the name they were made with: another name is refused.
  d->setLogonName("OTHER");
  EXPECT_FALSE(d->setPlainVerifier("Test1234", 8));
  mion::basic_string<char> name(alloc());
  EXPECT_TRUE(d->getLogonName(name));
  EXPECT_STREQ(name.c_str(), "OTHER");
  EXPECT_TRUE(d->initializeWithMethod(MethodType_PASSWORD) == false);

  Driver single;
  single->setLogonName("TESTUSER");
  EXPECT_FALSE(single->initializeWithMethod(MethodType_SPNEGO));
  EXPECT_TRUE(single->initializeWithMethod(MethodType_PBKDF2));
  EXPECT_TRUE(single->hasMethod(MethodType_PBKDF2));
  EXPECT_FALSE(single->hasMethod(MethodType_PASSWORD));
  EXPECT_EQ(single->getSessionCookieStr(), nullptr);
}

TEST(Manager, PlainCreateAndDestroy) {
  Manager::Initiator* initiator = Manager::createInitiator(alloc());
  initiator->setLogonName("TESTUSER");
  EXPECT_TRUE(initiator->initialize(true, nullptr));
  Manager::destroy(initiator);
}
