#pragma once
// An RSA key of a back-end behind one wrapper: every back-end failure becomes
// an RsaEncryptionException with the operation's number, the back-end's
// exception kept behind it in the chain.

#include <cstddef>

#include "Crypto/Shared/Ciphers/AsymmetricCipher.hpp"
#include "mio/base/impl/auto_ptr.hpp"

namespace Crypto {
class Buffer;
class DynamicBuffer;

namespace Provider {
class Provider;
}

class CipherRSA {
 public:
  explicit CipherRSA(Provider::Provider& provider);
  CipherRSA(CipherRSA const&) = delete;
  CipherRSA& operator=(CipherRSA const&) = delete;

  void generateKeyPair(std::size_t bits);
  void importPublicKey(Buffer const& pem);
  void importPrivateKey(Buffer const& pem);
  void exportPublicKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out);
  void exportPrivateKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out);
  // A back-end failure passes unchanged.
  std::size_t getKeySize();
  void encrypt(Buffer const& in, DynamicBuffer& out);
  void decrypt(Buffer const& in, DynamicBuffer& out);
  void sign(Provider::HashType hash, Buffer const& data, DynamicBuffer& signature);
  bool verify(Provider::HashType hash, Buffer const& data, Buffer const& signature);

  // Throws 301175 unless what the public key encrypts, the private key decrypts.
  static void validateKeyPair(Provider::Provider& provider, Buffer const& publicKey, Buffer const& privateKey);

 private:
  mion::auto_ptr<Ciphers::AsymmetricCipher> m_Cipher;
};

}  // namespace Crypto
