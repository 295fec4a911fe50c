/*
 * Formats a tm by one conversion letter and writes the text to an output iterator. do_put builds
 * the text in a temporary string through writeFormattedTime, then copies it out character by
 * character. Letters that stand for a whole pattern go to expandPattern, which calls back into
 * writeFormattedTimeT for each conversion, so the two recurse. Names and patterns come from the
 * facet's record, digits from snprintf.
 */
#include "mio/base/impl/locale/time_put.hpp"

#include <cstdio>

#include "mio/base/impl/ios.hpp"

namespace mion {

template <>
locale::id time_put_char::id = {13};
template <>
locale::id time_put_wchar::id = {26};

namespace impl {

namespace {

// Narrow text appended to either string, each byte widened by its unsigned value.
template <class S>
void appendNarrow(S& out, const char* text, long n) {
  using C = typename S::value_type;
  // Without the unsigned step a byte such as 0xE9 would widen to a negative value where char is
  // signed, not to 233.
  for (long i = 0; i < n; ++i) out.push_back(static_cast<C>(static_cast<unsigned char>(text[i])));
}

// keep caps how many characters are appended; a negative keep appends them all.
template <class S>
void appendNumber(S& out, const char* format, long v, int keep) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, format, v);
  if (n < 0) return;
  // snprintf answers the length it wanted, not what it stored, so n is clamped to the 63
  // characters that buf can hold.
  if (n > static_cast<int>(sizeof buf) - 1) n = static_cast<int>(sizeof buf) - 1;
  appendNarrow(out, buf, keep >= 0 && keep < n ? keep : n);
}

// At least two digits, cut to two; with '#' unpadded, one character below 10.
template <class S>
void twoDigits(S& out, long v, bool alternate) {
  // 7 gives "7" with '#' and "07" without; 123 gives "12" either way.
  if (alternate)
    appendNumber(out, "%ld", v, v < 10 ? 1 : 2);
  else
    appendNumber(out, "%.2ld", v, 2);
}

template <class S>
void blankPadded(S& out, long v) {
  appendNumber(out, "%2ld", v, 2);
}

template <class S>
void plainDecimal(S& out, long v) {
  appendNumber(out, "%ld", v, -1);
}

template <class S>
void appendName(S& out, const S* names, long count, long index) {
  // Out-of-range fields have no name; nothing is read outside the table.
  if (index >= 0 && index < count) out.append(names[index]);
}

bool isLeap(long year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The ISO 8601 week-numbering year, from tm_year, tm_yday and tm_wday alone.
long isoWeekYear(const tm* t) noexcept {
  const long yday = t->tm_yday;
  const long wday = t->tm_wday;
  const long year = static_cast<long>(t->tm_year) + 1900;
  // d counts days from the Monday that starts ISO week 1, so a negative d belongs to the previous
  // year. 382 is 54 * 7 + 4; the multiple of 7 keeps the operand of % positive, even at 0 - 366 -
  // 6 in the second use. 1 January 2021, a Friday, has yday 0 and wday 5: 377 % 7 = 6, d = -3,
  // year 2020.
  long d = yday - ((yday - wday + 382) % 7) + 3;
  if (d < 0) return year - 1;
  const long days = isLeap(year) ? 366 : 365;
  // The same count from week 1 of the next year. 31 December 2024, a Tuesday, has yday - days =
  // -1: 379 % 7 = 1, e = -1 - 1 + 3 = 1, year 2025.
  long e = (yday - days) - ((yday - days - wday + 382) % 7) + 3;
  return e >= 0 ? year + 1 : year;
}

template <class S, class Ct>
void writeFormattedTimeT(S& out, const Ct& ct, char letter, char modifier, const Time_InfoImpl<S>& info, const tm* t);

template <class S, class Ct>
void expandPattern(S& out, const Ct& ct, const char* p, const char* end, const Time_InfoImpl<S>& info, const tm* t) {
  while (p != end) {
    if (*p != '%') {
      appendNarrow(out, p, 1);
      ++p;
      continue;
    }
    ++p;
    // Starts at 0 for each conversion, so a '#' reaches only the letter right after it and is not
    // inherited by nested patterns.
    char modifier = 0;
    if (p != end && *p == '#') {
      modifier = '#';
      ++p;
    }
    if (p == end) return;
    writeFormattedTimeT(out, ct, *p, modifier, info, t);
    ++p;
  }
}

template <class S, class Ct>
void expandPattern(S& out, const Ct& ct, const string& pattern, const Time_InfoImpl<S>& info, const tm* t) {
  expandPattern(out, ct, pattern.data(), pattern.data() + pattern.size(), info, t);
}

template <class S, class Ct>
void expandFixed(S& out, const Ct& ct, const char* pattern, const Time_InfoImpl<S>& info, const tm* t) {
  const char* end = pattern;
  while (*end != '\0') ++end;
  expandPattern(out, ct, pattern, end, info, t);
}

template <class S, class Ct>
void writeFormattedTimeT(S& out, const Ct& ct, char letter, char modifier, const Time_InfoImpl<S>& info, const tm* t) {
  const bool alt = modifier == '#';
  const long year = static_cast<long>(t->tm_year) + 1900;
  const long hour = t->tm_hour;
  switch (letter) {
    case '%':
      appendNarrow(out, "%", 1);
      break;
    case 'a':
      appendName(out, info.dayNames, 7, t->tm_wday);
      break;
    case 'A':
      appendName(out, info.dayNames + 7, 7, t->tm_wday);
      break;
    case 'b':
    case 'h':
      appendName(out, info.monthNames, 12, t->tm_mon);
      break;
    case 'B':
      appendName(out, info.monthNames + 12, 12, t->tm_mon);
      break;
    case 'c':
      expandPattern(out, ct, alt ? info.longDateTimeFormat : info.dateTimeFormat, info, t);
      break;
    case 'C':
      blankPadded(out, year / 100);
      break;
    case 'd':
      twoDigits(out, t->tm_mday, alt);
      break;
    case 'D':
      expandPattern(out, ct, info.dateFormat, info, t);
      break;
    case 'e':
      blankPadded(out, t->tm_mday);
      break;
    case 'G':
      plainDecimal(out, isoWeekYear(t));
      break;
    case 'g':
      // Adding 100 and reducing again keeps the result in 0 to 99 for a negative year: -1 gives
      // 99.
      plainDecimal(out, ((isoWeekYear(t) % 100) + 100) % 100);
      break;
    case 'H':
      twoDigits(out, hour, alt);
      break;
    case 'I':
      // Hours 0 and 12 both print as 12, and hour 13 as 01.
      twoDigits(out, hour % 12 == 0 ? 12 : hour % 12, alt);
      break;
    case 'j':
      plainDecimal(out, static_cast<long>(t->tm_yday) + 1);
      break;
    case 'k':
      blankPadded(out, hour);
      break;
    case 'l':
      blankPadded(out, hour % 12);
      break;
    case 'm':
      twoDigits(out, static_cast<long>(t->tm_mon) + 1, alt);
      break;
    case 'M':
      twoDigits(out, t->tm_min, alt);
      break;
    case 'n':
      appendNarrow(out, "\n", 1);
      break;
    case 'p':
      // The check keeps the index within amPm's two entries: hours 0 to 11 give 0, 12 to 23 give
      // 1.
      if (hour >= 0 && hour <= 23) out.append(info.amPm[hour / 12]);
      break;
    case 'r':
      expandFixed(out, ct, "%I:%M:%S %p", info, t);
      break;
    case 'R':
      expandFixed(out, ct, "%H:%M", info, t);
      break;
    case 's': {
      // mktime normalizes the tm it is given, so it works on a copy of the caller's.
      tm copy = *t;
      plainDecimal(out, static_cast<long>(std::mktime(&copy)));
      break;
    }
    case 'S':
      twoDigits(out, t->tm_sec, alt);
      break;
    case 't':
      appendNarrow(out, "\t", 1);
      break;
    case 'T':
      expandFixed(out, ct, "%H:%M:%S", info, t);
      break;
    case 'u':
      // Turns Sunday-based 0 to 6 into Monday-based 1 to 7: Sunday gives (0 + 6) % 7 + 1 = 7.
      plainDecimal(out, (static_cast<long>(t->tm_wday) + 6) % 7 + 1);
      break;
    case 'U':
      // Weeks start on Sunday, and days before the first one are in week 0: 1 January gives (0 + 7
      // - 0) / 7 = 1 on a Sunday and (0 + 7 - 3) / 7 = 0 on a Wednesday.
      plainDecimal(out, (static_cast<long>(t->tm_yday) + 7 - t->tm_wday) / 7);
      break;
    case 'w':
      plainDecimal(out, t->tm_wday);
      break;
    case 'W':
      // Like U but with weeks starting on Monday: the inner term counts days since Monday, so 1
      // January on a Sunday gives (0 + 7 - 6) / 7 = 0.
      plainDecimal(out, (static_cast<long>(t->tm_yday) + 7 - (static_cast<long>(t->tm_wday) + 6) % 7) / 7);
      break;
    case 'x':
      expandPattern(out, ct, alt ? info.longDateFormat : info.dateFormat, info, t);
      break;
    case 'X':
      expandPattern(out, ct, info.timeFormat, info, t);
      break;
    case 'y':
      plainDecimal(out, year % 100);
      break;
    case 'Y':
      plainDecimal(out, year);
      break;
    // An unknown letter writes nothing and is not reported.
    default:
      break;
  }
}

}  // namespace

void writeFormattedTime(string& out, const ctype<char>& ct, char letter, char modifier,
                        const Time_InfoImpl<string>& info, const tm* t) {
  writeFormattedTimeT(out, ct, letter, modifier, info, t);
}

void writeFormattedTime(wstring& out, const ctype<wchar_t>& ct, char letter, char modifier,
                        const Time_InfoImpl<wstring>& info, const tm* t) {
  writeFormattedTimeT(out, ct, letter, modifier, info, t);
}

}  // namespace impl

template <class C, class It>
It time_put<C, It>::do_put(It out, ios_base& s, C, const tm* t, char letter, char modifier) const {
  const ctype<C>& ct = *static_cast<const ctype<C>*>(s.getloc().useFacet_(ctype<C>::id));
  basic_string<C, char_traits<C>> text(m_alloc);
  impl::writeFormattedTime(text, ct, letter, modifier, this->m_timeInfo, t);
  // As with the standard ostreambuf_iterator, assignment writes the character, so no increment is
  // needed.
  for (C c : text) out = c;
  return out;
}

template class time_put<char, ostreambuf_iterator<char, char_traits<char>>>;
template class time_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

}  // namespace mion
