#pragma once

#include <cstddef>
#include <cstdint>

#include "Crypto/Shared/Common/impl/MakeOwned.hpp"

namespace Crypto {
namespace Primitive {

// A message digest: initialize, any number of update, one final.
class MAC {
 public:
  enum Type : int { TYPE_MD5 = 1, TYPE_SHA1 = 2, TYPE_SHA256 = 3 };

  virtual std::size_t getLength() const = 0;
  virtual void initialize() = 0;
  virtual void update(void const* data, std::size_t length) = 0;
  // Writes min(outLength, getLength()) leading bytes of the digest.
  virtual void final(void* out, std::size_t outLength) = 0;
  virtual ~MAC() = default;

  Type getType() const { return static_cast<Type>(m_Type); }

  // A new object of the type on the allocator (its state after construction);
  // empty for any other type value.
  static mion::auto_ptr<MAC> create(Type type, mion::allocator& allocator);

 protected:
  explicit MAC(Type type) : m_Type(type) {}
  MAC(MAC const&) = default;
  MAC& operator=(MAC const&) = default;

  // The record every hash writes for an update without data.
  static void traceNullParameters(void const* data, std::size_t length);

  std::int32_t m_Type;
};

}  // namespace Primitive
}  // namespace Crypto
