/*
 * Checks tick arithmetic and clock selection in the performance layer. One test sets the global
 * max_pfclock_val to fix where the counter wraps and puts the old value back at its end. The
 * others choose clocks by setter or environment word and read the choice back by getter, so each
 * check depends on the calls before it.
 */
#include "krn/perf/pfclock.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(PerfClock, DifferencesAcrossTheWrap) {
  std::uint32_t const saved = max_pfclock_val;
  max_pfclock_val = 0xFFFFFFFFU;
  // From 0xFFFFFFF0 it takes 16 ticks to reach the wrap and 16 more to reach 16, hence 32.
  // Distances from 0xFFF0BDC0 up count as implausible and give 0.
  struct Case {
    std::uint32_t first;
    std::uint32_t second;
    std::uint32_t difference;
  } const cases[] = {
      {0xFFFFFFF0U, 16, 32},
      {100, 250, 150},
      {5, 5, 0},
      {0, 0xFFF0BDBFU, 0xFFF0BDBFU},
      {0, 0xFFF0BDC0U, 0},
      {10, 9, 0},  // one below a full turn is implausible
      {0xFFF0BDC0U, 0xFFFFFFFFU, 0xF423F},
  };
  for (auto const& c : cases) EXPECT_EQ(c.difference, pfclock_diff(c.first, c.second)) << c.first << " " << c.second;

  // A calibrated clock of fewer values wraps at its own top.
  max_pfclock_val = 0x7FFFFFFFU;
  EXPECT_EQ(32U, pfclock_diff(0x7FFFFFF0U, 16));
  max_pfclock_val = saved;

  // The microsecond part falls from 900000 to 100000, so a second is borrowed: 12.1 s less 10.9 s
  // is 1200000 microseconds.
  timeval a{10, 900000};
  timeval b{12, 100000};
  EXPECT_EQ(1200000U, timeval_diff(&a, &b));
}

TEST(PerfClock, ChoicesAndIntervals) {
  EXPECT_EQ(0U, PfIntervalSize(3));
  EXPECT_EQ(4294U, PfIntervalSize(1));
  EXPECT_EQ(4294U, PfClock2Interval());
  EXPECT_EQ(1U, PfNanoClockResolution());
  EXPECT_EQ(0U, PfRuntimeClock(7));

  EXPECT_EQ(0, PfSetRuntimeClock(1));
  EXPECT_EQ(1, PfGetRuntimeClock());
  EXPECT_EQ(0, PfSetRuntimeClock(9));  // unchanged
  EXPECT_EQ(1, PfGetRuntimeClock());
  // Choice 0 is not reported as 0: the getter then answers 2.
  EXPECT_EQ(0, PfSetRuntimeClock(0));
  EXPECT_EQ(2, PfGetRuntimeClock());

  EXPECT_EQ(0, PfSetClock(1));
  EXPECT_EQ(0, PfSetClock(5));  // unchanged: still the wall clock
  std::uint32_t seconds = 0;
  std::uint32_t micros = 0;
  pfclock3(&seconds, &micros);
  std::uint32_t const wall = seconds * 1000000U + micros;
  EXPECT_LT(pfclock() - wall, 10000000U);

  std::uint32_t stamp = 0;
  // Starts at 99 so that the 0 must have been written by the call.
  std::uint32_t difference = 99;
  EXPECT_EQ(0, PfTime2(1, &stamp, &difference));
  EXPECT_EQ(0U, difference);  // first call
  EXPECT_NE(0U, stamp);
}

TEST(PerfClock, BadEnvironmentWordIsNamedAndFallsBack) {
  ::setenv("PFSTATCLOCK", "sundial", 1);
  testing::internal::CaptureStderr();
  (void)PfStatisticClock();
  std::string const err = testing::internal::GetCapturedStderr();
  ::unsetenv("PFSTATCLOCK");
  EXPECT_EQ("*** ERROR => bad PFSTATCLOCK variable >sundial<\n", err);
  EXPECT_EQ(2, PfGetStatisticClock());
  EXPECT_EQ(0, PfSetStatisticClock(1));
  EXPECT_EQ(1, PfGetStatisticClock());
}

}  // namespace
