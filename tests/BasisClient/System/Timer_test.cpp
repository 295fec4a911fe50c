/*
 * Tests conversion between timestamp texts and microseconds since 1970 in UTC, and the clock
 * behind the timer. Parsing cases compare various spellings with one fixed noon, and formatting
 * cases start from the same noon, so the two directions check each other. Malformed texts must
 * raise the timestamp error, while dates outside the calendar raise an overflow error. The local
 * time case sets up the time zone first and then reads its own output back.
 */
#include "BasisClient/System/Timer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/System/SystemTime.hpp"
#include "BasisClient/system_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace {

using BasisClient::Timer;

constexpr std::uint64_t kNoon = 1706702400ULL * 1000000ULL;  // 2024-01-31 12:00:00 UTC

// The len argument must not exceed the 64 bytes of buf. Returning a std::string copies the text
// before buf goes away.
std::string format(std::uint64_t micros, unsigned flags, std::size_t len = 64) {
  char buf[64];
  return Timer::formatTimestamp(micros, buf, len, flags);
}

TEST(TimerParse, EquivalentFormsGiveTheSameMoment) {
  // A text without a zone counts as UTC. An offset is subtracted from the clock time: 13:00 with
  // +01:00 and 10:30 with -01:30 both give 12:00.
  const char* const texts[] = {"2024-01-31T12:00:00Z",        "2024-01-31 12:00:00",  "2024-01-31T13:00:00+01:00",
                               "2024-01-31T130000+0100",      "2024-01-31T1300+0100", "2024-01-31T10:30:00-01:30",
                               "2024-01-31T10:30:00-0130",    "2024:01:31 12:00",     "2024-01-31T12Z",
                               " 2024-01-31T12:00:00.000000Z"};
  for (const char* t : texts) EXPECT_EQ(Timer::parseTimestamp(t), kNoon) << t;
}

TEST(TimerParse, DatesAndFractions) {
  // A date alone means midnight, twelve hours before noon.
  EXPECT_EQ(Timer::parseTimestamp("2024-01-31"), kNoon - 12ULL * 3600 * 1000000);
  EXPECT_EQ(Timer::parseTimestamp("990131T1200Z"), Timer::parseTimestamp("1999-01-31T12:00Z"));
  EXPECT_EQ(Timer::parseTimestamp("2024-01-31T12:00:00.5Z"), kNoon + 500000);
  EXPECT_EQ(Timer::parseTimestamp("2024-01-31T12:00:00,12345Z"), kNoon + 123450);  // fifth digit = tens of us
  EXPECT_EQ(Timer::parseTimestamp("2024-01-31T12:00:00.000001"), kNoon + 1);
  // Digits of an offset followed by "Z" are all hours.
  EXPECT_EQ(Timer::parseTimestamp("2024-01-31T13:00:00+1Z"), kNoon);
}

TEST(TimerParse, MalformedTextsRaiseTheTimestampError) {
  // The rejected forms include seven fraction digits, missing date parts, one or three offset
  // digits without "Z", text after the zone, and a year of four digits without separators. The
  // last text is well formed but lies one hour before 1970, which the unsigned result cannot hold.
  const char* const texts[] = {"2024-01-31T12:00:00.1234567Z",
                               "2024-01-31X",
                               "2024",
                               "2024-01",
                               "2024-01-31T12:00:00+1",
                               "2024-01-31T12:00:00+130",
                               "2024-01-31T12:00:00ZZ",
                               "2024-01-31T12:00:00+01:00X",
                               "2024-01-31T123Z",
                               "20240131T1200Z",
                               "2024-01-31T12:00:00Q",
                               "1970-01-01T00:00:00+01:00"};
  for (const char* t : texts) {
    try {
      Timer::parseTimestamp(t);
      // Not fatal, so the remaining texts are still tried.
      ADD_FAILURE() << t;
    } catch (const mion::exception& e) {
      EXPECT_TRUE(e.is_identified_by(Basis__ERR_BASE_TIMESTAMP())) << t;
      EXPECT_EQ(systest::expanded(e), std::string("Invaild or unknown timestamp format: ") + t);
    }
  }
}

TEST(TimerParse, CalendarLimitsComeFromTheDate) {
  // A two-digit year means 19YY: 1924 is before the calendar starts.
  EXPECT_THROW(Timer::parseTimestamp("240131T1200Z"), mion::overflow_error);
  EXPECT_THROW(Timer::parseTimestamp("2024-13-01"), mion::overflow_error);
  EXPECT_THROW(Timer::parseTimestamp("10000-01-01"), mion::overflow_error);
  // The last microsecond that the calendar can hold; adding one would reach year 10000.
  EXPECT_EQ(Timer::parseTimestamp("9999-12-31T23:59:59.999999Z"), 253402300799999999ULL);
  EXPECT_EQ(Timer::parseTimestamp("1970-01-01T00:00:00.000001Z"), 1u);
}

TEST(TimerFormat, FlagsChooseSeparatorFractionAndZone) {
  // Zero stands for no time at all and ignores the layout flags given here.
  EXPECT_EQ(format(0, 0x21), "<none>");
  // In these cases 0x20 puts "T" between date and time instead of a space, and 0x1 adds "Z". 0x100
  // shortens the fraction to three digits, 0x200 drops it, and with neither it has six.
  EXPECT_EQ(format(kNoon, 0x21), "2024-01-31T12:00:00.000000Z");
  EXPECT_EQ(format(kNoon, 0x121), "2024-01-31T12:00:00.000Z");
  EXPECT_EQ(format(kNoon, 0x221), "2024-01-31T12:00:00Z");
  EXPECT_EQ(format(kNoon + 123456, 0x1), "2024-01-31 12:00:00.123456Z");
  // The fraction is cut: 123456 microseconds print as .123.
  EXPECT_EQ(format(kNoon + 123456, 0x102), "2024-01-31 12:00:00.123");
  // The length counts the terminator, so 11 leaves room for the ten characters of the date.
  EXPECT_EQ(format(kNoon, 0x221, 11), "2024-01-31");  // cut, still terminated
  EXPECT_EQ(format(kNoon, 0x221, 1), "");
}

TEST(TimerFormat, LocalTimeWithOffsetReadsBack) {
  Timer::initializeTimezone();
  // The zone is kept in microseconds. One hour is 3600000000, too large for 32 signed bits, so the
  // value is widened before it is multiplied.
  EXPECT_EQ(Timer::s_TimeZone.load(), static_cast<std::int64_t>(System::timeZoneDelta()) * 1000);
  const std::string text = format(kNoon + 250000, 0x20);
  // 26 characters for date, time and six fraction digits plus six for an offset such as +01:00.
  ASSERT_EQ(text.size(), 32u) << text;
  EXPECT_EQ(Timer::parseTimestamp(text.c_str()), kNoon + 250000) << text;
}

TEST(TimerClock, MicroTimerSwitchesOnceAndFollowsTheSystemClock) {
  // The first call has to come before the pointer checks, since both function pointers are
  // expected to name the gettimeofday version after it.
  const std::uint64_t a = Timer::s_fMicroTimer();
  EXPECT_EQ(Timer::s_fMicroTimer.get(), &BasisClient::TimerImpl::gettimeofday_MicroTimer);
  EXPECT_EQ(Timer::s_fHiPerfTimer.get(), &BasisClient::TimerImpl::gettimeofday_MicroTimer);
  const std::uint64_t b = Timer::s_fHiPerfTimer();
  EXPECT_LE(a, b);
  EXPECT_EQ(Timer::s_fHiPerfTimerConvert(b), b);
  EXPECT_NEAR(static_cast<double>(a / 1000000), static_cast<double>(Timer::getTimer()), 2.0);
}

}  // namespace
