/*
 * Drives the client's logon exchange as a state machine over a list of methods. Preparation fills
 * the list once, the first evaluate merges the opening messages of the usable methods into one
 * request, and later calls give the server's reply to the first method that claims it. The logon
 * name has to be set before preparation, because it decides the policy and is passed to the new
 * methods; password, key store and delegation come after it, because they are handed to the
 * methods in the list. Errors met on the way collect in m_Errors and do not stop the other methods
 * of the initial request.
 */
#include "Authentication/Client/Configuration/Configuration.hpp"
#include "Authentication/Client/Manager/Manager.hpp"
#include "Authentication/Shared/Common/CodecParameterCollection.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/Manager.hpp"
#include "Authentication/Shared/GSS/Provider.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Authentication {
namespace Client {

Manager::Initiator::Initiator(mion::allocator& allocator)
    : Manager(allocator), policy(AuthenticationPolicy_PASSWORD), m_Errors(allocator) {}

Manager::Initiator::~Initiator() = default;

void Manager::Initiator::addError(mion::basic_string<char> const& text) { m_Errors.push_back(text); }

void Manager::Initiator::addError(char const* text) { m_Errors.push_back(mion::basic_string<char>(text, m_Allocator)); }

bool Manager::Initiator::initialize(bool havePassword, Configuration const* configuration) {
  // After a successful preparation a second call is refused and leaves the existing methods alone.
  if (m_State != STATE_CREATED) return false;
  bool const haveLogonName = !m_LogonName.empty();
  // Only the default policy is refined. Name and password keep PASSWORD, a name without a password
  // (or the reverse) gives ONE_CREDENTIAL, neither gives NO_CREDENTIAL. A policy the caller set to
  // another value is kept.
  if (policy == AuthenticationPolicy_PASSWORD) {
    if (haveLogonName != havePassword)
      policy = AuthenticationPolicy_ONE_CREDENTIAL;
    else if (!haveLogonName)
      policy = AuthenticationPolicy_NO_CREDENTIAL;
  } else if (policy == AuthenticationPolicy_SESSIONCOOKIE && !haveLogonName) {
    // The state is still STATE_CREATED, so the caller can set a name and initialize again.
    return false;
  }

  Crypto::Provider::Provider* provider = nullptr;
  // A flag of its own, not a null test on provider, records the lookup, so it runs at most once,
  // on the first method that needs it, and the methods that do share the result.
  bool providerChosen = false;
  Method::Iter iter(m_Allocator, policy);
  while (iter.getNext()) {
    MethodType const type = iter.getMethodType();
    if (configuration != nullptr && !configuration->isAuthenticationMethodActive(type)) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
                 "Method type " << MethodType_tostring(type) << " ignored, because method type is inactive");
      continue;
    }
    Method* method = nullptr;
    try {
      method =
          Method::createInitiator(type, haveLogonName ? m_LogonName.data() : nullptr, m_LogonName.size(), m_Allocator);
      // Null means the type is not built by this client or needs a logon name that is absent; the
      // walk goes on with the next type.
      if (method == nullptr) continue;
      if (method->needsCryptoProvider()) {
        if (!providerChosen) {
          Crypto::Provider::Type wanted =
              configuration != nullptr ? configuration->getCryptoProviderType() : Crypto::Provider::NONE;
          // NONE in the configuration, or no configuration, leaves the choice to the Crypto
          // configuration.
          if (wanted == Crypto::Provider::NONE) wanted = Crypto::Configuration::findProviderType();
          provider = Crypto::Provider::Provider::getInstance(wanted);
          providerChosen = true;
        }
        method->setProvider(provider);
      }
      m_Methods.push_back(method);
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
                 "Prepare authentication: added method " << method->getMethodName());
    } catch (mion::bad_alloc const& e) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Out of memory: " << e);
      // If creation itself failed, method is null. If push_back failed, nobody else owns the
      // object and it must end here. If it is already the last list entry, the driver's destructor
      // ends it, and destroying it here too would free it twice.
      if (method != nullptr && (m_Methods.empty() || m_Methods.back() != method)) Method::destroy(method);
      // To the caller as it is: a logon without one of its methods would fail for a reason that is not the cause.
      throw;
    }
  }
  if (m_Methods.empty()) {
    // Say why when the one method that needs no password cannot be offered.
    bool const kerberosWanted =
        (policy == AuthenticationPolicy_ONE_CREDENTIAL || policy == AuthenticationPolicy_NO_CREDENTIAL) &&
        (configuration == nullptr || configuration->isAuthenticationMethodActive(MethodType_KERBEROS));
    if (kerberosWanted && !GSS::Manager::getInstance().getProvider())
      addError(
          "Kerberos logon is not available: the GSS-API library libgssapi_krb5.so.2 with the Kerberos 5 "
          "mechanism could not be loaded");
    return false;
  }
  // Set only with a non-empty list, so sendInitialRequest has at least one method to ask.
  m_State = STATE_PREPARED;
  return true;
}

// Neither changes policy nor sets a crypto provider: Method::getProvider then falls back to the
// default instance. A null method leaves the state unchanged, so another type can be tried.
bool Manager::Initiator::initializeWithMethod(MethodType type) {
  if (m_State != STATE_CREATED) return false;
  bool const haveLogonName = !m_LogonName.empty();
  Method* method =
      Method::createInitiator(type, haveLogonName ? m_LogonName.data() : nullptr, m_LogonName.size(), m_Allocator);
  if (method == nullptr) return false;
  try {
    m_Methods.push_back(method);
  } catch (...) {
    // The list did not take the pointer, so this is the last place that can release the method.
    Method::destroy(method);
    throw;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
             "Prepare authentication: added single method " << method->getMethodName());
  m_State = STATE_PREPARED;
  return true;
}

void Manager::Initiator::setKeyStore(char const* name) {
  if (m_State == STATE_CREATED) {
    mion::runtime_error e(__FILE__, __LINE__, "Client not initalized: Call setKeyStore() after initialize()");
    mion::tThrow(e);
  }
  for (Method* method : m_Methods) method->setKeyStore(name);
}

void Manager::Initiator::setCredentialDelegation(bool requested) {
  // Reaches only methods already in the list, so the call has an effect only after preparation.
  for (Method* method : m_Methods) method->setCredentialDelegation(requested);
}

bool Manager::Initiator::setPlainVerifier(char const* text) {
  if (m_State == STATE_CREATED) return true;
  std::size_t const length = text != nullptr ? std::char_traits<char>::length(text) : 0;
  bool result = true;
  // Stops at the first refusal; the methods after it do not get the password. This overload does
  // not compare logon names.
  for (Method* method : m_Methods) {
    result = method->setPlainVerifier(text, length);
    if (!result) break;
  }
  return result;
}

bool Manager::Initiator::setPlainVerifier(void const* data, std::size_t length) {
  // True here says only that nothing refused: no method exists yet, and the password is not kept
  // for later.
  if (m_State == STATE_CREATED) return true;
  bool result = true;
  for (Method* method : m_Methods) {
    bool permitted = result;
    // A method without a name takes the driver's; one that has a name must match it byte for byte.
    // After one mismatch or refusal, result stays false and the remaining methods are passed over:
    // with three methods, a refusal by the second means the third is not given the password.
    if (!m_LogonName.empty() && result) permitted = method->setLogonName(m_LogonName);
    result = permitted ? method->setPlainVerifier(data, length) : false;
  }
  return result;
}

bool Manager::Initiator::evaluate(void const* input, std::size_t inputLength, void*& output, std::size_t& outputLength,
                                  EvalStatus& status) {
  switch (m_State) {
    case STATE_CREATED:
    // States 1 and 3 have no enumerator: 1 is handled like an unprepared driver, 3 like one whose
    // request is out. An unprepared driver returns false without touching output or status.
    case 1:
      return false;
    case STATE_PREPARED:
      // Any input is ignored in this state, as the server has not been asked yet.
      return sendInitialRequest(output, outputLength, status);
    case 3:
    case STATE_REQUESTED:
      return evaluateFollowUpRequest(input, inputLength, output, outputLength, status);
    default:
      status = EvalStatus_FAILED;
      return false;
  }
}

namespace {
// The first parameter of each request is the logon name. An empty one still takes its place, so
// the method parameters follow at the same position either way.
void startRequest(CodecParameterCollection& request, mion::basic_string<char> const& logonName) {
  if (logonName.empty())
    request.addEmptyParameter();
  else
    request.addParameter(logonName);
}
}  // namespace

bool Manager::Initiator::sendInitialRequest(void*& output, std::size_t& outputLength, EvalStatus& status) {
  CodecParameterCollection request(m_Allocator);
  startRequest(request, m_LogonName);
  for (Method* method : m_Methods) {
    char const* const name = method->getMethodName();
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Checking ticket with type " << name);
    if (!method->verifyTicketPrefix()) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Invalid ticket prefix for method " << name);
      continue;
    }
    ParameterList none(m_Allocator);
    Crypto::ReferenceBuffer first;
    EvalStatus local = EvalStatus_NONE;
    // A method that fails here adds nothing to the request, but it stays in m_Methods and can
    // still be asked about later replies.
    if (!method->evaluate(none, first, local)) {
      mion::basic_string<char> text(m_Allocator);
      method->getError(text);
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Warning, "evaluate() returned with error: " << text);
      if (!text.empty()) addError(text);
      continue;
    }
    ParameterList parameters(m_Allocator);
    // The method's output is itself an encoded parameter list. It is taken apart so that its
    // parameters can be appended to the shared request, after those of the earlier methods.
    if (!CodecParameter::readParameters(first.get(), first.size_used(), parameters)) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not read output parameters of method: " << name);
      continue;
    }
    request.addParameters(parameters);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "evaluate() was successful for method: " << name);
    // The last method with a telling status wins; NONE and FAILED do not overwrite it. CONTINUE
    // followed by NONE stays CONTINUE, and if no method reports more than NONE the caller's value
    // is left as it was.
    if (local != EvalStatus_NONE && local != EvalStatus_FAILED) status = local;
  }
  // The logon name alone makes a count of 1, so less than 2 means that no method contributed a
  // parameter.
  if (request.getParameterCount() < 2) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not add a token for any method");
    status = EvalStatus_FAILED;
    return false;
  }
  try {
    request.assignTo(m_Output);
  } catch (mion::bad_alloc const&) {
    // Out of memory is said as such, not as a write error.
    throw;
  } catch (mion::exception const& e) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Error writing outputParameters: " << e);
    e.mark_processed();
    addError("Error writing outputParameters");
    status = EvalStatus_FAILED;
    return false;
  }
  output = m_Output.get_nc();
  outputLength = m_Output.size_used();
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Follow up request needed");
  // Changed only once the request is complete; after a failure above, the next evaluate builds the
  // initial request again.
  m_State = STATE_REQUESTED;
  return true;
}

bool Manager::Initiator::evaluateFollowUpRequest(void const* input, std::size_t inputLength, void*& output,
                                                 std::size_t& outputLength, EvalStatus& status) {
  ParameterList parameters(m_Allocator);
  if (!CodecParameter::readParameters(input, inputLength, parameters)) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Could not parse input parameters");
    addError("Could not parse input parameters");
    status = EvalStatus_FAILED;
    return false;
  }
  Method* chosen = nullptr;
  // List order is the policy's offering order, so if several methods would accept the reply, the
  // one offered earlier gets it.
  for (Method* method : m_Methods) {
    if (method->isApplicableToken(parameters)) {
      chosen = method;
      break;
    }
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Method is not applicable: " << method->getMethodName());
  }
  if (chosen == nullptr) return false;
  char const* const name = chosen->getMethodName();
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Method is applicable: " << name);

  Crypto::ReferenceBuffer answer;
  if (!chosen->evaluate(parameters, answer, status)) {
    mion::basic_string<char> text(m_Allocator);
    chosen->getError(text);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "evaluate() returned with error: " << text);
    if (!text.empty()) addError(text);
    return false;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "evaluate was successful for method: " << name);

  // A logon begun without a name, such as Kerberos, may learn it from the server. This has to come
  // before the answer is built, because startRequest then sends the learned name as first
  // parameter.
  if ((status == EvalStatus_FINAL || status == EvalStatus_AUTHENTICATED) && m_LogonName.empty() &&
      !chosen->getLogonName().empty()) {
    m_LogonName = chosen->getLogonName();
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "got logon name from server: " << m_LogonName);
  }

  // With AUTHENTICATED, or with an empty answer, output and outputLength are not written; the
  // caller has to go by status.
  if ((status == EvalStatus_CONTINUE || status == EvalStatus_FINAL) && !answer.empty()) {
    CodecParameterCollection request(m_Allocator);
    startRequest(request, m_LogonName);
    ParameterList answerParameters(m_Allocator);
    if (!CodecParameter::readParameters(answer.get(), answer.size_used(), answerParameters)) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not parse output parameters");
      addError("Could not parse output parameters");
      status = EvalStatus_FAILED;
      return false;
    }
    request.addParameters(answerParameters);
    try {
      request.assignTo(m_Output);
    } catch (mion::bad_alloc const&) {
      // Out of memory is said as such, not as a write error.
      throw;
    } catch (mion::exception const& e) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Error writing outputParameters: " << e);
      e.mark_processed();
      addError("Error writing outputParameters");
      status = EvalStatus_FAILED;
      return false;
    }
    output = m_Output.get_nc();
    outputLength = m_Output.size_used();
  }
  // Reached only when the whole step succeeded. isAuthenticated, the actual method's type and
  // name, and the session cookie are read through this pointer; until then they report false,
  // MethodType_NONE, an empty name and null.
  m_ActualMethod = chosen;
  return true;
}

void Manager::Initiator::getError(mion::basic_string<char>& out) const {
  // Texts are not dropped between steps, so after a successful logon this may still list methods
  // that failed in the initial request. Two errors a and b give a, newline, b, with no newline at
  // the end.
  out.clear();
  for (std::size_t i = 0; i < m_Errors.size(); ++i) {
    if (i != 0) out.append("\n");
    out.append(m_Errors[i]);
  }
}

}  // namespace Client
}  // namespace Authentication
