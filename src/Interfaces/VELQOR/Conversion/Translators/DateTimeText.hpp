// Date and time texts: white space only (the empty value), digit strings
// whose length selects the fields, free forms (2024-01-02 03:04:05.123, 12:30)
// and quoted forms ('...', {t '...'}, {ts '...'}). Only ASCII matches. A time
// zone after a timestamp is checked and ignored: the fields keep the local
// values written. A date or timestamp text is the empty value only when the
// whole text reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Interfaces/VELQOR/Values/HostRecords.hpp"

namespace VELQOR {
namespace Conversion {
namespace DateTimeText {

// julian: month lengths of the day-number calendar (Julian leap years before
// 1582-10-15) instead of the Gregorian rule for every year. The result is
// read, not yet checked against the type's range rules.
[[nodiscard]] bool parseTime(const char* text, std::size_t length, tagSQL_TIME_STRUCT& result, bool& empty) noexcept;
[[nodiscard]] bool parseDate(const char* text, std::size_t length, tagDATE_STRUCT& result, bool& empty,
                             bool julian) noexcept;
[[nodiscard]] bool parseTimestamp(const char* text, std::size_t length, tagSQL_TIMESTAMP_STRUCT& result, bool& empty,
                                  bool julian) noexcept;

}  // namespace DateTimeText
}  // namespace Conversion
}  // namespace VELQOR
