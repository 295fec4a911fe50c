#pragma once

#include "Crypto/Shared/Ciphers/AsymmetricCipher.hpp"
#include "Crypto/ZyrCrypto/zyrcrypto.h"

namespace Crypto {
namespace Ciphers {
namespace VarbenCrypto {

// An RSA key (pair or one half) over the maker's library's crypt factory. The
// library contexts for OAEP encryption and decryption, signing and
// verification are made on first use and kept until the key changes.
class AsymmetricCipher : public Ciphers::AsymmetricCipher {
 public:
  explicit AsymmetricCipher(AKLCryptFactory* factory);
  ~AsymmetricCipher() override;

  void generateKeyPair(std::size_t bits) override;
  void importPublicKey(Buffer const& key) override;
  void importPrivateKey(Buffer const& key) override;
  void exportPublicKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out) override;
  void exportPrivateKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out) override;
  std::size_t getKeySize() override;
  void encrypt(Buffer const& in, DynamicBuffer& out) override;
  void decrypt(Buffer const& in, DynamicBuffer& out) override;
  void sign(Provider::HashType hash, Buffer const& data, DynamicBuffer& signature) override;
  bool verify(Provider::HashType hash, Buffer const& data, Buffer const& signature) override;
  void cleanup();

  // The library's code of a key encoding; -1 for an unknown one.
  static int getAKLKeyEncodedFormat(Provider::RsaKeyEncodeFormat format);
  // "MD5", "SHA1", "SHA256", "SHA384", "SHA512" for 0, 1, 2, 4, 5; throws otherwise.
  static char const* getAKLHashAlgorithm(int hashType);

 private:
  void exportKey(AKLObject* key, Provider::RsaKeyEncodeFormat format, DynamicBuffer& out, char const* method);
  void makeOaepContext(AKLObject*& context, AKLObject* key, bool encrypting);
  void makeSignatureContext(AKLObject*& context, AKLObject* key, int hashType, bool signing);

  AKLCryptFactory* m_Factory;
  AKLObject* m_PrivateKey = nullptr;
  AKLObject* m_PublicKey = nullptr;
  AKLObject* m_Encryption = nullptr;
  AKLObject* m_Decryption = nullptr;
  AKLObject* m_Signature = nullptr;
  AKLObject* m_Verification = nullptr;
  int m_SignHashType = 2;
  int m_VerifyHashType = 2;
};

}  // namespace VarbenCrypto
}  // namespace Ciphers
}  // namespace Crypto
