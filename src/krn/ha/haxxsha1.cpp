/*
 * Supplies the start values and block function of SHA-1 and leaves input and result handling to
 * the shared ShaFraming template, which takes processBlock and the 64-byte block size as
 * parameters.
 */
#include "krn/ha/haxx.hpp"
#include "krn/ha/haxxshacore.hpp"

namespace {

using ha::impl::load32;
using ha::impl::rotl32;

void processBlock(HA_SHA1_CONTEXT* s) {
  static constexpr std::uint32_t K[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = load32(s->messageBlock + 4 * t);
  // Extends 16 words to 80; w[16] comes from w[13], w[8], w[2] and w[0].
  for (int t = 16; t < 80; ++t) w[t] = rotl32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  std::uint32_t a = s->intermediateHash[0], b = s->intermediateHash[1], c = s->intermediateHash[2],
                d = s->intermediateHash[3], e = s->intermediateHash[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f;
    if (t < 20) {
      f = (b & c) | (~b & d);
    } else if (t < 40 || t >= 60) {
      f = b ^ c ^ d;
    } else {
      f = (b & c) | (b & d) | (c & d);
    }
    // Computed before the shift because it needs the old a and e; t / 20 selects the constant for
    // each run of 20 steps.
    std::uint32_t const temp = rotl32(a, 5) + f + e + w[t] + K[t / 20];
    e = d;
    d = c;
    c = rotl32(b, 30);
    b = a;
    a = temp;
  }
  s->intermediateHash[0] += a;
  s->intermediateHash[1] += b;
  s->intermediateHash[2] += c;
  s->intermediateHash[3] += d;
  s->intermediateHash[4] += e;
  // The block is used up, so filling starts again at its first byte.
  s->messageBlockIndex = 0;
}

using Framing = ha::impl::ShaFraming<HA_SHA1_CONTEXT, std::uint32_t, 64, processBlock>;

}  // namespace

extern "C" {

int haSHA1Reset(HA_SHA1_CONTEXT* s) {
  if (s == nullptr) return 1;
  *s = HA_SHA1_CONTEXT{{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, 0, 0, 0, {}, 0, 0};
  return 0;
}

int haSHA1Input(HA_SHA1_CONTEXT* s, const void* data, std::uint32_t length) { return Framing::input(s, data, length); }

int haSHA1Result(HA_SHA1_CONTEXT* s, unsigned char digest[20]) { return Framing::result(s, digest, 20); }

}  // extern "C"
