// The back-off of hint-based routing: the delay limits taken from the
// properties, doubling up to the maximum, and when a retry is let through,
// with the moment given by the test.

#include <gtest/gtest.h>

#include <vector>

#include "Interfaces/VELQOR/Connection/BackOffTimer.hpp"
#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using VELQOR::BackOffTimer;
using VELQOR::ConnectProperties;

constexpr std::uint64_t T0 = 1'000'000'000;  // any moment after the clock's start

// A null argument leaves the property unset, which is how the cases reach the built-in limits of 5
// and 300.
BackOffTimer timerWith(const char* minimum, const char* maximum) {
  ConnectProperties properties(mion::allocator::global_allocator());
  if (minimum != nullptr) properties.put("HINTROUTINGBACKOFFMIN", minimum);
  if (maximum != nullptr) properties.put("HINTROUTINGBACKOFFMAX", maximum);
  return BackOffTimer(properties);
}

TEST(BackOffTimer, LimitsFromTheProperties) {
  // Limits that don't fit are dropped as a pair. A minimum of 3 is below 5, so the maximum of 60
  // beside it is lost too; 20 with 10 is the wrong way round; 4 lies below the default minimum,
  // and 400 alone lies above the default maximum. Each of these gives 5 and 300.
  struct Case {
    const char* minimum;
    const char* maximum;
    std::uint64_t expectedMinimum;
    std::uint64_t expectedMaximum;
  } cases[] = {
      {nullptr, nullptr, 5, 300}, {"7", "60", 7, 60},       {"3", "60", 5, 300},    {"3", nullptr, 5, 300},
      {"10", "10", 10, 10},       {"20", "10", 5, 300},     {nullptr, "4", 5, 300}, {"5", "5", 5, 5},
      {nullptr, "400", 5, 400},   {"400", nullptr, 5, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.minimum ? c.minimum : "-") << "/" << (c.maximum ? c.maximum : "-"));
    const BackOffTimer timer = timerWith(c.minimum, c.maximum);
    EXPECT_EQ(timer.getMinimumDelay(), c.expectedMinimum);
    EXPECT_EQ(timer.getMaximumDelay(), c.expectedMaximum);
    EXPECT_EQ(timer.getCurrentDelay(), 0u);
    EXPECT_EQ(timer.getLastBackOff(), 0u);
  }
}

TEST(BackOffTimer, DelaysDoubleUpToTheMaximum) {
  BackOffTimer timer = timerWith(nullptr, nullptr);
  std::vector<std::uint64_t> delays;
  // The eighth failure is needed to show that the value stays at the limit: 160 doubles to 320, is
  // cut to 300, and remains 300.
  for (int i = 0; i < 8; ++i) {
    timer.backOff(T0 + static_cast<std::uint64_t>(i));
    delays.push_back(timer.getCurrentDelay());
  }
  EXPECT_EQ(delays, (std::vector<std::uint64_t>{5, 10, 20, 40, 80, 160, 300, 300}));
  EXPECT_EQ(timer.getLastBackOff(), T0 + 7);

  // With equal limits there is no room to double, so the delay is constant.
  BackOffTimer constant = timerWith("10", "10");
  for (int i = 0; i < 3; ++i) constant.backOff(T0);
  EXPECT_EQ(constant.getCurrentDelay(), 10u);
}

TEST(BackOffTimer, RetryOnlyAfterMoreThanTheDelay) {
  BackOffTimer timer = timerWith(nullptr, nullptr);
  // Before the first back-off there is nothing to wait for, whatever the moment.
  EXPECT_TRUE(timer.isRetryOk(T0));
  EXPECT_TRUE(timer.isRetryOk());

  timer.backOff(T0);
  EXPECT_FALSE(timer.isRetryOk(T0));
  // The delay counts in seconds and the moments in milliseconds, so 5 means 5000, and exactly 5000
  // is still too early.
  EXPECT_FALSE(timer.isRetryOk(T0 + 5000));
  EXPECT_TRUE(timer.isRetryOk(T0 + 5001));

  // The next failure doubles the wait from its own moment.
  timer.backOff(T0 + 6000);
  // The delay is now 10, counted from T0 + 6000, so T0 + 16000 is the last refused moment.
  EXPECT_FALSE(timer.isRetryOk(T0 + 16000));
  EXPECT_TRUE(timer.isRetryOk(T0 + 16001));

  timer.reset();
  // This moment was refused before the reset, as it is when the last back-off happened.
  EXPECT_TRUE(timer.isRetryOk(T0 + 6000));
  EXPECT_EQ(timer.getCurrentDelay(), 0u);
  EXPECT_EQ(timer.getLastBackOff(), 0u);
  // After a reset the delays start again at the minimum.
  timer.backOff(T0);
  EXPECT_EQ(timer.getCurrentDelay(), 5u);
}

TEST(BackOffTimer, AClockThatSteppedBackLetsTheRetryThrough) {
  BackOffTimer timer = timerWith(nullptr, nullptr);
  timer.backOff(T0);
  // The moment lies before the back-off, so a plain unsigned difference would wrap round. The
  // retry is let through instead of waiting for the clock to catch up.
  EXPECT_TRUE(timer.isRetryOk(T0 - 1));
}

TEST(BackOffTimer, TheTimerOwnClockMovesOn) {
  BackOffTimer timer = timerWith(nullptr, nullptr);
  const std::uint64_t before = BackOffTimer::nowMillis();
  timer.backOff();
  EXPECT_GE(timer.getLastBackOff(), before);
  EXPECT_GT(timer.getLastBackOff(), 0u);
  // Holds as long as less than the first delay of five seconds passes between the two calls.
  EXPECT_FALSE(timer.isRetryOk());
}

}  // namespace
