#pragma once

#include "Crypto/Shared/Primitive/HMACSHA1.hpp"
#include "Crypto/Shared/Primitive/RNG.hpp"

namespace Crypto {
namespace Primitive {

// A deterministic generator of the HMAC_DRBG kind with HMAC-SHA-1. Without
// setSeed it seeds itself from the entropy pool on its first read.
class SHA1PRNG : public RNG {
 public:
  enum SeedState : int { NOT_SEEDED = 0, SEEDED_BY_CALLER = 1, SEEDED_FROM_POOL = 2 };

  SHA1PRNG();
  SHA1PRNG(SHA1PRNG const&) = delete;
  SHA1PRNG& operator=(SHA1PRNG const&) = delete;
  ~SHA1PRNG() override;

  // False only when it must seed itself and the pool cannot deliver.
  bool read(void* out, std::size_t length) override;
  // Re-instantiates from the seed (any earlier state is replaced); true.
  bool setSeed(void* seed, std::size_t length) override;
  // The same instantiation without changing the seeding state.
  void initialize(void const* seed, std::size_t length);
  // The update step with `data` as provided data.
  void addEntropy(void const* data, std::size_t length);

  SeedState getSeedState() const { return static_cast<SeedState>(m_SeedState); }

 private:
  // K = HMAC(K, V || marker || data), V = HMAC(K, V)
  void updateStep(unsigned char marker, void const* data, std::size_t length);
  void nextV();

  std::int32_t m_SeedState;
  unsigned char m_K[20];
  unsigned char m_V[20];
  HMACSHA1 m_Hmac;
};

}  // namespace Primitive
}  // namespace Crypto
