// The usual timestamp text, "YYYY-MM-DD HH:MM:SS" (or 'T' between) with up
// to nine fraction digits, read eight bytes at a time; inline, so that a
// writer of bound timestamp texts reads it without a call.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Interfaces/VELQOR/Conversion/Output/DayNumberCalendar.hpp"

namespace VELQOR {
namespace Conversion {
namespace DateTimeText {
namespace detail {

// Eight bytes of text, the first in the lowest byte.
inline std::uint64_t eightBytes(const unsigned char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The digit values of the masked bytes (the others 0), or false when one is
// no digit. The other bytes must be no byte whose value plus 6 carries.
inline bool digitValues(std::uint64_t word, std::uint64_t mask, std::uint64_t& values) noexcept {
  constexpr std::uint64_t Zeros = 0x3030303030303030ULL;
  constexpr std::uint64_t Sixes = 0x0606060606060606ULL;
  constexpr std::uint64_t HighNibbles = 0xF0F0F0F0F0F0F0F0ULL;
  const std::uint64_t x = (word ^ Zeros) & mask;
  // A digit is 0-9: no high nibble, and no high nibble after adding 6.
  if (((x | (x + Sixes)) & HighNibbles) != 0) return false;
  values = x;
  return true;
}

// Eight bytes of text as a pattern: '9' a digit, '?' any byte, any other
// character itself.
struct TextPattern {
  std::uint64_t expected;  // '0' at the digits
  std::uint64_t compared;  // 0xFF but at the '?'
  std::uint64_t exact;     // 0xFF at the other characters
};

constexpr TextPattern textPattern(const char (&pattern)[9]) noexcept {
  TextPattern p{0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    const int shift = 8 * i;
    const char c = pattern[i];
    if (c == '?') continue;
    p.compared |= std::uint64_t(0xFF) << shift;
    p.expected |= std::uint64_t(std::uint8_t(c == '9' ? '0' : c)) << shift;
    if (c != '9') p.exact |= std::uint64_t(0xFF) << shift;
  }
  return p;
}

// The digit values of a word at the pattern's digits (the other bytes 0);
// answers bits that are set when a digit is none or another byte differs.
[[gnu::always_inline]] inline std::uint64_t matchPattern(std::uint64_t word, const TextPattern& p,
                                                         std::uint64_t& values) noexcept {
  constexpr std::uint64_t Sixes = 0x0606060606060606ULL;
  constexpr std::uint64_t HighNibbles = 0xF0F0F0F0F0F0F0F0ULL;
  values = (word ^ p.expected) & p.compared;
  // A digit is 0-9: no high nibble, and none after adding 6.
  return ((values | (values + Sixes)) & HighNibbles) | (values & p.exact);
}

// The two-digit numbers of digit values: at byte i, 10 * byte i + byte i + 1.
inline std::uint64_t pairs(std::uint64_t values) noexcept { return values * 10 + (values >> 8); }

inline int byteAt(std::uint64_t word, int i) noexcept { return int((word >> (8 * i)) & 0xFF); }

// The fields of the usual shape, "YYYY-MM-DD HH:MM:SS" with up to nine
// fraction digits after a '.', read in one pass, eight bytes at a time; false
// (nothing read) for any other text. Not yet checked against the calendar.
// The two-digit fields stay in three words, each below 100 in a byte of its
// own: century at byte 0, year 2 and month 5 of date; day at byte 0 of day;
// hour at 0, minute 3 and second 6 of time.
struct UsualWords {
  std::uint64_t date, day, time;
  std::uint32_t fraction;  // nanoseconds
};

[[gnu::always_inline]] inline bool usualWords(const unsigned char* d, std::size_t n, UsualWords& w) noexcept {
  if (n < 19 || n == 20 || n > 29 || !(d[10] == ' ' || d[10] == 'T') || (n > 19 && d[19] != '.')) return false;
  // Bytes 0-7 "YYYY-MM-", 8-15 "DD HH:MM" (byte 10 read above), 11-18 "HH:MM:SS".
  static constexpr TextPattern DatePart = textPattern("9999-99-");
  static constexpr TextPattern DayPart = textPattern("99?99:99");
  static constexpr TextPattern TimePart = textPattern("99:99:99");
  std::uint64_t date, day, time;
  if ((matchPattern(eightBytes(d), DatePart, date) | matchPattern(eightBytes(d + 8), DayPart, day) |
       matchPattern(eightBytes(d + 11), TimePart, time)) != 0) {
    return false;
  }
  w.date = pairs(date);
  w.day = pairs(day);
  w.time = pairs(time);
  std::uint32_t fraction = 0;
  const std::size_t fractionDigits = n > 19 ? n - 20 : 0;
  if (fractionDigits != 0 && fractionDigits <= 8) {
    // The last eight bytes end in the digits; the bytes before them, masked
    // out, read as leading zeros of an eight-digit number.
    const unsigned before = unsigned(8 - fractionDigits) * 8;
    std::uint64_t digits;
    if (!digitValues(eightBytes(d + n - 8), ~std::uint64_t(0) << before, digits)) return false;
    digits = pairs(digits) & 0x00FF00FF00FF00FFULL;
    digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFFULL;
    fraction = std::uint32_t(digits * 10000 + (digits >> 32));
  } else {
    for (std::size_t i = 20; i < n; ++i) {
      const unsigned digit = d[i] - unsigned('0');
      if (digit > 9) return false;
      fraction = fraction * 10 + digit;
    }
  }
  static constexpr std::uint32_t Scale[] = {1000000000, 100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
  w.fraction = fraction * Scale[fractionDigits];
  return true;
}

}  // namespace detail

// The usual shape only, with nothing around it, of a valid Gregorian date
// from 1583-01-01 on and a time below 24:00:00 without a leap second: read
// and checked in one pass. False for any other text (parseTimestamp reads it).
// The longest text of the usual shape.
constexpr std::size_t LongestUsualTimestamp = 29;
struct UsualTimestamp {
  std::uint32_t dayNumber;  // of the day-number calendar
  std::uint32_t secondOfDay;
  std::uint32_t nanoseconds;
};
[[nodiscard, gnu::always_inline]] inline bool readUsualTimestamp(const char* text, std::size_t length,
                                                                 UsualTimestamp& result) noexcept {
  using detail::byteAt;
  detail::UsualWords w;
  if (!detail::usualWords(reinterpret_cast<const unsigned char*>(text), length, w)) return false;
  // Hour, minute and second at once: a field above 23, 59 or 59 reaches the
  // top bit of its byte (no field is above 99, so no byte carries).
  constexpr std::uint64_t TimeFields = 0x00FF0000FF0000FFULL;
  constexpr std::uint64_t TimeLimits =
      (0x80 - 24) | (std::uint64_t(0x80 - 60) << 24) | (std::uint64_t(0x80 - 60) << 48);
  constexpr std::uint64_t TopBits = 0x0080000080000080ULL;
  const std::uint64_t time = w.time & TimeFields;
  const auto century = unsigned(byteAt(w.date, 0));
  const auto yearOfCentury = unsigned(byteAt(w.date, 2));
  const unsigned year = century * 100 + yearOfCentury;
  const auto month = unsigned(byteAt(w.date, 5));
  const auto day = unsigned(byteAt(w.day, 0));
  // The unsigned compares take the lower bounds too.
  if (((time + TimeLimits) & TopBits) != 0 || year < 1583 || month - 1 >= 12 || day - 1 >= 31) return false;
  if (day > 28) {
    static constexpr unsigned char Lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = DayNumberCalendar::isGregorianLeap(century, yearOfCentury);
    if (day > unsigned(Lengths[month - 1]) + (month == 2 && leap ? 1 : 0)) return false;
  }
  result.dayNumber = DayNumberCalendar::gregorianDayNumber(century, yearOfCentury, month, day);
  // hour * 3600 + minute * 60 + second at bits 48-64 of one product: the
  // other terms stay below bit 48 or start at bit 72.
  constexpr std::uint64_t SecondsOfFields = (std::uint64_t(3600) << 48) + (std::uint64_t(60) << 24) + 1;
  const unsigned __int128 seconds = static_cast<unsigned __int128>(time) * SecondsOfFields;
  result.secondOfDay = unsigned(seconds >> 48) & 0x1FFFF;
  result.nanoseconds = w.fraction;
  return true;
}

}  // namespace DateTimeText
}  // namespace Conversion
}  // namespace VELQOR
