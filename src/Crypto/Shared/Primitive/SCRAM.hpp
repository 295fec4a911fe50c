#pragma once

#include <cstddef>
#include <cstdint>

#include "Crypto/Shared/Common/impl/MakeOwned.hpp"
#include "Crypto/Shared/Primitive/HMAC.hpp"
#include "Crypto/Shared/Primitive/MAC.hpp"

namespace Crypto {
namespace Primitive {

// The SCRAM proofs of the logon exchange. With H the hash and L its length:
//   S = HMAC(password, salt)        (the salted password; PBKDF2 in the subclass)
//   K = H(S), T = H(K), V = HMAC(S, salt)
//   client proof = K xor HMAC(T, salt || server challenge || client challenge)
//   server proof = HMAC(V, client challenge || salt || server challenge)
// One object serves one exchange on one thread; it allocates only once.
class SCRAM {
 public:
  enum HashType : int { HASH_MD5 = 1, HASH_SHA1 = 2, HASH_SHA256 = 3 };
  // Action 0 requires a password of exactly L bytes.
  enum ActionType : int { ACTION_FIXED_LENGTH_PASSWORD = 0, ACTION_ANY_PASSWORD = 1 };

  // Raises mion::invalid_argument for a type other than 1, 2 and 3.
  SCRAM(HashType type, mion::allocator& allocator);
  SCRAM(SCRAM const&) = delete;
  SCRAM& operator=(SCRAM const&) = delete;
  virtual ~SCRAM();

  // Writes T to storedKey, V to serverKey and, when not null, K to clientKey.
  virtual void generateVerifier(void* storedKey, void* serverKey, void const* salt, std::size_t saltLength,
                                void const* password, std::size_t passwordLength, void* clientKey);

  // Writes the client proof and, when serverProof is not null, the server proof; 0.
  int generateClient(void* clientProof, void* serverProof, void const* clientChallenge,
                     std::size_t clientChallengeLength, void const* salt, std::size_t saltLength,
                     void const* serverChallenge, std::size_t serverChallengeLength, void const* password,
                     std::size_t passwordLength);

  // generateClient, except that action 0 with a password not of L bytes gives -2.
  int generate(void* clientProof, void* serverProof, void const* clientChallenge, std::size_t clientChallengeLength,
               void const* salt, std::size_t saltLength, void const* serverChallenge, std::size_t serverChallengeLength,
               void const* password, std::size_t passwordLength, ActionType action);

  // The server's check of a client proof against T; -1 on mismatch, else 0
  // and the server proof when serverProof is not null.
  int verify(void const* clientProof, void* serverProof, void const* clientChallenge, std::size_t clientChallengeLength,
             void const* salt, std::size_t saltLength, void const* serverChallenge, std::size_t serverChallengeLength,
             void const* storedKey, void const* serverKey);

  std::size_t getLength() const { return m_Length; }
  HashType getHashType() const { return static_cast<HashType>(m_HashType); }

  static mion::auto_ptr<SCRAM> create(HashType type, mion::allocator& allocator);

 protected:
  // The plain-variant steps after the salted password S is in storedKey.
  void finishVerifier(void* storedKey, void* serverKey, void const* salt, std::size_t saltLength, void* clientKey);

  // Scratch areas of L bytes each.
  unsigned char* clientKeyArea() { return m_Scratch; }
  unsigned char* clientSignatureArea() { return m_Scratch + m_Length; }
  unsigned char* storedKeyArea() { return m_Scratch + 2 * m_Length; }
  unsigned char* serverKeyArea() { return m_Scratch + 3 * m_Length; }

  mion::allocator& m_Allocator;
  std::int32_t m_HashType;
  std::size_t m_Length;
  mion::auto_ptr<HMAC> m_Hmac;
  mion::auto_ptr<MAC> m_Hash;
  unsigned char* m_Scratch;
};

}  // namespace Primitive
}  // namespace Crypto
