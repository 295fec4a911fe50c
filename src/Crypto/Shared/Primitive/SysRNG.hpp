#pragma once

#include "Crypto/Shared/Primitive/RNG.hpp"

namespace Crypto {
namespace Primitive {

// The kernel's random generator.
class SysRNG : public RNG {
 public:
  SysRNG() : RNG(TYPE_SYSRNG) {}

  // True when all `length` bytes came from the kernel.
  bool read(void* out, std::size_t length) override;
  // The kernel needs no seed: does nothing, false.
  bool setSeed(void* seed, std::size_t length) override;

  // Fills the whole range from the kernel, retrying short and interrupted
  // reads; false when the kernel cannot deliver.
  static bool readKernel(void* out, std::size_t length);
};

}  // namespace Primitive
}  // namespace Crypto
