// The kernel runtime's random number generator: a process-wide pseudo random
// pool moved forward with SHA-256 and read out through MD5, fed by timing
// jitter, and a generator hashing fresh timing measurements. Every byte handed
// out is additionally combined with bytes of the operating system's generator,
// so the timing pools can add to its strength but never stand in for it.
#pragma once

#include <cstdint>

extern "C" {

struct RNG_STEP_RESULT {
  std::uint32_t byteCount;
  unsigned char* buffer;  // at least 16 bytes
};

extern std::uint32_t nCallsOfRandomStep;
extern void* fRngTraceFile;

// Strength is clamped to 40..256; returns the timer resolution.
std::uint32_t Rng_PseudoRandomInit(std::uint32_t strength, unsigned char force);
// 0 ok, 1 not initialised, 2 a step failed.
int Rng_PseudoRandom(void* buffer, std::uint32_t length);
int Rng_PseudoRandomConvenience(void* buffer, std::uint32_t length);
// 0 ok, 2 hashing or the system generator failed.
int Rng_RealRandom(void* buffer, std::uint32_t length);
void Rng_SetTracefile(void* file);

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
