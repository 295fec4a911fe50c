/*
 * Checks the calendar arithmetic on its own, without the output converter. Day numbers count from
 * 0 for 0001-01-01 to MaxDayNumber for 9999-12-31, one below the DAYDATE wire values. One test
 * walks through all days, converting each to a date and back and comparing it with the successor
 * of the previous date; another compares January firsts with a table of Python ordinals. The rest
 * cover the range limits and the splitting of second and tick counts into fields.
 */
#include "Interfaces/VELQOR/Conversion/Output/DayNumberCalendar.hpp"

#include <gtest/gtest.h>

namespace VELQOR::Conversion::DayNumberCalendar {
namespace {

#include "data/calendar_vectors.inc"

// 1500 is a leap year only with gregorian false; 2000 is one either way.
bool isLeap(int year, bool gregorian) {
  return gregorian ? (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) : year % 4 == 0;
}

int daysInMonth(int year, int month, bool gregorian) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year, gregorian) ? 29 : days[month - 1];
}

TEST(DayNumberCalendar, EveryDayRoundTripsAndFollowsItsPredecessor) {
  CalendarDate previous;
  ASSERT_TRUE(toDate(0, previous));
  EXPECT_EQ(previous.year, 1);
  EXPECT_EQ(previous.month, 1);
  EXPECT_EQ(previous.day, 1);
  for (std::int64_t d = 1; d <= MaxDayNumber; ++d) {
    CalendarDate date;
    ASSERT_TRUE(toDate(d, date));
    ASSERT_EQ(toDayNumber(date.year, date.month, date.day), d);
    // gregorianDayNumber() is compared from 1583, the first year that lies wholly in the Gregorian
    // calendar.
    if (date.year > 1582) {
      ASSERT_EQ(gregorianDayNumber(std::uint32_t(date.year), std::uint32_t(date.month), std::uint32_t(date.day)), d);
      // This overload takes the century and the year within it separately, so 2024 is passed as 20
      // and 24.
      ASSERT_EQ(gregorianDayNumber(std::uint32_t(date.year / 100), std::uint32_t(date.year % 100),
                                   std::uint32_t(date.month), std::uint32_t(date.day)),
                d);
    }
    if (d == 577737) {
      // The switch: Thursday 1582-10-04 (Julian) is followed by Friday
      // 1582-10-15 (Gregorian).
      EXPECT_EQ(previous.day, 4);
      EXPECT_EQ(date.year, 1582);
      EXPECT_EQ(date.month, 10);
      EXPECT_EQ(date.day, 15);
    } else {
      // The walk has passed the switch here, so the Gregorian leap rule applies to the month being
      // left.
      const bool gregorian = d > 577737;
      CalendarDate next = previous;
      if (++next.day > daysInMonth(previous.year, previous.month, gregorian)) {
        next.day = 1;
        if (++next.month > 12) {
          next.month = 1;
          ++next.year;
        }
      }
      ASSERT_EQ(date.year, next.year) << d;
      ASSERT_EQ(date.month, next.month) << d;
      ASSERT_EQ(date.day, next.day) << d;
    }
    previous = date;
  }
  EXPECT_EQ(previous.year, 9999);
  EXPECT_EQ(previous.month, 12);
  EXPECT_EQ(previous.day, 31);
}

TEST(DayNumberCalendar, GregorianYearsMatchPythonOrdinals) {
  for (int i = 0; i < int(sizeof JanuaryFirstOrdinal / sizeof JanuaryFirstOrdinal[0]); ++i) {
    const int year = FirstTableYear + i;
    // Python's ordinals start at 1, which takes off one, and the Julian days add two. For 2024 the
    // ordinal 738886 becomes 738887.
    const std::int64_t dayNumber = std::int64_t(JanuaryFirstOrdinal[i]) + 1;
    ASSERT_EQ(toDayNumber(year, 1, 1), dayNumber) << year;
    CalendarDate date;
    ASSERT_TRUE(toDate(dayNumber, date));
    ASSERT_EQ(date.year, year);
    ASSERT_EQ(date.month, 1);
    ASSERT_EQ(date.day, 1);
  }
}

TEST(DayNumberCalendar, OutOfRangeIsRefused) {
  CalendarDate date;
  EXPECT_FALSE(toDate(-1, date));
  EXPECT_FALSE(toDate(MaxDayNumber + 1, date));
  TimestampFields fields;
  EXPECT_FALSE(splitSeconds(-1, fields));
  // The first second of year 10000: 3652061 days of 86400 seconds. The last accepted count is one
  // less.
  EXPECT_FALSE(splitSeconds(315538070400LL, fields));
  EXPECT_FALSE(splitLongdateUnits(3155380704000000000LL, fields));
}

TEST(DayNumberCalendar, SplitsTimestamps) {
  struct Case {
    // Ticks of 100 ns if longdate is set, otherwise seconds, in both cases without the 1 added on
    // the wire.
    std::int64_t units;
    bool longdate;
    int year, month, day, hour, minute, second;
    std::uint32_t fraction;
  };
  const Case cases[] = {
      {638398820967890123LL, true, 2024, 1, 1, 12, 34, 56, 789012300},
      {63839882096LL, false, 2024, 1, 1, 12, 34, 56, 0},
      {499163904000000000LL, true, 1582, 10, 4, 0, 0, 0, 0},
      {499164768000000000LL, true, 1582, 10, 15, 0, 0, 0, 0},
      {3155380703999999999LL, true, 9999, 12, 31, 23, 59, 59, 999999900},
      {315538070399LL, false, 9999, 12, 31, 23, 59, 59, 0},
      {0, true, 1, 1, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TimestampFields f;
    ASSERT_TRUE(c.longdate ? splitLongdateUnits(c.units, f) : splitSeconds(c.units, f)) << c.units;
    EXPECT_EQ(f.date.year, c.year) << c.units;
    EXPECT_EQ(f.date.month, c.month) << c.units;
    EXPECT_EQ(f.date.day, c.day) << c.units;
    EXPECT_EQ(f.hour, c.hour) << c.units;
    EXPECT_EQ(f.minute, c.minute) << c.units;
    EXPECT_EQ(f.second, c.second) << c.units;
    EXPECT_EQ(f.fraction, c.fraction) << c.units;
  }
}

}  // namespace
}  // namespace VELQOR::Conversion::DayNumberCalendar
