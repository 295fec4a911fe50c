/*
 * Each draw steps the 48-bit state and scales bits 4 to 34 of the new one by 2^31.
 */
#include "mio/impl/rng_48.hpp"

namespace mion {

namespace {

constexpr std::uint64_t kMask48 = (std::uint64_t{1} << 48) - 1;
constexpr std::uint64_t kMultiplier = 44485709377909ull;
constexpr std::uint64_t kRestart = 325960686088564ull;

}  // namespace

double rng_48::dRand() noexcept {
  std::uint64_t s = static_cast<std::uint64_t>(m_state) & kMask48;
  // Zero times the multiplier stays zero, hence the restart.
  s = (s == 0) ? kRestart : (s * kMultiplier) & kMask48;
  m_state = static_cast<std::int64_t>(s);
  return static_cast<double>((s >> 4) & 0x7fffffffu) / 2147483648.0;
}

}  // namespace mion
