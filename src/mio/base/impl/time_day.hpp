// A time of day in seconds since midnight (at most 86400).
#pragma once

#include <cstdint>

namespace mion {

class time_day {
 public:
  time_day() noexcept : seconds_(0) {}
  // HHMMSS, H[:MM[:SS]] or a plain number of seconds; above 86400 raises
  // mion::time_overflow_error, a null text mion::null_pointer.
  explicit time_day(const char* text);

  std::int64_t seconds() const noexcept { return seconds_; }

 private:
  std::int64_t seconds_;
};

}  // namespace mion
