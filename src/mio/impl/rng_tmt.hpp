#pragma once

#include <cstdint>

namespace mion {

// 64-bit Tiny Mersenne Twister (TinyMT64) with the default parameters.
//
// Predictable by design: never use it for secrets, salts, nonces or keys;
// those come from the crypto layer's kernel random source.
class rng_tmt {
 public:
  // Starts as if seeded with 0, so that no draw ever sees an unset state.
  rng_tmt() noexcept { seed(0); }

  void seed(std::uint64_t seed) noexcept;

  // Next 64-bit value.
  std::uint64_t uRand64() noexcept;

 private:
  std::uint64_t m_status[2];
};

}  // namespace mion
