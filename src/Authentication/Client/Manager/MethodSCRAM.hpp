#pragma once

// The exchange shared by the two SCRAM password methods:
//   client: [name, client nonce (64 random bytes)]
//   server: [name, [salt, server nonce, ...]]          the verifier request
//   client: [name, [client proof]]                     sent with CONNECT
//   server: [name, [server proof]]                     verified in constant time
// The methods differ only in the verifier request they accept and in how the
// salted password is derived. The server proof is always required: without it
// an impostor that never knew the verifier could complete the logon.

#include "Authentication/Client/Manager/Method.hpp"
#include "Authentication/Client/Manager/MethodSteps.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Primitive/SCRAM.hpp"
#include "mio/base/impl/auto_ptr.hpp"

namespace Authentication {
class CodecParameterCollection;
namespace Client {

class MethodSCRAM : public Method {
 public:
  enum InternalStatus : int {
    INITIALIZED = 0,
    REQUEST_VERIFIED = 1,  // the verifier request came before a password
    CLIENT_NONCE_SENT = 2,
    SERVER_NONCE_SENT = 3,  // not used by these methods
    COMPLETED = 4,
    AUTHENTICATED = 5,
    ERROR = 6
  };
  static char const* const internalStatusText[7];

  static constexpr std::size_t CLIENT_NONCE_LENGTH = 64;
  static constexpr std::size_t PROOF_LENGTH = 32;

  ~MethodSCRAM() override;

  // Two parameters, the first this method's name.
  bool isApplicableToken(ParameterList const& parameters) const override;
  bool evaluate(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) override;
  bool isAuthenticated() const override { return m_State == AUTHENTICATED; }
  // Copies the password; null or empty is refused and changes nothing.
  bool setPlainVerifier(void const* data, std::size_t length) override;
  // The text of the failure that ended the exchange, if any.
  void getError(mion::basic_string<char>& out) const override;

  InternalStatus getInternalStatus() const { return m_State; }

 protected:
  MethodSCRAM(mion::allocator& allocator, MethodType type, char const* methodName, void const* logonName,
              std::size_t length);

  // Checks the sub-parameters of the verifier request (salt first, server
  // nonce second) and creates the proof object; false after fail().
  virtual bool readChallenge(ParameterList const& challenge, mion::auto_ptr<Crypto::Primitive::SCRAM>& scram);

  // The three steps; a method with the same states and another exchange
  // replaces them.
  virtual bool buildFirstMessage(Crypto::ReferenceBuffer& output, EvalStatus& status);
  virtual bool answerVerifierRequest(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status);
  virtual bool checkServerProof(ParameterList const& input, EvalStatus& status);

  // Record the text, trace it and the state, and end the exchange; false.
  bool fail(char const* text);
  bool fail(char const* text, unsigned long number, char const* suffix = "");
  bool failWith(mion::basic_string<char>&& text);
  // Count 2 and this method's name.
  bool checkReplyHead(ParameterList const& input);
  bool readSubParameters(ParameterList const& input, ParameterList& sub, std::size_t expected);
  // Encodes the message into the output buffer and lets output refer to it.
  bool writeMessage(CodecParameterCollection const& message, Crypto::ReferenceBuffer& output);

  InternalStatus m_State;
  Crypto::DynamicBuffer m_Output;
  Crypto::DynamicBuffer m_ClientNonce;
  Crypto::DynamicBuffer m_Password;
  Crypto::DynamicBuffer m_ExpectedServerProof;
  StepFailure m_Failure;
};

}  // namespace Client
}  // namespace Authentication
