#pragma once

// The logon for users whose password a directory behind the server checks.
// The server needs the password itself, so it goes encrypted:
//   client: [LDAP, [client nonce (64 random bytes), capabilities (8 bytes)]]
//   server: [LDAP, [client nonce echo, server nonce, RSA public key (PEM), capability result 01]]
//   client: [LDAP, [RSA-OAEP(AES key || server nonce), AES-256-CBC(password || 0 || server nonce)]]
//   server: [LDAP, anything]
// The AES key is fresh per logon; the IV is the server nonce's first 16 bytes.
// States, password handling and failure path are those of the SCRAM methods.

#include "Authentication/Client/Manager/MethodSCRAM.hpp"

namespace Authentication {
namespace Client {

extern char const* const METHOD_NAME_LDAP;
extern unsigned char const LDAP_Default_Capabilities[8];

class MethodLDAP : public MethodSCRAM {
 public:
  class Initiator;

  static constexpr std::size_t MAX_PUBLIC_KEY_LENGTH = 580;
  static constexpr std::size_t RSA_KEY_BITS = 2048;
  static constexpr std::size_t ENCRYPTED_KEY_LENGTH = 256;
  static constexpr std::size_t AES_KEY_LENGTH = 32;
  static constexpr std::size_t MIN_SERVER_NONCE_LENGTH = 16;
  static constexpr std::size_t MAX_SERVER_NONCE_LENGTH = 64;
  static constexpr std::size_t MAX_ENCRYPTED_PASSWORD_LENGTH = 512;

  bool needsCryptoProvider() const override { return true; }
  // Every step first needs a usable crypto provider.
  bool evaluate(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) override;

 protected:
  MethodLDAP(mion::allocator& allocator, void const* logonName, std::size_t length);

  bool buildFirstMessage(Crypto::ReferenceBuffer& output, EvalStatus& status) override;
  // The key offer.
  bool answerVerifierRequest(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) override;
  // The final reply is not examined beyond its head.
  bool checkServerProof(ParameterList const& input, EvalStatus& status) override;
};

class MethodLDAP::Initiator : public MethodLDAP {
 public:
  Initiator(void const* logonName, std::size_t length, mion::allocator& allocator)
      : MethodLDAP(allocator, logonName, length) {}
};

}  // namespace Client
}  // namespace Authentication
