#pragma once

#include "Crypto/OpenSSL/OpenSSL.hpp"
#include "Crypto/Shared/Ciphers/AsymmetricCipher.hpp"

namespace Crypto {
namespace Ciphers {
namespace OpenSSL {

// RSA over OpenSSL's EVP interface. Key encodings: 1 the PKCS#1 RSA PEM
// forms, 2 SubjectPublicKeyInfo and PKCS#8; import recognises either.
class AsymmetricCipher : public Ciphers::AsymmetricCipher {
 public:
  explicit AsymmetricCipher(Provider::OpenSSL& binding);
  ~AsymmetricCipher() override;

  void cleanup();
  void generateKeyPair(std::size_t bits) override;
  void importPublicKey(Buffer const& pem) override;
  void importPrivateKey(Buffer const& pem) override;
  void exportPublicKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out) override;
  void exportPrivateKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out) override;
  std::size_t getKeySize() override;
  void encrypt(Buffer const& in, DynamicBuffer& out) override;
  void decrypt(Buffer const& in, DynamicBuffer& out) override;
  void sign(Provider::HashType hash, Buffer const& data, DynamicBuffer& signature) override;
  bool verify(Provider::HashType hash, Buffer const& data, Buffer const& signature) override;

 private:
  void replaceKey(EVP_PKEY* key, bool hasPrivateKey);
  void requirePublicKey() const;
  void requirePrivateKey() const;
  // One OAEP operation; `encrypting` picks the direction.
  void oaep(Buffer const& in, DynamicBuffer& out, bool encrypting);

  Provider::OpenSSL& m_Binding;
  EVP_PKEY* m_Key;
  bool m_HasPrivateKey;
  bool m_HasPublicKey;
};

}  // namespace OpenSSL
}  // namespace Ciphers
}  // namespace Crypto
