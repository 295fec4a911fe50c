/*
 * Checks mion::time_diff, a signed duration, and the text constructor of mion::time_day, a time
 * within one day. A duration is held in units of 1/2^24 second, so the expected values are seconds
 * times kSecond. The tables cover reading, the limits of the range and printing into buffers of a
 * given length.
 */
#include "mio/base/impl/time_diff.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "conversions_test_support.hpp"
#include "mio/base/impl/time_day.hpp"

namespace {

using convtest::raise;

// One second in the unit of value(): the low 24 bits hold the fraction.
constexpr std::int64_t kSecond = std::int64_t{1} << 24;

// len is the size told to c_str and may be smaller than the real buffer to test short ones; it
// must not exceed 64. A null result becomes "<null>" so that it can be compared as text.
std::string text(const mion::time_diff& d, mion::time_formats format, std::size_t len = 64) {
  char buf[64];
  const char* r = d.c_str(buf, len, format);
  return r ? r : "<null>";
}

TEST(TimeDiff, FromText) {
  // Six digits without separators are hours, minutes and seconds, so "013000" is 5400, while "90"
  // and the seven digits of "1234567" are plain seconds. With one separator the fields are hours
  // and minutes. Hours are not limited to a day.
  struct Case {
    const char* text;
    std::int64_t seconds;
  } cases[] = {
      {"01:30:00", 5400},
      {"+01:30:00", 5400},
      {"-01:30:00", -5400},
      {"013000", 5400},
      {"-013000", -5400},
      {"90", 90},
      {"-90", -90},
      {"1:30", 5400},
      {"1:30:45", 5445},
      {"100:00:00", 360000},
      {"12.34.56", 45296},
      {"0", 0},
      {"999999:59:59", 999999LL * 3600 + 3599},
      {"", 0},
      {"1234567", 1234567},
      {"1234567:00", 1234567LL * 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mion::time_diff(c.text).value(), c.seconds * kSecond);
  }
}

TEST(TimeDiff, MagnitudeLimit) {
  // The largest magnitude is 2^38 - 1 seconds, which keeps the value below 2^62. As hours it is
  // 76354974 * 3600 + 9 * 60 + 3 = 274877906943.
  EXPECT_EQ(mion::time_diff("274877906943").value(), 274877906943 * kSecond);
  EXPECT_EQ(mion::time_diff("-76354974:09:03").value(), -274877906943 * kSecond);
  convtest::Raised r = raise<mion::time_overflow_error>([] { mion::time_diff("274877906944"); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.message, "Time overflow \"time_diff::time_diff( const char*)\": 274877906944");
  r = raise<mion::time_overflow_error>([] { mion::time_diff("-274877906944"); });
  EXPECT_EQ(r.message, "Time overflow \"time_diff::time_diff( const char*)\": -274877906944");
  EXPECT_TRUE(raise<mion::null_pointer>([] { mion::time_diff{static_cast<const char*>(nullptr)}; }).raised);
}

TEST(TimeDiff, PrintedForms) {
  const mion::time_diff d = mion::time_diff::from_value(5445 * kSecond + kSecond / 2);
  // Printing drops the fraction from the magnitude, so -5445.5 s gives -01:30:45 and not
  // -01:30:46. The sign stays even when the printed digits are zero, as the row with half a second
  // shows.
  const mion::time_diff neg = mion::time_diff::from_value(-(5445 * kSecond + kSecond / 2));
  struct Case {
    mion::time_diff d;
    mion::time_formats format;
    const char* text;
  } cases[] = {
      {d, mion::time_format_iso, "01:30:45"},  // the fraction is dropped
      {neg, mion::time_format_iso, "-01:30:45"},
      {d, mion::time_format_german_weekday, "+01.30.45h"},
      {neg, mion::time_format_german_weekday, "-01.30.45h"},
      {d, mion::time_format_compact, "013045"},
      {d, mion::time_format_db, "01.30.45"},
      {mion::time_diff::from_value(-kSecond / 2), mion::time_format_iso, "-00:00:00"},
      {mion::time_diff::from_value(360000 * kSecond), mion::time_format_iso, "100:00:00"},
      {mion::time_diff::from_value(((std::int64_t{1} << 38) - 1) * kSecond), mion::time_format_iso, "76354974:09:03"},
      {mion::time_diff::minimal(), mion::time_format_iso, "duration_min"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.d, c.format), c.text);

  // The length includes the terminating zero: "duration_min" has 12 characters and needs 13,
  // "-01:30:45" has 9 and needs 10.
  EXPECT_EQ(text(mion::time_diff::minimal(), mion::time_format_iso, 12), "<null>");
  EXPECT_EQ(text(mion::time_diff::minimal(), mion::time_format_iso, 13), "duration_min");
  EXPECT_EQ(text(neg, mion::time_format_iso, 9), "<null>");
  EXPECT_EQ(text(neg, mion::time_format_iso, 10), "-01:30:45");
  // Format 4 appends "h" only when there is room.
  EXPECT_EQ(text(d, mion::time_format_german_weekday, 10), "+01.30.45");
  EXPECT_EQ(text(d, mion::time_format_german_weekday, 2), "<null>");
}

TEST(TimeDay, FromText) {
  // 24:00:00 is accepted as the upper limit, 86400. Four digits are plain seconds but six are a
  // clock time, and "12:3" means three minutes: 43200 + 180 = 43380. The text after "12:30" does
  // not change the result.
  struct Case {
    const char* text;
    std::int64_t seconds;
  } cases[] = {
      {"23:59:59", 86399}, {"235959", 86399},
      {"24:00:00", 86400}, {"12:30", 45000},
      {"3600", 3600},      {"5", 0},  // a single character reads as 0
      {"12:3", 43380},     {"07-08-09", 25689},
      {"12:30 pm", 45000}, {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mion::time_day(c.text).seconds(), c.seconds);
  }
  convtest::Raised r = raise<mion::time_overflow_error>([] { mion::time_day("24:00:01"); });
  EXPECT_EQ(r.message, "Time overflow \"time_day::time_day(const char*)\": 86401");
  EXPECT_TRUE(raise<mion::time_overflow_error>([] { mion::time_day("86401"); }).raised);
  EXPECT_TRUE(raise<mion::null_pointer>([] { mion::time_day{static_cast<const char*>(nullptr)}; }).raised);
}

}  // namespace
