/*
 * Computes SHA-256 digests of messages that arrive in pieces, with a helper that writes a digest
 * as hex. update counts bytes and sends whole 64-byte blocks to the function that
 * impl::sha256Transform() returns; final pads, writes the digest and zeroes the object. initialize
 * must come before the first update and again after each final, because the zeroed state is not
 * the SHA-256 starting state.
 */
#include "Crypto/Shared/Primitive/SHA256.hpp"
#include "Crypto/Shared/Primitive/impl/BlockFeed.hpp"
#include "Crypto/Shared/Primitive/impl/DigestOut.hpp"

#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Primitive/impl/Endian.hpp"
#include "Crypto/Shared/Primitive/impl/SHA256Transform.hpp"

#include <cstring>

namespace Crypto {
namespace Primitive {

unsigned char const SHA256Padding[64] = {0x80};

SHA256::SHA256() : MAC(TYPE_SHA256), m_State{}, m_ByteCount(0), m_Block{}, m_Fill(0) {}

SHA256::~SHA256() {
  CryptoUtil::secureZero(m_State, sizeof m_State);
  CryptoUtil::secureZero(m_Block, sizeof m_Block);
}

void SHA256::initialize() {
  std::memcpy(m_State, impl::SHA256InitialState, sizeof m_State);
  m_ByteCount = 0;
  // Old bytes in m_Block may stay, since final overwrites everything from m_Fill on.
  m_Fill = 0;
}

void SHA256::getChecksumHex(FixedSizeBuffer<32, false> const& digest, mion::basic_string<char>& out,
                            mion::allocator& allocator) {
  static char const digits[] = "0123456789abcdef";
  mion::basic_string<char> text(allocator);
  unsigned char const* p = digest.get();
  for (std::size_t i = 0; i < digest.size_used(); ++i) {
    // The high nibble comes first, so 0xa7 becomes "a7".
    char const pair[2] = {digits[p[i] >> 4], digits[p[i] & 15]};
    text.append(pair, 2);
  }
  out.assign(text);
}

void SHA256::process(unsigned char const* block) { impl::sha256Transform()(m_State, block, 1); }

void SHA256::update(void const* data, std::size_t length) {
  if (data == nullptr || length == 0) {
    traceNullParameters(data, length);
    return;
  }
  unsigned char const* in = static_cast<unsigned char const*>(data);
  m_ByteCount += length;
  impl::feedBlocks(m_Block, m_Fill, in, length, [this](unsigned char const* blocks, std::size_t count) {
    impl::sha256Transform()(m_State, blocks, count);
  });
}

void SHA256::final(void* out, std::size_t outLength) {
  std::uint64_t const bits = m_ByteCount << 3;
  // A fill of 10 needs 46 bytes, up to byte 55. A fill of 60 gives 60, cut to the 4 bytes left in
  // this block; the branch below then compresses it and zeroes the first 56 bytes for the next
  // one.
  std::size_t const padLength = (m_Fill < 56) ? 56 - m_Fill : 120 - m_Fill;
  std::memcpy(m_Block + m_Fill, SHA256Padding, padLength < 64 - m_Fill ? padLength : 64 - m_Fill);
  if (m_Fill >= 56) {
    process(m_Block);
    std::memset(m_Block, 0, 56);
  }
  impl::store64be(m_Block + 56, bits);
  process(m_Block);

  unsigned char digest[DIGEST_LENGTH];
  for (int i = 0; i < 8; ++i) impl::store32be(digest + 4 * i, m_State[i]);
  impl::copyOutAndWipe(out, outLength, digest, sizeof digest);
  CryptoUtil::secureZero(m_State, sizeof m_State);
  CryptoUtil::secureZero(m_Block, sizeof m_Block);
  m_ByteCount = 0;
  m_Fill = 0;
}

}  // namespace Primitive
}  // namespace Crypto
