/*
 * Seeding spreads one 64-bit value over two status words; each draw then advances these words and
 * derives its result from their sum, without changing them further.
 */
#include "mio/impl/rng_tmt.hpp"

namespace mion {

namespace {

constexpr std::uint64_t kMat1 = 0xfa051f40u;
constexpr std::uint64_t kMat2 = 0xffd0fff4u;
constexpr std::uint64_t kTmat = 0x58d02ffeffbfffbcull;
constexpr std::uint64_t kMask = 0x7fffffffffffffffull;
constexpr unsigned kMinLoop = 8;

}  // namespace

void rng_tmt::seed(std::uint64_t seed) noexcept {
  m_status[0] = seed ^ (kMat1 << 32);
  m_status[1] = kMat2 ^ kTmat;
  // The words take turns: i = 1 changes word 1 from word 0, i = 2 word 0 from word 1.
  for (unsigned i = 1; i < kMinLoop; ++i) {
    const std::uint64_t prev = m_status[(i - 1) & 1];
    m_status[i & 1] ^= i + 6364136223846793005ull * (prev ^ (prev >> 62));
  }
  // An all-zero state would repeat forever.
  if ((m_status[0] & kMask) == 0 && m_status[1] == 0) {
    m_status[0] = 'T';
    m_status[1] = 'M';
  }
}

std::uint64_t rng_tmt::uRand64() noexcept {
  // The top bit of word 0 is no part of the state, which is why seed masks it in its zero test
  // too.
  m_status[0] &= kMask;
  std::uint64_t x = m_status[0] ^ m_status[1];
  x ^= x << 12;
  x ^= x >> 32;
  x ^= x << 32;
  x ^= x << 11;
  m_status[0] = m_status[1];
  m_status[1] = x;
  if (x & 1u) {
    m_status[0] ^= kMat1;
    m_status[1] ^= kMat2 << 32;
  }

  std::uint64_t out = m_status[0] + m_status[1];
  out ^= m_status[0] >> 8;
  if (out & 1u) out ^= kTmat;
  return out;
}

}  // namespace mion
