/*
 * Computes SHA-256 digests step by step in a context the caller owns. Reset loads the standard
 * starting hash, while Input and Result pass the context to the shared SHA framing, which is given
 * processBlock as its step for 64-byte blocks. The running hash, length and flags live only in
 * that context, so it must be reset before its first input.
 */
#include "krn/ha/haxx.hpp"
#include "krn/ha/haxxshacore.hpp"

namespace {

using ha::impl::load32;
using ha::impl::rotr32;

constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Reads all 64 bytes of messageBlock whatever messageBlockIndex says, so the block must be
// complete, padding included.
void processBlock(HA_SHA256_CONTEXT* s) {
  std::uint32_t w[64];
  for (int t = 0; t < 16; ++t) w[t] = load32(s->messageBlock + 4 * t);
  // Each further word mixes four earlier ones: w[16] comes from w[0], w[1], w[9] and w[14].
  for (int t = 16; t < 64; ++t) {
    std::uint32_t const s0 = rotr32(w[t - 15], 7) ^ rotr32(w[t - 15], 18) ^ (w[t - 15] >> 3);
    std::uint32_t const s1 = rotr32(w[t - 2], 17) ^ rotr32(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  std::uint32_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = s->intermediateHash[i];
  for (int t = 0; t < 64; ++t) {
    std::uint32_t const S1 = rotr32(v[4], 6) ^ rotr32(v[4], 11) ^ rotr32(v[4], 25);
    std::uint32_t const ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
    std::uint32_t const t1 = v[7] + S1 + ch + K[t] + w[t];
    std::uint32_t const S0 = rotr32(v[0], 2) ^ rotr32(v[0], 13) ^ rotr32(v[0], 22);
    std::uint32_t const maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    // The shift must follow t1, S0 and maj, which need the old values; afterwards v[4] holds the
    // former v[3], to which t1 is added.
    for (int i = 7; i > 0; --i) v[i] = v[i - 1];
    v[4] += t1;
    v[0] = t1 + S0 + maj;
  }
  // Adding to the previous hash, modulo 2^32, chains this block to those before it.
  for (int i = 0; i < 8; ++i) s->intermediateHash[i] += v[i];
  s->messageBlockIndex = 0;
}

using Framing = ha::impl::ShaFraming<HA_SHA256_CONTEXT, std::uint32_t, 64, processBlock>;

}  // namespace

extern "C" {

int haSHA256Reset(HA_SHA256_CONTEXT* s) {
  if (s == nullptr) return 1;
  *s = HA_SHA256_CONTEXT{
      {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      0,
      0,
      0,
      {},
      0,
      0};
  return 0;
}

int haSHA256Input(HA_SHA256_CONTEXT* s, const void* data, std::uint32_t length) {
  return Framing::input(s, data, length);
}

int haSHA256Result(HA_SHA256_CONTEXT* s, unsigned char digest[32]) { return Framing::result(s, digest, 32); }

}  // extern "C"
