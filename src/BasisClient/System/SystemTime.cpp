/*
 * Reads the system clock as UTC or local time and converts it to calendar fields, milliseconds or
 * time stamps. The UTC path keeps milliseconds from gettimeofday; the local paths start from
 * std::time and so have whole seconds only. The zone offset comes from comparing the local and UTC
 * fields of one instant.
 */
#include "BasisClient/System/SystemTime.hpp"

#include <sys/time.h>

#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/time_date.hpp"
#include "mio/base/impl/time_text.hpp"

namespace System {

void DateTime::getLocalDateTime(DateTime& result) {
  std::time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // struct tm counts years from 1900 and months from 0, while weekday keeps its numbering with
  // Sunday as 0.
  result.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  result.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  result.weekday = static_cast<std::uint16_t>(local.tm_wday);
  result.day = static_cast<std::uint16_t>(local.tm_mday);
  result.hour = static_cast<std::uint16_t>(local.tm_hour);
  result.minute = static_cast<std::uint16_t>(local.tm_min);
  result.second = static_cast<std::uint16_t>(local.tm_sec);
  result.milliseconds = 0;
}

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const DateTime& dt) {
  // Eight entries keep the index below within bounds for each value of weekday & 7; 7 gives Sunday
  // as well.
  static const char* const kDays[8] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  mion::basic_ios<char>::stream_guard guard(os, os.exceptions());
  // With fill '0' and no adjustment flag, numbers are padded on the left: day 7 prints as 07.
  os.fill('0');
  os.unsetf(mion::ios_base::adjustfield | mion::ios_base::basefield);
  os.setf(mion::ios_base::dec);
  os.width(2);
  os << dt.day << ".";
  // The width applies to one output only, so it is set again before each number.
  os.width(2);
  os << dt.month << ".";
  os.width(4);
  os << dt.year << " ";
  os.width(2);
  os << dt.hour << ":";
  os.width(2);
  os << dt.minute << ":";
  os.width(2);
  os << dt.second << " ";
  os.width(3);
  os << dt.milliseconds << " " << kDays[dt.weekday & 7];
  return os;
}

std::uint64_t getSystemMilliTimeUTC() {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  return static_cast<std::uint64_t>(tv.tv_sec) * 1000 + static_cast<std::uint64_t>(tv.tv_usec) / 1000;
}

namespace impl {

mion::time_stamp timeStampOfMillis(std::uint64_t millis) {
  mion::time_stamp ts(millis / 1000);
  // The remainder is turned into microseconds: 1500 ms becomes 1 second plus 500000 microseconds.
  ts.add_micros((millis % 1000) * 1000);
  return ts;
}

std::int32_t timeZoneDeltaOf(const struct tm& local, const struct tm& utc) noexcept {
  int dayDiff;
  // Local and UTC dates differ by one day at most, so the weekdays tell which is ahead. The
  // differences -6 and 6 are the step across the week's end: local Sunday (0) against UTC Saturday
  // (6) means local time is a day ahead.
  switch (local.tm_wday - utc.tm_wday) {
    case -6:
      dayDiff = 1;
      break;
    case -1:
      dayDiff = -1;
      break;
    case 0:
      dayDiff = 0;
      break;
    case 1:
      dayDiff = 1;
      break;
    case 6:
      dayDiff = -1;
      break;
    default:
      // Weekdays further apart cannot come from the same instant, so no offset is reported.
      return 0;
  }
  // Local Sunday 01:30 against UTC Saturday 23:30 gives (24 + 1 - 23) * 60 = 120 minutes, or
  // 7200000 ms. Zones west of UTC give negative results.
  return ((dayDiff * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min) * 60000;
}

}  // namespace impl

mion::time_stamp getSystemTimeUTC() { return impl::timeStampOfMillis(getSystemMilliTimeUTC()); }

std::uint64_t getSystemMilliTimeLocal() {
  mion::initializeTimeGlobalData();
  std::time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  mion::time_date date(static_cast<std::uint32_t>(local.tm_year + 1900), static_cast<std::uint32_t>(local.tm_mon + 1),
                       static_cast<std::uint32_t>(local.tm_mday));
  // Local calendar fields are counted as if each day had 86400 seconds, so the value jumps when
  // daylight saving time starts or ends.
  return static_cast<std::uint64_t>(date.days()) * 86400000ULL +
         static_cast<std::uint64_t>((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000ULL;
}

mion::time_stamp getSystemTimeLocal() { return impl::timeStampOfMillis(getSystemMilliTimeLocal()); }

std::int32_t timeZoneDelta() {
  mion::initializeTimeGlobalData();
  std::time_t now = std::time(nullptr);
  struct tm local;
  struct tm utc;
  // Both conversions use the same now; two clock readings could straddle a minute and distort the
  // difference.
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  return impl::timeZoneDeltaOf(local, utc);
}

namespace {
// Computed once at load so that the first caller finds the zone data ready.
const std::int32_t s_loadTimeZoneDelta = timeZoneDelta();
}  // namespace

}  // namespace System
