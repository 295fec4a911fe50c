/*
 * Does the calendar arithmetic and the text reading and printing behind the date, time and
 * duration types. Date texts go through scanDate, which picks a shape from the leading number and
 * splits the fields; parseDate and parseDateTime then get a day number from checkedDayNumber.
 * Printing runs the other way, from a day number through civilFromDays in date2string, with
 * time2string for the seconds. The small readers take the text position by reference and move it
 * past what they consume, so their calls must follow the order of the text.
 */
#include "mio/base/impl/time_text.hpp"

#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/integer_text.hpp"
#include "mio/base/impl/time_digits.hpp"

namespace mion {

void initializeTimeGlobalData() noexcept {}

namespace impl {

// ------------------------------------------------------------ calendar math

std::int64_t daysFromCivil(std::int64_t year, unsigned month, std::int64_t day) noexcept {
  // Years run from March here, so January and February belong to the year before and the leap day
  // comes last.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yoe = year - era * 400;
  // The factor 153/5 spreads the 30 and 31 day months from March on. For 2024-01-31 the year is
  // 2023, doy is 306 + 30 = 336, doe 8736, and the result 5 * 146097 + 8736 - 719468 = 19753.
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) noexcept {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  // Leap days are taken out before dividing by 365; without that the last days of a 400-year era
  // would count as year 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula of daysFromCivil: doy 336 gives mp 10, so January, and day 336 - 306
  // + 1 = 31.
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t checkedDayNumber(std::int64_t year, std::int64_t month, std::int64_t day, const char* overflowText) {
  // Two-digit years work from 70 on: 69 becomes 1969 and raises below.
  if (year < 100) year += 1900;
  if (year < 1970 || year > 9999 || month < 1 || month > 12) throwOverflow(__FILE__, __LINE__);
  const std::int64_t n = daysFromCivil(year, static_cast<unsigned>(month), day);
  // The day itself is unchecked, so April 31 becomes May 1. parseDateTime passes null here, and
  // time_stamp checks the total seconds instead.
  if (overflowText != nullptr && (n < 0 || n > kMaxDayNumber)) timeOverflowError(__FILE__, __LINE__, overflowText, n);
  return n;
}

void timeOverflowError(const char* file, int line, const char* text, long long value) {
  time_overflow_error e(file, line, text, value);
  tThrow(e);
}

// ------------------------------------------------------------------ output

namespace {

// v must be below 100, the size of the digit tables; no zero byte is written.
char* put2(char* p, unsigned v) {
  p[0] = static_cast<char>('0' + kTensDigit[v]);
  p[1] = static_cast<char>('0' + kUnitsDigit[v]);
  return p + 2;
}

char* put4(char* p, unsigned v) { return put2(put2(p, v / 100), v % 100); }

const char kWeekdays[7][3] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

}  // namespace

char* date2string(std::uint32_t dayNumber, char* buf, std::size_t len, time_formats format) noexcept {
  std::int64_t y;
  unsigned m, d;
  civilFromDays(dayNumber, y, m, d);
  if (y > 9999) return nullptr;  // the first day after the range has no four-digit year
  const unsigned year = static_cast<unsigned>(y);
  std::size_t need = 10;
  if (format == time_format_german_weekday) need = 12;
  if (format == time_format_compact) need = 8;
  // Nothing is written before this check, so a null result leaves buf untouched.
  if (len < need + 1) return nullptr;
  char* p = buf;
  switch (format) {
    case time_format_iso:
    case time_format_db:
      p = put4(p, year);
      *p++ = '-';
      p = put2(p, m);
      *p++ = '-';
      p = put2(p, d);
      break;
    case time_format_us:
      p = put2(p, m);
      *p++ = '/';
      p = put2(p, d);
      *p++ = '/';
      p = put4(p, year);
      break;
    case time_format_compact:
      p = put2(put2(put4(p, year), m), d);
      break;
    // Day 0 was a Thursday: (0 + 3) % 7 picks "Do".
    case time_format_german_weekday:
      *p++ = kWeekdays[(dayNumber + 3) % 7][0];
      *p++ = kWeekdays[(dayNumber + 3) % 7][1];
      [[fallthrough]];
    default:
      p = put2(p, d);
      *p++ = '.';
      p = put2(p, m);
      *p++ = '.';
      p = put4(p, year);
      break;
  }
  *p = '\0';
  return p;
}

char* time2string(std::uint64_t seconds, char* buf, std::size_t len, time_formats format) noexcept {
  const std::uint64_t hours = seconds / 3600;
  const unsigned minutes = static_cast<unsigned>(seconds / 60 % 60);
  const unsigned secs = static_cast<unsigned>(seconds % 60);
  char hourText[24];
  std::size_t hourLength = 2;
  if (hours < 100) {
    put2(hourText, static_cast<unsigned>(hours));
  } else {
    hourLength = write_integer<std::uint64_t>(hours, hourText, fmt_dec, 0) - 1;
  }
  const bool compact = format == time_format_compact;
  const std::size_t need = hourLength + (compact ? 4 : 6);
  if (len < need + 1) return nullptr;
  const char sep = format == time_format_iso ? ':' : '.';
  char* p = buf;
  for (std::size_t i = 0; i < hourLength; ++i) *p++ = hourText[i];
  if (!compact) *p++ = sep;
  p = put2(p, minutes);
  if (!compact) *p++ = sep;
  p = put2(p, secs);
  // The h is dropped when only the plain text fits: for 12.00.00 a len of 9 omits it and 10 writes
  // it.
  if (format == time_format_german_weekday && len >= need + 2) *p++ = 'h';
  *p = '\0';
  return p;
}

// ----------------------------------------------------------------- parsing

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c) { return c == '-' || c == '.' || c == '/' || c == ':'; }
bool isDateChar(char c) { return isDigit(c) || isSeparator(c); }

// A run of digits; values saturate far beyond every calendar limit.
std::int64_t readRun(const char*& p, int maxDigits = 1 << 30) {
  std::int64_t v = 0;
  for (int i = 0; i < maxDigits && isDigit(*p); ++i, ++p) {
    // Growth stops once v reaches 10^12, so it stays below 10^13 and a later factor of 86400
    // cannot overflow 64 bits; the remaining digits are still consumed.
    if (v < 1000000000000LL) v = v * 10 + (*p - '0');
  }
  return v;
}

// A field of two characters that may carry its own sign; stops at the zero byte.
std::int64_t readField2(const char*& p) {
  const char* q = p;
  bool negative = false;
  if (*q == '-') {
    negative = true;
    ++q;
  }
  std::int64_t v = 0;
  while (q < p + 2 && isDigit(*q)) v = v * 10 + (*q++ - '0');
  // Both characters are consumed even when the second is no digit, so "1:2:30" splits into 1, 2
  // and 30. Stopping at the zero byte keeps p inside a short text.
  p = p[0] == '\0' ? p : (p[1] == '\0' ? p + 1 : p + 2);
  return negative ? -v : v;
}

void skipOne(const char*& p) {
  if (*p != '\0') ++p;
}

[[noreturn]] void unknownDateFormat(const char* text, char separator) {
  time_conversion_error e(__FILE__, __LINE__, text, static_cast<long long>(static_cast<unsigned char>(separator)));
  tThrow(e);
}

enum class DateShape { dayMonthYear, iso, compactDate, compactStamp, unknown };

struct DateFields {
  DateShape shape;
  std::int64_t year, month, day;
  std::int64_t hours, minutes, seconds;  // compact time stamps only
  const char* rest;                      // where a time may follow
};

// The leading number (optional sign, up to four digits) decides the shape.
DateFields scanDate(const char* text, bool stamp) {
  if (text == nullptr) throwNullPointer(__FILE__, __LINE__);
  const char* unknownText = stamp ? "str2datetime: unknown format for a date" : "str2date: unknown format for a date";
  DateFields f{DateShape::unknown, 0, 0, 0, 0, 0, 0, nullptr};
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // At most four digits, so that 20240131 leaves 0131 for the compact shapes.
  std::int64_t lead = readRun(p, 4);
  if (negative) lead = -lead;

  // No allowed year is below 1970, so the number is a day or a month, told apart by the separator:
  // 31.12.2024 but 12/31/2024.
  if (lead < 1970) {
    const char sep = *p;
    if (sep != '.' && sep != '/') unknownDateFormat(unknownText, sep);
    ++p;
    const std::int64_t second = readRun(p);
    // The text may end after the second number; the year then reads as 0, which checkedDayNumber
    // takes as 1900 and rejects.
    if (*p != sep && *p != '\0') unknownDateFormat(unknownText, *p);
    skipOne(p);
    f.year = readRun(p);
    f.day = sep == '.' ? lead : second;
    f.month = sep == '.' ? second : lead;
    f.shape = DateShape::dayMonthYear;
    skipOne(p);
    f.rest = p;
    return f;
  }
  f.year = lead;
  if (*p == '-') {
    ++p;
    f.month = readRun(p);
    skipOne(p);
    f.day = readRun(p);
    f.shape = DateShape::iso;
    f.rest = p;
    return f;
  }
  std::size_t k = 0;
  while (isDateChar(p[k])) ++k;
  // The run after the year decides: 4 characters are MMDD, 10 add hhmmss, 11 also a separator such
  // as the dash in 20240131-120000. Other lengths stay unknown, with rest left null.
  if (k == 4 || (stamp && (k == 10 || k == 11))) {
    f.month = readField2(p);
    f.day = readField2(p);
    f.shape = DateShape::compactDate;
    if (k != 4) {
      if (k == 11) ++p;
      f.hours = readField2(p);
      f.minutes = readField2(p);
      f.seconds = readField2(p);
      f.shape = DateShape::compactStamp;
    }
    f.rest = p;
  }
  return f;
}

}  // namespace

std::int64_t parseDate(const char* text) {
  const DateFields f = scanDate(text, false);
  if (f.shape == DateShape::unknown) {
    const char* p = text;
    while (*p == '+' || *p == '-' || isDigit(*p)) ++p;
    unknownDateFormat("str2date: unknown format for a date", *p);
  }
  return checkedDayNumber(f.year, f.month, f.day, "time_date::time_date(const char*)");
}

std::int64_t parseTime(const char* text) {
  if (text == nullptr) throwNullPointer(__FILE__, __LINE__);
  std::size_t n = 0;
  while (isDateChar(text[n])) ++n;
  // An empty rest gives 0, so a date without a time means midnight.
  if (n < 2) return 0;
  const char* p = text;
  // Six digits are HHMMSS, not a count of seconds: 120000 gives 43200, whereas 86400 with its five
  // digits is taken as seconds.
  if (n == 6) {
    const std::int64_t h = readField2(p);
    const std::int64_t m = readField2(p);
    const std::int64_t s = readField2(p);
    return (h * 60 + m) * 60 + s;
  }
  // A number followed by a separator and a digit gives the hours, then the
  // minutes and the seconds; a number alone is seconds.
  const std::int64_t h = readRun(p);
  if (!isSeparator(*p) || !isDigit(p[1])) return h;
  ++p;
  std::int64_t total = (h * 60 + readRun(p, 2)) * 60;
  if (isSeparator(*p) && isDigit(p[1])) {
    ++p;
    total += readRun(p, 2);
  }
  return total;
}

std::int64_t parseDateTime(const char* text) {
  const DateFields f = scanDate(text, true);
  std::int64_t time = 0;
  switch (f.shape) {
    case DateShape::unknown:
      return 0;  // an unknown shape after a year of 1970 or later reads as the epoch
    case DateShape::dayMonthYear:
      time = parseTime(f.rest);
      break;
    case DateShape::iso: {
      const char* p = f.rest;
      skipOne(p);
      // At the end of the text readRun gives 0 and skipOne stands still, so missing fields count
      // as 0.
      const std::int64_t h = readRun(p);
      skipOne(p);
      const std::int64_t m = readRun(p);
      skipOne(p);
      const std::int64_t s = readRun(p);
      time = (h * 60 + m) * 60 + s;
      break;
    }
    case DateShape::compactStamp:
      time = (f.hours * 60 + f.minutes) * 60 + f.seconds;
      break;
    case DateShape::compactDate:
      break;
  }
  return checkedDayNumber(f.year, f.month, f.day, nullptr) * 86400 + time;
}

}  // namespace impl
}  // namespace mion
