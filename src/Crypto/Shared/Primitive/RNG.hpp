#pragma once

#include <cstddef>
#include <cstdint>

namespace Crypto {
namespace Primitive {

// A source of random bytes.
class RNG {
 public:
  enum Type : int { TYPE_SYSRNG = 1, TYPE_SHA1PRNG = 2 };

  // Writes `length` random bytes; true on success.
  virtual bool read(void* out, std::size_t length) = 0;
  virtual bool setSeed(void* seed, std::size_t length) = 0;
  virtual ~RNG() = default;

  Type getType() const { return static_cast<Type>(m_Type); }

 protected:
  explicit RNG(Type type) : m_Type(type) {}

  std::int32_t m_Type;
};

}  // namespace Primitive
}  // namespace Crypto
