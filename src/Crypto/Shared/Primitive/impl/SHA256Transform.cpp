/*
 * Compresses SHA-256 blocks in two interchangeable ways: plain C++ arithmetic and the processor's
 * SHA instructions. Both take and leave the state as the words a to h in host byte order, so
 * either can continue what the other began at a block boundary. sha256Transform runs the processor
 * check on its first call and returns the same pointer from then on.
 */
#include "Crypto/Shared/Primitive/impl/SHA256Transform.hpp"

#include "Crypto/Shared/Primitive/impl/Endian.hpp"

#include <cpuid.h>
#include <immintrin.h>

namespace Crypto {
namespace Primitive {
namespace impl {

std::uint32_t const SHA256InitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

namespace {

// The SHA-instruction path reads four constants at a time with an aligned load, which faults
// without this 16-byte alignment.
alignas(16) constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1 to 31, because shifting a 32-bit value by 32 is undefined.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

SHA256TransformFunction chooseTransform() {
  return sha256HasShaNi() ? &sha256TransformShaNi : &sha256TransformPortable;
}

}  // namespace

void sha256TransformPortable(std::uint32_t state[8], unsigned char const* data, std::size_t blocks) {
  std::uint32_t w[64];
  for (; blocks != 0; --blocks, data += 64) {
    for (int i = 0; i < 16; ++i) w[i] = load32be(data + 4 * i);
    for (int i = 16; i < 64; ++i) {
      std::uint32_t const s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      std::uint32_t const s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      // For i = 16 this is w[0] + s0 of w[1] + w[9] + s1 of w[14]; the sums wrap modulo 2^32, as
      // SHA-256 requires.
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i) {
      std::uint32_t const t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
      std::uint32_t const t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
  // The schedule may hold key material (HMAC pads, PBKDF2 blocks).
  __builtin_memset(w, 0, sizeof w);
  // The empty assembly claims to read w, so the compiler cannot drop the memset as a dead store.
  __asm__ volatile("" : : "r"(w) : "memory");
}

__attribute__((target("sha,sse4.1,ssse3"))) void sha256TransformShaNi(std::uint32_t state[8], unsigned char const* data,
                                                                      std::size_t blocks) {
  __m128i const byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

  // The instructions keep the state as ABEF / CDGH.
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<__m128i const*>(&state[0]));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(&state[4]));
  tmp = _mm_shuffle_epi32(tmp, 0xB1);
  state1 = _mm_shuffle_epi32(state1, 0x1B);
  // From the lowest lane up, state0 becomes f, e, b, a, and the blend below makes state1 h, g, d,
  // c.
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);

  for (; blocks != 0; --blocks, data += 64) {
    __m128i const abefSave = state0;
    __m128i const cdghSave = state1;
    __m128i m[4];
#pragma GCC unroll 16
    // Each pass does four rounds, and m is a ring of the latest sixteen schedule words. Pass 3,
    // for example, runs rounds 12 to 15 and completes w[16] to w[19] in m[0], which pass 1 had
    // prepared with msg1.
    for (int g = 0; g < 16; ++g) {
      if (g < 4) m[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(data + 16 * g)), byteSwap);
      __m128i msg = _mm_add_epi32(m[g & 3], _mm_load_si128(reinterpret_cast<__m128i const*>(&K[4 * g])));
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      if (g >= 3 && g < 15) {
        __m128i& next = m[(g + 1) & 3];
        next = _mm_add_epi32(next, _mm_alignr_epi8(m[g & 3], m[(g - 1) & 3], 4));
        next = _mm_sha256msg2_epu32(next, m[g & 3]);
      }
      // The round instruction uses only the two low lanes, so the upper pair moves down for the
      // second two rounds.
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
      // This must follow the alignr above, which still needs the plain words in m[(g - 1) & 3]
      // that msg1 overwrites here.
      if (g >= 1 && g < 13) m[(g - 1) & 3] = _mm_sha256msg1_epu32(m[(g - 1) & 3], m[g & 3]);
    }
    state0 = _mm_add_epi32(state0, abefSave);
    state1 = _mm_add_epi32(state1, cdghSave);
  }

  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

bool sha256HasShaNi() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  // The flags of leaf 1 are taken out now because the next query overwrites ecx.
  bool const ssse3 = (ecx & bit_SSSE3) != 0;
  bool const sse41 = (ecx & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  bool const sha = (ebx & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}

SHA256TransformFunction sha256Transform() {
  static SHA256TransformFunction const chosen = chooseTransform();
  return chosen;
}

}  // namespace impl
}  // namespace Primitive
}  // namespace Crypto
