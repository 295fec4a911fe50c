// A signed duration: whole seconds times 2^24 plus the fraction in units of
// 2^-24 s, like mion::time_stamp; magnitudes stay below 2^38 seconds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mio/base/impl/time_text.hpp"

namespace mion {

class time_diff {
 public:
  static constexpr std::int64_t minimal_value = static_cast<std::int64_t>(0xc000000000000000ULL);

  time_diff() noexcept : value_(0) {}
  // An optional sign, then a time text as mion::time_day reads it; 2^38
  // seconds or more raise mion::time_overflow_error.
  explicit time_diff(const char* text);

  static time_diff from_value(std::int64_t value) noexcept { return time_diff(value, 0); }
  static time_diff minimal() noexcept { return from_value(minimal_value); }

  std::int64_t value() const noexcept { return value_; }

  // "-" and the whole seconds of a negative duration, "+" before others in
  // format 4, then the time text; "duration_min" for the minimal duration.
  // Returns buf, or null when len is too small.
  char* c_str(char* buf, std::size_t len, time_formats format) const noexcept;

  friend bool operator==(const time_diff&, const time_diff&) = default;

 private:
  time_diff(std::int64_t value, int) noexcept : value_(value) {}
  std::int64_t value_;
};

}  // namespace mion
