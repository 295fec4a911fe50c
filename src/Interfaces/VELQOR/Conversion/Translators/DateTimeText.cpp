/*
 * Parses date, time and timestamp text into the host structures. parseDate and parseTimestamp
 * share readTimestamp, which trims the text and tries the fixed usual shape, then pure digit
 * strings, then the free and quoted forms; parseTime tries digits, then a time of its own, and
 * last a timestamp whose date it drops. The readers move a Cursor over the bytes and fill a
 * TimestampRead, which also notes whether the digits read were all zeros, the mark of the empty
 * value. Digit strings come back without a range check, so callers must still check the result.
 */
#include "Interfaces/VELQOR/Conversion/Translators/DateTimeText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/UsualTimestampText.hpp"

#include "Interfaces/VELQOR/Conversion/Output/DayNumberCalendar.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace VELQOR {
namespace Conversion {
namespace DateTimeText {

namespace {

bool isSpace(int c) noexcept { return (c >= 9 && c <= 13) || c == ' '; }
bool isDigit(int c) noexcept { return c >= '0' && c <= '9'; }
bool isDateSeparator(int c) noexcept { return c == '-' || c == '/' || c == '.'; }

// A read position that is passed by value to the whole-text readers, so a failed attempt leaves
// the caller's copy at the start for the next one.
struct Cursor {
  const unsigned char* p;
  const unsigned char* e;
  // The -1 at the end matches no digit, space or separator, so callers can test the next character
  // without asking for the end first.
  int peek() const noexcept { return p < e ? *p : -1; }
  bool atEnd() const noexcept { return p >= e; }
  void skipSpace() noexcept {
    while (p < e && isSpace(*p)) ++p;
  }
  bool onlySpaceLeft() noexcept {
    skipSpace();
    return atEnd();
  }
  bool take(int c) noexcept {
    if (peek() != c) return false;
    ++p;
    return true;
  }
};

// The month must already be 1 to 12, as it indexes the table. With julian set, 1500-02 has 29 days
// because 1500 divides by 4; without it the Gregorian rule gives 28.
int monthLength(int year, int month, int day, bool julian) noexcept {
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month != 2) return lengths[month - 1];
  const bool beforeSwitch = year < 1582 || (year == 1582 && month < 10);
  (void)day;
  const bool leap = julian && beforeSwitch ? year % 4 == 0 : (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
  return leap ? 29 : 28;
}

bool dateCheck(int year, int month, int day, bool julian) noexcept {
  // The month is tested before monthLength uses it as an index. The year has no test here, so year
  // 0 passes.
  return month >= 1 && month <= 12 && day >= 1 && day <= monthLength(year, month, day, julian);
}

bool timeCheck(int hour, int minute, int second) noexcept {
  // Takes the leap second 23:59:60 but not 24:00:00; freeTime adds the latter itself.
  return (hour <= 23 && minute <= 59 && second <= 59) || (hour == 23 && minute == 59 && second == 60);
}

// Up to max digits (at least one); the count read, 0 when none.
int digits(Cursor& c, int max, int& value, bool* allZero = nullptr, bool first = false) noexcept {
  int n = 0;
  value = 0;
  while (n < max && isDigit(c.peek())) {
    const int d = c.peek() - '0';
    // With first set, the first digit starts the flag afresh; later fields can only clear it, so
    // it ends up true when every digit so far was 0.
    if (allZero != nullptr) *allZero = (first && n == 0) ? d == 0 : (*allZero && d == 0);
    value = value * 10 + d;
    ++c.p;
    ++n;
  }
  return n;
}

// Exactly n digits.
bool exactly(Cursor& c, int n, int& value, bool& allZero, bool first = false) noexcept {
  return digits(c, n, value, &allZero, first) == n;
}

// '.' and digits: the first nine kept as nanoseconds.
void fraction(Cursor& c, std::uint32_t& nanoseconds, bool& allZero) noexcept {
  std::uint32_t value = 0;
  int n = 0;
  bool zeros = allZero;
  while (isDigit(c.peek())) {
    const int d = c.peek() - '0';
    // Digits after the ninth are dropped from the value but still count for allZero: ten digits
    // 0000000001 give 0 nanoseconds and yet are not all zeros.
    if (n < 9) value = value * 10 + std::uint32_t(d);
    zeros = zeros && d == 0;
    ++n;
    ++c.p;
  }
  // Scales a short fraction up to nanoseconds: .123 is read as 123 and multiplied by 10 six times,
  // giving 123000000.
  for (int i = n; i < 9; ++i) value *= 10;
  nanoseconds = value;
  allZero = zeros;
}

// Strict form: two digits for each field, no fraction, and the closing marks must match the
// opening ones. Unlike freeTime it refuses 24:00:00 and 23:59:60.
bool quotedTime(Cursor c, tagSQL_TIME_STRUCT& result) noexcept {
  c.skipSpace();
  if (c.atEnd()) return false;
  enum { None, Apostrophe, Brace } opening = None;
  if (c.take('\'')) {
    opening = Apostrophe;
    c.skipSpace();
  } else if (c.take('{')) {
    if (!c.take('t')) return false;
    c.skipSpace();
    if (!c.take('\'')) return false;
    c.skipSpace();
    opening = Brace;
  }
  if (c.atEnd()) return false;
  int h, m, s;
  bool ignored = false;
  if (!exactly(c, 2, h, ignored) || !c.take(':') || !exactly(c, 2, m, ignored) || !c.take(':') ||
      !exactly(c, 2, s, ignored)) {
    return false;
  }
  if (opening != None) {
    c.skipSpace();
    if (!c.take('\'')) return false;
    if (opening == Brace) {
      c.skipSpace();
      if (!c.take('}')) return false;
    }
  }
  if (!c.onlySpaceLeft()) return false;
  if (h >= 24 || m >= 60 || s >= 60) return false;
  result = {std::uint16_t(h), std::uint16_t(m), std::uint16_t(s)};
  return true;
}

// Minutes and seconds may be missing and then stay 0. Colons may be left out as long as the digits
// still tell the fields apart.
bool freeTime(Cursor c, tagSQL_TIME_STRUCT& result) noexcept {
  c.skipSpace();
  if (c.peek() == '\'' || c.peek() == '{') return quotedTime(c, result);
  int h = 0, m = 0, s = 0;
  if (digits(c, 2, h) == 0) return false;
  if (!c.atEnd()) {
    bool colon = c.take(':');
    if (colon && !isDigit(c.peek())) return false;
    if (!colon && !isDigit(c.peek())) return false;
    const int minuteDigits = digits(c, 2, m);
    if (c.atEnd()) {
      // Without a colon, a single minute digit at the end is refused; 12:5 is read as 12:05.
      if (minuteDigits == 1 && !colon) return false;
    } else {
      if (minuteDigits == 1 && c.peek() != ':') return false;
      colon = c.take(':');
      if (colon && !isDigit(c.peek())) return false;
      if (!colon && !isDigit(c.peek())) return false;
      const int secondDigits = digits(c, 2, s);
      if (secondDigits == 1 && !colon && !(c.peek() == '.' || isSpace(c.peek()))) return false;
      // A time structure has no fraction, so the digits after the point are skipped. A point right
      // after the minutes has already been refused above.
      if (c.take('.')) {
        while (isDigit(c.peek())) ++c.p;
      }
      if (!c.onlySpaceLeft()) return false;
    }
  }
  if (!(timeCheck(h, m, s) || (h == 24 && m == 0 && s == 0))) return false;
  result = {std::uint16_t(h), std::uint16_t(m), std::uint16_t(s)};
  return true;
}

// Unchecked means the form was read but a field is out of range. It is kept apart from Fails
// because a text of zeros has month 0 and day 0 and must still be recognised as the empty value.
enum class Read { Fails, Unchecked, Valid };

struct TimestampRead {
  // Month and day start at 1, so 2024-05 reads as 2024-05-01.
  tagSQL_TIMESTAMP_STRUCT value{0, 1, 1, 0, 0, 0, 0};
  bool dateOnly = true;
  bool allZero = false;
};

// A date without a time skips the time check. A written hour of 24 does not pass, so such a text
// ends as Unchecked.
Read check(const TimestampRead& r, bool julian) noexcept {
  const auto& v = r.value;
  if (!dateCheck(v.year, v.month, v.day, julian)) return Read::Unchecked;
  if (!r.dateOnly && !timeCheck(v.hour, v.minute, v.second)) return Read::Unchecked;
  return Read::Valid;
}

Read quotedTimestamp(Cursor c, TimestampRead& r, bool julian) noexcept {
  c.skipSpace();
  if (c.atEnd()) return Read::Fails;
  enum { None, Apostrophe, Brace } opening = None;
  if (c.take('\'')) {
    opening = Apostrophe;
    c.skipSpace();
  } else if (c.take('{')) {
    if (!c.take('t') || !c.take('s')) return Read::Fails;
    c.skipSpace();
    if (!c.take('\'')) return Read::Fails;
    c.skipSpace();
    opening = Brace;
  }
  if (c.atEnd()) return Read::Fails;
  auto& v = r.value;
  int year, month, day;
  if (!exactly(c, 4, year, r.allZero, true) || !isDateSeparator(c.peek())) return Read::Fails;
  ++c.p;
  // The first month digit must be 0 or 1, so a month such as 20 fails as a form and not as a range
  // error.
  if (!(c.peek() == '0' || c.peek() == '1') || !exactly(c, 2, month, r.allZero) || !isDateSeparator(c.peek())) {
    return Read::Fails;
  }
  ++c.p;
  if (!exactly(c, 2, day, r.allZero)) return Read::Fails;
  v.year = std::int16_t(year);
  v.month = std::uint16_t(month);
  v.day = std::uint16_t(day);
  if (isSpace(c.peek())) {
    ++c.p;
    int h, m, s;
    if (!isDigit(c.peek())) return Read::Fails;
    r.dateOnly = false;
    if (!exactly(c, 2, h, r.allZero) || !c.take(':') || !exactly(c, 2, m, r.allZero) || !c.take(':') ||
        !exactly(c, 2, s, r.allZero)) {
      return Read::Fails;
    }
    v.hour = std::uint16_t(h);
    v.minute = std::uint16_t(m);
    v.second = std::uint16_t(s);
    if (c.take('.')) {
      // A fraction, even one of zeros, keeps a quoted text from counting as all zeros, because
      // fraction() can only keep or clear the flag.
      r.allZero = false;
      fraction(c, v.fraction, r.allZero);
    }
    c.skipSpace();
  }
  if (opening != None) {
    if (!c.take('\'')) return Read::Fails;
    if (opening == Brace) {
      c.skipSpace();
      if (!c.take('}')) return Read::Fails;
    }
  }
  if (!c.onlySpaceLeft()) return Read::Fails;
  return check(r, julian);
}

// Reads year, then optional month, day, time, fraction and zone, and may stop after several of
// them. Month, day and time fields may have one digit, so 2024-1-2 3:4 is read as 2024-01-02
// 03:04:00.
Read freeTimestamp(Cursor c, TimestampRead& r, bool julian) noexcept {
  c.skipSpace();
  if (c.atEnd()) return Read::Fails;
  if (c.peek() == '\'' || c.peek() == '{') return quotedTimestamp(c, r, julian);
  auto& v = r.value;
  int field = 0;
  // A fifth digit directly after the year fails, since the year takes four at most.
  if (digits(c, 4, field, &r.allZero, true) == 0 || isDigit(c.peek())) return Read::Fails;
  v.year = std::int16_t(field);
  if (c.atEnd()) return check(r, julian);
  if (isDateSeparator(c.peek())) {
    ++c.p;
    if (digits(c, 2, field, &r.allZero) == 0) return Read::Fails;
    v.month = std::uint16_t(field);
    if (c.atEnd()) return check(r, julian);
    if (isDateSeparator(c.peek())) {
      ++c.p;
      if (digits(c, 2, field, &r.allZero) == 0) return Read::Fails;
      v.day = std::uint16_t(field);
      if (c.atEnd()) return check(r, julian);
    }
  }
  // Between date and time: 'T', one white-space character, or nothing.
  if (c.take('T')) {
    if (c.atEnd()) return Read::Fails;
  } else if (isSpace(c.peek())) {
    ++c.p;
    if (c.atEnd()) return check(r, julian);
  } else if (!isDigit(c.peek())) {
    return Read::Fails;
  }
  if (!isDigit(c.peek())) return Read::Fails;
  r.dateOnly = false;
  digits(c, 2, field, &r.allZero);
  v.hour = std::uint16_t(field);
  if (c.take(':')) {
    if (digits(c, 2, field, &r.allZero) == 0) return Read::Fails;
    v.minute = std::uint16_t(field);
    if (c.take(':')) {
      if (digits(c, 2, field, &r.allZero) == 0) return Read::Fails;
      v.second = std::uint16_t(field);
    }
  }
  if (c.take('.')) {
    if (!isDigit(c.peek())) return Read::Fails;
    fraction(c, v.fraction, r.allZero);
  }
  // The zone must be well formed, such as +01, +0100 or +01:00, up to 24:00, but does not shift
  // the fields. Its presence alone keeps the text from being the empty value.
  if (c.peek() == 'Z' || c.peek() == '+' || c.peek() == '-') {
    r.allZero = false;
    if (!c.take('Z')) {
      ++c.p;
      int hours = 0, minutes = 0;
      bool ignored = false;
      if (!exactly(c, 2, hours, ignored)) return Read::Fails;
      if (c.take(':')) {
        if (!exactly(c, 2, minutes, ignored)) return Read::Fails;
      } else if (isDigit(c.peek())) {
        if (!exactly(c, 2, minutes, ignored)) return Read::Fails;
      }
      if (isDigit(c.peek())) return Read::Fails;
      if (!((hours <= 23 && minutes <= 59) || (hours == 24 && minutes == 0))) return Read::Fails;
    }
  }
  if (!c.onlySpaceLeft()) return Read::Fails;
  return check(r, julian);
}

// Trimmed text; false when nothing is left.
bool trimmed(const char* text, std::size_t length, Cursor& c) noexcept {
  c.p = reinterpret_cast<const unsigned char*>(text);
  c.e = c.p + length;
  while (c.p < c.e && isSpace(*c.p)) ++c.p;
  while (c.e > c.p && isSpace(c.e[-1])) --c.e;
  return c.p < c.e;
}

bool allDigits(const Cursor& c) noexcept {
  for (const unsigned char* p = c.p; p < c.e; ++p) {
    if (!isDigit(*p)) return false;
  }
  return true;
}

// The caller must have checked that all n bytes are digits; six at most are passed here, which an
// int holds.
int number(const unsigned char* p, int n) noexcept {
  int value = 0;
  for (int i = 0; i < n; ++i) value = value * 10 + (p[i] - '0');
  return value;
}

// Digit strings into a timestamp; maxLength 8 (DATE) or 20 (TIMESTAMP).
bool digitTimestamp(const Cursor& c, std::size_t maxLength, tagSQL_TIMESTAMP_STRUCT& v, bool& zero) noexcept {
  // The length alone selects the fields: up to 4 digits are a year, 6 add the month, 8 the day,
  // 10, 12 and 14 the hour, minute and second, and 20 a fraction of six digits. Missing months and
  // days become 1 unless everything read is zero. No field is checked for its range.
  const std::size_t n = std::size_t(c.e - c.p);
  const unsigned char* d = c.p;
  v = {0, 0, 0, 0, 0, 0, 0};
  zero = false;
  if (n >= 1 && n <= 4) {
    v.year = std::int16_t(number(d, int(n)));
    zero = v.year == 0;
    if (!zero) v.month = v.day = 1;
    return true;
  }
  if (n == 6) {
    v.year = std::int16_t(number(d, 4));
    v.month = std::uint16_t(number(d + 4, 2));
    zero = v.year == 0 && v.month == 0;
    if (!zero) v.day = 1;
    return true;
  }
  const bool dateLength = n == 8 || n == 14;
  const bool timestampLength = n == 10 || n == 12 || n == 20;
  // A date takes 14 digits as well and ignores the time in them, while 10, 12 and 20 digits are
  // for timestamps.
  if (!dateLength && !(timestampLength && maxLength == 20)) return false;
  v.year = std::int16_t(number(d, 4));
  v.month = std::uint16_t(number(d + 4, 2));
  v.day = std::uint16_t(number(d + 6, 2));
  if (maxLength == 20) {
    if (n >= 10) v.hour = std::uint16_t(number(d + 8, 2));
    if (n >= 12) v.minute = std::uint16_t(number(d + 10, 2));
    if (n >= 14) v.second = std::uint16_t(number(d + 12, 2));
    // The six digits are microseconds, hence the factor 1000: 123456 becomes 123456000
    // nanoseconds.
    if (n == 20) v.fraction = std::uint32_t(number(d + 14, 6)) * 1000;
  }
  // Twenty zeros are not flagged as empty; the caller gets a structure of zeros instead.
  zero = n != 20 && v.year == 0 && v.month == 0 && v.day == 0 && v.hour == 0 && v.minute == 0 && v.second == 0;
  return true;
}

// One or two digits are an hour, 4 and 6 add minute and second, and 14 are a timestamp whose time
// starts at the ninth digit. 000000 is midnight, not the empty value.
bool digitTime(const Cursor& c, tagSQL_TIME_STRUCT& v) noexcept {
  const std::size_t n = std::size_t(c.e - c.p);
  const unsigned char* d = c.p;
  v = {0, 0, 0};
  switch (n) {
    case 1:
    case 2:
      v.hour = std::uint16_t(number(d, int(n)));
      return true;
    case 4:
    case 6:
      v.hour = std::uint16_t(number(d, 2));
      v.minute = std::uint16_t(number(d + 2, 2));
      if (n == 6) v.second = std::uint16_t(number(d + 4, 2));
      return true;
    case 14:
      v.hour = std::uint16_t(number(d + 8, 2));
      v.minute = std::uint16_t(number(d + 10, 2));
      v.second = std::uint16_t(number(d + 12, 2));
      return true;
    default:
      return false;
  }
}

// The usual shape as freeTimestamp reads it; false (nothing read) for any
// other text, which freeTimestamp then reads.
bool canonicalTimestamp(const Cursor& c, TimestampRead& r) noexcept {
  using detail::byteAt;
  detail::UsualWords w;
  if (!detail::usualWords(c.p, std::size_t(c.e - c.p), w)) return false;
  auto& v = r.value;
  // The bytes hold pairs of digits as numbers, so 20 and 24 give 2024.
  v.year = std::int16_t(byteAt(w.date, 0) * 100 + byteAt(w.date, 2));
  v.month = std::uint16_t(byteAt(w.date, 5));
  v.day = std::uint16_t(byteAt(w.day, 0));
  v.hour = std::uint16_t(byteAt(w.time, 0));
  v.minute = std::uint16_t(byteAt(w.time, 3));
  v.second = std::uint16_t(byteAt(w.time, 6));
  v.fraction = w.fraction;
  r.dateOnly = false;
  // Nine digits at most are kept: a fraction of 0 means its digits are all '0'.
  r.allZero = (v.year | v.month | v.day | v.hour | v.minute | v.second) == 0 && v.fraction == 0;
  return true;
}

bool readTimestamp(const char* text, std::size_t length, tagSQL_TIMESTAMP_STRUCT& result, bool& empty, bool julian,
                   std::size_t maxDigits) noexcept {
  empty = false;
  Cursor c{};
  if (!trimmed(text, length, c)) {
    empty = true;
    result = {0, 0, 0, 0, 0, 0, 0};
    return true;
  }
  // The usual shape first: it has separators, so it is never a digit string.
  TimestampRead r;
  const bool canonical = canonicalTimestamp(c, r);
  if (!canonical && allDigits(c)) {
    if (!digitTimestamp(c, maxDigits, result, empty)) return false;
    if (empty) result = {0, 0, 0, 0, 0, 0, 0};
    return true;
  }
  const Read read = canonical ? check(r, julian) : freeTimestamp(c, r, julian);
  // This test must come before the one for Valid: 0000-00-00 has no valid month or day and would
  // be refused otherwise.
  if (read != Read::Fails && r.allZero) {
    // The whole text read, and only zeros in it.
    empty = true;
    result = {0, 0, 0, 0, 0, 0, 0};
    return true;
  }
  if (read != Read::Valid) return false;
  result = r.value;
  return true;
}

}  // namespace

bool parseTime(const char* text, std::size_t length, tagSQL_TIME_STRUCT& result, bool& empty) noexcept {
  empty = false;
  Cursor c{};
  if (!trimmed(text, length, c)) {
    empty = true;
    result = {0, 0, 0};
    return true;
  }
  // The order matters: a digit string has its fields chosen by length, so freeTime must not see it
  // first.
  if (allDigits(c)) return digitTime(c, result);
  if (freeTime(c, result)) return true;
  TimestampRead r;
  // The fallback takes the time out of a full timestamp, 2024-01-02 03:04:05 giving 03:04:05. A
  // date without a time is refused, not read as midnight.
  if (freeTimestamp(c, r, false) != Read::Valid || r.dateOnly) return false;
  result = {r.value.hour, r.value.minute, r.value.second};
  return true;
}

bool parseDate(const char* text, std::size_t length, tagDATE_STRUCT& result, bool& empty, bool julian) noexcept {
  tagSQL_TIMESTAMP_STRUCT value{};
  // A time in the text is still read and checked before it is dropped, so 2024-01-02 25:00 is
  // refused as a date too.
  if (!readTimestamp(text, length, value, empty, julian, 8)) return false;
  result = {value.year, value.month, value.day};
  return true;
}

bool parseTimestamp(const char* text, std::size_t length, tagSQL_TIMESTAMP_STRUCT& result, bool& empty,
                    bool julian) noexcept {
  return readTimestamp(text, length, result, empty, julian, 20);
}

}  // namespace DateTimeText
}  // namespace Conversion
}  // namespace VELQOR
