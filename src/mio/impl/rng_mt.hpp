#pragma once

#include <cstdint>

namespace mion {

// Mersenne Twister MT19937 with the 1998 seeding (state word i = s * 69069^i).
//
// Predictable by design: anyone who sees 624 outputs knows every later one.
// Never use it for secrets, salts, nonces or keys; those come from the crypto
// layer's kernel random source.
class rng_mt {
 public:
  rng_mt() noexcept = default;

  // Restarts the sequence. Seeds that fold to the same 32 bits (high half
  // XOR low half, lowest bit set) give the same sequence.
  void sRand(std::int64_t seed) noexcept;

  // Next 32-bit value; an unseeded generator starts as if seeded with 4357.
  std::uint32_t uRand0() noexcept;

  // Regenerates the state and returns its first value.
  std::uint32_t reload_() noexcept;

 private:
  static constexpr int N = 624;

  void seedFolded(std::uint32_t s) noexcept;

  std::uint32_t m_state[N] = {};
  std::int32_t m_index = N + 1;  // never seeded
};

}  // namespace mion
