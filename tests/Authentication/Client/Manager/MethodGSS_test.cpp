// The Kerberos method against a real KDC, with this library's own acceptor
// context as the server: the whole exchange with mutual authentication and
// delegation on request, a server that gives no proof, malformed replies, and
// a credential handed over as exported text.
#include "Authentication/Client/Manager/MethodGSS.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Authentication/AuthTestUtil.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/GssRealmTest.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"

using namespace GssTest;
using Authentication::Client::EvalStatus;
using Authentication::Client::Method;
using Authentication::Client::MethodGSS;
using AuthTest::Bytes;
using AuthTest::Param;

namespace {

std::string const kMech = OID_KERBEROS5;

std::string text(Authentication::CodecParameterReference const& p) {
  return std::string(reinterpret_cast<char const*>(p.get()), p.size_used());
}

// One step: the method's answer as [name, [token parameters...]].
struct GssStep {
  bool ok = false;
  EvalStatus status = Authentication::Client::EvalStatus_NONE;
  std::string name;
  std::vector<std::string> token;
};

class GssMethod : public RealmTest {
 protected:
  void TearDown() override {
    for (Method* m : methods_) Method::destroy(m);
  }

  MethodGSS::Initiator& method(char const* logonName = nullptr) {
    Method* m =
        Method::createInitiator(Authentication::MethodType_KERBEROS, logonName, mion::allocator::global_allocator());
    methods_.push_back(m);
    return *dynamic_cast<MethodGSS::Initiator*>(m);
  }

  static GssStep step(MethodGSS::Initiator& m, std::vector<Param> const& message) {
    Bytes const encoded = message.empty() ? Bytes() : AuthTest::encode(message);
    Authentication::Client::ParameterList input(mion::allocator::global_allocator());
    if (!encoded.empty()) {
      EXPECT_TRUE(Authentication::CodecParameter::readParameters(encoded.data(), encoded.size(), input));
    }
    GssStep s;
    Crypto::ReferenceBuffer output;
    s.ok = m.evaluate(input, output, s.status);
    if (s.ok && output.size_used() != 0) {
      Authentication::Client::ParameterList out(mion::allocator::global_allocator());
      EXPECT_TRUE(Authentication::CodecParameter::readParameters(output.get(), output.size_used(), out));
      EXPECT_EQ(out.size(), 2u);
      s.name = text(out[0]);
      Authentication::Client::ParameterList token(mion::allocator::global_allocator());
      EXPECT_TRUE(Authentication::CodecParameter::readParameters(out[1].get(), out[1].size_used(), token));
      for (auto const& t : token) s.token.push_back(text(t));
    }
    return s;
  }

  static Bytes bytes(std::string const& s) { return Bytes(s.begin(), s.end()); }
  static Bytes type(unsigned char t) { return Bytes{t}; }
  // The server's service principal name reply.
  static std::vector<Param> spnReply(char const* service = KerberosRealm::kService, char const* logonName = nullptr) {
    std::vector<Param> token = {kMech.c_str(), type(2), OID_NT_HOSTBASED_SERVICE, service};
    if (logonName != nullptr) token.push_back(logonName);
    Param nested{};
    nested.nested = true;
    nested.children = token;
    return {"GSS", nested};
  }
  static std::vector<Param> reply(std::vector<Param> token) {
    Param nested{};
    nested.nested = true;
    nested.children = std::move(token);
    return {"GSS", nested};
  }
  static std::string user() { return std::string(KerberosRealm::kUser) + "@" + KerberosRealm::kRealm; }

  std::vector<Method*> methods_;
};

}  // namespace

TEST_F(GssMethod, ExchangeWithMutualAuthenticationAndDelegationOnRequest) {
  for (bool delegation : {false, true}) {
    SCOPED_TRACE(delegation ? "delegation asked for" : "no delegation");
    MethodGSS::Initiator& m = method();
    m.setCredentialDelegation(delegation);
    EXPECT_TRUE(m.setPlainVerifier(nullptr, 0));

    GssStep const first = step(m, {});
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.status, Authentication::Client::EvalStatus_CONTINUE);
    EXPECT_EQ(first.name, "GSS");
    EXPECT_EQ(first.token, (std::vector<std::string>{kMech, "\x01", OID_NT_KRB5_PRINCIPAL_NAME, user()}));
    EXPECT_EQ(m.getInternalStatus(), MethodGSS::SERVICE_PRINCIPAL_NAME_REQUESTED);

    // The server names its principal and the user; the first context token follows.
    GssStep const second = step(m, spnReply(KerberosRealm::kService, "TESTUSER"));
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.status, Authentication::Client::EvalStatus_CONTINUE);
    ASSERT_EQ(second.token.size(), 3u);
    EXPECT_EQ(second.token[1], "\x03");
    EXPECT_EQ(m.getLogonName().c_str(), std::string("TESTUSER"));
    EXPECT_EQ(m.getInternalStatus(), MethodGSS::CONTINUE);

    Acceptor server;
    std::string answer;
    ASSERT_TRUE(server.accept(second.token[2], answer));
    EXPECT_EQ((server.context->getReturnedFlags() & GSS_C_DELEG_FLAG) != 0, delegation);
    EXPECT_NE(server.context->getReturnedFlags() & GSS_C_MUTUAL_FLAG, 0u);

    // The server's proof completes the context: the final request carries no token.
    std::vector<Param> const last = reply({kMech.c_str(), type(6), bytes(answer)});
    Bytes const encodedLast = AuthTest::encode(last);
    Authentication::Client::ParameterList lastParameters(mion::allocator::global_allocator());
    ASSERT_TRUE(Authentication::CodecParameter::readParameters(encodedLast.data(), encodedLast.size(), lastParameters));
    EXPECT_TRUE(m.isApplicableToken(lastParameters));
    GssStep const third = step(m, last);
    ASSERT_TRUE(third.ok);
    EXPECT_EQ(third.status, Authentication::Client::EvalStatus_FINAL);
    EXPECT_EQ(third.token, (std::vector<std::string>{kMech, "\x05"}));
    EXPECT_EQ(m.getInternalStatus(), MethodGSS::ESTABLISHED);

    // The CONNECT reply's session cookie; nothing further to send.
    EXPECT_EQ(m.getSessionCookieStr(), nullptr);
    GssStep const fourth = step(m, reply({kMech.c_str(), type(7), "0123456789abcdef"}));
    ASSERT_TRUE(fourth.ok);
    EXPECT_EQ(fourth.status, Authentication::Client::EvalStatus_FINAL);
    EXPECT_STREQ(m.getSessionCookieStr(), "0123456789abcdef");
    EXPECT_FALSE(m.isAuthenticated());
    mion::basic_string<char> error("none", GssTest::alloc());
    m.getError(error);
    EXPECT_EQ(str(error), "none");
  }
}

TEST_F(GssMethod, ServerWithoutProofIsRefused) {
  MethodGSS::Initiator& m = method();
  ASSERT_TRUE(step(m, {}).ok);
  ASSERT_TRUE(step(m, spnReply()).ok);
  GssStep const s = step(m, reply({kMech.c_str(), type(6), ""}));
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.status, Authentication::Client::EvalStatus_FAILED);
  EXPECT_EQ(m.getInternalStatus(), MethodGSS::REJECTED);
  mion::basic_string<char> error(GssTest::alloc());
  m.getError(error);
  EXPECT_NE(str(error).find("mutual authentication failed"), std::string::npos) << str(error);
  // Nor can an "established" message skip the proof.
  MethodGSS::Initiator& other = method();
  ASSERT_TRUE(step(other, {}).ok);
  ASSERT_TRUE(step(other, spnReply()).ok);
  EXPECT_FALSE(step(other, reply({kMech.c_str(), type(7), "cookie"})).ok);
  EXPECT_EQ(other.getInternalStatus(), MethodGSS::ERROR);
  EXPECT_EQ(other.getSessionCookieStr(), nullptr);
}

TEST_F(GssMethod, MalformedServicePrincipalReplies) {
  struct Case {
    char const* what;
    std::vector<Param> message;
    char const* logonName;  // of the method
    MethodGSS::InternalStatus state;
    char const* record;  // an Error record of the step
  } const cases[] = {
      {"request type 8", reply({kMech.c_str(), type(8), OID_NT_HOSTBASED_SERVICE, KerberosRealm::kService}), nullptr,
       MethodGSS::ERROR, "Unknown request type (8)"},
      {"two-byte request type", reply({kMech.c_str(), Bytes{0, 2}, OID_NT_HOSTBASED_SERVICE, KerberosRealm::kService}),
       nullptr, MethodGSS::ERROR, "Wrong size of token type"},
      {"other method", {"GSX", Param{kMech.c_str(), type(2)}}, nullptr, MethodGSS::ERROR, "Wrong method name (GSX)"},
      {"one parameter", {"GSS"}, nullptr, MethodGSS::ERROR, "Wrong parameter count: 1, expected>=2"},
      {"token instead of a name", reply({kMech.c_str(), type(4), "token"}), nullptr, MethodGSS::ERROR,
       "Unexpected request type: 4"},
      {"no service principal", reply({kMech.c_str(), type(2), OID_NT_HOSTBASED_SERVICE}), nullptr, MethodGSS::ERROR,
       "Wrong count of token parameters: 3"},
      {"empty service principal", spnReply(""), nullptr, MethodGSS::REJECTED, "Could not init sec context"},
      {"another user", spnReply(KerberosRealm::kService, "TESTUSER"), "OTHERUSER", MethodGSS::ERROR,
       "Could not set logon name"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    MethodGSS::Initiator& m = method(c.logonName);
    ASSERT_TRUE(step(m, {}).ok);
    CryptoTest::TraceCapture capture(Diagnose::Error, {&TRACE_AUTHENTICATION});
    GssStep const s = step(m, c.message);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.status, Authentication::Client::EvalStatus_FAILED);
    EXPECT_EQ(m.getInternalStatus(), c.state);
    std::vector<std::string> const records = capture.texts(Diagnose::Error);
    EXPECT_NE(std::find(records.begin(), records.end(), c.record), records.end()) << ::testing::PrintToString(records);
    // A failed exchange stays failed.
    EXPECT_FALSE(step(m, spnReply()).ok);
  }
}

TEST_F(GssMethod, CredentialHandedOverAsExportedText) {
  MethodGSS::Initiator& bad = method();
  std::string const garbage = "XYZ";
  ASSERT_TRUE(bad.setPlainVerifier(garbage.data(), garbage.size()));
  {
    CryptoTest::TraceCapture capture(Diagnose::Error, {&TRACE_AUTHENTICATION});
    GssStep const s = step(bad, {});
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(bad.getInternalStatus(), MethodGSS::ERROR);
    std::vector<std::string> const records = capture.texts(Diagnose::Error);
    EXPECT_NE(std::find(records.begin(), records.end(), "No user credential"), records.end());
  }

  // The exported credential of the user logs on with no credential cache at all.
  std::string const exported = exportedCredential();
  ASSERT_FALSE(exported.empty());
  KerberosRealm::useCache(realm_->cache("none"));
  MethodGSS::Initiator& m = method();
  ASSERT_TRUE(m.setPlainVerifier(exported.data(), exported.size()));
  GssStep const first = step(m, {});
  ASSERT_TRUE(first.ok);
  ASSERT_EQ(first.token.size(), 4u);
  EXPECT_EQ(first.token[3], user());
  GssStep const second = step(m, spnReply());
  ASSERT_TRUE(second.ok);
  Acceptor server;
  std::string answer;
  ASSERT_TRUE(server.accept(second.token[2], answer));
  EXPECT_TRUE(step(m, reply({kMech.c_str(), type(6), bytes(answer)})).ok);
  EXPECT_EQ(m.getInternalStatus(), MethodGSS::ESTABLISHED);
}
