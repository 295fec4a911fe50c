#pragma once

#include "Crypto/OpenSSL/OpenSSL.hpp"
#include "Crypto/Shared/X509/Key.hpp"
#include "mio/base/impl/smartptr_handle.hpp"

namespace Crypto {
namespace X509 {
namespace OpenSSL {

// The digest of a hash type; null for an unknown one.
EVP_MD const* digestOf(Provider::OpenSSL const& binding, Provider::HashType hash);

// A certificate's public key over an owned EVP_PKEY.
class PublicKey : public X509::PublicKey {
 public:
  PublicKey(EVP_PKEY* key, Provider::OpenSSL& binding, mion::allocator& allocator);
  ~PublicKey() override;
  int getCryptoType() const override;
  int getSize() const override;
  void verifyInit(void*& context, Provider::HashType hash) override;
  void verifyUpdate(void*& context, void const* data, std::size_t length) override;
  bool verifyFinal(void* context, unsigned char const* signature, unsigned int length) override;
  void verifyFree(void*& context) override;
  EVP_PKEY* getHandle() const { return m_Key; }

 private:
  Provider::OpenSSL& m_Binding;
  EVP_PKEY* m_Key;
};

// An own private key over an owned EVP_PKEY.
class PrivateKey : public X509::Key {
 public:
  PrivateKey(EVP_PKEY* key, Provider::OpenSSL& binding, mion::allocator& allocator);
  ~PrivateKey() override;
  int getKeyType() const override { return 1; }
  int getCryptoType() const override;
  int getSize() const override;
  EVP_PKEY* getHandle() const { return m_Key; }
  // False with an Error record when the key cannot sign the data.
  bool sign(Provider::HashType hash, Crypto::Buffer const& data, Crypto::Buffer& signature) const;

  // The first private key of the PEM text (no pass phrase); empty when none parses.
  static mion::smartptr_handle<PrivateKey> createPrivateKeyFromPEM(char const* text, std::size_t length,
                                                                   Provider::OpenSSL& binding,
                                                                   mion::allocator& allocator);

 private:
  Provider::OpenSSL& m_Binding;
  EVP_PKEY* m_Key;
};

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto
