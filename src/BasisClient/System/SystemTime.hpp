// The system clock as UTC or local time, and the local zone's offset from UTC.
#pragma once

#include <cstdint>
#include <ctime>

#include "mio/base/impl/stream_fwd.hpp"
#include "mio/base/impl/time_stamp.hpp"

namespace System {

struct DateTime {
  std::uint16_t year;
  std::uint16_t month;    // 1..12
  std::uint16_t weekday;  // 0 Sunday .. 6 Saturday
  std::uint16_t day;
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint16_t milliseconds;

  // The current local time; milliseconds are always 0.
  static void getLocalDateTime(DateTime& result);
};

// "DD.MM.YYYY hh:mm:ss mmm Www"; the stream's format state is left as it was.
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const DateTime& dt);

// Milliseconds since 1970-01-01 00:00 UTC.
std::uint64_t getSystemMilliTimeUTC();
mion::time_stamp getSystemTimeUTC();
// Milliseconds of the local wall-clock time since 1970-01-01 00:00 local (one-second resolution).
std::uint64_t getSystemMilliTimeLocal();
mion::time_stamp getSystemTimeLocal();
// Milliseconds that local time is ahead of UTC, at minute resolution.
std::int32_t timeZoneDelta();

namespace impl {
// The offset computed from one moment broken down both ways (see timeZoneDelta).
std::int32_t timeZoneDeltaOf(const struct tm& local, const struct tm& utc) noexcept;
// A time stamp of milliseconds since 1970.
mion::time_stamp timeStampOfMillis(std::uint64_t millis);
}  // namespace impl

}  // namespace System
