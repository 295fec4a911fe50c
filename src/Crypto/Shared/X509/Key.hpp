#pragma once

#include <cstddef>

#include "Crypto/Shared/Provider/Type.hpp"
#include "mio/base/impl/allocated_refcounted.hpp"

namespace Crypto {
class Buffer;

namespace Provider {
enum SignType : int { SIGN_RSA = 0, SIGN_DSA = 1 };
}

namespace X509 {

// A key of one back-end: 0 public, 1 private.
class Key : public mion::allocated_refcounted {
 public:
  explicit Key(mion::allocator& allocator) : mion::allocated_refcounted(allocator) {}
  virtual int getKeyType() const { return 0; }
  // A Provider::SignType value.
  virtual int getCryptoType() const = 0;
  virtual int getSize() const = 0;
};

// Verifies signatures; the context is the back-end's between verifyInit and verifyFree.
class PublicKey : public Key {
 public:
  explicit PublicKey(mion::allocator& allocator) : Key(allocator) {}
  virtual void verifyInit(void*& context, Provider::HashType hash) = 0;
  virtual void verifyUpdate(void*& context, void const* data, std::size_t length) = 0;
  virtual bool verifyFinal(void* context, unsigned char const* signature, unsigned int length) = 0;
  virtual void verifyFree(void*& context) = 0;

  // False for empty data or signature without asking the back-end; the
  // context is freed on every path after verifyInit.
  bool verify(Provider::HashType hash, Buffer const& data, Buffer const& signature);
};

}  // namespace X509
}  // namespace Crypto
