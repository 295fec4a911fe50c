/*
 * Converts calendar fields, day numbers and date text to the single stored day number and back.
 * The constructors establish the range, through the helpers or a direct check, so the accessors
 * can decode without failing. year, month and day each run the full conversion, so year_month_day
 * is cheaper when several fields are needed.
 */
#include "mio/base/impl/time_date.hpp"

#include "mio/base/impl/time_text.hpp"

namespace mion {

time_date::time_date(std::uint32_t year, std::uint32_t month, std::uint32_t day)
    : days_(static_cast<std::uint32_t>(
          impl::checkedDayNumber(year, month, day, "time_date::time_date(int32_t, int32_t, int32_t)"))) {}

time_date::time_date(std::uint32_t days) : days_(days) {
  if (days > impl::kMaxDayNumber)
    impl::timeOverflowError(__FILE__, __LINE__, "time_date::time_date(uint32_t scn)", days);
}

time_date::time_date(const char* text) : days_(static_cast<std::uint32_t>(impl::parseDate(text))) {}

unsigned time_date::year() const noexcept {
  std::uint16_t y, m, d;
  year_month_day(y, m, d);
  return y;
}

unsigned time_date::month() const noexcept {
  std::uint16_t y, m, d;
  year_month_day(y, m, d);
  return m;
}

unsigned time_date::day() const noexcept {
  std::uint16_t y, m, d;
  year_month_day(y, m, d);
  return d;
}

void time_date::year_month_day(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day) const noexcept {
  std::int64_t y;
  unsigned m, d;
  impl::civilFromDays(days_, y, m, d);
  // The limit on day numbers keeps the year well within 16 bits.
  year = static_cast<std::uint16_t>(y);
  month = static_cast<std::uint16_t>(m);
  day = static_cast<std::uint16_t>(d);
}

unsigned time_date::day_of_year() const noexcept {
  // For 1970-02-01 this is 31 - 0 + 1 = 32.
  return static_cast<unsigned>(days_ - impl::daysFromCivil(year(), 1, 1) + 1);
}

}  // namespace mion
