#include "Interfaces/VELQOR/Conversion/Output/DayNumberCalendar.hpp"

namespace VELQOR {
namespace Conversion {
namespace DayNumberCalendar {

namespace {

constexpr std::int64_t JulianDayOffset = 1721424;
// Julian Day Number of 1582-10-15, the first Gregorian day.
constexpr std::int64_t FirstGregorianDay = 2299161;

}  // namespace

bool toDate(std::int64_t dayNumber, CalendarDate& date) noexcept {
  if (dayNumber < 0 || dayNumber > MaxDayNumber) {
    return false;
  }
  // Integer form of the Julian Day Number conversion; exact over the range,
  // where the floating-point form depends on rounding of each step. Every
  // step stays below 2^32 over the range, so 32-bit unsigned arithmetic
  // (cheaper divisions by the constants) gives the same numbers.
  const auto j = std::uint32_t(dayNumber + JulianDayOffset);
  std::uint32_t f = j + 1401;
  if (j >= FirstGregorianDay) {
    f += (((4 * j + 274277) / 146097) * 3) / 4 - 38;
  }
  const std::uint32_t e = 4 * f + 3;
  const std::uint32_t g = (e % 1461) / 4;
  const std::uint32_t h = 5 * g + 2;
  date.day = int((h % 153) / 5 + 1);
  date.month = int((h / 153 + 2) % 12 + 1);
  date.year = int(e / 1461) - 4716 + (12 + 2 - date.month) / 12;
  return true;
}

std::int64_t toDayNumber(int year, int month, int day) noexcept {
  const std::int64_t a = (14 - month) / 12;
  const std::int64_t y = std::int64_t(year) + 4800 - a;
  const std::int64_t m = month + 12 * a - 3;
  const bool gregorian = year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 15)));
  std::int64_t jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4;
  jdn += gregorian ? -y / 100 + y / 400 - 32045 : -32083;
  return jdn - JulianDayOffset;
}

bool splitLongdateUnits(std::int64_t units, TimestampFields& fields) noexcept {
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
  fields.hour = int(seconds / 3600);
  fields.minute = int(seconds / 60 % 60);
  fields.second = int(seconds % 60);
  return true;
}

bool splitSeconds(std::int64_t seconds, TimestampFields& fields) noexcept {
  if (seconds < 0 || !toDate(seconds / SecondsPerDay, fields.date)) {
    return false;
  }
  const std::int64_t rest = seconds % SecondsPerDay;
  fields.hour = int(rest / 3600);
  fields.minute = int((rest - fields.hour * 3600) / 60);
  fields.second = int(rest % 60);
  fields.fraction = 0;
  return true;
}

}  // namespace DayNumberCalendar
}  // namespace Conversion
}  // namespace VELQOR
