/*
 * Draws read tempered words from a block of 624 and twist the whole block anew when it is used up.
 * m_index is the position of the word handed out last. Seeding sets it to 623, so that the next
 * draw reloads, while the initial 625 makes reload_ seed first.
 */
#include "mio/impl/rng_mt.hpp"

namespace mion {

namespace {

constexpr int M = 397;
constexpr std::uint32_t kMatrixA = 0x9908b0dfu;
constexpr std::uint32_t kUpperMask = 0x80000000u;
constexpr std::uint32_t kLowerMask = 0x7fffffffu;
constexpr std::uint32_t kDefaultSeed = 4357u;

constexpr std::uint32_t temper(std::uint32_t y) noexcept {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

constexpr std::uint32_t twist(std::uint32_t cur, std::uint32_t next, std::uint32_t far) noexcept {
  const std::uint32_t y = (cur & kUpperMask) | (next & kLowerMask);
  return far ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
}

}  // namespace

void rng_mt::seedFolded(std::uint32_t s) noexcept {
  for (int i = 0; i < N; ++i) {
    m_state[i] = s;
    s *= 69069u;
  }
  m_index = N - 1;
}

void rng_mt::sRand(std::int64_t seed) noexcept {
  const auto u = static_cast<std::uint64_t>(seed);
  // The set bit rules out seed 0, whose state words would all stay zero.
  seedFolded(static_cast<std::uint32_t>((u >> 32) ^ u) | 1u);
}

std::uint32_t rng_mt::uRand0() noexcept {
  const std::int32_t i = m_index++;
  if (i > N - 2) return reload_();
  return temper(m_state[i + 1]);
}

std::uint32_t rng_mt::reload_() noexcept {
  if (m_index > N) seedFolded(kDefaultSeed);
  m_index = 0;
  // In place: from k = 227 on, the far word is one already twisted in this pass.
  for (int k = 0; k < N; ++k) m_state[k] = twist(m_state[k], m_state[(k + 1) % N], m_state[(k + M) % N]);
  return temper(m_state[0]);
}

}  // namespace mion
