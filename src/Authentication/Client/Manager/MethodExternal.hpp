#pragma once

// The logons that present something the client already holds: a JSON Web
// Token, a SAML assertion or a logon ticket (one family over a common base),
// and the session cookie of an earlier logon, used to reconnect.
//   token:   client [name, token]; server [name, user]; client [name, empty] with
//            CONNECT; server [name, session cookie] in the CONNECT reply
//   cookie:  client [SessionCookie, cookie || client id]; then [SessionCookie,
//            empty] after every reply
// Tokens and cookies are secrets: they live only in wiping buffers and never
// reach a trace.

#include "Authentication/Client/Manager/Method.hpp"
#include "Authentication/Client/Manager/MethodSteps.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"

namespace Authentication {
class CodecParameterCollection;
namespace Client {

extern char const* const METHOD_NAME_JWT;
extern char const* const METHOD_NAME_SAML;
extern char const* const METHOD_NAME_ZYRLOGON;
extern char const* const METHOD_NAME_SESSIONCOOKIE;
extern char const* const METHOD_PREFIX_JWT;
extern char const* const METHOD_PREFIX_SAML;
extern char const* const METHOD_PREFIX_ZYRLOGON;

class MethodExternalBase : public Method {
 public:
  enum InternalStatus : int { INITIALIZED = 0, COMPLETED = 1, AUTHENTICATED = 2, ERROR = 3 };
  static char const* const internalStatusText[4];
  static constexpr std::size_t MAX_SESSION_COOKIE_LENGTH = 64;

  ~MethodExternalBase() override;

  bool isApplicableToken(ParameterList const& parameters) const override;
  bool evaluate(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) override;
  bool isAuthenticated() const override { return m_State == AUTHENTICATED; }
  // Copies the token; null or empty is refused.
  bool setPlainVerifier(void const* data, std::size_t length) override;
  void getError(mion::basic_string<char>& out) const override { m_Failure.get(out); }
  // The cookie of the CONNECT reply, or null.
  char const* getSessionCookieStr() const override;
  // Whether the token begins with the method's prefix; only then it is offered.
  bool verifyTicketPrefix() const override;

  InternalStatus getInternalStatus() const { return m_State; }

 protected:
  MethodExternalBase(mion::allocator& allocator, MethodType type, char const* methodName, char const* prefix);

 private:
  bool step(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status);
  bool takeUser(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status);
  bool takeCookie(ParameterList const& input, EvalStatus& status);
  bool writeMessage(CodecParameterCollection const& message, Crypto::ReferenceBuffer& output);
  void setCookie(void const* data, std::size_t length);

  char const* m_Prefix;
  Crypto::DynamicBuffer m_Token;
  InternalStatus m_State;
  Crypto::DynamicBuffer m_Output;
  // Zero-terminated once set.
  Crypto::DynamicBuffer m_SessionCookie;
  StepFailure m_Failure;
};

class MethodJWT : public MethodExternalBase {
 public:
  explicit MethodJWT(mion::allocator& allocator);
};

class MethodSAML : public MethodExternalBase {
 public:
  explicit MethodSAML(mion::allocator& allocator);
};

class MethodZYRLogon : public MethodExternalBase {
 public:
  class Initiator;

 protected:
  explicit MethodZYRLogon(mion::allocator& allocator);
};

class MethodZYRLogon::Initiator : public MethodZYRLogon {
 public:
  explicit Initiator(mion::allocator& allocator) : MethodZYRLogon(allocator) {}
};

class MethodSessionCookie : public Method {
 public:
  enum InternalStatus : int { INITIALIZED = 0, COMPLETED = 1, AUTHENTICATED = 2, ERROR = 3 };
  static char const* const internalStatusText[4];

  class Initiator;

  bool isApplicableToken(ParameterList const& parameters) const override;
  bool isAuthenticated() const override { return m_State == AUTHENTICATED; }
  void getError(mion::basic_string<char>& out) const override { m_Failure.get(out); }

  InternalStatus getInternalStatus() const { return m_State; }

 protected:
  explicit MethodSessionCookie(mion::allocator& allocator);

  InternalStatus m_State;
  Crypto::DynamicBuffer m_Output;
  StepFailure m_Failure;
};

class MethodSessionCookie::Initiator : public MethodSessionCookie {
 public:
  explicit Initiator(mion::allocator& allocator);
  ~Initiator() override;

  // The replies are not examined: the driver chose this method by their head.
  bool evaluate(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) override;
  // The cookie followed by the client id; null or empty is refused.
  bool setPlainVerifier(void const* data, std::size_t length) override;

 private:
  Crypto::DynamicBuffer m_Cookie;
};

}  // namespace Client
}  // namespace Authentication
