#pragma once

#include "Crypto/Shared/Primitive/MAC.hpp"

namespace Crypto {
namespace Primitive {

// MD5 (RFC 1321). A new object is all zero: initialize() must come first.
class MD5 : public MAC {
 public:
  static constexpr std::size_t DIGEST_LENGTH = 16;

  MD5();
  MD5(MD5 const&) = default;
  MD5& operator=(MD5 const&) = default;
  ~MD5() override;

  std::size_t getLength() const override { return DIGEST_LENGTH; }
  void initialize() override;
  void update(void const* data, std::size_t length) override;
  // Leaves the object all zero again.
  void final(void* out, std::size_t outLength) override;

  // Zeroes the whole state.
  void reset();

 private:
  std::uint32_t m_State[4];
  std::uint64_t m_ByteCount;
  unsigned char m_Block[64];
  std::size_t m_Fill;
};

// One MD5 compression of a 64-byte block into the four state words.
void MD5Transform(std::uint32_t state[4], unsigned char const block[64]);

}  // namespace Primitive
}  // namespace Crypto
