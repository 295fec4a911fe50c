// Text layouts, printing and parsing shared by the calendar types.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mion {

// Text layouts of dates and times (date part / time part):
enum time_formats {
  time_format_iso = 0,             // 2024-01-31 12:00:00
  time_format_us = 1,              // 01/31/2024-12.00.00
  time_format_german = 2,          // 31.01.2024-12.00.00 (also any unknown value)
  time_format_db = 3,              // 2024-01-31-12.00.00
  time_format_german_weekday = 4,  // Mi31.01.2024-12.00.00h
  time_format_compact = 5          // 20240131-120000
};

// The digit tables are constant; kept so that the clock code can make sure
// of them before its first use.
void initializeTimeGlobalData() noexcept;

namespace impl {

// Calendar limits: 1970-01-01 is day 0, 9999-12-31 day 2932896.
constexpr std::uint32_t kMaxDayNumber = 2932897;
constexpr std::uint64_t kMaxSeconds = 253402300799ULL;  // 9999-12-31 23:59:59

// Day number of (year, month, day) in the proleptic Gregorian calendar; the
// day is not checked, so day 0 is the last day of the previous month.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, std::int64_t day) noexcept;
// Year, month and day of a day number.
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) noexcept;

// Day number of a date as time_date(year, month, day) takes it: a year below
// 100 means 19YY; year outside 1970-9999 or month outside 1-12 raise
// mion::overflow_error. A result outside 0 .. kMaxDayNumber raises
// mion::time_overflow_error with overflowText, unless overflowText is null.
std::int64_t checkedDayNumber(std::int64_t year, std::int64_t month, std::int64_t day, const char* overflowText);

// Writes the date of day number `day` in the given layout and returns the
// position of the zero byte, or null when len is too small.
char* date2string(std::uint32_t day, char* buf, std::size_t len, time_formats format) noexcept;
// Writes HH:MM:SS, HHMMSS or HH.MM.SS (hours in full from 100 on; format 4
// appends "h" when there is room); returns the position of the zero byte or null.
char* time2string(std::uint64_t seconds, char* buf, std::size_t len, time_formats format) noexcept;

// Parses a date text (D.M.Y, M/D/Y, YYYY-MM-DD, YYYYMMDD) into a day number.
std::int64_t parseDate(const char* text);
// Parses a time text into seconds (HHMMSS, H[:MM[:SS]] with any of "-./:"
// as separators, or a plain number of seconds).
std::int64_t parseTime(const char* text);
// Parses a date and time text into seconds since 1970 (not range checked).
std::int64_t parseDateTime(const char* text);

// Raises mion::time_overflow_error with the text and the value.
[[noreturn]] void timeOverflowError(const char* file, int line, const char* text, long long value);

}  // namespace impl
}  // namespace mion
