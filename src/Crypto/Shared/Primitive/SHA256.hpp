#pragma once

#include "Crypto/Shared/Common/FixedSizeBuffer.hpp"
#include "Crypto/Shared/Primitive/MAC.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace Crypto {
namespace Primitive {

class Pbkdf2HmacSha256;

// 0x80 followed by zero bytes: the padding SHA-256 appends.
extern unsigned char const SHA256Padding[64];

// SHA-256 (FIPS 180-4). A new object is all zero: initialize() must come first.
class SHA256 : public MAC {
 public:
  static constexpr std::size_t DIGEST_LENGTH = 32;

  SHA256();
  SHA256(SHA256 const&) = default;
  SHA256& operator=(SHA256 const&) = default;
  ~SHA256() override;

  std::size_t getLength() const override { return DIGEST_LENGTH; }
  void initialize() override;
  void update(void const* data, std::size_t length) override;
  // Writes the leading min(outLength, 32) bytes; afterwards the state is zero.
  void final(void* out, std::size_t outLength) override;

  // Replaces `out` by the digest's used bytes as lower-case hex, two digits a byte.
  static void getChecksumHex(FixedSizeBuffer<32, false> const& digest, mion::basic_string<char>& out,
                             mion::allocator& allocator);

  // Compresses one 64-byte block into the chaining values.
  void process(unsigned char const* block);

 private:
  friend class Pbkdf2HmacSha256;

  std::uint32_t m_State[8];
  std::uint64_t m_ByteCount;
  unsigned char m_Block[64];
  std::size_t m_Fill;
};

}  // namespace Primitive
}  // namespace Crypto
