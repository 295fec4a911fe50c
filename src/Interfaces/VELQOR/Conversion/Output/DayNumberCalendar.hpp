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

// Date of a day number; false outside 0 to MaxDayNumber.
[[nodiscard]] bool toDate(std::int64_t dayNumber, CalendarDate& date) noexcept;

// Day number of a date of the calendar (no validation of the fields).
[[nodiscard]] std::int64_t toDayNumber(int year, int month, int day) noexcept;

// Splits 100-ns units (or seconds) since 0001-01-01 00:00:00; false for a
// value before that or after 9999-12-31 23:59:59.9999999.
[[nodiscard]] bool splitLongdateUnits(std::int64_t units, TimestampFields& fields) noexcept;
[[nodiscard]] bool splitSeconds(std::int64_t seconds, TimestampFields& fields) noexcept;

}  // namespace DayNumberCalendar
}  // namespace Conversion
}  // namespace VELQOR
