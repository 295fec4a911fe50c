// Microsecond performance clocks. Kind 1 is the wall clock (gettimeofday),
// kind 2 the processor-time clock scaled to microseconds by a factor
// calibrated against the wall clock on first use. Readings are 32-bit and
// wrap; the difference helpers correct for one wrap.
#pragma once

#include <sys/time.h>

#include <cstdint>

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

extern std::uint32_t max_pfclock_val;
extern std::uint64_t max_pfnanoclock_val;

std::uint32_t pfclock(void);
std::uint32_t pfclock1(void);
std::uint32_t pfclock2(void);
std::uint32_t pfclock3(std::uint32_t* seconds, std::uint32_t* microseconds);
std::uint32_t PfStatisticClock(void);
std::uint32_t PfRuntimeClock(int type);
std::uint64_t pfnanoclock(void);
std::uint64_t PfNanoClockInterval(void);
std::uint32_t PfNanoClockResolution(void);

int PfSetClock(int kind);
int PfSetStatisticClock(int kind);
int PfGetStatisticClock(void);
int PfSetRuntimeClock(int kind);
int PfGetRuntimeClock(void);

std::uint32_t PfIntervalSize(int kind);
std::uint32_t PfClock1Interval(void);
std::uint32_t PfClock2Interval(void);
// second - first across one wrap; implausibly large results give 0.
std::uint32_t pfclock_diff(std::uint32_t first, std::uint32_t second);
int PfTime(int type, std::uint32_t* difference);
int PfTime2(int type, std::uint32_t* stamp, std::uint32_t* difference);
std::uint32_t timeval_diff(const struct timeval* first, const struct timeval* second);
std::uint32_t delay_usec(std::uint32_t microseconds);

int pfset_adjust(std::uint32_t ticks10, std::uint32_t nullTime10);
int pfinit_clock(std::uint32_t* ticks10, std::uint32_t* nullTime10);
void init_globals(void);
std::uint32_t pfget1_clks_per_mu(void);
std::uint32_t pfget2_clks_per_mu10(void);
std::uint32_t pfget3_clk_null_time(void);
std::uint32_t pfget4_clk_null_time10(void);
int pfget5_adjust(std::uint32_t* ticks, std::uint32_t* nullTime);
int pfget6_adjust10(std::uint32_t* ticks10, std::uint32_t* nullTime10);

}  // extern "C"
#pragma GCC visibility pop
