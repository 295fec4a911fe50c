#pragma once

#include <cstdint>

namespace mion {

// 48-bit multiplicative congruential generator.
//
// Predictable by design: never use it for secrets, salts, nonces or keys;
// those come from the crypto layer's kernel random source.
class rng_48 {
 public:
  rng_48() noexcept = default;

  // Only the low 48 bits take part; a zero there restarts from a fixed state.
  void sRand(std::int64_t seed) noexcept { m_state = seed; }

  // Next value in [0, 1).
  double dRand() noexcept;

 private:
  std::int64_t m_state = 4711;
};

}  // namespace mion
