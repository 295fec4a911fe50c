/*
 * Checks the clock readings, the time zone computation and the printed form of a date. The zone
 * and time stamp helpers get fixed inputs and are compared exactly. Live clocks move between two
 * readings, so those checks allow a margin of one to three seconds.
 */
#include "BasisClient/System/SystemTime.hpp"

#include <gtest/gtest.h>

#include <string>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

// Fills only weekday, hour and minute and leaves the other fields zero, so the zone computation
// cannot lean on the date.
struct tm makeTm(int wday, int hour, int minute) {
  struct tm t = {};
  t.tm_wday = wday;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

TEST(SystemTime, ZoneDeltaFromWeekdayHourAndMinute) {
  struct Case {
    struct tm local, utc;
    std::int32_t expected;
  } cases[] = {
      {makeTm(3, 13, 0), makeTm(3, 12, 0), 3600000},                   // one hour east
      {makeTm(3, 17, 30), makeTm(3, 12, 0), 19800000},                 // five and a half hours east
      {makeTm(4, 1, 0), makeTm(3, 23, 0), 7200000},                    // local already on the next day
      {makeTm(0, 1, 0), makeTm(6, 23, 0), 7200000},                    // Saturday to Sunday wrap
      {makeTm(6, 20, 0), makeTm(0, 1, 0), -5 * 3600000},               // west, UTC already Sunday
      {makeTm(2, 23, 15), makeTm(3, 12, 0), -(12 * 60 + 45) * 60000},  // local still on the day before
      {makeTm(1, 12, 0), makeTm(4, 12, 0), 0},                         // impossible difference
  };
  // The weekday difference settles the day: Sunday 01:00 against Saturday 23:00 is 25 - 23 = 2
  // hours, or 7200000 ms. Monday against Thursday cannot be one day apart and yields 0.
  for (const Case& c : cases) EXPECT_EQ(System::impl::timeZoneDeltaOf(c.local, c.utc), c.expected);
}

TEST(SystemTime, ClocksAgree) {
  const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
  const std::uint64_t utc = System::getSystemMilliTimeUTC();
  EXPECT_GE(utc + 1000, before);
  // The reference is cut to whole seconds, so the finer clock may be up to 999 ms ahead even at
  // the same moment.
  EXPECT_LE(utc, before + 2000);
  // Signed arithmetic is needed because zones west of UTC make the difference negative.
  const std::int64_t skew = static_cast<std::int64_t>(System::getSystemMilliTimeLocal()) -
                            static_cast<std::int64_t>(System::getSystemMilliTimeUTC()) - System::timeZoneDelta();
  EXPECT_LT(skew < 0 ? -skew : skew, 3000);
  EXPECT_NEAR(static_cast<double>(System::getSystemTimeUTC().seconds()), static_cast<double>(utc / 1000), 2.0);
}

TEST(SystemTime, TimeStampOfMillisKeepsTheFraction) {
  mion::time_stamp ts = System::impl::timeStampOfMillis(1706702400250ULL);
  EXPECT_EQ(ts.seconds(), 1706702400ULL);
  // 250 ms is a quarter of 2^24; add_micros sets the lowest bit of the microseconds first.
  EXPECT_EQ(ts.fraction(), (250001ULL << 24) / 1000000);
  // This is 10000-01-01 00:00:00 UTC, the first millisecond after year 9999.
  EXPECT_THROW(System::impl::timeStampOfMillis(253402300800000ULL), mion::time_overflow_error);
}

TEST(SystemTime, DateTimePrintsFixedWidthsAndRestoresTheStream) {
  mion::ostringstream os(mion::impl::getMallocAllocator());
  os.fill('*');
  // The output has 27 characters, so a width of 30 that was applied would add three stars to it.
  os.width(30);
  System::DateTime dt{2021, 3, 5, 5, 14, 7, 9, 0};
  os << dt;
  EXPECT_EQ(os.fill(), '*');
  EXPECT_EQ(os.width(), 30);
  auto s = os.str();
  EXPECT_EQ(std::string(s.data(), s.size()), "05.03.2021 14:07:09 000 Fri");
  mion::ostringstream os2(mion::impl::getMallocAllocator());
  System::DateTime sunday{2021, 3, 7, 7, 0, 0, 0, 0};  // weekday 7 takes the eighth name
  os2 << sunday;
  s = os2.str();
  EXPECT_EQ(std::string(s.data(), s.size()), "07.03.2021 00:00:00 000 Sun");
}

}  // namespace
