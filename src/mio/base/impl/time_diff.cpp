/*
 * Converts signed durations between text and a fixed-point count of 2^-24 s. Reading takes off the
 * sign, leaves the rest to parseTime and scales the seconds; printing writes the sign itself and
 * hands the whole seconds to time2string.
 */
#include "mio/base/impl/time_diff.hpp"

#include <cstring>

#include "mio/base/impl/exception_classes.hpp"

namespace mion {

namespace {
constexpr std::int64_t kMaxSecondsMagnitude = std::int64_t{1} << 38;
}

time_diff::time_diff(const char* text) : value_(0) {
  if (text == nullptr) throwNullPointer(__FILE__, __LINE__);
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::int64_t seconds = impl::parseTime(text);
  if (negative) seconds = -seconds;
  // Below 2^38 the product with 2^24 stays under 2^62 in magnitude, so it fits and cannot equal
  // minimal_value, which is -2^62.
  if (seconds >= kMaxSecondsMagnitude || seconds <= -kMaxSecondsMagnitude) {
    impl::timeOverflowError(__FILE__, __LINE__, "time_diff::time_diff( const char*)", seconds);
  }
  value_ = seconds * (std::int64_t{1} << 24);
}

char* time_diff::c_str(char* buf, std::size_t len, time_formats format) const noexcept {
  if (value_ == minimal_value) {
    if (len <= 12) return nullptr;
    std::memcpy(buf, "duration_min", 13);
    return buf;
  }
  const bool negative = value_ < 0;
  // Negating as unsigned is defined even for the lowest 64-bit value.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value_) : static_cast<std::uint64_t>(value_);
  char* p = buf;
  if (negative || format == time_format_german_weekday) {
    if (len < 2) return nullptr;
    *p++ = negative ? '-' : '+';
    --len;
  }
  return impl::time2string(magnitude >> 24, p, len, format) ? buf : nullptr;
}

}  // namespace mion
