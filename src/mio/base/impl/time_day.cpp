/*
 * Turns a time text into seconds since midnight and rejects results above 86400, so 24:00:00
 * itself passes.
 */
#include "mio/base/impl/time_day.hpp"

#include "mio/base/impl/time_text.hpp"

namespace mion {

time_day::time_day(const char* text) : seconds_(impl::parseTime(text)) {
  if (seconds_ > 86400) impl::timeOverflowError(__FILE__, __LINE__, "time_day::time_day(const char*)", seconds_);
}

}  // namespace mion
