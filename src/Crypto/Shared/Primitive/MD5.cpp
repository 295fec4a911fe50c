/*
 * Computes MD5 digests of messages that arrive in pieces. update counts the bytes and passes them
 * through the 64-byte m_Block buffer, so that MD5Transform works on whole blocks; final adds the
 * padding and bit length, writes out the four state words and zeroes the object. The order is
 * initialize, update as often as needed, final, and then initialize again before the next message.
 */
#include "Crypto/Shared/Primitive/MD5.hpp"
#include "Crypto/Shared/Primitive/impl/BlockFeed.hpp"
#include "Crypto/Shared/Primitive/impl/DigestOut.hpp"

#include "Crypto/Shared/Common/CryptoUtil.hpp"

#include <cstring>

namespace Crypto {
namespace Primitive {

namespace {

// n must lie in 1 to 31, because a shift by 32 is undefined; the table S stays within 4 to 23.
inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t load32le(unsigned char const* p) {
  // The casts come before the shifts because a byte promotes to int, where a high bit shifted by
  // 24 would not fit. Bytes 01 02 03 04 load as 0x04030201.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void store32le(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

constexpr std::uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int S[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                       14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                       4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

}  // namespace

void MD5Transform(std::uint32_t state[4], unsigned char const block[64]) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load32le(block + 4 * i);

  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
#pragma GCC unroll 64
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    // Each group of 16 steps reads every message word once, in its own order, since the factors 5,
    // 3 and 7 are odd. Step 16 takes word 81 & 15 = 1, step 17 word 6, step 32 word 5 and step 49
    // word 7.
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The registers move by one place; old d is saved first because it becomes a after d is
    // overwritten.
    std::uint32_t const t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + K[i] + x[g], S[i]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  CryptoUtil::secureZero(x, sizeof x);
}

MD5::MD5() : MAC(TYPE_MD5) { reset(); }

MD5::~MD5() { reset(); }

void MD5::reset() {
  CryptoUtil::secureZero(m_State, sizeof m_State);
  CryptoUtil::secureZero(m_Block, sizeof m_Block);
  m_ByteCount = 0;
  m_Fill = 0;
}

void MD5::initialize() {
  reset();
  m_State[0] = 0x67452301;
  m_State[1] = 0xefcdab89;
  m_State[2] = 0x98badcfe;
  m_State[3] = 0x10325476;
}

void MD5::update(void const* data, std::size_t length) {
  if (data == nullptr || length == 0) {
    traceNullParameters(data, length);
    return;
  }
  unsigned char const* in = static_cast<unsigned char const*>(data);
  m_ByteCount += length;
  impl::feedBlocks(m_Block, m_Fill, in, length, [this](unsigned char const* blocks, std::size_t count) {
    for (; count != 0; --count, blocks += 64) MD5Transform(m_State, blocks);
  });
}

void MD5::final(void* out, std::size_t outLength) {
  std::uint64_t const bits = m_ByteCount << 3;
  // The marker byte is stored unchecked, so m_Fill must be below 64 here. A fill of 55 becomes 56
  // and the length still fits in this block; a fill of 56 becomes 57, so this block is padded out
  // and the length goes into a second one.
  m_Block[m_Fill++] = 0x80;
  if (m_Fill > 56) {
    std::memset(m_Block + m_Fill, 0, 64 - m_Fill);
    MD5Transform(m_State, m_Block);
    m_Fill = 0;
  }
  std::memset(m_Block + m_Fill, 0, 56 - m_Fill);
  store32le(m_Block + 56, static_cast<std::uint32_t>(bits));
  store32le(m_Block + 60, static_cast<std::uint32_t>(bits >> 32));
  MD5Transform(m_State, m_Block);

  unsigned char digest[DIGEST_LENGTH];
  for (int i = 0; i < 4; ++i) store32le(digest + 4 * i, m_State[i]);
  impl::copyOutAndWipe(out, outLength, digest, sizeof digest);
  reset();
}

}  // namespace Primitive
}  // namespace Crypto
