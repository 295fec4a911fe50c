#pragma once

#include <cstddef>

#include "Crypto/Shared/Provider/Type.hpp"

namespace Crypto {
class Buffer;
class DynamicBuffer;

namespace Ciphers {

// An RSA key (pair or public half) of one back-end; encryption uses OAEP.
// Failures are thrown.
class AsymmetricCipher {
 public:
  enum Type : int { RSA = 0 };

  explicit AsymmetricCipher(Type type) : m_Type(type) {}
  AsymmetricCipher(AsymmetricCipher const&) = delete;
  AsymmetricCipher& operator=(AsymmetricCipher const&) = delete;
  virtual ~AsymmetricCipher() = default;

  virtual void generateKeyPair(std::size_t bits) = 0;
  virtual void importPublicKey(Buffer const& pem) = 0;
  virtual void importPrivateKey(Buffer const& pem) = 0;
  virtual void exportPublicKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out) = 0;
  virtual void exportPrivateKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out) = 0;
  // Bits; 0 while no key is loaded.
  virtual std::size_t getKeySize() = 0;
  virtual void encrypt(Buffer const& in, DynamicBuffer& out) = 0;
  virtual void decrypt(Buffer const& in, DynamicBuffer& out) = 0;
  virtual void sign(Provider::HashType hash, Buffer const& data, DynamicBuffer& signature) = 0;
  virtual bool verify(Provider::HashType hash, Buffer const& data, Buffer const& signature) = 0;

  Type getType() const { return m_Type; }

 private:
  Type m_Type;
};

}  // namespace Ciphers
}  // namespace Crypto
