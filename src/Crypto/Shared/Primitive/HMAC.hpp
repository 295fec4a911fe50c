#pragma once

#include <cstddef>
#include <cstdint>

#include "Crypto/Shared/Common/impl/MakeOwned.hpp"
#include "Crypto/Shared/Primitive/impl/DigestOut.hpp"

namespace Crypto {
namespace Primitive {

// HMAC (RFC 2104) over one of the own hashes: initialize(key), any number of
// update, one final; every further MAC needs initialize(key) again.
class HMAC {
 public:
  enum Type : int { TYPE_MD5 = 1, TYPE_SHA1 = 2, TYPE_SHA256 = 3 };

  virtual std::size_t getLength() const = 0;
  virtual void initialize(void const* key, std::size_t keyLength) = 0;
  virtual void update(void const* data, std::size_t length) = 0;
  // Writes min(outLength, getLength()) leading bytes of the MAC.
  virtual void final(void* out, std::size_t outLength) = 0;
  virtual ~HMAC() = default;

  Type getType() const { return static_cast<Type>(m_Type); }

  // A new object of the type on the allocator (its state after construction);
  // empty for any other type value.
  static mion::auto_ptr<HMAC> create(Type type, mion::allocator& allocator);

 protected:
  explicit HMAC(Type type) : m_Type(type) {}
  HMAC(HMAC const&) = default;
  HMAC& operator=(HMAC const&) = default;

  std::int32_t m_Type;
};

namespace impl {

// The one HMAC construction, shared by the three leaves. Both hashes are held by
// value so that no MAC computation touches the heap.
template <class Hash, HMAC::Type TypeValue>
class HMACOver : public HMAC {
 public:
  static constexpr std::size_t BLOCK = 64;
  static constexpr std::size_t LENGTH = Hash::DIGEST_LENGTH;

  HMACOver() : HMAC(TypeValue) {}
  HMACOver(HMACOver const&) = default;
  HMACOver& operator=(HMACOver const&) = default;

  std::size_t getLength() const override { return LENGTH; }

  void initialize(void const* key, std::size_t keyLength) override {
    unsigned char hashedKey[LENGTH];
    unsigned char const* k = static_cast<unsigned char const*>(key);
    if (keyLength > BLOCK) {
      m_Inner.initialize();
      m_Inner.update(key, keyLength);
      m_Inner.final(hashedKey, LENGTH);
      k = hashedKey;
      keyLength = LENGTH;
    }
    unsigned char pad[BLOCK];
    for (std::size_t i = 0; i < BLOCK; ++i) pad[i] = static_cast<unsigned char>((i < keyLength ? k[i] : 0) ^ 0x36);
    m_Inner.initialize();
    m_Inner.update(pad, BLOCK);
    for (std::size_t i = 0; i < BLOCK; ++i) pad[i] ^= 0x36 ^ 0x5c;
    m_Outer.initialize();
    m_Outer.update(pad, BLOCK);
    wipe(pad, sizeof pad);
    wipe(hashedKey, sizeof hashedKey);
  }

  void update(void const* data, std::size_t length) override { m_Inner.update(data, length); }

  void final(void* out, std::size_t outLength) override {
    unsigned char digest[LENGTH];
    m_Inner.final(digest, LENGTH);
    m_Outer.update(digest, LENGTH);
    m_Outer.final(digest, LENGTH);
    copyOutAndWipe(out, outLength, digest, sizeof digest);
  }

 protected:
  static void wipe(void* data, std::size_t length);

  Hash m_Inner;
  Hash m_Outer;
};

void hmacWipe(void* data, std::size_t length);

template <class Hash, HMAC::Type TypeValue>
void HMACOver<Hash, TypeValue>::wipe(void* data, std::size_t length) {
  hmacWipe(data, length);
}

}  // namespace impl

}  // namespace Primitive
}  // namespace Crypto
