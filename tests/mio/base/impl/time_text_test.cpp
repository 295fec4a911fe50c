/*
 * Turns day numbers and second counts into text in each tested layout and compares the result with
 * fixed strings. Each successful call must return a pointer to the terminating zero byte. A buffer
 * too small for the required text must give null.
 */
#include "mio/base/impl/time_text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mio/base/impl/time_date.hpp"

namespace {

TEST(TimeText, DateLayouts) {
  const std::uint32_t day = mion::time_date(2024, 1, 31).days();
  struct Case {
    int format;
    const char* text;
  } cases[] = {
      {0, "2024-01-31"}, {3, "2024-01-31"}, {1, "01/31/2024"}, {4, "Mi31.01.2024"},
      {5, "20240131"},   {2, "31.01.2024"}, {9, "31.01.2024"},  // unknown layouts as 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The length leaves out the zero byte, so n is the largest size that must fail and n + 1 the
    // smallest that fits: 10 and 11 for "2024-01-31".
    const std::size_t n = std::strlen(c.text);
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    // One byte short of the text and its zero byte: null, nothing written.
    EXPECT_EQ(mion::impl::date2string(day, buf, n, static_cast<mion::time_formats>(c.format)), nullptr);
    EXPECT_EQ(buf[0], '#');
    char* end = mion::impl::date2string(day, buf, n + 1, static_cast<mion::time_formats>(c.format));
    ASSERT_EQ(end, buf + n);
    EXPECT_STREQ(buf, c.text);
  }
  // Weekday names Monday to Sunday.
  const char* names[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
  for (unsigned i = 0; i < 7; ++i) {
    char buf[16];
    // 29 January 2024 is a Monday. The day argument runs up to 35, so the last days rely on
    // time_date counting on into February.
    mion::impl::date2string(mion::time_date(2024, 1, 29 + i).days(), buf, sizeof buf, mion::time_format_german_weekday);
    EXPECT_EQ(std::string(buf, 2), names[i]);
  }
}

TEST(TimeText, TimeLayouts) {
  struct Case {
    // 45296 is 12 * 3600 + 34 * 60 + 56. Hours are not wrapped at a day: 36000000 seconds are
    // 10000 hours, hence "100000000".
    std::uint64_t seconds;
    int format;
    const char* text;
  } cases[] = {
      {45296, 0, "12:34:56"},  {45296, 5, "123456"},     {45296, 2, "12.34.56"},
      {45296, 3, "12.34.56"},  {45296, 4, "12.34.56h"},  {0, 0, "00:00:00"},
      {359999, 0, "99:59:59"}, {360000, 0, "100:00:00"}, {36000000, 5, "100000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::size_t n = std::strlen(c.text);
    char buf[32];
    EXPECT_EQ(mion::impl::time2string(c.seconds, buf, sizeof buf, static_cast<mion::time_formats>(c.format)), buf + n);
    EXPECT_STREQ(buf, c.text);
  }
  char buf[9];
  EXPECT_EQ(mion::impl::time2string(45296, buf, 8, mion::time_format_iso), nullptr);
  EXPECT_EQ(mion::impl::time2string(45296, buf, 9, mion::time_format_german_weekday), buf + 8);
  EXPECT_STREQ(buf, "12.34.56");  // no room for the "h"
}

}  // namespace
