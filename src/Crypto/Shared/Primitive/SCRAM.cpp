/*
 * Builds and checks the proofs of a password logon. The client path runs through generateClient
 * and the virtual generateVerifier, so a subclass can change how the salted password is made while
 * the proof steps stay the same. The server path, verify, needs only the stored T and V, not the
 * password. Both paths share m_Hmac, m_Hash and one scratch block of four digest-sized areas, so
 * calls on one object must not overlap.
 */
#include "Crypto/Shared/Primitive/SCRAM.hpp"

#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <cstring>

namespace Crypto {
namespace Primitive {

namespace {
// The number is also cast to HMAC::Type, so the three enums must agree on 1, 2 and 3. m_HashType
// is initialized before m_Hmac and m_Hash, so an unsupported type raises before either is created.
MAC::Type checkedType(SCRAM::HashType type) {
  if (type != SCRAM::HASH_MD5 && type != SCRAM::HASH_SHA1 && type != SCRAM::HASH_SHA256) {
    mion::invalid_argument e(__FILE__, __LINE__, "SCRAM hash type $type$ is not supported");
    e << mion::message_argument<int>("type", static_cast<int>(type));
    mion::tThrow(e);
  }
  return static_cast<MAC::Type>(type);
}
}  // namespace

SCRAM::SCRAM(HashType type, mion::allocator& allocator)
    : m_Allocator(allocator),
      m_HashType(checkedType(type)),
      m_Length(0),
      m_Hmac(HMAC::create(static_cast<HMAC::Type>(type), allocator)),
      m_Hash(MAC::create(static_cast<MAC::Type>(type), allocator)),
      m_Scratch(nullptr) {
  // The length is known only once m_Hash exists. With SHA-256 it is 32, which makes the scratch
  // block 128 bytes.
  m_Length = m_Hash->getLength();
  m_Scratch = static_cast<unsigned char*>(allocator.allocate(4 * m_Length));
  std::memset(m_Scratch, 0, 4 * m_Length);
}

SCRAM::~SCRAM() {
  CryptoUtil::secureZero(m_Scratch, 4 * m_Length);
  m_Allocator.deallocate(m_Scratch);
}

mion::auto_ptr<SCRAM> SCRAM::create(HashType type, mion::allocator& allocator) {
  return Crypto::impl::makeOwned<SCRAM, SCRAM>(allocator, type, allocator);
}

void SCRAM::finishVerifier(void* storedKey, void* serverKey, void const* salt, std::size_t saltLength,
                           void* clientKey) {
  // storedKey holds S.
  m_Hmac->initialize(storedKey, m_Length);
  m_Hmac->update(salt, saltLength);
  m_Hmac->final(serverKey, m_Length);

  // V had to be taken from S first, because S may be overwritten from here on. Without clientKey,
  // K lands in storedKey over S, which the hash has already absorbed, and T then replaces K there.
  void* k = clientKey != nullptr ? clientKey : storedKey;
  m_Hash->initialize();
  m_Hash->update(storedKey, m_Length);
  m_Hash->final(k, m_Length);

  m_Hash->initialize();
  m_Hash->update(k, m_Length);
  m_Hash->final(storedKey, m_Length);
}

void SCRAM::generateVerifier(void* storedKey, void* serverKey, void const* salt, std::size_t saltLength,
                             void const* password, std::size_t passwordLength, void* clientKey) {
  m_Hmac->initialize(password, passwordLength);
  m_Hmac->update(salt, saltLength);
  // storedKey is temporary room for S until finishVerifier replaces it with T.
  m_Hmac->final(storedKey, m_Length);
  finishVerifier(storedKey, serverKey, salt, saltLength, clientKey);
}

int SCRAM::generateClient(void* clientProof, void* serverProof, void const* clientChallenge,
                          std::size_t clientChallengeLength, void const* salt, std::size_t saltLength,
                          void const* serverChallenge, std::size_t serverChallengeLength, void const* password,
                          std::size_t passwordLength) {
  generateVerifier(storedKeyArea(), serverKeyArea(), salt, saltLength, password, passwordLength, clientKeyArea());

  m_Hmac->initialize(storedKeyArea(), m_Length);
  // verify must feed these parts in the same order, or the signatures differ; the server proof
  // below uses another order.
  m_Hmac->update(salt, saltLength);
  m_Hmac->update(serverChallenge, serverChallengeLength);
  m_Hmac->update(clientChallenge, clientChallengeLength);
  m_Hmac->final(clientSignatureArea(), m_Length);

  unsigned char* proof = static_cast<unsigned char*>(clientProof);
  // verify undoes this with the same XOR: 0x5a ^ 0x3c = 0x66, and 0x66 ^ 0x3c = 0x5a.
  for (std::size_t i = 0; i < m_Length; ++i) proof[i] = clientKeyArea()[i] ^ clientSignatureArea()[i];
  // Covers K and the signature, which lie side by side. T and V follow them and are wiped at the
  // end, since V still keys the server proof.
  CryptoUtil::secureZero(clientKeyArea(), 2 * m_Length);

  if (serverProof != nullptr) {
    m_Hmac->initialize(serverKeyArea(), m_Length);
    m_Hmac->update(clientChallenge, clientChallengeLength);
    m_Hmac->update(salt, saltLength);
    m_Hmac->update(serverChallenge, serverChallengeLength);
    m_Hmac->final(serverProof, m_Length);
  }
  CryptoUtil::secureZero(storedKeyArea(), 2 * m_Length);
  return 0;
}

int SCRAM::generate(void* clientProof, void* serverProof, void const* clientChallenge,
                    std::size_t clientChallengeLength, void const* salt, std::size_t saltLength,
                    void const* serverChallenge, std::size_t serverChallengeLength, void const* password,
                    std::size_t passwordLength, ActionType action) {
  // Checked before any work, so neither proof is written when -2 is returned.
  if (action == ACTION_FIXED_LENGTH_PASSWORD && passwordLength != m_Length) return -2;
  return generateClient(clientProof, serverProof, clientChallenge, clientChallengeLength, salt, saltLength,
                        serverChallenge, serverChallengeLength, password, passwordLength);
}

int SCRAM::verify(void const* clientProof, void* serverProof, void const* clientChallenge,
                  std::size_t clientChallengeLength, void const* salt, std::size_t saltLength,
                  void const* serverChallenge, std::size_t serverChallengeLength, void const* storedKey,
                  void const* serverKey) {
  // G into the signature area, K' into the client key area, H(K') into the stored key area.
  m_Hmac->initialize(storedKey, m_Length);
  m_Hmac->update(salt, saltLength);
  m_Hmac->update(serverChallenge, serverChallengeLength);
  m_Hmac->update(clientChallenge, clientChallengeLength);
  m_Hmac->final(clientSignatureArea(), m_Length);
  unsigned char const* proof = static_cast<unsigned char const*>(clientProof);
  for (std::size_t i = 0; i < m_Length; ++i) clientKeyArea()[i] = proof[i] ^ clientSignatureArea()[i];
  m_Hash->initialize();
  m_Hash->update(clientKeyArea(), m_Length);
  m_Hash->final(storedKeyArea(), m_Length);
  bool const match = CryptoUtil::safe_memcmp(storedKeyArea(), m_Length, storedKey, m_Length);
  // Wiping before the result is tested clears K and the signature on both outcomes. The server
  // proof is keyed from the caller's serverKey, so it needs nothing from the scratch block; on a
  // mismatch it is not written.
  CryptoUtil::secureZero(m_Scratch, 4 * m_Length);
  if (!match) return -1;
  if (serverProof != nullptr) {
    m_Hmac->initialize(serverKey, m_Length);
    m_Hmac->update(clientChallenge, clientChallengeLength);
    m_Hmac->update(salt, saltLength);
    m_Hmac->update(serverChallenge, serverChallengeLength);
    m_Hmac->final(serverProof, m_Length);
  }
  return 0;
}

}  // namespace Primitive
}  // namespace Crypto
