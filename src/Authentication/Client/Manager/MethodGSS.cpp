/*
 * Runs the client side of a GSS logon, with Kerberos 5 as the default mechanism, as a state
 * machine stepped by Initiator::evaluate. The first call fixes the credential and sends the
 * client's name; the server's reply names the service principal, from which the security context
 * is built; tokens then go back and forth until the context stands, and a last reply can bring the
 * session cookie. m_internalStatus decides which reply is acceptable next. m_Context and
 * m_GssError are shared by these steps, so an error raised deep in a step surfaces later through
 * getError.
 */
#include "Authentication/Client/Manager/MethodGSS.hpp"

#include <cstring>
#include <new>

#include "Authentication/Shared/Common/Allocator.hpp"
#include "Authentication/Shared/Common/CodecParameterCollection.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/Context.hpp"
#include "Authentication/Shared/GSS/Credential.hpp"
#include "Authentication/Shared/GSS/Manager.hpp"
#include "Authentication/Shared/GSS/Name.hpp"
#include "Authentication/Shared/GSS/Oid.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/sstream.hpp"

namespace Authentication {
namespace Client {

namespace {
constexpr char METHOD_NAME_GSS[] = "GSS";

// A received parameter as text.
mion::basic_string<char> text(CodecParameterReference const& parameter, mion::allocator& allocator) {
  return mion::basic_string<char>(reinterpret_cast<char const*>(parameter.get()), parameter.size_used(), allocator);
}

// An output token of a context step, given back to the authentication allocator.
struct TokenHolder {
  void* data = nullptr;
  unsigned long length = 0;
  // Frees the token on every way out of the method, early error returns included. A holder has to
  // outlive writeMessage, because the value passed there is built from a bare pointer and length.
  // An untouched holder has null data and frees nothing.
  ~TokenHolder() {
    if (data != nullptr) getAllocator().deallocate(data);
  }
};
}  // namespace

char const* const MethodGSS::internalStatusText[8] = {"INITIAL",       "REJECTED", "SERVICE_PRINCIPAL_NAME_REQUESTED",
                                                      "CONTINUE",      "COMPLETE", "ESTABLISHED",
                                                      "AUTHENTICATED", "ERROR"};

MethodGSS::MethodGSS(mion::allocator& allocator)
    : Method(allocator, MethodType_KERBEROS, METHOD_NAME_GSS),
      m_internalStatus(INITIAL),
      m_Output(allocator, 0),
      m_GssError(allocator),
      m_Refusal(allocator) {}

MethodGSS::~MethodGSS() = default;

// Decides whether a server message is meant for this method: the outer list must start with GSS,
// and its second entry must itself decode to a list whose first entry is the OID of m_Mechanism. A
// GSS message for another mechanism is therefore turned down.
bool MethodGSS::isApplicableToken(ParameterList const& parameters) const {
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
             "GSS isApplicableToken with input length " << static_cast<unsigned long>(parameters.size()));
  if (!m_Mechanism) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Warning, "No mechanism");
    return false;
  }
  if (parameters.size() < 2) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Warning,
               "Wrong count of input parameters: " << static_cast<unsigned long>(parameters.size()));
    return false;
  }
  if (!parameters[0].equals(m_MethodName, std::strlen(m_MethodName))) return false;
  ParameterList token(m_Allocator);
  if (!CodecParameter::readParameters(parameters[1].get(), parameters[1].size_used(), token)) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not read token");
    return false;
  }
  if (token.empty()) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Wrong count of token parameters: " << 0);
    return false;
  }
  GSS::Oid const mechanism(reinterpret_cast<char const*>(token[0].get()), token[0].size_used(), m_Allocator);
  return mechanism.equals(*m_Mechanism);
}

bool MethodGSS::setMechanism(GSS::Oid const& mechanism) {
  if (TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::DebugFull) {
    mion::basic_string<char> name(m_Allocator);
    mechanism.toString(name);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Kerberos: setting mechanism " << name);
  }
  try {
    // The copy is built in a local first: if construction throws, m_Mechanism keeps its former
    // value and the caller gets false.
    mion::smart_ptr<GSS::Oid> copy;
    new (mion::smartptr_mem_ref(copy), m_Allocator) GSS::Oid(mechanism.getDesc(), m_Allocator);
    m_Mechanism = copy;
  } catch (mion::exception const& e) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not create mechanism: " << e);
    e.mark_processed();
    return false;
  }
  return true;
}

// A GSS error takes precedence over the refusal text. With neither present out is left untouched,
// so the caller sees what it passed in.
void MethodGSS::getError(mion::basic_string<char>& out) const {
  if (m_GssError.hasError())
    m_GssError.toString(out);
  else if (!m_Refusal.empty())
    out = m_Refusal;
}

// Returns false in every case, so callers can end with return setErrorStatus(status). REJECTED is
// kept and not overwritten by ERROR, which lets the final state tell a refused context from other
// failures.
bool MethodGSS::setErrorStatus(EvalStatus& status) {
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "status=" << internalStatusText[m_internalStatus]);
  if (m_internalStatus != REJECTED) m_internalStatus = ERROR;
  status = EvalStatus_FAILED;
  return false;
}

MethodGSS::AbstractGSSInitiator::AbstractGSSInitiator(mion::allocator& allocator)
    : MethodGSS(allocator), m_Delegation(false) {}

bool MethodGSS::AbstractGSSInitiator::establishContext(GSS::Oid const& nameType,
                                                       mion::basic_string<char> const& servicePrincipalName) {
  // A context that exists is kept and the arguments are ignored, so m_TargetName and the context
  // stay a matching pair.
  if (m_Context) return true;
  GSS::Manager& manager = GSS::Manager::getInstance();
  // Name and context are held in locals until both exist; on failure the members stay unset, and
  // m_GssError has been passed to the call that failed.
  mion::smart_ptr<GSS::Name> const name =
      manager.createNameFromServicePrincipalName(servicePrincipalName, nameType, *m_Mechanism, m_GssError);
  if (!name) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not create name from service principal type");
    return false;
  }
  mion::smart_ptr<GSS::Context> const context = manager.createInitiatorContext(name, *m_Mechanism, 0, m_GssError);
  if (!context) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not create initiator context");
    return false;
  }
  m_TargetName = name;
  m_Context = context;
  // The server must prove itself (mutual); the user's ticket-granting ticket
  // goes to the server only when the application asked for it.
  m_Context->addRequestFlags(GSS::GSS_C_CONF_FLAG | GSS::GSS_C_INTEG_FLAG | GSS::GSS_C_REPLAY_FLAG |
                             GSS::GSS_C_MUTUAL_FLAG);
  // The request flags have to be in place before the first initSecContext call, made later by
  // createUnestablishedRequest. Delegation needs both m_Delegation and Kerberos 5; with another
  // mechanism it is left out without an error.
  if (m_Delegation && m_Mechanism->equals(GSS::OID_KERBEROS5)) m_Context->addRequestFlags(GSS::GSS_C_DELEG_FLAG);
  return true;
}

MethodGSS::Initiator::Initiator(void const* logonName, std::size_t length, mion::allocator& allocator)
    : AbstractGSSInitiator(allocator), m_SessionCookie(allocator), m_CredentialToken(allocator) {
  if (length > 0) setLogonName(logonName, length);
  new (mion::smartptr_mem_ref(m_Mechanism), allocator) GSS::Oid(GSS::OID_KERBEROS5, allocator);
}

MethodGSS::Initiator::~Initiator() {
  // The context goes before the credential it may use.
  m_Context.reset();
  GSS::wipe(m_CredentialToken);
}

// Takes an optional credential token. Null or zero length is no error, unlike in
// MethodExternalBase: it empties the member, and initTokenCredential then leaves the default
// credential in use.
bool MethodGSS::Initiator::setPlainVerifier(void const* data, std::size_t length) {
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
             "GSS setPlainVerifier with size " << static_cast<unsigned long>(length));
  // Wiped before the new value goes in, since assign or clear alone can leave old bytes in memory.
  GSS::wipe(m_CredentialToken);
  if (data != nullptr && length > 0)
    m_CredentialToken.assign(static_cast<char const*>(data), length);
  else
    m_CredentialToken.clear();
  return true;
}

char const* MethodGSS::Initiator::getSessionCookieStr() const {
  if (m_SessionCookie.empty()) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Get session cookie: No Session cookie");
    return nullptr;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Get session cookie: ");
  return m_SessionCookie.c_str();
}

// One call handles one server message and prepares one answer. The states run INITIAL,
// SERVICE_PRINCIPAL_NAME_REQUESTED, CONTINUE (possibly for several rounds), ESTABLISHED, and the
// state selects which message types are accepted.
bool MethodGSS::Initiator::evaluate(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) {
  output = Crypto::ReferenceBuffer();
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
             "ENTER evaluate, evalStatus=" << internalStatusText[m_internalStatus]);
  // Nothing has been received yet, so input is not looked at. The credential must be set up before
  // the request, because getClientName takes the name from m_DelegatedCredential when there is
  // one.
  if (m_internalStatus == INITIAL) {
    if (!initTokenCredential()) return setErrorStatus(status);
    return createServicePrincipalNameRequest(output, status);
  }
  ParameterList token(m_Allocator);
  unsigned char requestType = 0;
  if (!parseInput(input, token, requestType)) return setErrorStatus(status);
  switch (m_internalStatus) {
    case SERVICE_PRINCIPAL_NAME_REQUESTED: {
      if (requestType != GSS::Token::ServicePrincipalNameReply) {
        AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Unexpected request type: " << static_cast<int>(requestType));
        return setErrorStatus(status);
      }
      // Stays empty when the reply carries no name. token is declared outside the switch, so the
      // entry that logonName is taken from still exists while it is used.
      CodecParameterReference logonName;
      if (!parseServicePrincipalNameReply(token, logonName)) return setErrorStatus(status);
      if (logonName.size_used() != 0) {
        if (!setLogonName(logonName.get(), logonName.size_used())) {
          AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not set logon name");
          // The server names the user its ticket proves; the application asked for another.
          m_Refusal.assign("Kerberos logon refused: the user name '");
          m_Refusal.append(getLogonName());
          m_Refusal.append("' differs from the user '");
          m_Refusal.append(reinterpret_cast<char const*>(logonName.get()), logonName.size_used());
          m_Refusal.append("' of the Kerberos ticket");
          return setErrorStatus(status);
        }
      } else {
        AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "evaluate: no logonName received");
      }
      return createUnestablishedRequest(output, status);
    }
    case CONTINUE:
      // Both types are let through, since the local context and not the server's label decides in
      // processGssToken whether the context stands.
      if (requestType != GSS::Token::UnestablishedReply && requestType != GSS::Token::EstablishedReply) {
        AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Unexpected request type: " << static_cast<int>(requestType));
        return setErrorStatus(status);
      }
      if (!m_Context) {
        AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Context is empty");
        return setErrorStatus(status);
      }
      return processGssToken(token, requestType, output, status);
    case ESTABLISHED:
      return processEstablishedRequest(token, requestType, output, status);
    // REJECTED and ERROR end here, so a failed logon cannot be resumed by a later message.
    default:
      return setErrorStatus(status);
  }
}

// Unpacks the two layers of a server message: the outer list [GSS, blob], then the blob as a list
// [mechanism, type, ...]. token and requestType are usable only when this returns true.
bool MethodGSS::Initiator::parseInput(ParameterList const& input, ParameterList& token, unsigned char& requestType) {
  if (input.size() < 2) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
               "Wrong parameter count: " << static_cast<unsigned long>(input.size()) << ", expected>=2");
    return false;
  }
  if (!input[0].equals(m_MethodName, std::strlen(m_MethodName))) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Wrong method name (" << text(input[0], m_Allocator) << ")");
    return false;
  }
  if (!CodecParameter::readParameters(input[1].get(), input[1].size_used(), token)) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not read token");
    return false;
  }
  // Two entries are just the common minimum; the handlers check for more, 4 for a service
  // principal name reply and 3 for a context token or a ConnectReply.
  if (token.size() < 2) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
               "Wrong count of token parameters: " << static_cast<unsigned long>(token.size()));
    return false;
  }
  if (token[0].size_used() == 0) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Empty token mechanism");
    return false;
  }
  if (TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::DebugFull)
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "parseInput: mechanism=" << text(token[0], m_Allocator));
  // The type travels as exactly one byte; an empty entry must not reach the read of index 0.
  if (token[1].size_used() != 1) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Wrong size of token type");
    return false;
  }
  requestType = token[1].get()[0];
  // Accepts 0 to 7. Whether a known type fits the current state is decided by the caller.
  if (requestType >= 8) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Unknown request type (" << static_cast<int>(requestType) << ")");
    return false;
  }
  return true;
}

// Turns the token from setPlainVerifier into m_DelegatedCredential. Without a token it succeeds as
// well, and getClientName falls back to the default credential.
bool MethodGSS::Initiator::initTokenCredential() {
  Diagnose::TraceEntryExit scope;
  if (TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::Interface) {
    scope.start(TRACE_AUTHENTICATION, Diagnose::Interface,
                "bool Authentication::Client::MethodGSS::Initiator::initTokenCredential()", __FILE__, __LINE__);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Interface, "Arg this = " << static_cast<void const*>(this));
  }
  GSS::Manager& manager = GSS::Manager::getInstance();
  if (m_CredentialToken.empty()) {
    manager.cleanupDelegation();
    return true;
  }
  GSS::OidList const mechanisms = GSS::Oid::createSet(*m_Mechanism, m_Allocator);
  unsigned int const usage = GSS::GSS_C_INITIATE;
  m_DelegatedCredential = manager.setDelegatedCredential(mechanisms, usage, m_GssError, m_CredentialToken);
  if (m_DelegatedCredential && m_DelegatedCredential->getCredential()) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Got a credential as input token");
    return true;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "No user credential");
  return false;
}

// Reports failure by leaving name or nameType empty, not by a return value;
// createServicePrincipalNameRequest checks both. A credential given by token is asked for its own
// name, otherwise the manager looks up the default one.
void MethodGSS::Initiator::getClientName(mion::basic_string<char>& name, mion::smart_ptr<GSS::Oid>& nameType) {
  Diagnose::TraceEntryExit scope;
  if (TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::Interface) {
    scope.start(TRACE_AUTHENTICATION, Diagnose::Interface,
                "void Authentication::Client::MethodGSS::Initiator::getClientName(mion::string &, "
                "mion::smart_ptr<GSS::Oid> &)",
                __FILE__, __LINE__);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Interface, "Arg this = " << static_cast<void const*>(this));
  }
  GSS::OidList const mechanisms = GSS::Oid::createSet(*m_Mechanism, m_Allocator);
  if (m_DelegatedCredential && m_DelegatedCredential->getCredential()) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Got a delegated credential");
    mion::smart_ptr<GSS::Name> const principal = m_DelegatedCredential->getCredential()->getName(m_GssError);
    if (principal) {
      principal->toString(name);
      principal->getNameType(nameType);
    }
  } else {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Using default credential");
    unsigned int const usage = GSS::GSS_C_INITIATE;
    GSS::Manager::getInstance().getNameAndTypeFromCanonicalHostname(mechanisms, usage, m_GssError, name, nameType);
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Principal name: " << name);
  if (name.empty() || !nameType)
    m_GssError.trace(Diagnose::Warning, "Kerberos error during ClientName retrieval: ", __FILE__, __LINE__);
}

// Encodes [GSS, [mechanism, type, values...]], the same nesting that parseInput unpacks. One value
// gives an inner list of three entries; an empty values list gives two, mechanism and type.
bool MethodGSS::Initiator::writeMessage(unsigned char requestType, std::initializer_list<Value> values,
                                        Crypto::ReferenceBuffer& output) {
  mion::basic_string<char> mechanism(m_Allocator);
  m_Mechanism->toASN1(mechanism);
  CodecParameterCollection message(m_Allocator);
  message.addParameter(m_MethodName);
  CodecParameterCollection& token = message.addParameterCollection();
  token.addParameter(mechanism);
  token.addBinaryParameter(requestType);
  for (Value const& v : values) token.addParameter(v.data, v.length);
  try {
    message.assignTo(m_Output);
  } catch (mion::bad_alloc const&) {
    // Out of memory is said as such, not as a write error.
    throw;
  } catch (mion::exception const& e) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Error writing outputParameters: " << e);
    e.mark_processed();
    return false;
  }
  // Set only after encoding succeeded; on failure output keeps the empty buffer from evaluate.
  // m_Output is a member, so the encoded bytes outlive this call.
  output = m_Output;
  return true;
}

bool MethodGSS::Initiator::createServicePrincipalNameRequest(Crypto::ReferenceBuffer& output, EvalStatus& status) {
  mion::basic_string<char> name(m_Allocator);
  mion::smart_ptr<GSS::Oid> nameType;
  getClientName(name, nameType);
  if (name.empty()) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Client name empty");
    return setErrorStatus(status);
  }
  if (!nameType) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Name type empty");
    return setErrorStatus(status);
  }
  mion::basic_string<char> type(m_Allocator);
  nameType->toASN1(type);
  if (!writeMessage(GSS::Token::ServicePrincipalNameRequest, {{type.data(), type.size()}, {name.data(), name.size()}},
                    output))
    return setErrorStatus(status);
  m_internalStatus = SERVICE_PRINCIPAL_NAME_REQUESTED;
  status = EvalStatus_CONTINUE;
  return true;
}

// Expects [mechanism, type, name type, service principal name] with an optional logon name as
// fifth entry, and builds the context as a side effect.
bool MethodGSS::Initiator::parseServicePrincipalNameReply(ParameterList const& token,
                                                          CodecParameterReference& logonName) {
  if (token.size() < 4) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
               "Wrong count of token parameters: " << static_cast<unsigned long>(token.size()));
    return false;
  }
  GSS::Oid const nameType(reinterpret_cast<char const*>(token[2].get()), token[2].size_used(), m_Allocator);
  if (TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::DebugFull) {
    mion::basic_string<char> type(m_Allocator);
    nameType.toString(type);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "parseServicePrincipalNameReply nameType=" << type);
  }
  mion::basic_string<char> const servicePrincipalName = text(token[3], m_Allocator);
  // An empty name passes here without a context; createUnestablishedRequest then finds m_Context
  // null and rejects the logon.
  if (!servicePrincipalName.empty()) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
               "handleServicePrincipalNameRequest servicePrincipalName=" << servicePrincipalName);
    if (!establishContext(nameType, servicePrincipalName)) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not establish context");
      return false;
    }
  }
  if (token.size() > 4) logonName = token[4];
  return true;
}

bool MethodGSS::Initiator::createUnestablishedRequest(Crypto::ReferenceBuffer& output, EvalStatus& status) {
  TokenHolder produced;
  // The first call has no server token to feed in, hence null and 0. The test of m_Context comes
  // first, as the context is missing when the server sent an empty principal name.
  if (m_Context && m_Context->initSecContext(nullptr, 0, produced.data, produced.length, m_GssError)) {
    if (!writeMessage(GSS::Token::UnestablishedRequest, {{produced.data, produced.length}}, output))
      return setErrorStatus(status);
    // getError prefers m_GssError, so text left from this successful step must not linger and hide
    // a later refusal.
    m_GssError.clear();
    m_internalStatus = CONTINUE;
    status = EvalStatus_CONTINUE;
    return true;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not init sec context");
  m_internalStatus = REJECTED;
  return setErrorStatus(status);
}

bool MethodGSS::Initiator::processGssToken(ParameterList const& token, unsigned char requestType,
                                           Crypto::ReferenceBuffer& output, EvalStatus& status) {
  if (token.size() < 3) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
               "Wrong count of token parameters: " << static_cast<unsigned long>(token.size()));
    return setErrorStatus(status);
  }
  TokenHolder produced;
  if (m_Context->initSecContext(token[2].get(), token[2].size_used(), produced.data, produced.length, m_GssError)) {
    m_internalStatus = m_Context->isEstablished(m_GssError) ? ESTABLISHED : CONTINUE;
    if (m_internalStatus == ESTABLISHED) {
      // Asking for mutual authentication does not guarantee it, so the flags actually granted are
      // checked once the context stands. Without this check a server that proved nothing would be
      // accepted.
      if ((m_Context->getReturnedFlags() & GSS::GSS_C_MUTUAL_FLAG) == 0) {
        // The context came up without the server proving its identity.
        m_GssError.assign(m_Mechanism.get(), "The server did not authenticate itself (no mutual authentication)");
        AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Mutual authentication not granted");
        return setErrorStatus(status);
      }
      m_GssError.clear();
    }
  } else {
    // When the call fails on an empty server token, this text replaces whatever initSecContext
    // left in m_GssError.
    if (token[2].size_used() == 0)
      m_GssError.assign(m_Mechanism.get(), "The server sent no proof of its identity (mutual authentication failed)");
    m_internalStatus = REJECTED;
  }
  bool written = false;
  switch (m_internalStatus) {
    case CONTINUE:
      written = writeMessage(GSS::Token::UnestablishedRequest, {{produced.data, produced.length}}, output);
      status = EvalStatus_CONTINUE;
      break;
    case ESTABLISHED:
      // EstablishedReply means the server is done: the answer is the last one, with two inner
      // entries if the context produced nothing and three if it did. After an UnestablishedReply
      // the server still needs our token, so one more message is awaited and goes to
      // processEstablishedRequest.
      if (requestType == GSS::Token::EstablishedReply) {
        // After the server's last token only a token of our own goes back.
        written = produced.length != 0
                      ? writeMessage(GSS::Token::EstablishedRequest, {{produced.data, produced.length}}, output)
                      : writeMessage(GSS::Token::EstablishedRequest, {}, output);
        status = EvalStatus_FINAL;
      } else {
        written = writeMessage(GSS::Token::EstablishedRequest, {{produced.data, produced.length}}, output);
        status = EvalStatus_CONTINUE;
      }
      break;
    default:
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
                 "Unexpected default case ("
                     << "m_internalStatus:" << internalStatusText[m_internalStatus] << ")");
      return setErrorStatus(status);
  }
  // status may already say CONTINUE or FINAL; setErrorStatus turns it back to FAILED.
  if (!written) return setErrorStatus(status);
  return true;
}

// Handles what arrives once the context stands: ConnectReply brings the session cookie,
// EstablishedRequest brings nothing that is read. Both are answered by a message without values,
// and on success m_internalStatus stays ESTABLISHED.
bool MethodGSS::Initiator::processEstablishedRequest(ParameterList const& token, unsigned char requestType,
                                                     Crypto::ReferenceBuffer& output, EvalStatus& status) {
  if (requestType == GSS::Token::ConnectReply) {
    if (token.size() < 3) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
                 "Wrong count of token parameters: " << static_cast<unsigned long>(token.size()));
      return setErrorStatus(status);
    }
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "evaluate: received requestType ConnectReply");
    m_SessionCookie = text(token[2], m_Allocator);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Session cookie assigned: ");
    if (TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::DebugFull) {
      if (m_SessionCookie.empty()) {
        AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "evaluate: no sessionCookie received");
      } else if (Crypto::Provider::Provider* provider = getProvider()) {
        // The trace gets a SHA-256 digest, which lets cookies be compared without writing the
        // cookie itself. The hash is computed at DebugFull only, and skipped without a provider.
        unsigned char digest[32];
        void* context = nullptr;
        provider->initHash(context, Crypto::Provider::HASH_SHA256);
        provider->updateHash(context, m_SessionCookie.data(), m_SessionCookie.size());
        provider->finalHash(context, digest, sizeof digest);
        provider->freeHash(context);
        // 32 digest bytes give 64 hex digits plus the closing zero. A byte of 0xA7 becomes a from
        // its high half and 7 from its low half.
        char hex[65];
        for (int i = 0; i < 32; ++i) {
          hex[2 * i] = "0123456789abcdef"[digest[i] >> 4];
          hex[2 * i + 1] = "0123456789abcdef"[digest[i] & 0x0F];
        }
        hex[64] = '\0';
        AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "evaluate: sessionCookieHashed=" << hex);
      }
    }
  } else if (requestType == GSS::Token::EstablishedRequest) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "evaluate: received requestType EstablishedRequest");
  } else {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Unexpected request type: " << static_cast<int>(requestType));
    return false;
  }
  if (!writeMessage(GSS::Token::EstablishedRequest, {}, output)) return setErrorStatus(status);
  status = EvalStatus_FINAL;
  return true;
}

}  // namespace Client
}  // namespace Authentication
