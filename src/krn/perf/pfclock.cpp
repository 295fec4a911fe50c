/*
 * Gives microsecond readings through a main, a statistic and a runtime clock, each a function
 * pointer chosen from an environment variable on first use or by a setter. A pointer leads either
 * to the wall clock or to processor time, whose raw ticks are divided by a calibrated factor.
 * Calibration spins against the wall clock on the first processor-time reading or a query such as
 * pfget1_clks_per_mu, unless pfset_adjust or pfinit_clock came first. The factors, the wrap limit
 * and the default stamp are globals shared by these functions.
 */
#include "krn/perf/pfclock.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using Clock = std::uint32_t (*)();

Clock pf_act_clock = nullptr;
Clock pf_act_stat_clock = nullptr;
Clock pf_act_runtime_clock = nullptr;
bool pfset_called = false;
// Ticks per microsecond times ten, so 10 means one tick per microsecond; derive() makes the
// whole-number form from it.
std::uint32_t pfclks_per_mu10 = 10;
std::uint32_t pfclks_per_mu = 1;
std::uint32_t pfclk_null_time10 = 0;
std::uint32_t pfclk_null_time = 0;
std::uint32_t max_interval_sec = 0;
bool pfclock1_started = false;
std::uint32_t lastStamp = 0;

// This is 0xFFFFFFFF minus 1,000,000. On the full 32-bit range a second reading 100 below the
// first gives 0xFFFFFF9C, which is above the cap, so pfclock_diff returns 0 for a clock that
// stepped back by up to a second.
constexpr std::uint32_t kCapDifference = 0xFFF0BDBFU;
constexpr std::uint32_t kWallInterval = 4294;

std::uint32_t kind1() { return pfclock2(); }
std::uint32_t kind2() { return pfclock1(); }

Clock chooseFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || std::strcmp(value, "zyr_clock") == 0) return kind2;
  if (std::strcmp(value, "gettimeofday") == 0) return kind1;
  std::fprintf(stderr, "*** ERROR => bad %s variable >%s<\n", variable, value);
  return kind2;
}

// Readings run from 0 to max_pfclock_val. With a maximum of 429496729, going from 429496720 to 5
// gives 15. For the full 32-bit range the added term is 0 and the unsigned subtraction alone is
// right.
std::uint32_t wrapped(std::uint32_t first, std::uint32_t second) {
  std::uint32_t d = second - first;
  if (second < first) d += max_pfclock_val + 1;
  return d;
}

std::uint64_t wallMicros() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  return static_cast<std::uint64_t>(tv.tv_sec) * 1000000U + static_cast<std::uint64_t>(tv.tv_usec);
}

// Spins instead of sleeping, because processor time hardly advances in a sleeping process and
// calibration would see no ticks.
std::uint64_t waitAtLeast(std::uint64_t start, std::uint64_t micros) {
  std::uint64_t now = wallMicros();
  while (now - start < micros) now = wallMicros();
  return now;
}

// Rounds the tenfold values to the nearest whole: 14 gives 1 and 15 gives 2. A factor of 4 would
// give 0 and is raised to 1, since pfclock1 divides by it.
void derive() {
  pfclks_per_mu = (pfclks_per_mu10 + 5) / 10;
  if (pfclks_per_mu == 0) pfclks_per_mu = 1;
  pfclk_null_time = (pfclk_null_time10 + 5) / 10;
}

// Ticks of the main clock per tenth of a microsecond, against the wall clock.
std::uint32_t adjust_clock() {
  max_pfclock_val = 0x80000000U;
  std::uint64_t const begin = wallMicros();
  for (int i = 0; i < 1000; ++i) (void)wallMicros();
  std::uint64_t const cost = (wallMicros() - begin) / 1000;
  std::uint32_t best = 1;
  std::uint64_t bestDeviation = 0xFFFFFFFFU;
  for (int round = 0; round < 20; ++round) {
    // A divisor of 1 makes the processor-time clock return raw ticks, so each round measures
    // afresh.
    pfclks_per_mu = 1;
    pfclks_per_mu10 = 10;
    std::uint64_t estimate = 0x80000000U;
    for (int m = 0; m < 3; ++m) {
      std::uint32_t const c0 = pfclock();
      std::uint64_t const w0 = wallMicros();
      waitAtLeast(w0, 150001);
      std::uint32_t const c1 = pfclock();
      std::uint64_t const w1 = wallMicros();
      // With 300000 ticks in 150000 microseconds the quotient is 200, and (200 + 5) / 10 is 20,
      // meaning two ticks per microsecond. The smallest of three results is kept.
      std::uint64_t const e = (static_cast<std::uint64_t>(wrapped(c0, c1)) * 100 / (w1 - w0 + cost) + 5) / 10;
      if (e < estimate) estimate = e;
    }
    pfclks_per_mu10 = estimate == 0 ? 1 : static_cast<std::uint32_t>(estimate);
    derive();
    std::uint32_t const c0 = pfclock();
    std::uint64_t const w0 = wallMicros();
    std::uint64_t const w1 = waitAtLeast(w0, 150001);
    std::uint32_t const c1 = pfclock();
    std::uint64_t const clockMicros = wrapped(c0, c1);
    std::uint64_t const deviation = clockMicros > w1 - w0 ? clockMicros - (w1 - w0) : (w1 - w0) - clockMicros;
    // The new factor is already in force for this check. If no round of the 20 drifts by less than
    // 500 microseconds, the factor with the least drift is used.
    if (deviation < 500) return pfclks_per_mu10;
    if (deviation < bestDeviation) {
      bestDeviation = deviation;
      best = pfclks_per_mu10;
    }
  }
  pfclks_per_mu10 = best;
  derive();
  return best;
}

// Cost of one main-clock reading in tenths of a microsecond.
std::uint32_t clock_null_time() {
  std::uint32_t smallest = 160;
  for (int trial = 0; trial < 200; ++trial) {
    std::uint32_t const first = pfclock();
    std::uint32_t last = first;
    for (int i = 0; i < 20; ++i) last = pfclock();
    std::uint32_t const spread = wrapped(first, last);
    if (spread < smallest) smallest = spread;
  }
  // The spread covers 20 readings, so half of it is the cost of one in tenths: 40 microseconds
  // make 2 per reading, or 20 tenths. Without a trial below 160 the result is 0.
  return smallest < 160 ? smallest / 2 : 0;
}

}  // namespace

extern "C" {

std::uint32_t max_pfclock_val = 0xFFFFFFFFU;
std::uint64_t max_pfnanoclock_val = 0xFFFFFFFFFFFFFFFFULL;

std::uint32_t pfclock(void) {
  if (pf_act_clock == nullptr) pf_act_clock = chooseFromEnvironment("PFCLOCK");
  return pf_act_clock();
}

std::uint32_t pfclock1(void) {
  if (!pfclock1_started) {
    // Set before calibrating, because adjust_clock reads pfclock, which can lead back here.
    pfclock1_started = true;
    if (!pfset_called) init_globals();
    derive();
    max_interval_sec = kWallInterval / pfclks_per_mu;
  }
  return static_cast<std::uint32_t>(std::clock()) / pfclks_per_mu;
}

std::uint32_t pfclock2(void) { return static_cast<std::uint32_t>(wallMicros()); }

std::uint32_t pfclock3(std::uint32_t* seconds, std::uint32_t* microseconds) {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  *seconds = static_cast<std::uint32_t>(tv.tv_sec);
  *microseconds = static_cast<std::uint32_t>(tv.tv_usec);
  return *microseconds;
}

std::uint32_t PfStatisticClock(void) {
  if (pf_act_stat_clock == nullptr) pf_act_stat_clock = chooseFromEnvironment("PFSTATCLOCK");
  return pf_act_stat_clock();
}

std::uint32_t PfRuntimeClock(int type) {
  switch (type) {
    case 0:
      if (pf_act_runtime_clock == nullptr) pf_act_runtime_clock = chooseFromEnvironment("PFCLOCK");
      return pf_act_runtime_clock();
    case 1:
      return kind1();
    case 2:
      return kind2();
    default:
      return 0;
  }
}

std::uint64_t pfnanoclock(void) { return static_cast<std::uint64_t>(pfclock1()) * 1000U; }
std::uint64_t PfNanoClockInterval(void) { return max_pfnanoclock_val / 1000000000U; }
std::uint32_t PfNanoClockResolution(void) { return 1; }

int PfSetClock(int kind) {
  if (kind == 1) pf_act_clock = kind1;
  if (kind == 2) pf_act_clock = kind2;
  return 0;
}

int PfSetStatisticClock(int kind) {
  if (kind == 1) pf_act_stat_clock = kind1;
  if (kind == 2) pf_act_stat_clock = kind2;
  return 0;
}

int PfGetStatisticClock(void) { return pf_act_stat_clock == kind2 ? 2 : 1; }

int PfSetRuntimeClock(int kind) {
  if (kind == 1) pf_act_runtime_clock = kind1;
  if (kind == 0 || kind == 2) pf_act_runtime_clock = kind2;
  return 0;
}

int PfGetRuntimeClock(void) { return pf_act_runtime_clock == kind2 ? 2 : 1; }

std::uint32_t PfIntervalSize(int kind) {
  if (kind == 1) return kWallInterval;
  if (kind == 2) return max_interval_sec;
  return 0;
}

std::uint32_t PfClock1Interval(void) { return max_interval_sec; }
std::uint32_t PfClock2Interval(void) { return kWallInterval; }

std::uint32_t pfclock_diff(std::uint32_t first, std::uint32_t second) {
  std::uint32_t const d = wrapped(first, second);
  return d > kCapDifference ? 0 : d;
}

// A stamp of 0 means no earlier reading, so the difference is 0 and the time is just recorded. A
// null stamp selects the one shared by PfTime callers; an independent interval needs its own
// stamp, read with the same type each time.
int PfTime2(int type, std::uint32_t* stamp, std::uint32_t* difference) {
  std::uint32_t& last = stamp != nullptr ? *stamp : lastStamp;
  std::uint32_t const now = PfRuntimeClock(type);
  *difference = last == 0 ? 0 : wrapped(last, now);
  last = now;
  return 0;
}

int PfTime(int type, std::uint32_t* difference) { return PfTime2(type, nullptr, difference); }

std::uint32_t timeval_diff(const struct timeval* first, const struct timeval* second) {
  return static_cast<std::uint32_t>((second->tv_sec - first->tv_sec) * 1000000 + second->tv_usec - first->tv_usec);
}

std::uint32_t delay_usec(std::uint32_t microseconds) {
  std::uint64_t const start = wallMicros();
  std::uint64_t now = start;
  while (now - start <= microseconds) now = wallMicros();
  return static_cast<std::uint32_t>(now - start);
}

int pfset_adjust(std::uint32_t ticks10, std::uint32_t nullTime10) {
  pfclks_per_mu10 = ticks10;
  pfclk_null_time10 = nullTime10;
  derive();
  pfset_called = true;
  return 0;
}

int pfinit_clock(std::uint32_t* ticks10, std::uint32_t* nullTime10) {
  pfset_called = true;
  *ticks10 = adjust_clock();
  *nullTime10 = clock_null_time();
  // pfclock1 divides a 32-bit tick count, so its readings cannot exceed this value: a factor of 10
  // gives 429496729.
  max_pfclock_val = 0xFFFFFFFFU / pfclks_per_mu;
  return 0;
}

void init_globals(void) {
  // Raised first, as pfclock1 would otherwise start a second calibration inside this one.
  pfset_called = true;
  std::uint32_t const ticks10 = adjust_clock();
  std::uint32_t const nullTime10 = clock_null_time();
  max_pfclock_val = 0xFFFFFFFFU / pfclks_per_mu;
  pfset_adjust(ticks10, nullTime10);
}

std::uint32_t pfget1_clks_per_mu(void) {
  if (!pfset_called) init_globals();
  return (pfclks_per_mu10 + 5) / 10;
}

std::uint32_t pfget2_clks_per_mu10(void) {
  if (!pfset_called) init_globals();
  return pfclks_per_mu10;
}

std::uint32_t pfget3_clk_null_time(void) {
  if (!pfset_called) init_globals();
  return (pfclk_null_time10 + 5) / 10;
}

std::uint32_t pfget4_clk_null_time10(void) {
  if (!pfset_called) init_globals();
  return pfclk_null_time10;
}

int pfget5_adjust(std::uint32_t* ticks, std::uint32_t* nullTime) {
  *ticks = pfget1_clks_per_mu();
  *nullTime = pfget3_clk_null_time();
  return 0;
}

// Copies the stored values as they are; unlike pfget5_adjust it does not start a calibration.
int pfget6_adjust10(std::uint32_t* ticks10, std::uint32_t* nullTime10) {
  *ticks10 = pfclks_per_mu10;
  *nullTime10 = pfclk_null_time10;
  return 0;
}

}  // extern "C"
