#pragma once

#include <cstddef>

#include "Crypto/Shared/Primitive/SHA1.hpp"
#include "Crypto/Shared/Primitive/SHA1PRNG.hpp"

namespace Crypto {
namespace Primitive {

// The process-wide seed source of self-seeding generators: a generator seeded
// from the kernel's random bytes, condensed with SHA-1. Never torn down.
class EntropyPool {
 public:
  // The pool, initialised on first use.
  static EntropyPool* getInstance();

  // One-time set-up; true, also when already done.
  bool initialize();
  // A fresh 20-byte condensate of kernel randomness, process id, user id and
  // time; false when the kernel cannot deliver (a weak seed is never used).
  bool gatherEntropy(unsigned int* out);
  // `length` bytes from the pool's generator; false while the pool has no seed.
  bool read(void* out, std::size_t length);

 private:
  EntropyPool();
  bool seedLocked();

  SHA1 m_Sha1;
  SHA1PRNG m_Generator;
  bool m_Initialized;
  bool m_Seeded;
};

}  // namespace Primitive
}  // namespace Crypto
