/*
 * Runs the client side of logons that present a ready-made token or a session cookie, as small
 * state machines driven by repeated evaluate calls. setPlainVerifier must supply the secret first;
 * evaluate then sends it, clears it and asks for another round. The token methods share one
 * implementation and differ in type, name and expected prefix, while the cookie method has its own
 * shorter sequence. m_State picks the step, and ERROR is final: once there, evaluate keeps
 * failing.
 */
#include "Authentication/Client/Manager/MethodExternal.hpp"

#include <cstring>

#include "Authentication/Shared/Common/CodecParameterCollection.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"

namespace Authentication {
namespace Client {

char const* const METHOD_NAME_JWT = "JWT";
char const* const METHOD_NAME_SAML = "SAML";
char const* const METHOD_NAME_ZYRLOGON = "ZYRLogon";
char const* const METHOD_NAME_SESSIONCOOKIE = "SessionCookie";
// A JWT opens with its base64url-coded JSON header, and the leading {" of that JSON encodes to ey.
// A SAML assertion is XML, hence the angle bracket.
char const* const METHOD_PREFIX_JWT = "ey";
char const* const METHOD_PREFIX_SAML = "<";
char const* const METHOD_PREFIX_ZYRLOGON = "Aj";

// Indexed directly by m_State, so the order must match InternalStatus: value 2 has to read
// AUTHENTICATED. A new state needs an entry here and a larger array bound.
char const* const MethodExternalBase::internalStatusText[4] = {"INITIALIZED", "COMPLETED", "AUTHENTICATED", "ERROR"};
char const* const MethodSessionCookie::internalStatusText[4] = {"INITIALIZED", "COMPLETED", "AUTHENTICATED", "ERROR"};

MethodExternalBase::MethodExternalBase(mion::allocator& allocator, MethodType type, char const* methodName,
                                       char const* prefix)
    : Method(allocator, type, methodName),
      m_Prefix(prefix),
      m_Token(allocator, 0),
      m_State(INITIALIZED),
      m_Output(allocator, 0),
      m_SessionCookie(allocator, 0),
      m_Failure(allocator) {}

MethodExternalBase::~MethodExternalBase() = default;

bool MethodExternalBase::isApplicableToken(ParameterList const& parameters) const {
  return isMessageOf(parameters, m_MethodName);
}

bool MethodExternalBase::setPlainVerifier(void const* data, std::size_t length) {
  return storeVerifier(m_Token, data, length);
}

// Compares the first bytes of the stored token with the prefix, for JWT two bytes. It has to run
// before the first evaluate, which clears m_Token once the message is written.
bool MethodExternalBase::verifyTicketPrefix() const {
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
             "Expecting prefix '" << m_Prefix << "' for method " << m_MethodName);
  std::size_t const prefixLength = std::strlen(m_Prefix);
  // Keeps memcmp inside the token: a one-byte token against the two-byte prefix ey is refused
  // here.
  if (m_Token.size_used() < prefixLength) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
               "Ticket size too small: " << static_cast<unsigned long>(m_Token.size_used()));
    return false;
  }
  return std::memcmp(m_Token.get(), m_Prefix, prefixLength) == 0;
}

char const* MethodExternalBase::getSessionCookieStr() const {
  if (m_SessionCookie.empty()) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Get session cookie: No session cookie");
    return nullptr;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Get session cookie: ***");
  return reinterpret_cast<char const*>(m_SessionCookie.get());
}

void MethodExternalBase::setCookie(void const* data, std::size_t length) {
  m_SessionCookie._clear(false);
  m_SessionCookie.assign(data, length);
  unsigned char const zero = 0;
  // getSessionCookieStr returns a plain C string, so the terminator has to be stored with the
  // data. It comes on top of the cookie: 64 cookie bytes occupy 65.
  m_SessionCookie.append(&zero, 1);
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Set session cookie: ***");
}

// The caller moves m_State on only after this succeeds, so a failure is recorded under the state
// in which the message was due and ends the logon in ERROR.
bool MethodExternalBase::writeMessage(CodecParameterCollection const& message, Crypto::ReferenceBuffer& output) {
  if (m_Failure.write(message, m_Output, output, internalStatusText[m_State])) return true;
  m_State = ERROR;
  return false;
}

bool MethodExternalBase::evaluate(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) {
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "status=" << internalStatusText[m_State]);
  output = Crypto::ReferenceBuffer();
  if (!step(input, output, status)) {
    output = Crypto::ReferenceBuffer();
    status = EvalStatus_FAILED;
    return false;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "status after evaluate=" << internalStatusText[m_State]);
  return true;
}

// The first call sends the token and ignores input, the second expects the user reply, and from
// the third on a cookie reply is expected. A break out of the switch means refusal, which covers
// both ERROR and a logon name set before the token was sent.
bool MethodExternalBase::step(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) {
  switch (m_State) {
    case INITIALIZED: {
      // A token logon carries no user name: the server takes it from the token.
      if (!m_LogonName.empty()) break;
      CodecParameterCollection message(m_Allocator);
      message.addParameter(m_MethodName);
      message.addParameter(m_Token);
      if (!writeMessage(message, output)) return false;
      // The token has been written into the message: no second copy stays.
      m_Token._clear(true);
      m_State = COMPLETED;
      status = EvalStatus_CONTINUE;
      return true;
    }
    case COMPLETED:
      return takeUser(input, output, status);
    case AUTHENTICATED:
      return takeCookie(input, status);
    default:
      break;
  }
  m_Failure.fail("", internalStatusText[m_State]);
  m_State = ERROR;
  return false;
}

bool MethodExternalBase::takeUser(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) {
  // Must come first, as input[1] is read below without a size check of its own.
  if (!m_Failure.checkReplyHead(input, m_MethodName, internalStatusText[m_State])) {
    m_State = ERROR;
    return false;
  }
  (void)setLogonName(input[1].get(), input[1].size_used());
  CodecParameterCollection message(m_Allocator);
  message.addParameter(m_MethodName);
  message.addEmptyParameter();
  if (!writeMessage(message, output)) return false;
  m_State = AUTHENTICATED;
  status = EvalStatus_FINAL;
  return true;
}

bool MethodExternalBase::takeCookie(ParameterList const& input, EvalStatus& status) {
  if (!m_Failure.checkReplyHead(input, m_MethodName, internalStatusText[m_State])) {
    m_State = ERROR;
    return false;
  }
  std::size_t const length = input[1].size_used();
  // A missing or oversized cookie does not fail the logon, which is already AUTHENTICATED. 64
  // bytes are stored, 65 are dropped with a warning, and getSessionCookieStr then returns null
  // unless an earlier cookie was stored.
  if (length == 0) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Empty session cookie");
  } else if (length <= MAX_SESSION_COOKIE_LENGTH) {
    setCookie(input[1].get(), length);
  } else {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Warning,
               "Session cookie with length " << static_cast<unsigned long>(length) << " ignored");
  }
  status = EvalStatus_FINAL;
  return true;
}

MethodJWT::MethodJWT(mion::allocator& allocator)
    : MethodExternalBase(allocator, MethodType_JWT, METHOD_NAME_JWT, METHOD_PREFIX_JWT) {}

MethodSAML::MethodSAML(mion::allocator& allocator)
    : MethodExternalBase(allocator, MethodType_SAML, METHOD_NAME_SAML, METHOD_PREFIX_SAML) {}

MethodZYRLogon::MethodZYRLogon(mion::allocator& allocator)
    : MethodExternalBase(allocator, MethodType_ZYRLOGON, METHOD_NAME_ZYRLOGON, METHOD_PREFIX_ZYRLOGON) {}

MethodSessionCookie::MethodSessionCookie(mion::allocator& allocator)
    : Method(allocator, MethodType_SESSIONCOOKIE, METHOD_NAME_SESSIONCOOKIE),
      m_State(INITIALIZED),
      m_Output(allocator, 0),
      m_Failure(allocator) {}

bool MethodSessionCookie::isApplicableToken(ParameterList const& parameters) const {
  return isMessageOf(parameters, m_MethodName);
}

MethodSessionCookie::Initiator::Initiator(mion::allocator& allocator)
    : MethodSessionCookie(allocator), m_Cookie(allocator, 0) {}

MethodSessionCookie::Initiator::~Initiator() = default;

bool MethodSessionCookie::Initiator::setPlainVerifier(void const* data, std::size_t length) {
  return storeVerifier(m_Cookie, data, length);
}

// The first round sends the cookie and returns CONTINUE, the next sends an empty parameter and
// returns FINAL. Further calls repeat the second form.
bool MethodSessionCookie::Initiator::evaluate(ParameterList const&, Crypto::ReferenceBuffer& output,
                                              EvalStatus& status) {
  output = Crypto::ReferenceBuffer();
  bool ok = true;
  // The cookie logon needs the user name up front, unlike the token methods, which refuse one.
  if (m_State == INITIALIZED && m_LogonName.empty()) {
    ok = m_Failure.fail("Empty logon name", internalStatusText[m_State]);
  } else if (m_State == ERROR) {
    ok = m_Failure.fail("", internalStatusText[m_State]);
  }
  if (ok) {
    CodecParameterCollection message(m_Allocator);
    message.addParameter(m_MethodName);
    if (m_State == INITIALIZED)
      message.addParameter(m_Cookie);
    else
      message.addEmptyParameter();
    ok = m_Failure.write(message, m_Output, output, internalStatusText[m_State]);
  }
  if (!ok) {
    m_State = ERROR;
    output = Crypto::ReferenceBuffer();
    status = EvalStatus_FAILED;
    return false;
  }
  if (m_State == INITIALIZED) {
    // Cleared only after the message was written from it; later rounds send an empty parameter and
    // do not need it.
    m_Cookie._clear(true);
    m_State = COMPLETED;
    status = EvalStatus_CONTINUE;
  } else {
    m_State = AUTHENTICATED;
    status = EvalStatus_FINAL;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "status=" << internalStatusText[m_State]);
  return true;
}

}  // namespace Client
}  // namespace Authentication
