#pragma once

#include "Crypto/Shared/Primitive/MAC.hpp"

namespace Crypto {
namespace Primitive {

// SHA-1 (FIPS 180-4). Ready after construction and again after final().
class SHA1 : public MAC {
 public:
  static constexpr std::size_t DIGEST_LENGTH = 20;

  SHA1();
  SHA1(SHA1 const&) = default;
  SHA1& operator=(SHA1 const&) = default;
  ~SHA1() override;

  std::size_t getLength() const override { return DIGEST_LENGTH; }
  void initialize() override;
  // Once the message passes 2^64 - 1 bits the object is corrupted: further
  // updates add nothing and final() writes nothing.
  void update(void const* data, std::size_t length) override;
  void final(void* out, std::size_t outLength) override;

 private:
  // Compresses the full block buffer.
  void process();

  std::uint32_t m_State[5];
  std::uint64_t m_BitCount;
  unsigned char m_Block[64];
  std::size_t m_Fill;
  bool m_Corrupted;
};

}  // namespace Primitive
}  // namespace Crypto
