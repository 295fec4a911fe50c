/*
 * Drives a challenge-response password logon as a state machine. evaluate picks the step from
 * m_State: send a client nonce, answer the server's challenge with a proof, then compare the
 * server's proof with the one computed beside the client's. The nonce, the password and the
 * expected proof are members because they must outlive the call that set them. Derived classes
 * supply readChallenge or replace whole steps, and the fail helpers record the reason and move the
 * state to ERROR.
 */
#include "Authentication/Client/Manager/MethodSCRAM.hpp"

#include <cstdio>
#include <cstring>

#include "Authentication/Shared/Common/CodecParameterCollection.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"

namespace Authentication {
namespace Client {

// Indexed by InternalStatus, so the order must follow the enum: m_State 4 gives "COMPLETED".
char const* const MethodSCRAM::internalStatusText[7] = {
    "INITIALIZED", "REQUEST VERIFIED", "CLIENT NONCE SENT", "SERVER NONCE SENT", "COMPLETED", "AUTHENTICATED", "ERROR"};

MethodSCRAM::MethodSCRAM(mion::allocator& allocator, MethodType type, char const* methodName, void const* logonName,
                         std::size_t length)
    : Method(allocator, type, methodName),
      m_State(INITIALIZED),
      m_Output(allocator, 0),
      m_ClientNonce(allocator, 0),
      m_Password(allocator, 0),
      m_ExpectedServerProof(allocator, 0),
      m_Failure(allocator) {
  setLogonName(logonName, length);
}

MethodSCRAM::~MethodSCRAM() = default;

bool MethodSCRAM::isApplicableToken(ParameterList const& parameters) const {
  return isMessageOf(parameters, m_MethodName);
}

bool MethodSCRAM::setPlainVerifier(void const* data, std::size_t length) {
  return storeVerifier(m_Password, data, length);
}

void MethodSCRAM::getError(mion::basic_string<char>& out) const { m_Failure.get(out); }

// The state's text is taken before the change to ERROR, so the record shows the step that failed.
// The constant false lets a step return the call directly.
bool MethodSCRAM::failWith(mion::basic_string<char>&& text) {
  m_Failure.fail(static_cast<mion::basic_string<char>&&>(text), internalStatusText[m_State]);
  m_State = ERROR;
  return false;
}

bool MethodSCRAM::fail(char const* text) { return failWith(mion::basic_string<char>(text, m_Allocator)); }

bool MethodSCRAM::fail(char const* text, unsigned long number, char const* suffix) {
  m_Failure.fail(text, number, suffix, internalStatusText[m_State]);
  m_State = ERROR;
  return false;
}

// Refuses by default. A class that keeps answerVerifierRequest has to override this, while one
// that replaces that step, as MethodLDAP does, never gets here.
bool MethodSCRAM::readChallenge(ParameterList const&, mion::auto_ptr<Crypto::Primitive::SCRAM>&) {
  return fail("Unexpected step of the exchange");
}

// The output refers to m_Output, not to a copy, so it must be used before this object writes its
// next message or is destroyed.
bool MethodSCRAM::writeMessage(CodecParameterCollection const& message, Crypto::ReferenceBuffer& output) {
  if (m_Failure.write(message, m_Output, output, internalStatusText[m_State])) return true;
  m_State = ERROR;
  return false;
}

bool MethodSCRAM::evaluate(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) {
  output = Crypto::ReferenceBuffer();
  bool ok = false;
  switch (m_State) {
    case INITIALIZED:
      return buildFirstMessage(output, status);
    case CLIENT_NONCE_SENT:
      // A missing password is not a failure here. The input is not kept, so after setPlainVerifier
      // the caller has to pass the same server message again, which REQUEST_VERIFIED then answers.
      if (m_Password.empty()) {
        m_State = REQUEST_VERIFIED;
        status = EvalStatus_CREDENTIAL_MISSING;
        return true;
      }
      ok = answerVerifierRequest(input, output, status);
      break;
    case REQUEST_VERIFIED:
      // The second chance is the last: a password still missing now ends the exchange.
      ok = m_Password.empty() ? fail("No plain verifier set") : answerVerifierRequest(input, output, status);
      break;
    case COMPLETED:
      ok = checkServerProof(input, status);
      break;
    // AUTHENTICATED and ERROR land here too. A failed exchange cannot be resumed, and one more
    // call after success turns the state to ERROR, so isAuthenticated becomes false.
    default:
      ok = fail("Unexpected step of the exchange");
      break;
  }
  // Steps that fail need not set the status or clear the output; both are done here for them.
  if (!ok) {
    output = Crypto::ReferenceBuffer();
    status = EvalStatus_FAILED;
  }
  return ok;
}

// The nonce stays in m_ClientNonce because the proof is later computed over the same 64 bytes.
bool MethodSCRAM::buildFirstMessage(Crypto::ReferenceBuffer& output, EvalStatus& status) {
  m_ClientNonce._resize(CLIENT_NONCE_LENGTH, false, false);
  m_ClientNonce.randomFill();
  CodecParameterCollection message(m_Allocator);
  message.addParameter(m_MethodName);
  message.addParameter(m_ClientNonce);
  message.assignTo(m_Output);
  output = m_Output;
  m_State = CLIENT_NONCE_SENT;
  status = EvalStatus_CONTINUE;
  return true;
}

// Must succeed before input[1] is read, since it is what establishes that there are two
// parameters.
bool MethodSCRAM::checkReplyHead(ParameterList const& input) {
  if (m_Failure.checkReplyHead(input, m_MethodName, internalStatusText[m_State])) return true;
  m_State = ERROR;
  return false;
}

bool MethodSCRAM::readSubParameters(ParameterList const& input, ParameterList& sub, std::size_t expected) {
  if (!CodecParameter::readParameters(input[1].get(), input[1].size_used(), sub))
    return fail("Could not read subParameters");
  if (sub.size() != expected) return fail("Wrong count of subParameters (", sub.size(), ")");
  return true;
}

bool MethodSCRAM::answerVerifierRequest(ParameterList const& input, Crypto::ReferenceBuffer& output,
                                        EvalStatus& status) {
  if (!checkReplyHead(input)) return false;
  ParameterList challenge(m_Allocator);
  if (!CodecParameter::readParameters(input[1].get(), input[1].size_used(), challenge))
    return fail("Could not read subParameters");
  mion::auto_ptr<Crypto::Primitive::SCRAM> scram;
  // readChallenge also checks the number of values, so it has to run before challenge[0] and
  // challenge[1] are used.
  if (!readChallenge(challenge, scram)) return false;

  CodecParameterReference const& salt = challenge[0];
  CodecParameterReference const& serverNonce = challenge[1];
  Crypto::DynamicBuffer proof(m_Allocator, PROOF_LENGTH);
  m_ExpectedServerProof._resize(PROOF_LENGTH, false, false);
  // One call fills both proofs: the client's, sent below, and the server's, kept for
  // checkServerProof. Both buffers offer the 32 bytes of PROOF_LENGTH.
  int const rc = scram->generateClient(proof.get_nc(), m_ExpectedServerProof.get_nc(), m_ClientNonce.get(),
                                       m_ClientNonce.size_used(), salt.get(), salt.size_used(), serverNonce.get(),
                                       serverNonce.size_used(), m_Password.get(), m_Password.size_used());
  if (rc != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", rc);
    mion::basic_string<char> text("generateClient failed with return code ", m_Allocator);
    text.append(digits);
    return failWith(static_cast<mion::basic_string<char>&&>(text));
  }
  // The proofs were written through raw pointers, so their used lengths are set by hand, and only
  // once the call has succeeded.
  proof.size_used(PROOF_LENGTH);
  m_ExpectedServerProof.size_used(PROOF_LENGTH);

  CodecParameterCollection message(m_Allocator);
  message.addParameter(m_MethodName);
  message.addParameterCollection().addParameter(proof);
  if (!writeMessage(message, output)) return false;
  m_State = COMPLETED;
  status = EvalStatus_FINAL;
  return true;
}

// Runs in COMPLETED. The reply must hold exactly one value, equal to the proof stored by
// answerVerifierRequest; only then does the state become AUTHENTICATED.
bool MethodSCRAM::checkServerProof(ParameterList const& input, EvalStatus& status) {
  if (!checkReplyHead(input)) return false;
  ParameterList sub(m_Allocator);
  if (!readSubParameters(input, sub, 1)) return false;
  if (!m_ExpectedServerProof.secureEqualLocal(sub[0].get(), sub[0].size_used()))
    return fail("m_clientNonceResp not equal m_clientNonce");
  // The expected proof has no further use after the match, so it is not kept for the object's
  // lifetime.
  m_ExpectedServerProof._clear(true);
  m_State = AUTHENTICATED;
  status = EvalStatus_AUTHENTICATED;
  return true;
}

}  // namespace Client
}  // namespace Authentication
