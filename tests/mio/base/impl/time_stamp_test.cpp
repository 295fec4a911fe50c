/*
 * Checks mion::time_stamp, a point in time held as seconds since 1970-01-01 in the upper bits and
 * a fraction of 24 bits below them. Expected seconds come from secondsOf, which relies on
 * mion::time_date for the day number, so a fault there shows up here too. The tests go through the
 * ways in (seconds, microseconds, text, packed decimal) and the ways out (printing, calendar
 * accessors, differences). Errors are compared by number and message, and the messages name the
 * constructor or method that raised.
 */
#include "mio/base/impl/time_stamp.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "conversions_test_support.hpp"
#include "mio/base/impl/time_date.hpp"

namespace {

using convtest::raise;

constexpr std::uint64_t kLastSecond = 253402300799ULL;  // 9999-12-31 23:59:59

// The cast widens the day number before the multiplication; in 32 bits the seconds would wrap from
// day 49711 on, in the year 2106. The fields are not checked, so they must form a real time.
std::uint64_t secondsOf(unsigned y, unsigned m, unsigned d, unsigned hh, unsigned mm, unsigned ss) {
  return static_cast<std::uint64_t>(mion::time_date(y, m, d).days()) * 86400 + (hh * 60 + mm) * 60 + ss;
}

std::string text(const mion::time_stamp& ts, mion::time_formats format) {
  char buf[64];
  const char* r = ts.c_str(buf, sizeof buf, format);
  return r ? r : "<null>";
}

TEST(TimeStamp, FromSecondsAndLimits) {
  EXPECT_EQ(mion::time_stamp(std::uint64_t{1}).value(), 1ULL << 24);
  const mion::time_stamp last(kLastSecond);
  EXPECT_EQ(text(last, mion::time_format_iso), "9999-12-31 23:59:59");
  // One second past the last one is the first value refused, and the message shows that value.
  convtest::Raised r = raise<mion::time_overflow_error>([] { mion::time_stamp(kLastSecond + 1); });
  EXPECT_EQ(r.message, "Time overflow \"time_stamp::time_stamp(uint64_t)!\": 253402300800");
}

TEST(TimeStamp, AddMicros) {
  // Even microsecond counts read back exactly from the fraction.
  for (std::uint64_t us : {0ULL, 2ULL, 500000ULL, 999998ULL, 123456ULL, 1000000ULL, 86400000000ULL}) {
    // Starting from whole seconds, the counts of 1000000 and more show the carry into the seconds,
    // and the rest must stay in the fraction.
    mion::time_stamp ts(std::uint64_t{1000});
    ts.add_micros(us);
    EXPECT_EQ(ts.seconds(), 1000 + us / 1000000) << us;
    // The fraction is scaled back from 1/2^24 second to microseconds. The cast is needed because
    // the product can reach about 1.7 * 10^13, far beyond 32 bits.
    EXPECT_EQ((static_cast<std::uint64_t>(ts.fraction()) * 1000000) >> 24, us % 1000000) << us;
  }
  // Large counts do not wrap.
  mion::time_stamp ts;
  // Shifting this whole count left by 24 bits would overflow 64 bits, so whole seconds have to be
  // split off before the fraction is scaled.
  ts.add_micros((kLastSecond - 1) * 1000000);
  EXPECT_EQ(ts.seconds(), kLastSecond - 1);
  // Any fraction on the last second is beyond the range.
  EXPECT_TRUE(raise<mion::time_overflow_error>([&] { ts.add_micros(1000000); }).raised);

  mion::time_stamp last(kLastSecond);
  convtest::Raised r = raise<mion::time_overflow_error>([&] { last.add_micros(2); });
  EXPECT_EQ(r.message, "Time overflow \"time_stamp::add_micros(uint64_t mcs)\": 2");
  // The failed call must leave the object as it was.
  EXPECT_EQ(last.seconds(), kLastSecond);
  EXPECT_TRUE(raise<mion::time_overflow_error>([] { mion::time_stamp().add_micros(~0ULL); }).raised);
}

TEST(TimeStamp, PrintedForms) {
  mion::time_stamp noon(secondsOf(2024, 1, 31, 12, 0, 0));
  // Half a second is exact in binary, so the row prints .500000. The rows for noon show that a
  // zero fraction is not printed at all.
  mion::time_stamp half = noon;
  half.add_micros(500000);
  struct Case {
    mion::time_stamp ts;
    mion::time_formats format;
    const char* text;
  } cases[] = {
      {noon, mion::time_format_iso, "2024-01-31 12:00:00"},
      {noon, mion::time_format_db, "2024-01-31-12.00.00"},
      {noon, mion::time_format_us, "01/31/2024-12.00.00"},
      {noon, mion::time_format_german, "31.01.2024-12.00.00"},
      {noon, mion::time_format_german_weekday, "Mi31.01.2024-12.00.00h"},
      {noon, mion::time_format_compact, "20240131-120000"},
      {half, mion::time_format_iso, "2024-01-31 12:00:00.500000"},
      {mion::time_stamp(), mion::time_format_iso, "1970-01-01 00:00:00"},
      {mion::time_stamp::infinite(), mion::time_format_iso, "infinite-time"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.ts, c.format), c.text);
}

TEST(TimeStamp, PrintingNeverWritesPastTheBuffer) {
  mion::time_stamp ts(secondsOf(2024, 1, 31, 12, 34, 56));
  ts.add_micros(250000);
  const std::string full = "2024-01-31 12:34:56.250000";
  // The text has 26 characters, so lengths 0 to 26 must give null and 27, with room for the
  // terminating zero, is the first to succeed.
  for (std::size_t len = 0; len <= full.size() + 1; ++len) {
    char buf[40];
    // The filler makes any write at or behind position len visible. Bytes before len may change
    // even when the call fails, so they are not checked.
    std::memset(buf, '#', sizeof buf);
    const char* r = ts.c_str(buf, len, mion::time_format_iso);
    for (std::size_t i = len; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << len;
    if (len > full.size()) {
      EXPECT_EQ(r, buf);
      EXPECT_EQ(std::string(buf), full);
    } else {
      EXPECT_EQ(r, nullptr) << len;
    }
  }
  // "infinite-time" has 13 characters and needs 14 with its terminating zero.
  char buf[14];
  EXPECT_EQ(mion::time_stamp::infinite().c_str(buf, 13, mion::time_format_iso), nullptr);
  EXPECT_EQ(mion::time_stamp::infinite().c_str(buf, 14, mion::time_format_iso), buf);
}

TEST(TimeStamp, CalendarAccessors) {
  const mion::time_stamp ts(secondsOf(2000, 2, 29, 23, 59, 59));
  EXPECT_EQ(ts.year(), 2000u);
  EXPECT_EQ(ts.month(), 2u);
  EXPECT_EQ(ts.day(), 29u);
  EXPECT_EQ(ts.day_of_year(), 60u);
  EXPECT_EQ(ts.week_day(), 2u);  // Tuesday

  // The infinite value lies beyond the last day: the date accessors raise, the week ones do not.
  const mion::time_stamp inf = mion::time_stamp::infinite();
  convtest::Raised r = raise<mion::time_overflow_error>([&] { (void)inf.year(); });
  // The message comes from the time_date constructor that gets the day number: 2932905 is beyond
  // its limit of 2932897.
  EXPECT_EQ(r.message, "Time overflow \"time_date::time_date(uint32_t scn)\": 2932905");
  EXPECT_NO_THROW((void)inf.week_day());
  EXPECT_NO_THROW((void)inf.week_since_epoch());
}

TEST(TimeStamp, Differences) {
  mion::time_stamp a(secondsOf(2024, 1, 31, 12, 0, 0));
  mion::time_stamp b = a;
  b.add_micros(90500000);  // 90.5 s later
  const mion::time_diff forward = b - a;
  // a has no fraction, so the low 24 bits of b are the fraction of the difference. The expected
  // value takes them from b because half a second is not written out here as a constant.
  EXPECT_EQ(forward.value(), (90LL << 24) + (b.value() & 0xFFFFFF));
  EXPECT_EQ((a - b).value(), -forward.value());
  char buf[32];
  EXPECT_STREQ(forward.c_str(buf, sizeof buf, mion::time_format_iso), "00:01:30");
  EXPECT_STREQ((a - b).c_str(buf, sizeof buf, mion::time_format_iso), "-00:01:30");
  EXPECT_TRUE(a < b);
  // The widest span in the range still fits a signed 64-bit value: the seconds are below 2^38, so
  // the shifted number stays below 2^62.
  EXPECT_EQ((mion::time_stamp(kLastSecond) - mion::time_stamp()).value(), static_cast<std::int64_t>(kLastSecond << 24));
}

TEST(TimeStamp, FromText) {
  // Date and time may be joined by a space or a dash, and the time may use colons or dots. Without
  // separators, 8 digits give a date and 14 a date with time, but 10 digits read as the epoch.
  // "2024x" also gives the epoch here, whereas time_date raises for the same text.
  struct Case {
    const char* text;
    std::uint64_t seconds;
  } cases[] = {
      {"2024-01-31 12:34:56", secondsOf(2024, 1, 31, 12, 34, 56)},
      {"2024-01-31-12.34.56", secondsOf(2024, 1, 31, 12, 34, 56)},
      {"2024-01-31", secondsOf(2024, 1, 31, 0, 0, 0)},  // missing fields count as 0
      {"2024-01-31 12", secondsOf(2024, 1, 31, 12, 0, 0)},
      {"20240131123456", secondsOf(2024, 1, 31, 12, 34, 56)},
      {"20240131-123456", secondsOf(2024, 1, 31, 12, 34, 56)},
      {"20240131", secondsOf(2024, 1, 31, 0, 0, 0)},
      {"31.01.2024 12:34:56", secondsOf(2024, 1, 31, 12, 34, 56)},
      {"01/31/2024-12:34", secondsOf(2024, 1, 31, 12, 34, 0)},
      {"31.01.2024", secondsOf(2024, 1, 31, 0, 0, 0)},
      {"1970-01-01 00:00:00", 0},
      {"9999-12-31 23:59:59", kLastSecond},
      {"2024x", 0},  // an unknown shape after a year reads as the epoch
      {"2024013112", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    convtest::Raised none = raise<mion::exception>([&] { EXPECT_EQ(mion::time_stamp(c.text).seconds(), c.seconds); });
    EXPECT_FALSE(none.raised) << none.message;
  }
  // The date and the time may also come as two texts.
  EXPECT_EQ(mion::time_stamp("2024-01-31", "12:34:56").seconds(), secondsOf(2024, 1, 31, 12, 34, 56));
}

TEST(TimeStamp, FromTextErrors) {
  // The clock fields are added up before the limit is tested, so 23:59:60 on the last day gives
  // 253402300800, one too many. Day 9999-12-32 gives the same number, 2932897 * 86400, although
  // time_date accepts that day. A year before 1970 fails differently by position: in front as an
  // unknown format at the dash, code 45, and at the end as an integer overflow.
  struct Case {
    const char* text;
    int number;
    const char* message;
  } cases[] = {
      {"9999-12-31 23:59:60", 1000025, "Time overflow \"time_stamp::time_stamp(const char*)\": 253402300800"},
      {"9999-12-32", 1000025, "Time overflow \"time_stamp::time_stamp(const char*)\": 253402300800"},
      {"31-01-2024", 1000026, "Time conversion \"str2datetime: unknown format for a date\": 45"},
      {"1969-12-31", 1000026, "Time conversion \"str2datetime: unknown format for a date\": 45"},
      {"31.12.1969", 1000024, "Integer overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    convtest::Raised r = raise<mion::exception>([&] { mion::time_stamp{c.text}; });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.number, c.number);
    EXPECT_EQ(r.message, c.message);
  }
  // 24:00:00 passes as a clock time but carries the last day into the next one, just past the
  // range.
  convtest::Raised r = raise<mion::time_overflow_error>([] { mion::time_stamp("9999-12-31", "24:00:00"); });
  EXPECT_EQ(r.message, "Time overflow \"time_stamp::time_stamp(const char*, const char*)\": 253402300800");
  EXPECT_TRUE(raise<mion::null_pointer>([] { mion::time_stamp{static_cast<const char*>(nullptr)}; }).raised);
  EXPECT_TRUE(raise<mion::null_pointer>([] { mion::time_stamp("2024-01-01", nullptr); }).raised);
}

// Bytes not given stay zero. The list must not be longer than the array, as the loop does not
// check the index.
mion::BCDTimeStamp bcd(std::initializer_list<unsigned> bytes) {
  mion::BCDTimeStamp b{};
  std::size_t i = 0;
  for (unsigned v : bytes) b.bytes[i++] = static_cast<unsigned char>(v);
  return b;
}

TEST(TimeStamp, PackedDecimal) {
  // The half-bytes are five digits for the year, two each for month, day, hour, minute and second,
  // and a closing C. So 02 02 40 13 11 23 45 6C reads as 02024, 01, 31, 12, 34, 56.
  struct Case {
    std::uint64_t seconds;
    mion::BCDTimeStamp packed;
  } cases[] = {
      {secondsOf(2024, 1, 31, 12, 34, 56), bcd({0x02, 0x02, 0x40, 0x13, 0x11, 0x23, 0x45, 0x6C})},
      {0, bcd({0x01, 0x97, 0x00, 0x10, 0x10, 0x00, 0x00, 0x0C})},
      {kLastSecond, bcd({0x09, 0x99, 0x91, 0x23, 0x12, 0x35, 0x95, 0x9C})},
      {secondsOf(2000, 2, 29, 0, 0, 1), bcd({0x02, 0x00, 0x00, 0x22, 0x90, 0x00, 0x00, 0x1C})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // The low bits add about 0.7 s, which must neither round the packed seconds up nor come back
    // when the packed form is read.
    const mion::time_stamp ts = mion::time_stamp::from_value(c.seconds << 24 | 0xB33333);  // the fraction is not kept
    const mion::BCDTimeStamp out = ts.to_bcd();
    EXPECT_EQ(0, std::memcmp(out.bytes, c.packed.bytes, 8));
    EXPECT_EQ(mion::time_stamp(c.packed).value(), c.seconds << 24);
  }
  // The infinite value packs to zero digits, but these read back as 0, the epoch, so it does not
  // survive the round trip.
  const mion::BCDTimeStamp inf = mion::time_stamp::infinite().to_bcd();
  EXPECT_EQ(0, std::memcmp(inf.bytes, bcd({0, 0, 0, 0, 0, 0, 0, 0x0C}).bytes, 8));

  // Years outside the range are clamped.
  EXPECT_EQ(mion::time_stamp(bcd({0x01, 0x96, 0x91, 0x23, 0x12, 0x35, 0x95, 0x9C})).value(), 0u);
  EXPECT_EQ(mion::time_stamp(bcd({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C})).value(), 0u);
  // Five digits allow the year 10000, which becomes the last second of the range.
  EXPECT_EQ(mion::time_stamp(bcd({0x10, 0x00, 0x00, 0x10, 0x10, 0x00, 0x00, 0x0C})).value(), kLastSecond << 24);
}

TEST(TimeStamp, PackedDecimalWithImpossibleFieldsRaises) {
  // Unlike the year, the other fields are not clamped or carried over. The message lists
  // second:minute:hour and then day.month.year. The hex digit A counts as ten, making the hour 1 *
  // 10 + 10 = 20; that is a possible hour, so the digit itself has to be tested as well as the
  // range.
  struct Case {
    const char* what;
    mion::BCDTimeStamp packed;
    const char* message;
  } cases[] = {
      {"month 13", bcd({0x02, 0x02, 0x41, 0x30, 0x11, 0x20, 0x00, 0x0C}), "Time conversion 0:0:12 1.13.2024"},
      {"month 0", bcd({0x02, 0x02, 0x40, 0x00, 0x11, 0x20, 0x00, 0x0C}), "Time conversion 0:0:12 1.0.2024"},
      {"day 32", bcd({0x02, 0x02, 0x40, 0x13, 0x21, 0x20, 0x00, 0x0C}), "Time conversion 0:0:12 32.1.2024"},
      {"day 0", bcd({0x02, 0x02, 0x40, 0x10, 0x01, 0x20, 0x00, 0x0C}), "Time conversion 0:0:12 0.1.2024"},
      {"hour 24", bcd({0x02, 0x02, 0x40, 0x10, 0x12, 0x40, 0x00, 0x0C}), "Time conversion 0:0:24 1.1.2024"},
      {"minute 60", bcd({0x02, 0x02, 0x40, 0x10, 0x11, 0x26, 0x00, 0x0C}), "Time conversion 0:60:12 1.1.2024"},
      {"second 60", bcd({0x02, 0x02, 0x40, 0x10, 0x11, 0x20, 0x06, 0x0C}), "Time conversion 60:0:12 1.1.2024"},
      {"hex digit in the hour", bcd({0x02, 0x02, 0x40, 0x10, 0x11, 0xA0, 0x00, 0x0C}),
       "Time conversion 0:0:20 1.1.2024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    convtest::Raised r = raise<mion::time_conversion_error>([&] { mion::time_stamp{c.packed}; });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.number, 1000026);
    EXPECT_EQ(r.message, c.message);
  }
}

}  // namespace
