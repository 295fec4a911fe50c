// The calendar of the integer-encoded dates and timestamps: day numbers count
// the days since 0001-01-01, in the Julian calendar before 1582-10-15 and in
// the Gregorian calendar from then on, with no gap (day n is Julian Day
// Number n + 1721424).
#pragma once

#include <cstdint>

namespace VELQOR {
namespace Conversion {
namespace DayNumberCalendar {

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

struct TimestampFields {
  CalendarDate date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t fraction = 0;  // nanoseconds
};

// 9999-12-31.
constexpr std::int64_t MaxDayNumber = 3652060;
// 100-nanosecond units and seconds of a day.
constexpr std::int64_t LongdateUnitsPerDay = 864000000000LL;
constexpr std::int64_t SecondsPerDay = 86400;

// Day number of 1582-10-15, the first Gregorian day.
constexpr std::int64_t FirstGregorianDayNumber = 577737;

// Date of a day number; false outside 0 to MaxDayNumber. Inline: it runs
// for every date and timestamp fetched as text or record.
[[nodiscard]] inline bool toDate(std::int64_t dayNumber, CalendarDate& date) noexcept {
  if (dayNumber < 0 || dayNumber > MaxDayNumber) {
    return false;
  }
  // Years counted from March, so that the leap day ends the year: the year
  // and the day in it from the 4-year (and in the Gregorian calendar the
  // 400-year) cycle, month and day from one affine function of the day of
  // the year. Day 0 is 0000-03-01 of the Julian calendar, 0000-03-03 of the
  // Gregorian one. All steps stay below 2^32 over the range.
  const auto n = std::uint32_t(dayNumber);
  std::uint32_t year = 0;
  std::uint32_t dayOfYear = 0;
  if (dayNumber >= FirstGregorianDayNumber) {
    const std::uint32_t quarters = 4 * (n + 304) + 3;
    const std::uint32_t century = quarters / 146097;
    // 4 x (day of the century) + 3, scaled so that the high word is the
    // year of the century and the low word the part of the year gone.
    const std::uint64_t scaled = std::uint64_t(2939745) * ((quarters % 146097) | 3);
    year = 100 * century + std::uint32_t(scaled >> 32);
    dayOfYear = std::uint32_t(scaled) / 11758980;
  } else {
    const std::uint32_t quarters = 4 * (n + 306) + 3;
    year = quarters / 1461;
    dayOfYear = quarters % 1461 / 4;
  }
  const std::uint32_t monthDay = 2141 * dayOfYear + 197913;
  const std::uint32_t january = dayOfYear >= 306 ? 1 : 0;
  date.year = int(year + january);
  date.month = int((monthDay >> 16) - 12 * january);
  date.day = int((monthDay & 0xFFFF) / 2141 + 1);
  return true;
}

// Day number of a date of the calendar (no validation of the fields).
[[nodiscard]] std::int64_t toDayNumber(int year, int month, int day) noexcept;

// toDayNumber of a Gregorian date from 1583 on, in unsigned steps (cheap
// divisions by the constants): inline for the timestamp texts bound row by row.
[[nodiscard]] inline std::uint32_t gregorianDayNumber(std::uint32_t year, std::uint32_t month,
                                                      std::uint32_t day) noexcept {
  // Years counted from March, so that the leap day ends the year.
  const std::uint32_t beforeMarch = month <= 2 ? 1 : 0;
  const std::uint32_t y = year - beforeMarch;
  const std::uint32_t monthFromMarch = month + 12 * beforeMarch - 3;
  return day + (153 * monthFromMarch + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 305;
}

// Whether a Gregorian year, given as its century and its year of the
// century, leaps: a year divisible by 100 when its century is divisible by 4.
[[nodiscard]] inline bool isGregorianLeap(std::uint32_t century, std::uint32_t yearOfCentury) noexcept {
  return ((yearOfCentury != 0 ? yearOfCentury : century) & 3) == 0;
}

// gregorianDayNumber of the year given as its century and its year of the
// century (below 100): the leap days before it counted without a division.
[[nodiscard]] inline std::uint32_t gregorianDayNumber(std::uint32_t century, std::uint32_t yearOfCentury,
                                                      std::uint32_t month, std::uint32_t day) noexcept {
  // Days from the year's March 1 to the month's first, less a year for
  // January and February (they belong to the year before), less 305.
  static constexpr std::int16_t MonthStarts[] = {-364, -333, -305, -274, -244, -213, -183, -152, -121, -91, -60, -30};
  const std::uint32_t year = century * 100 + yearOfCentury;
  // year / 4 - year / 100 + year / 400, the year's own leap day taken back in
  // January and February.
  const std::uint32_t leapDays = 24 * century + (yearOfCentury >> 2) + (century >> 2) -
                                 (month <= 2 && isGregorianLeap(century, yearOfCentury) ? 1 : 0);
  return 365 * year + leapDays + std::uint32_t(std::int32_t(MonthStarts[month - 1])) + day;
}

// Splits 100-ns units (or seconds) since 0001-01-01 00:00:00; false for a
// value before that or after 9999-12-31 23:59:59.9999999.
[[nodiscard]] inline bool splitLongdateUnits(std::int64_t units, TimestampFields& fields) noexcept {
  if (units < 0) {
    return false;
  }
  // Unsigned from here (cheaper divisions by the constants); below a day the
  // seconds fit 32 bits.
  const auto u = std::uint64_t(units);
  const std::uint64_t day = u / LongdateUnitsPerDay;
  if (!toDate(std::int64_t(day), fields.date)) {
    return false;
  }
  const std::uint64_t rest = u - day * LongdateUnitsPerDay;
  const auto seconds = std::uint32_t(rest / 10000000);
  fields.fraction = std::uint32_t(rest - std::uint64_t(seconds) * 10000000) * 100;
  const std::uint32_t minutes = seconds / 60;
  fields.hour = int(minutes / 60);
  fields.minute = int(minutes - 60 * (minutes / 60));
  fields.second = int(seconds - 60 * minutes);
  return true;
}
[[nodiscard]] bool splitSeconds(std::int64_t seconds, TimestampFields& fields) noexcept;

}  // namespace DayNumberCalendar
}  // namespace Conversion
}  // namespace VELQOR
