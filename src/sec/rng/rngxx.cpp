/*
 * Hands out random bytes in blocks of 16. Loop counts and timer readings gather in EntropyPool and
 * are hashed into the 32-byte pool at the front of RandomPoolPlusUINT; each step delivers an MD5
 * of that pool XORed with kernel bytes, then stirs the pool for the next step. Rng_PseudoRandom
 * needs a prior Rng_PseudoRandomInit, which picks the timer and fills the pools. These two take
 * rng_cs, while the iRng_ functions leave that to their caller. Rng_RealRandom does not touch the
 * pools and measures anew for every block.
 */
#include "sec/rng/rngxx.hpp"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "krn/dptrc/dptrace.hpp"
#include "krn/ha/haxx.hpp"
#include "krn/perf/pfclock.hpp"
#include "sec/rng/rngkernel.hpp"

namespace {

constexpr std::uint32_t kPoolValues = 256;
constexpr std::uint32_t kStepBytes = 16;

std::uint32_t EntropyPool[kPoolValues];
std::uint32_t nValuesInEntropyPool = 0;
// 32 bytes of pool, then 4 that catch what a step pushes out when it puts a timer reading in
// front.
unsigned char RandomPoolPlusUINT[36];
unsigned char bPrngInitialized = 0;
std::uint32_t PrngStrength = 128;
std::uint32_t numberof_getrandomness_calls = 0;
// Flips between 0 and 1 with each step that has output: 0 sends the timer reading into the pool, 1
// saves it in EntropyPool.
std::uint32_t ins_toepfchen = 0;
std::uint32_t initTimerResolution = 0;
std::uint32_t realTimerResolution = 0;
bool bUsePfnanoclockTimer = false;
bool bUseDefaultHrTimer = false;
// Always a real lock: two threads sharing one step's output would hand out
// the same key or nonce bytes.
std::mutex rng_cs;

// Flags and counters read outside rng_cs are accessed atomically.
unsigned char initialized() { return __atomic_load_n(&bPrngInitialized, __ATOMIC_ACQUIRE); }
void setInitialized(unsigned char flag) { __atomic_store_n(&bPrngInitialized, flag, __ATOMIC_RELEASE); }
std::uint32_t strengthNow() { return __atomic_load_n(&PrngStrength, __ATOMIC_RELAXED); }
void setStrength(std::uint32_t strength) { __atomic_store_n(&PrngStrength, strength, __ATOMIC_RELAXED); }

// Mixes bytes of the system generator into `out`; false when it failed.
bool mixSystemRandom(unsigned char* out, std::size_t length) {
  unsigned char fresh[kStepBytes];
  while (length > 0) {
    std::size_t const n = std::min(length, sizeof fresh);
    if (Rng_KernelRandom(fresh, n) != 0) {
      ::explicit_bzero(fresh, sizeof fresh);
      return false;
    }
    for (std::size_t i = 0; i < n; ++i) out[i] ^= fresh[i];
    out += n;
    length -= n;
  }
  ::explicit_bzero(fresh, sizeof fresh);
  return true;
}

// Counts how often the loop turns before the CPU clock enters its next slot of 10000 ticks, which
// on POSIX is 10 ms of CPU time. The count varies with what else the machine does and so serves as
// entropy; the call keeps a core busy all the while.
std::uint32_t measure(std::uint32_t* timer) {
  std::clock_t const first = std::clock() / 10000;
  std::uint32_t count = 0;
  while (std::clock() / 10000 == first) ++count;
  *timer = iRng_HighResTimer();
  return count;
}

}  // namespace

// Trace lines of the generator, each under the trace lock; error and warning
// lines carry their source location.
#define RNG_TRACE(level, ...)            \
  do {                                   \
    if (ct_level >= (level)) {           \
      DpLock();                          \
      DpTrc(fRngTraceFile, __VA_ARGS__); \
      DpUnlock();                        \
    }                                    \
  } while (0)
#define RNG_ERROR(writer, ...)              \
  do {                                      \
    if (ct_level >= 1) {                    \
      DpLock();                             \
      CTrcSaveLocation(__FILE__, __LINE__); \
      writer(fRngTraceFile, __VA_ARGS__);   \
      DpUnlock();                           \
    }                                       \
  } while (0)

namespace {
char const kSeparator[] = "-----------------------------------------------------------\n";
}  // namespace

extern "C" {

std::uint32_t nCallsOfRandomStep = 0;
void* fRngTraceFile = nullptr;

void Rng_SetTracefile(void* file) { fRngTraceFile = file; }

void iRng_SetPrngInitialized(unsigned char flag) { setInitialized(flag); }
unsigned char iRng_GetPrngInitialized(void) { return initialized(); }

int iRng_SetPrngStrength(std::uint32_t strength) {
  if (initialized() == 0) return 1;
  setStrength(strength);
  return 0;
}

std::uint32_t iRng_GetPrngStrength(void) { return initialized() != 0 ? strengthNow() : 0; }

std::uint32_t iRng_AddRandomness(std::uint32_t value, unsigned char flag) {
  if (flag != 0 && nValuesInEntropyPool < kPoolValues) EntropyPool[nValuesInEntropyPool++] = value;
  return nValuesInEntropyPool;
}

void iRng_GetRealRandom(std::uint32_t* count, std::uint32_t* timer) { *count = measure(timer); }

// Tops the pool up to `strength` values, from slot 0 if fresh is 1 and otherwise behind those
// already there. Each measurement gives two values, so 128 values from empty take 64 measurements,
// roughly 0.64 s of CPU time.
std::uint32_t iRng_FillEntropyPool(std::uint32_t strength, unsigned char fresh) {
  std::uint32_t index = 0;
  if (fresh == 1) {
    std::memset(EntropyPool, 0, sizeof EntropyPool);
    if (initialized() != 0) setStrength(strength);
  } else {
    index = nValuesInEntropyPool;
    if (index > strength) return index;
    std::fill(EntropyPool + index, EntropyPool + std::min(strength, kPoolValues), 0U);
    if (initialized() != 0 && strengthNow() < strength) setStrength(strength);
  }
  while (index < strength && index < kPoolValues) {
    std::uint32_t timer = 0;
    EntropyPool[index] = measure(&timer);
    // An odd start can leave just one slot at the end, as with index 255.
    if (index + 1 < kPoolValues) EntropyPool[index + 1] = timer;
    index += 2;
  }
  nValuesInEntropyPool = std::min(strength, kPoolValues);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  for (; index < kPoolValues; ++index) EntropyPool[index] = static_cast<std::uint32_t>(std::rand());
  return nValuesInEntropyPool;
}

// XOR keeps what the pool already held, so new values add to it and replace nothing. If the hash
// fails, EntropyPool and its count stay as they are, and a later call can use them.
void iRng_CompleteUpdate(void) {
  HA_CONTEXT c;
  if (int const rc = haHashAll(&c, EntropyPool, static_cast<std::int32_t>(nValuesInEntropyPool * 4), HA_SHA256, 0, 0);
      rc != 0) {
    ::explicit_bzero(&c, sizeof c);
    RNG_ERROR(DpTrcErr, "%.64s() : SHA-256 hash alg. returned with returncode: %d\n", "iRng_CompleteUpdate", rc);
    return;
  }
  for (std::size_t i = 0; i < 32; ++i) RandomPoolPlusUINT[i] ^= c.digest[i];
  ::explicit_bzero(&c, sizeof c);
  // The strength can rise here but not fall: after an init with 40, the first 128 collected values
  // lift it to 128.
  if (initialized() != 0 && strengthNow() < nValuesInEntropyPool) setStrength(nValuesInEntropyPool);
  std::memset(EntropyPool, 0, sizeof EntropyPool);
  nValuesInEntropyPool = 0;
}

// byteCount, not the return code, tells whether the buffer holds output: it is 16 once the kernel
// bytes are mixed in, even if the later pool hash fails and the step returns 2.
int iRng_RandomStep(RNG_STEP_RESULT* result) {
  result->byteCount = 0;
  // Every second step adds one value, so if nothing else adds any, this is reached about 256
  // steps, or 4096 bytes, after an init.
  if (nValuesInEntropyPool >= 128) {
    iRng_CompleteUpdate();
    if (ct_level >= 3) {
      EntLev = 3;
      RNG_TRACE(3, "RANDOM: Did CompleteUpdate after %d calls, size: %d, values in entropy-pool = %d\n",
                static_cast<int>(numberof_getrandomness_calls), 256, static_cast<int>(nValuesInEntropyPool));
      EntLev = 2;
    }
  }
  ++numberof_getrandomness_calls;

  HA_CONTEXT c;
  if (int const rc = haHashAll(&c, RandomPoolPlusUINT, 32, HA_MD5, 0, 0); rc != 0) {
    ::explicit_bzero(&c, sizeof c);
    RNG_ERROR(DpTrcErr, "%.64s() : MD5 hash alg. returned with returncode: %d\n", "iRng_RandomStep", rc);
    return 2;
  }
  std::memcpy(result->buffer, c.digest, kStepBytes);
  ::explicit_bzero(&c, sizeof c);
  if (!mixSystemRandom(result->buffer, kStepBytes)) {
    ::explicit_bzero(result->buffer, kStepBytes);
    return 2;
  }
  result->byteCount = kStepBytes;

  std::uint32_t const reading = iRng_HighResTimer();
  if (ins_toepfchen != 0) {
    iRng_AddRandomness(reading, 1);
  } else {
    // memmove, since the ranges overlap. The reading goes in front and the pool's last 4 bytes
    // move to offset 32, so the hash of all 36 bytes below still covers the whole old pool.
    std::memmove(RandomPoolPlusUINT + 4, RandomPoolPlusUINT, 32);
    std::memcpy(RandomPoolPlusUINT, &reading, 4);
  }
  ins_toepfchen = 1 - ins_toepfchen;

  if (int const rc = haHashAll(&c, RandomPoolPlusUINT, sizeof RandomPoolPlusUINT, HA_SHA256, 0, 0); rc != 0) {
    ::explicit_bzero(&c, sizeof c);
    // With the flag cleared, Rng_PseudoRandom returns 1 from its next call on, until an init fills
    // the pools again.
    setInitialized(0);
    RNG_ERROR(DpTrcErr, "%.64s() : SHA-256 hash alg. returned with returncode: %d\n", "iRng_RandomStep", rc);
    return 2;
  }
  std::memcpy(RandomPoolPlusUINT, c.digest, 32);
  ::explicit_bzero(&c, sizeof c);
  return 0;
}

std::uint32_t iRng_InitHighResTimer(void) {
  (void)pfclock1();
  std::uint32_t const resolution = 1000000000U / PfNanoClockResolution();
  double const threshold = resolution * 0.99;
  RNG_TRACE(2, "%.64s() :          Resolution of pfnanoclock-timer: %u  (threshold: %u)\n", "iRng_InitHighResTimer",
            resolution, static_cast<unsigned>(threshold));
  std::uint32_t result = 0;
  if (threshold > 0) {
    bUsePfnanoclockTimer = true;
    // Above a million ticks per second pfnanoclock is good enough and pfclock is not probed. That
    // is all the set flag means, and the trace below prints it as 0.
    if (resolution > 1000000U) bUseDefaultHrTimer = true;
    result = resolution;
  }
  if (!bUseDefaultHrTimer) {
    PfSetClock(2);
    (void)pfclock();
    if (PfIntervalSize(2) != 0) {
      std::uint32_t const size = PfIntervalSize(2);
      result = 0xFFFFFFFFU / size;
      // Sizes up to 4294 mean more than a million ticks per second: 4294967295 / 4294 is 1000225,
      // while 4295 gives 999992. The result is then held at 1000000.
      if (size <= 4294) {
        RNG_ERROR(DpTrcWarn, "%.64s() : A better high-resolution timer (res=%u) is available but not implemented.\n",
                  "iRng_InitHighResTimer", result);
        result = 1000000U;
      }
    } else {
      PfSetClock(1);
      (void)pfclock();
      if (PfIntervalSize(1) != 0) result = 0xFFFFFFFFU / PfIntervalSize(1);
    }
  }
  RNG_TRACE(2, "%.64s() : Use pfnanoclock timer = %d;   Use default timer = %d;   Resolution of timer: %u\n",
            "iRng_InitHighResTimer", bUsePfnanoclockTimer ? 1 : 0, bUseDefaultHrTimer ? 0 : 1, result);
  RNG_TRACE(2, "%s", kSeparator);
  return result;
}

std::uint32_t iRng_HighResTimer(void) {
  std::uint32_t value = 0;
  if (bUsePfnanoclockTimer) {
    std::uint64_t const a = pfnanoclock();
    // Folds 64 bits into 32 so that the high part counts too. A reading of 2^32 gives 1 ^ 1 = 0,
    // and such zeros are replaced by a pfclock reading below.
    value = static_cast<std::uint32_t>((a % 0xFFFFFFFFU) ^ (a / 0xFFFFFFFFU));
  } else {
    value = pfclock();
  }
  return value != 0 ? value : pfclock();
}

std::uint32_t Rng_PseudoRandomInit(std::uint32_t strength, unsigned char force) {
  strength = std::clamp(strength, 40U, kPoolValues);
  // An uninitialised generator reports strength 0, below the lower clamp of 40, so it cannot leave
  // here.
  if (force == 0 && iRng_GetPrngStrength() >= strength) return __atomic_load_n(&initTimerResolution, __ATOMIC_ACQUIRE);
  std::lock_guard<std::mutex> lock(rng_cs);
  RNG_TRACE(2, "%s", kSeparator);
  RNG_TRACE(2, "%.64s() : Initialization of the Pseudo-RNG  (%u/%u/%u)\n", "Rng_PseudoRandomInit", strength,
            iRng_GetPrngStrength(), 256U);
  RNG_TRACE(2, "%s", kSeparator);
  if (initTimerResolution == 0) __atomic_store_n(&initTimerResolution, iRng_InitHighResTimer(), __ATOMIC_RELEASE);
  // The timer has to be chosen before, because the fill reads it, and the flag set before the
  // fill, because the strength is stored only while it is set. A thread that sees the flag this
  // early still waits for rng_cs in its first step.
  setInitialized(1);
  iRng_FillEntropyPool(strength, 1);
  iRng_CompleteUpdate();
  return initTimerResolution;
}

int Rng_PseudoRandom(void* buffer, std::uint32_t length) {
  __atomic_store_n(&nCallsOfRandomStep, 0U, __ATOMIC_RELAXED);
  if (initialized() == 0) {
    RNG_ERROR(DpTrcErr, "%.64s() The Pseudo-RNG was not initialized.\n", "Rng_PseudoRandom");
    return 1;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  unsigned char local[kStepBytes];
  while (length > 0) {
    RNG_STEP_RESULT result{0, local};
    {
      std::lock_guard<std::mutex> lock(rng_cs);
      (void)iRng_RandomStep(&result);
      __atomic_add_fetch(&nCallsOfRandomStep, 1U, __ATOMIC_RELAXED);
    }
    if (result.byteCount == 0) {
      RNG_ERROR(DpTrcErr, "%.64s() Error in function: 'iRng_RandomStep'.\n", "Rng_PseudoRandom");
      return 2;
    }
    // A request for 40 bytes takes three steps and uses 16, 16 and 8 bytes of them; the unused
    // rest is wiped, not kept for the next call.
    std::uint32_t const n = std::min(length, kStepBytes);
    std::memcpy(out, local, n);
    ::explicit_bzero(local, sizeof local);
    out += n;
    length -= n;
  }
  return 0;
}

int Rng_PseudoRandomConvenience(void* buffer, std::uint32_t length) {
  Rng_PseudoRandomInit(128, 0);
  return Rng_PseudoRandom(buffer, length);
}

// Each block of 16 bytes costs 64 measurements, so 40 bytes take about 1.9 s of CPU time.
int Rng_RealRandom(void* buffer, std::uint32_t length) {
  if (realTimerResolution == 0) realTimerResolution = iRng_InitHighResTimer();
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t values[128];
  int rc = 0;
  while (length > 0) {
    for (std::size_t i = 0; i < 128; i += 2) values[i] = measure(&values[i + 1]);
    HA_CONTEXT c;
    if (haHashAll(&c, values, sizeof values, HA_MD5, 0, 0) != 0 || !mixSystemRandom(c.digest, kStepBytes)) {
      ::explicit_bzero(&c, sizeof c);
      RNG_ERROR(DpTrcErr, "%.64s() Hash-error in function: 'haHashAll'.\n", "Rng_RealRandom");
      rc = 2;
      // Leaves by break so that the values are wiped too.
      break;
    }
    std::uint32_t const n = std::min(length, kStepBytes);
    std::memcpy(out, c.digest, n);
    ::explicit_bzero(&c, sizeof c);
    out += n;
    length -= n;
  }
  ::explicit_bzero(values, sizeof values);
  return rc;
}

}  // extern "C"
