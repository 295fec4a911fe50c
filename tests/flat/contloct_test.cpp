/*
 * Checks a local clock that runs at half speed through the two hours in which the autumn switch
 * makes ordinary local time pass the same hour twice. The fixture puts a written-out zone rule
 * into TZ and then initialises the converter; zone and mode are process-wide, so both are set
 * again after each test. The cases turn seconds around the switch into clock texts, invert them
 * with mktime_cont, and change the mode through the setter or a parameter reader.
 */
#include "flat/contloct.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Central European rules written out, so no zone database is needed: daylight
// time ends at 03:00 daylight time, the clocks go back to 02:00.
constexpr char kZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr time_t kSwitch = 1729990800;  // 2024-10-27 01:00:00 UTC, the first standard-time second

class ContinuousLocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    char const* old = std::getenv("TZ");
    hadZone_ = old != nullptr;
    // Copied, because the setenv below may invalidate the pointer getenv returned; hadZone_ keeps
    // an unset TZ apart from an empty one.
    if (hadZone_) oldZone_ = old;
    ::setenv("TZ", kZone, 1);
    ::tzset();
    ContLoct_Init(nullptr);
  }
  void TearDown() override {
    if (hadZone_)
      ::setenv("TZ", oldZone_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    ContLoct_Init(nullptr);
  }
  static std::string Clock(struct tm const* t) {
    char text[32];
    std::strftime(text, sizeof text, "%H:%M:%S", t);
    return std::string(text) + (t->tm_isdst > 0 ? " D" : " S");
  }

 private:
  bool hadZone_ = false;
  std::string oldZone_;
};

TEST_F(ContinuousLocalTime, HalfSpeedThroughTheDoubleInterval) {
  struct Case {
    time_t offset;
    char const* on;
    char const* off;
  } const cases[] = {
      {-3601, "01:59:59 D", "01:59:59 D"}, {-3600, "02:00:00 D", "02:00:00 D"}, {0, "02:30:00 D", "02:00:00 S"},
      {1, "02:30:00 D", "02:00:01 S"},     {3599, "02:59:59 D", "02:59:59 S"},  {3600, "03:00:00 S", "03:00:00 S"},
  };
  for (auto const& c : cases) {
    time_t const t = kSwitch + c.offset;
    // Drops the "off" left by the previous round, since the next two expectations need the halved
    // reading. Offset 1 is 3601 seconds into the interval; half of that, rounded down, is 1800
    // seconds, hence 02:30:00.
    ContLoct_Init(nullptr);
    EXPECT_EQ(c.on, Clock(localtime_cont(&t))) << c.offset;
    struct tm mine;
    EXPECT_EQ(c.on, Clock(localtime_cont_r(&t, &mine))) << c.offset;
    ASSERT_EQ(0, abSet_contloctime("contloctime", "off"));
    time_t const outside = kSwitch - 86400;
    ASSERT_NE(nullptr, localtime_cont(&outside));  // carries the new mode into force
    EXPECT_EQ(c.off, Clock(localtime_cont(&t))) << c.offset;
  }
}

TEST_F(ContinuousLocalTime, IntervalFoundFromInsideOnly) {
  time_t start = 0, end = 0;
  for (time_t offset : {-3600, -1, 0, 1800, 3599}) {
    EXPECT_EQ(1, IsDoubleInterval_GetInterval(kSwitch + offset, &start, &end)) << offset;
    EXPECT_EQ(kSwitch - 3600, start);
    EXPECT_EQ(kSwitch + 3600, end);
  }
  // The interval is half open: kSwitch - 3601 is the last second before it, kSwitch + 3600 the
  // first one after it.
  for (time_t t : {kSwitch - 3601, kSwitch + 3600, kSwitch - 100 * 86400, time_t{7200}, time_t{0}, time_t{-5}})
    EXPECT_EQ(0, IsDoubleInterval(t)) << t;
  // The start of daylight time has no double interval.
  EXPECT_EQ(0, IsDoubleInterval(1711846800));
}

TEST_F(ContinuousLocalTime, MktimeInvertsTheHalvedReading) {
  for (time_t offset : {-3600, -3000, -2, 0, 2, 1801, 3598, 3599}) {
    time_t const t = kSwitch + offset;
    struct tm reading = *localtime_cont(&t);
    // Two seconds share one halved reading and the inverse gives the earlier one: offset 1801 is
    // 5401 seconds in, an odd number, so offset 1800 is expected.
    time_t const expected = t - ((t - (kSwitch - 3600)) % 2);
    EXPECT_EQ(expected, mktime_cont(&reading)) << offset;
  }
  time_t const summer = kSwitch - 90 * 86400;
  struct tm reading = *localtime_cont(&summer);
  EXPECT_EQ(summer, mktime_cont(&reading));
}

TEST_F(ContinuousLocalTime, ModeFromSetterAndParameterReader) {
  // A refused value returns 1 and leaves the mode as it was.
  EXPECT_EQ(1, abSet_contloctime("contloctime", "maybe"));
  time_t const t = kSwitch;
  EXPECT_EQ("02:30:00 D", Clock(localtime_cont(&t)));
  EXPECT_EQ(0, abSet_contloctime("contloctime", "off"));
  // Inside the interval the buffered mode stays until a time outside one is converted.
  EXPECT_EQ("02:30:00 D", Clock(localtime_cont(&t)));
  time_t const outside = kSwitch + 86400;
  localtime_cont(&outside);
  EXPECT_EQ("02:00:00 S", Clock(localtime_cont(&t)));
  // A null value turns the halved reading on again, once an outside time has been converted.
  EXPECT_EQ(0, abSet_contloctime("contloctime", nullptr));
  localtime_cont(&outside);
  EXPECT_EQ("02:30:00 D", Clock(localtime_cont(&t)));
  EXPECT_EQ(0, abTest_contloctime());

  ContLoct_Init([](char const* name) -> char const* {
    return std::strcmp(name, "zdate/DSTswitch_contloctime") == 0 ? "off" : nullptr;
  });
  // Initialising takes effect at once, without a conversion outside the interval first.
  EXPECT_EQ("02:00:00 S", Clock(localtime_cont(&t)));
  ContLoct_Init([](char const*) -> char const* { return "yes"; });
  EXPECT_EQ("02:30:00 D", Clock(localtime_cont(&t)));
}

TEST_F(ContinuousLocalTime, CtimeTexts) {
  time_t const t = kSwitch;
  EXPECT_STREQ("Sun Oct 27 02:30:00 2024\n", ctime_cont(&t));
  char buffer[26];
  EXPECT_STREQ("Sun Oct 27 02:30:00 2024\n", ctime_cont_r(&t, buffer));
}

}  // namespace
