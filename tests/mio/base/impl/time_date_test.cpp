/*
 * Checks mion::time_date, which holds a date as the number of days since 1970-01-01. The day
 * arithmetic is compared with std::chrono over the whole range, then the constructors from year,
 * month and day, from a day number and from text are tested with tables of cases. Failures are
 * caught by raise, whose result carries the error number and message to compare. The limits differ
 * by step: year and month are checked first, the resulting day number afterwards.
 */
#include "mio/base/impl/time_date.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "conversions_test_support.hpp"
#include "mio/base/impl/time_text.hpp"

namespace {

using convtest::raise;

// Gives an independent day number from the standard calendar, so the code under test is not
// compared with itself.
std::int64_t chronoDays(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count();
}

// Every day of the range splits into the Gregorian date and back.
TEST(TimeDate, EveryDayOfTheRangeAgreesWithTheGregorianCalendar) {
  using namespace std::chrono;
  // The bound is the day number of 9999-12-31. ASSERT stops at the first wrong day, as a single
  // mistake could otherwise print millions of failures.
  for (std::uint32_t n = 0; n <= 2932896; ++n) {
    const year_month_day ymd{sys_days{days{n}}};
    std::int64_t y;
    unsigned m, d;
    mion::impl::civilFromDays(n, y, m, d);
    ASSERT_EQ(y, static_cast<int>(ymd.year())) << n;
    ASSERT_EQ(m, static_cast<unsigned>(ymd.month())) << n;
    ASSERT_EQ(d, static_cast<unsigned>(ymd.day())) << n;
    ASSERT_EQ(mion::impl::daysFromCivil(y, m, d), n);
  }
}

TEST(TimeDate, DayNumbers) {
  // The day is simply counted on from the first of the month, so a day beyond the month's end
  // moves into the next one: 2021-02-30 is two days after February 28 and becomes March 2.
  struct Case {
    unsigned y, m, d;
    std::uint32_t days;
    const char* iso;
  } cases[] = {
      {1970, 1, 1, 0, "1970-01-01"},       {70, 1, 1, 0, "1970-01-01"},         // two-digit years are 19YY
      {99, 12, 31, 10956, "1999-12-31"},   {2000, 2, 29, 11016, "2000-02-29"},  // divisible by 400: leap
      {2100, 2, 29, 47541, "2100-03-01"},                                       // century: no leap day
      {2024, 2, 29, 19782, "2024-02-29"},  {2023, 2, 29, 19417, "2023-03-01"},
      {2021, 2, 30, 18688, "2021-03-02"},  // the day is not checked
      {2024, 3, 0, 19782, "2024-02-29"},   // day 0: last day of the month before
      {2023, 3, 0, 19416, "2023-02-28"},   {2024, 1, 0, 19722, "2023-12-31"},
      {2099, 12, 31, 47481, "2099-12-31"}, {9999, 12, 31, 2932896, "9999-12-31"},
      {9999, 12, 32, 2932897, nullptr},  // the largest accepted day number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    const mion::time_date date(c.y, c.m, c.d);
    EXPECT_EQ(date.days(), c.days);
    // The last row has no text, because its day lies one past 9999-12-31 and the check covers just
    // the number.
    if (c.iso) {
      char buf[16];
      ASSERT_NE(mion::impl::date2string(date.days(), buf, sizeof buf, mion::time_format_iso), nullptr);
      EXPECT_STREQ(buf, c.iso);
      EXPECT_EQ(date.days(), chronoDays(static_cast<int>(date.year()), date.month(), date.day()));
    }
  }
}

TEST(TimeDate, OutOfRangeDatesRaise) {
  // A bad year or month gives error 1000024 without a value. A bad day shows up in the day number:
  // 9999-12-33 gives 2932896 + 2 = 2932898, and 1970-01-00 gives -1. Year 100 is neither a
  // two-digit year nor within the range.
  struct Case {
    unsigned y, m, d;
    bool timeOverflow;  // else mion::overflow_error for the year or month
    const char* message;
  } cases[] = {
      {1969, 12, 31, false, "Integer overflow"},
      {100, 1, 1, false, "Integer overflow"},
      {10000, 1, 1, false, "Integer overflow"},
      {2020, 13, 1, false, "Integer overflow"},
      {2020, 0, 1, false, "Integer overflow"},
      {9999, 12, 33, true, "Time overflow \"time_date::time_date(int32_t, int32_t, int32_t)\": 2932898"},
      {1970, 1, 0, true, "Time overflow \"time_date::time_date(int32_t, int32_t, int32_t)\": -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    convtest::Raised r = raise<mion::overflow_error>([&] { mion::time_date(c.y, c.m, c.d); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.number, c.timeOverflow ? 1000025 : 1000024);
    EXPECT_EQ(r.message, c.message);
    if (c.timeOverflow) {
      EXPECT_TRUE(raise<mion::time_overflow_error>([&] { mion::time_date(c.y, c.m, c.d); }).raised);
    }
  }
  // The explicit uint32_t picks the constructor from a day number, whose largest accepted value is
  // 2932897.
  EXPECT_EQ(mion::time_date(std::uint32_t{2932897}).days(), 2932897u);
  convtest::Raised r = raise<mion::time_overflow_error>([] { mion::time_date(std::uint32_t{2932898}); });
  EXPECT_EQ(r.message, "Time overflow \"time_date::time_date(uint32_t scn)\": 2932898");
}

TEST(TimeDate, CalendarAccessors) {
  const mion::time_date epoch(1970, 1, 1);
  // Weekdays run from Monday 1 to Sunday 7 and weeks begin on Monday. Week 0 therefore has just
  // the four days from Thursday to Sunday, and day 4, a Monday, opens week 1.
  EXPECT_EQ(epoch.week_day(), 4u);  // Thursday
  EXPECT_EQ(epoch.week_since_epoch(), 0u);
  EXPECT_EQ(mion::time_date(1970, 1, 4).week_day(), 7u);  // Sunday
  EXPECT_EQ(mion::time_date(1970, 1, 4).week_since_epoch(), 0u);
  EXPECT_EQ(mion::time_date(1970, 1, 5).week_day(), 1u);  // Monday
  EXPECT_EQ(mion::time_date(1970, 1, 5).week_since_epoch(), 1u);
  EXPECT_EQ(mion::time_date(2024, 1, 31).week_day(), 3u);  // Wednesday

  // March 1 shows the leap day: 31 + 29 + 1 = 61 in 2024, but 60 in 2023. The year 2100 has 365
  // days, as a century not divisible by 400.
  struct Case {
    unsigned y, m, d, dayOfYear;
  } cases[] = {{1970, 1, 1, 1},  {2023, 12, 31, 365}, {2024, 12, 31, 366}, {2024, 3, 1, 61},
               {2023, 3, 1, 60}, {2000, 12, 31, 366}, {2100, 12, 31, 365}, {9999, 12, 31, 365}};
  for (const Case& c : cases) {
    const mion::time_date date(c.y, c.m, c.d);
    EXPECT_EQ(date.day_of_year(), c.dayOfYear) << c.y << "-" << c.m << "-" << c.d;
    std::uint16_t y, m, d;
    date.year_month_day(y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

TEST(TimeDate, FromText) {
  // The separator decides the order of the fields: dashes for year-month-day, dots for
  // day.month.year, slashes for month/day/year. Eight digits without separators are read as year,
  // month and day.
  struct Case {
    const char* text;
    unsigned y, m, d;
  } cases[] = {
      {"2024-01-31", 2024, 1, 31},  {"+2024-1-5", 2024, 1, 5}, {"31.1.2024", 2024, 1, 31}, {"31.01.24", 1924, 1, 31},
      {"1/31/2024", 2024, 1, 31},   {"20240131", 2024, 1, 31}, {"2024-02-30", 2024, 3, 1}, {"1970-01-01", 1970, 1, 1},
      {"9999-12-31", 9999, 12, 31}, {"2024-03", 2024, 2, 29},  // missing day counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A year before 1970 in the table marks a text that must raise: "31.01.24" is read as 1924.
    if (c.y < 1970) {
      EXPECT_TRUE(raise<mion::overflow_error>([&] { mion::time_date{c.text}; }).raised);
      continue;
    }
    // Catching here lets a failing row report its message and the loop go on to the next row.
    convtest::Raised none = raise<mion::exception>([&] {
      const mion::time_date date(c.text);
      EXPECT_EQ(date.year(), c.y);
      EXPECT_EQ(date.month(), c.m);
      EXPECT_EQ(date.day(), c.d);
    });
    EXPECT_FALSE(none.raised) << none.message;
  }
}

TEST(TimeDate, FromTextErrors) {
  // For an unknown format the message ends with the code of the character where reading stopped:
  // 45 for the dash, 47 for the slash, 120 for x, and 0 for the end of the text.
  struct Case {
    const char* text;
    int number;
    const char* message;
  } cases[] = {
      {"31-1-2024", 1000026, "Time conversion \"str2date: unknown format for a date\": 45"},
      {"31.1/2024", 1000026, "Time conversion \"str2date: unknown format for a date\": 47"},
      {"1200", 1000026, "Time conversion \"str2date: unknown format for a date\": 0"},
      {"2024x", 1000026, "Time conversion \"str2date: unknown format for a date\": 120"},
      {"202401311", 1000026, "Time conversion \"str2date: unknown format for a date\": 0"},
      {"9999-12-33", 1000025, "Time overflow \"time_date::time_date(const char*)\": 2932898"},
      {"31.12.1969", 1000024, "Integer overflow"},
      {"2024-13-01", 1000024, "Integer overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    convtest::Raised r = raise<mion::exception>([&] { mion::time_date{c.text}; });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.number, c.number);
    EXPECT_EQ(r.message, c.message);
  }
  EXPECT_TRUE(raise<mion::null_pointer>([] { mion::time_date{static_cast<const char*>(nullptr)}; }).raised);
}

}  // namespace
