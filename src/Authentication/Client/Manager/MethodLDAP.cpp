/*
 * Runs a logon that hands the server the password itself in encrypted form. Each call first needs
 * a usable crypto provider; the inherited evaluate then picks the step by state. A nonce goes out,
 * the server's key offer is checked and answered with an RSA-encrypted session key and the
 * AES-encrypted password, and one last reply ends the exchange. The client nonce kept from the
 * first step must come back in the offer. A failed check leaves the state at ERROR, from which no
 * step runs again.
 */
#include "Authentication/Client/Manager/MethodLDAP.hpp"

#include "Authentication/Shared/Common/CodecParameterCollection.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Ciphers/CipherAES256.hpp"
#include "Crypto/Shared/Ciphers/CipherRSA.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"

namespace Authentication {
namespace Client {

char const* const METHOD_NAME_LDAP = "LDAP";
// Must stay an array: buildFirstMessage takes its sizeof, which would give the size of a pointer
// otherwise.
unsigned char const LDAP_Default_Capabilities[8] = {1, 0, 0, 0, 0, 0, 0, 0};

MethodLDAP::MethodLDAP(mion::allocator& allocator, void const* logonName, std::size_t length)
    : MethodSCRAM(allocator, MethodType_LDAP, METHOD_NAME_LDAP, logonName, length) {}

// The provider is tested on every call because answerVerifierRequest dereferences getProvider()
// and relies on this check.
bool MethodLDAP::evaluate(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) {
  Crypto::Provider::Provider* provider = getProvider();
  if (provider == nullptr || provider->getType() == Crypto::Provider::MSCRYPTO || !provider->initialize()) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
               "Crypto provider not available, could not use LDAP authentication");
    output = Crypto::ReferenceBuffer();
    // The state's text is read before m_State changes, so the failure names the step that was due
    // and not ERROR.
    m_Failure.fail("", internalStatusText[m_State]);
    m_State = ERROR;
    status = EvalStatus_FAILED;
    return false;
  }
  return MethodSCRAM::evaluate(input, output, status);
}

bool MethodLDAP::buildFirstMessage(Crypto::ReferenceBuffer& output, EvalStatus& status) {
  m_ClientNonce._resize(CLIENT_NONCE_LENGTH, false, false);
  m_ClientNonce.randomFill();
  CodecParameterCollection message(m_Allocator);
  message.addParameter(m_MethodName);
  // Unlike the SCRAM first message, the nonce sits in a nested collection, together with the
  // capabilities.
  CodecParameterCollection& data = message.addParameterCollection();
  data.addParameter(m_ClientNonce);
  data.addParameter(LDAP_Default_Capabilities, sizeof LDAP_Default_Capabilities);
  if (!writeMessage(message, output)) return false;
  m_State = CLIENT_NONCE_SENT;
  status = EvalStatus_CONTINUE;
  return true;
}

bool MethodLDAP::answerVerifierRequest(ParameterList const& input, Crypto::ReferenceBuffer& output,
                                       EvalStatus& status) {
  if (!checkReplyHead(input)) return false;
  ParameterList offer(m_Allocator);
  // Exactly four values are required, which makes the indexes 0 to 3 below valid.
  if (!readSubParameters(input, offer, 4)) return false;
  CodecParameterReference const& nonceEcho = offer[0];
  CodecParameterReference const& serverNonce = offer[1];
  CodecParameterReference const& publicKey = offer[2];
  CodecParameterReference const& capability = offer[3];

  // The echo ties the offer to this exchange; an offer made for another client nonce is refused
  // before its key is used.
  if (!m_ClientNonce.equals(nonceEcho.get(), nonceEcho.size_used()))
    return fail("clientNonceResp not equal m_clientNonce");
  if (publicKey.size_used() > MAX_PUBLIC_KEY_LENGTH)
    return fail("publicKey.size_used() has wrong length: ", publicKey.size_used());
  Crypto::Provider::Provider& provider = *getProvider();
  Crypto::CipherRSA rsa(provider);
  rsa.importPublicKey(Crypto::ReferenceBuffer(publicKey.get(), publicKey.size_used()));
  std::size_t const bits = rsa.getKeySize();
  // The fixed key size also fixes the ciphertext size checked below: 2048 bits / 8 = 256 bytes.
  if (bits != RSA_KEY_BITS) return fail("rsaenc.getKeySize has wrong size: ", bits);
  // The size is checked first so that reading byte 0 in the next check stays within the value.
  if (capability.size_used() != 1) return fail("capabilityResult has wrong size: ", capability.size_used());
  if (capability.get()[0] != 1) return fail("capabilityResult has wrong content: ", capability.get()[0]);
  // The IV is the nonce's first 16 bytes; the key buffer holds at most 96.
  if (serverNonce.size_used() < MIN_SERVER_NONCE_LENGTH)
    return fail("server nonce too short (", serverNonce.size_used(), ")");
  if (serverNonce.size_used() > MAX_SERVER_NONCE_LENGTH)
    return fail("server nonce too long (", serverNonce.size_used(), ")");

  // Reserves 32 + 64 = 96 bytes, enough for the key and the longest nonce accepted above. The
  // first 32 bytes are the AES key, and the nonce follows it only for the RSA encryption.
  Crypto::DynamicBuffer sessionKey(m_Allocator, AES_KEY_LENGTH + MAX_SERVER_NONCE_LENGTH);
  sessionKey._resize(AES_KEY_LENGTH, false, false);
  sessionKey.trySecureRandomFill();
  sessionKey.size_used(AES_KEY_LENGTH);
  sessionKey.append(serverNonce.get(), serverNonce.size_used());
  Crypto::DynamicBuffer encryptedKey(m_Allocator, ENCRYPTED_KEY_LENGTH);
  rsa.encrypt(sessionKey, encryptedKey);
  if (encryptedKey.size_used() != ENCRYPTED_KEY_LENGTH)
    return fail("Encrypted result length does not match expected size");
  if (encryptedKey.get() == nullptr) return fail("Could not read cipher text");

  // The one extra byte is the zero between password and nonce. With a 64-byte nonce a password of
  // 446 bytes still passes (446 + 1 + 64 = 511), while 447 bytes give 512 and are refused.
  std::size_t const plainLength = m_Password.size_used() + 1 + serverNonce.size_used();
  if (plainLength >= MAX_ENCRYPTED_PASSWORD_LENGTH) return fail("Unexpected length: ", plainLength);
  Crypto::DynamicBuffer plain(m_Allocator, plainLength);
  plain.assign(m_Password.get(), m_Password.size_used());
  unsigned char const zero = 0;
  plain.append(&zero, 1);
  plain.append(serverNonce.get(), serverNonce.size_used());
  // The ciphertext has at most 512 bytes; the back-end wants one block of
  // room beyond the input for its update step.
  std::size_t const room = MAX_ENCRYPTED_PASSWORD_LENGTH + Crypto::Ciphers::CipherAES256::BlockSize;
  Crypto::DynamicBuffer encryptedPassword(m_Allocator, room);
  encryptedPassword._resize(room, false, false);
  std::size_t encryptedLength = 0;
  // Only the first 32 bytes of sessionKey serve as the key, not the appended nonce. Taking 16
  // bytes of the nonce as IV relies on the minimum length checked above.
  Crypto::Ciphers::CipherAES256Encrypt aes(provider, sessionKey.get(), AES_KEY_LENGTH, serverNonce.get(),
                                           MIN_SERVER_NONCE_LENGTH, true);
  aes.doAll(reinterpret_cast<char const*>(plain.get()), plain.size_used(),
            reinterpret_cast<char*>(encryptedPassword.get_nc()), room, encryptedLength);
  // Cuts the buffer from its full 528 bytes to what the cipher wrote, so that no unused bytes
  // enter the message.
  encryptedPassword.size_used(encryptedLength);

  CodecParameterCollection message(m_Allocator);
  message.addParameter(m_MethodName);
  CodecParameterCollection& data = message.addParameterCollection();
  data.addParameter(encryptedKey);
  data.addParameter(encryptedPassword);
  if (!writeMessage(message, output)) return false;
  // Set only after the message was written; the next call to evaluate then goes to
  // checkServerProof.
  m_State = COMPLETED;
  status = EvalStatus_FINAL;
  return true;
}

// Reached from COMPLETED, after the encrypted password went out. A reply with the wrong count or
// name ends in ERROR through checkReplyHead.
bool MethodLDAP::checkServerProof(ParameterList const& input, EvalStatus& status) {
  if (!checkReplyHead(input)) return false;
  m_State = AUTHENTICATED;
  status = EvalStatus_AUTHENTICATED;
  return true;
}

}  // namespace Client
}  // namespace Authentication
