/*
 * Implements MD5 with a 64-byte buffer, four state words and a bit count split over two 32-bit
 * words. haMD5Init loads the start values, haMD5Update transforms full blocks and buffers the
 * rest, and haMD5Final pads, writes the digest and clears the state, so the state needs haMD5Init
 * before its next use.
 */
#include <cstring>

#include "krn/ha/haxx.hpp"

namespace {

constexpr std::uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void haMD5Transform(std::uint32_t state[4], const unsigned char block[64]) {
  std::uint32_t x[16];
  // Words are read little-endian byte by byte, so host byte order and alignment do not matter.
  for (int i = 0; i < 16; ++i) {
    x[i] = std::uint32_t{block[4 * i]} | (std::uint32_t{block[4 * i + 1]} << 8) |
           (std::uint32_t{block[4 * i + 2]} << 16) | (std::uint32_t{block[4 * i + 3]} << 24);
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    int const round = i / 16;
    std::uint32_t f;
    int k;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        k = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        // Picks the message word for the step: i = 17 gives (85 + 1) % 16 = 6.
        k = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        k = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        k = (7 * i) % 16;
        break;
    }
    // Uses the old a, so it comes before the four variables shift.
    std::uint32_t const next = b + rotl(a + f + x[k] + kT[i], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  std::memset(x, 0, sizeof x);
}

}  // namespace

extern "C" {

void haMD5Init(HA_MD5_CONTEXT* s) {
  if (s == nullptr) return;
  *s = HA_MD5_CONTEXT{{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u}, {0, 0}, {}};
}

void haMD5Update(HA_MD5_CONTEXT* s, const void* data, std::uint32_t length) {
  if (s == nullptr || data == nullptr || length == 0) return;
  const auto* in = static_cast<const unsigned char*>(data);
  std::uint32_t index = (s->count[0] >> 3) & 0x3F;
  // The count is in bits. length << 3 loses the top 3 bits, which length >> 29 adds to the high
  // word; a sum smaller than before means a carry.
  std::uint32_t const low = s->count[0] + (length << 3);
  if (low < s->count[0]) s->count[1]++;
  s->count[0] = low;
  s->count[1] += length >> 29;
  std::uint32_t const partLength = 64 - index;
  std::uint32_t i = 0;
  if (length >= partLength) {
    std::memcpy(s->buffer + index, in, partLength);
    haMD5Transform(s->state, s->buffer);
    // With 60 bytes buffered and 70 new ones, 4 complete the buffer, bytes 4 to 67 are transformed
    // in place and 2 are buffered.
    for (i = partLength; i + 63 < length; i += 64) haMD5Transform(s->state, in + i);
    index = 0;
  }
  std::memcpy(s->buffer + index, in + i, length - i);
}

void haMD5Final(unsigned char digest[16], HA_MD5_CONTEXT* s) {
  if (s == nullptr || digest == nullptr) return;
  unsigned char bits[8];
  // Saved first, because the padding calls below advance count.
  for (int i = 0; i < 8; ++i) bits[i] = static_cast<unsigned char>(s->count[i / 4] >> (8 * (i % 4)));
  static constexpr unsigned char kPadding[64] = {0x80};
  std::uint32_t const index = (s->count[0] >> 3) & 0x3F;
  // Pads to 56 mod 64, leaving 8 bytes for the length: 46 bytes at index 10, and a full 64 at
  // index 56.
  haMD5Update(s, kPadding, index < 56 ? 56 - index : 120 - index);
  haMD5Update(s, bits, 8);
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(s->state[i / 4] >> (8 * (i % 4)));
  std::memset(s, 0, sizeof *s);
}

}  // extern "C"
