/*
 * Turns calendar dates into day numbers by way of the Julian Day Number, and splits a count of
 * seconds into a date and a time of day with the header's toDate.
 */
#include "Interfaces/VELQOR/Conversion/Output/DayNumberCalendar.hpp"

namespace VELQOR {
namespace Conversion {
namespace DayNumberCalendar {

namespace {

constexpr std::int64_t JulianDayOffset = 1721424;

}  // namespace

std::int64_t toDayNumber(int year, int month, int day) noexcept {
  const std::int64_t a = (14 - month) / 12;
  const std::int64_t y = std::int64_t(year) + 4800 - a;
  const std::int64_t m = month + 12 * a - 3;
  const bool gregorian = year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 15)));
  // 1582-10-15 comes to 2299161 here, less 1721424 is 577737, the header's
  // FirstGregorianDayNumber.
  std::int64_t jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4;
  jdn += gregorian ? -y / 100 + y / 400 - 32045 : -32083;
  return jdn - JulianDayOffset;
}

bool splitSeconds(std::int64_t seconds, TimestampFields& fields) noexcept {
  // The sign is tested first because division truncates toward zero: -1 / 86400 is 0 and would
  // pass as day 0.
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
