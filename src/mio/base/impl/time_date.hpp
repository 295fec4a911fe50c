// A calendar day: day number 0 is 1970-01-01 (a Thursday); the years run to 9999.
#pragma once

#include <cstdint>

namespace mion {

class time_date {
 public:
  time_date() noexcept : days_(0) {}
  // A year below 100 means 19YY. Year outside 1970-9999 or month outside
  // 1-12 raise mion::overflow_error; the day is not checked (2021-02-30 is
  // 2021-03-02, day 0 the last day of the previous month), but a result
  // beyond day 2932897 raises mion::time_overflow_error.
  time_date(std::uint32_t year, std::uint32_t month, std::uint32_t day);
  // Day number; above 2932897 raises mion::time_overflow_error.
  explicit time_date(std::uint32_t days);
  // D.M.Y, M/D/Y (leading number below 1970), YYYY-MM-DD or YYYYMMDD.
  explicit time_date(const char* text);

  std::uint32_t days() const noexcept { return days_; }
  unsigned year() const noexcept;
  unsigned month() const noexcept;
  unsigned day() const noexcept;
  void year_month_day(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day) const noexcept;
  // 1 for January 1st.
  unsigned day_of_year() const noexcept;
  // 1 Monday .. 7 Sunday.
  unsigned week_day() const noexcept { return (days_ + 3) % 7 + 1; }
  // Weeks starting on Monday since the week of 1970-01-01.
  unsigned week_since_epoch() const noexcept { return (days_ + 3) / 7; }

  friend bool operator==(const time_date&, const time_date&) = default;

 private:
  std::uint32_t days_;
};

}  // namespace mion
