// The token methods (JWT, SAML, logon ticket) and the session-cookie method
// step by step: which tokens are offered, the messages, the user name and the
// cookie they take from the server, their refusals, and that no token or
// cookie reaches a trace.
#include "Authentication/Client/Manager/MethodExternal.hpp"
#include "Authentication/AuthTestUtil.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "common/GlobalAllocator.hpp"

using namespace Authentication;
using namespace Authentication::Client;
using AuthTest::Bytes;
using AuthTest::errorOf;
using AuthTest::Param;

namespace {

using qesa::test::alloc;

// One step; the output's parameters as text.
struct ExternalStep {
  bool ok = false;
  EvalStatus status = EvalStatus_NONE;
  std::vector<std::string> output;
};

ExternalStep externalStep(Method& method, std::vector<Param> const& message) {
  AuthTest::MethodStep const s = AuthTest::evaluate(method, message);
  ExternalStep t{s.ok, s.status, {}};
  for (Bytes const& b : s.output) t.output.emplace_back(b.begin(), b.end());
  return t;
}

std::unique_ptr<Method, void (*)(Method*)> makeExternal(MethodType type) {
  return {Method::createInitiator(type, nullptr, 0, alloc()), &Method::destroy};
}

std::string const kJwt = "eyJhbGciOiJFZERTQSJ9.eyJzdWIiOiJKV1RVU0VSIn0.c2lnbmF0dXJl";

}  // namespace

TEST(MethodExternal, TicketPrefixes) {
  struct Case {
    MethodType type;
    std::string token;  // empty: none given
    bool offered;
  } const cases[] = {
      {MethodType_JWT, kJwt, true},
      {MethodType_JWT, "ex", false},
      {MethodType_JWT, "e", false},
      {MethodType_JWT, "", false},
      {MethodType_SAML, "<saml:Assertion/>", true},
      {MethodType_SAML, " <saml:Assertion/>", false},
      {MethodType_ZYRLOGON, "AjTicket", true},
      {MethodType_ZYRLOGON, "Ai", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.token);
    auto m = makeExternal(c.type);
    ASSERT_NE(m, nullptr);
    if (!c.token.empty()) {
      ASSERT_TRUE(m->setPlainVerifier(c.token.data(), c.token.size()));
    }
    CryptoTest::TraceCapture capture(Diagnose::Error, {&TRACE_AUTHENTICATION});
    EXPECT_EQ(m->verifyTicketPrefix(), c.offered);
    if (c.token.size() < 2 && c.type != MethodType_SAML) {
      EXPECT_EQ(capture.texts(Diagnose::Error),
                std::vector<std::string>{"Ticket size too small: " + std::to_string(c.token.size())});
    }
  }
  auto m = makeExternal(MethodType_JWT);
  EXPECT_FALSE(m->setPlainVerifier(nullptr, 0));
  EXPECT_FALSE(m->setPlainVerifier("ey", 0));
}

// The whole exchange of each token method, traced at every level: neither the
// token nor the cookie shows up in a record.
TEST(MethodExternal, TokenExchange) {
  std::string const cookie64(64, 'c');
  struct Case {
    MethodType type;
    char const* name;
    std::string token;
    std::string cookie;  // in the CONNECT reply
    bool stored;
  } const cases[] = {
      {MethodType_JWT, "JWT", kJwt, cookie64, true},
      {MethodType_SAML, "SAML", "<saml:Assertion>secret</saml:Assertion>", std::string(65, 'k'), false},
      {MethodType_ZYRLOGON, "ZYRLogon", "AjSecretTicket", "", false},
      {MethodType_JWT, "JWT", kJwt, "0123456789abcdef0123456789abcdef", true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    CryptoTest::TraceCapture capture(Diagnose::DebugFull, {&TRACE_AUTHENTICATION});
    auto m = makeExternal(c.type);
    ASSERT_TRUE(m->setPlainVerifier(c.token.data(), c.token.size()));
    ExternalStep first = externalStep(*m, {});
    ASSERT_TRUE(first.ok) << errorOf(*m);
    EXPECT_EQ(first.status, EvalStatus_CONTINUE);
    EXPECT_EQ(first.output, (std::vector<std::string>{c.name, c.token}));

    ExternalStep user = externalStep(*m, {c.name, "TOKENUSER"});
    ASSERT_TRUE(user.ok) << errorOf(*m);
    EXPECT_EQ(user.status, EvalStatus_FINAL);
    EXPECT_EQ(user.output, (std::vector<std::string>{c.name, ""}));
    EXPECT_STREQ(m->getLogonName().c_str(), "TOKENUSER");
    EXPECT_TRUE(m->isAuthenticated());

    ExternalStep connected = externalStep(*m, {c.name, c.cookie.c_str()});
    ASSERT_TRUE(connected.ok) << errorOf(*m);
    EXPECT_EQ(connected.status, EvalStatus_FINAL);
    EXPECT_TRUE(connected.output.empty());
    char const* stored = m->getSessionCookieStr();
    if (c.stored) {
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(stored, c.cookie);
    } else {
      EXPECT_EQ(stored, nullptr);
    }
    for (CryptoTest::TraceRecord const& r : capture.records()) {
      EXPECT_EQ(r.text.find(c.token), std::string::npos) << r.text;
      if (!c.cookie.empty()) {
        EXPECT_EQ(r.text.find(c.cookie), std::string::npos) << r.text;
      }
    }
  }
}

TEST(MethodExternal, TokenRefusals) {
  // A token logon carries no user name: a method that has one fails at once.
  {
    auto m = makeExternal(MethodType_JWT);
    ASSERT_TRUE(m->setPlainVerifier(kJwt.data(), kJwt.size()));
    ASSERT_TRUE(m->setLogonName("TESTUSER"));
    CryptoTest::TraceCapture capture(Diagnose::Error, {&TRACE_AUTHENTICATION});
    ExternalStep first = externalStep(*m, {});
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.status, EvalStatus_FAILED);
    EXPECT_TRUE(first.output.empty());
    EXPECT_EQ(capture.texts(Diagnose::Error), std::vector<std::string>{"status=INITIALIZED"});
  }
  struct Case {
    char const* what;
    std::vector<Param> reply;
    char const* error;
  } const cases[] = {
      {"three parameters", {"JWT", "USER", "more"}, "Wrong count of parameters (3)"},
      {"other method", {"SAML", "USER"}, "Wrong method name (JWT)"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = makeExternal(MethodType_JWT);
    ASSERT_TRUE(m->setPlainVerifier(kJwt.data(), kJwt.size()));
    ASSERT_TRUE(externalStep(*m, {}).ok);
    ExternalStep s = externalStep(*m, c.reply);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.status, EvalStatus_FAILED);
    EXPECT_EQ(errorOf(*m), c.error);
    EXPECT_FALSE(externalStep(*m, {"JWT", "USER"}).ok);  // failed for good
  }
}

TEST(MethodSessionCookie, Exchange) {
  auto nameless = makeExternal(MethodType_SESSIONCOOKIE);
  ASSERT_TRUE(nameless->setPlainVerifier("cookie", 6));
  EXPECT_FALSE(externalStep(*nameless, {}).ok);
  EXPECT_EQ(errorOf(*nameless), "Empty logon name");
  EXPECT_FALSE(nameless->setPlainVerifier(nullptr, 0));

  CryptoTest::TraceCapture capture(Diagnose::DebugFull, {&TRACE_AUTHENTICATION});
  std::string const verifier = std::string(32, 'c') + "client-id";
  auto m = makeExternal(MethodType_SESSIONCOOKIE);
  ASSERT_TRUE(m->setLogonName("JWTUSER"));
  ASSERT_TRUE(m->setPlainVerifier(verifier.data(), verifier.size()));
  ExternalStep first = externalStep(*m, {});
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.status, EvalStatus_CONTINUE);
  EXPECT_EQ(first.output, (std::vector<std::string>{"SessionCookie", verifier}));
  // Whatever the server answers, the method confirms with an empty parameter.
  for (std::vector<Param> const& reply :
       std::vector<std::vector<Param>>{{"SessionCookie", ""}, {"SessionCookie", "anything"}, {"SessionCookie", "x"}}) {
    ExternalStep s = externalStep(*m, reply);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.status, EvalStatus_FINAL);
    EXPECT_EQ(s.output, (std::vector<std::string>{"SessionCookie", ""}));
    EXPECT_TRUE(m->isAuthenticated());
  }
  EXPECT_EQ(m->getSessionCookieStr(), nullptr);
  for (CryptoTest::TraceRecord const& r : capture.records())
    EXPECT_EQ(r.text.find(std::string(32, 'c')), std::string::npos) << r.text;
}
