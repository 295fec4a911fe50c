/*
 * Computes SHA-1 digests of messages that arrive in pieces. update adds to the bit count and
 * passes the data through m_Block to sha1Compress in whole 64-byte blocks; final pads, appends the
 * count and writes the five state words in big-endian order. Construction and a completed final
 * both call initialize, so the next message can start at once.
 */
#include "Crypto/Shared/Primitive/SHA1.hpp"
#include "Crypto/Shared/Primitive/impl/BlockFeed.hpp"
#include "Crypto/Shared/Primitive/impl/DigestOut.hpp"

#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Primitive/impl/Endian.hpp"

#include <cstring>
#include <limits>

namespace Crypto {
namespace Primitive {

namespace {

inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void sha1Compress(std::uint32_t state[5], unsigned char const* block) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = impl::load32be(block + 4 * i);
  // Each word depends on earlier ones, so the loop must run upward: w[16] comes from w[13], w[8],
  // w[2] and w[0].
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#pragma GCC unroll 80
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    std::uint32_t const t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  CryptoUtil::secureZero(w, sizeof w);
}

}  // namespace

SHA1::SHA1() : MAC(TYPE_SHA1) { initialize(); }

SHA1::~SHA1() {
  CryptoUtil::secureZero(m_State, sizeof m_State);
  CryptoUtil::secureZero(m_Block, sizeof m_Block);
}

void SHA1::initialize() {
  m_State[0] = 0x67452301;
  m_State[1] = 0xEFCDAB89;
  m_State[2] = 0x98BADCFE;
  m_State[3] = 0x10325476;
  m_State[4] = 0xC3D2E1F0;
  m_BitCount = 0;
  m_Fill = 0;
  m_Corrupted = false;
  CryptoUtil::secureZero(m_Block, sizeof m_Block);
}

void SHA1::process() {
  sha1Compress(m_State, m_Block);
  // final relies on this return to 0 when its padding spills into a second block.
  m_Fill = 0;
}

void SHA1::update(void const* data, std::size_t length) {
  if (data == nullptr || length == 0) {
    traceNullParameters(data, length);
    return;
  }
  if (m_Corrupted) return;
  std::uint64_t const room = std::numeric_limits<std::uint64_t>::max() - m_BitCount;
  // Dividing the room avoids an overflow in length * 8. A count of 0 admits 2^61 - 1 bytes; at
  // 2^64 - 16 bits one more byte fits and a second does not. The test precedes feedBlocks, so a
  // refused update adds none of its bytes.
  if (length > room / 8) {
    m_Corrupted = true;
    return;
  }
  m_BitCount += static_cast<std::uint64_t>(length) * 8;

  unsigned char const* in = static_cast<unsigned char const*>(data);
  impl::feedBlocks(m_Block, m_Fill, in, length, [this](unsigned char const* blocks, std::size_t count) {
    for (; count != 0; --count, blocks += 64) sha1Compress(m_State, blocks);
  });
}

void SHA1::final(void* out, std::size_t outLength) {
  // Returns before the closing initialize, so the object stays corrupted until the caller runs
  // initialize.
  if (m_Corrupted) return;
  m_Block[m_Fill++] = 0x80;
  if (m_Fill > 56) {
    std::memset(m_Block + m_Fill, 0, 64 - m_Fill);
    process();
  }
  std::memset(m_Block + m_Fill, 0, 56 - m_Fill);
  impl::store64be(m_Block + 56, m_BitCount);
  process();

  unsigned char digest[DIGEST_LENGTH];
  for (int i = 0; i < 5; ++i) impl::store32be(digest + 4 * i, m_State[i]);
  impl::copyOutAndWipe(out, outLength, digest, sizeof digest);
  initialize();
}

}  // namespace Primitive
}  // namespace Crypto
