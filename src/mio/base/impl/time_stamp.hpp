// A moment since 1970-01-01 00:00:00: the upper 40 bits hold whole seconds,
// the low 24 bits the fraction in units of 2^-24 s. Regular values end with
// 9999-12-31 23:59:59; one value above stands for "infinite".
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

#include "mio/base/impl/time_diff.hpp"
#include "mio/base/impl/time_text.hpp"

namespace mion {

// Packed decimal: 0, YYYY, MM, DD, hh, mm, ss, then the sign nibble 0xC;
// no fraction.
struct BCDTimeStamp {
  unsigned char bytes[8];
};

class time_stamp {
 public:
  static constexpr std::uint64_t infinite_value = 0x3affffffff000000ULL;

  time_stamp() noexcept : value_(0) {}
  // Whole seconds since 1970; above 9999-12-31 23:59:59 raises mion::time_overflow_error.
  explicit time_stamp(std::uint64_t seconds);
  // A date as mion::time_date reads it followed by a time; YYYY-MM-DD takes
  // the hours, minutes and seconds each after one separator; the compact
  // shapes are YYYYMMDD, YYYYMMDDhhmmss and YYYYMMDD?hhmmss. Other shapes
  // after a year of 1970 or later read as 1970-01-01 00:00:00.
  explicit time_stamp(const char* text);
  time_stamp(const char* date, const char* time);
  // Years below 1970 give the first moment, years from 10000 the last;
  // impossible fields raise mion::time_conversion_error.
  explicit time_stamp(const BCDTimeStamp& bcd);

  static time_stamp from_value(std::uint64_t value) noexcept { return time_stamp(value, 0); }
  static time_stamp infinite() noexcept { return from_value(infinite_value); }

  std::uint64_t value() const noexcept { return value_; }
  std::uint64_t seconds() const noexcept { return value_ >> 24; }
  std::uint32_t fraction() const noexcept { return static_cast<std::uint32_t>(value_ & 0xFFFFFF); }
  bool is_infinite() const noexcept { return value_ == infinite_value; }

  // Adds ((microseconds | 1) * 2^24) / 10^6, so that an even count reads
  // back exactly; beyond the last regular second raises mion::time_overflow_error.
  void add_micros(std::uint64_t microseconds);

  // The packed-decimal form; the infinite value gives all digits 0.
  BCDTimeStamp to_bcd() const noexcept;

  // Calendar fields of the day; a day beyond 2932897 raises mion::time_overflow_error.
  unsigned year() const;
  unsigned month() const;
  unsigned day() const;
  void year_month_day(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day) const;
  unsigned day_of_year() const;
  // Not range checked.
  unsigned week_day() const noexcept { return static_cast<unsigned>((seconds() / 86400 + 3) % 7 + 1); }
  unsigned week_since_epoch() const noexcept { return static_cast<unsigned>((seconds() / 86400 + 3) / 7); }

  // Date, a blank (format 0) or "-", the time, and "." with six digits of
  // microseconds when there is a fraction; "infinite-time" for the infinite
  // value. Returns buf, or null when len is too small.
  char* c_str(char* buf, std::size_t len, time_formats format) const noexcept;

  friend auto operator<=>(const time_stamp&, const time_stamp&) = default;

 private:
  time_stamp(std::uint64_t value, int) noexcept : value_(value) {}
  std::uint64_t value_;
};

// The signed duration from b to a.
inline time_diff operator-(const time_stamp& a, const time_stamp& b) noexcept {
  return time_diff::from_value(static_cast<std::int64_t>(a.value() - b.value()));
}

}  // namespace mion
