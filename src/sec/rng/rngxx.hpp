// The kernel runtime's random number generator (its public entries are in the
// installed header) and the internals of its pools, which are exported too.
#pragma once

#include <cstdint>

#include "krn/include/kintar_kernel.h"

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

struct RNG_STEP_RESULT {
  std::uint32_t byteCount;
  unsigned char* buffer;  // at least 16 bytes
};

// Internals; the caller serialises them.
std::uint32_t iRng_FillEntropyPool(std::uint32_t strength, unsigned char fresh);
int iRng_SetPrngStrength(std::uint32_t strength);
std::uint32_t iRng_GetPrngStrength(void);
void iRng_GetRealRandom(std::uint32_t* count, std::uint32_t* timer);
int iRng_RandomStep(RNG_STEP_RESULT* result);
void iRng_CompleteUpdate(void);
std::uint32_t iRng_AddRandomness(std::uint32_t value, unsigned char flag);
void iRng_SetPrngInitialized(unsigned char flag);
unsigned char iRng_GetPrngInitialized(void);
std::uint32_t iRng_InitHighResTimer(void);
std::uint32_t iRng_HighResTimer(void);

}  // extern "C"
#pragma GCC visibility pop
