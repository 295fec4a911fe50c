/*
 * Reads dates, times, weekday and month names and years from an input iterator into a tm. Dates
 * and times run the record's narrow pattern through getFormattedTime, which moves the iterator in
 * place and answers where in the pattern it stopped; the facet turns that position into state
 * bits. Names go through findMatch, which narrows a set of candidates one character at a time. The
 * input is single-pass, so characters once read cannot be put back.
 */
#include "mio/base/impl/locale/time_get.hpp"

#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/locale/num_get.hpp"

namespace mion {

template <>
locale::id time_get_char::id = {12};
template <>
locale::id time_get_wchar::id = {25};

namespace impl {

namespace {

constexpr IosIostate kGood = 0;
constexpr IosIostate kEof = 2;
constexpr IosIostate kFail = 4;
// Size of findMatch's candidate array; the list of 24 short and long month names just fits.
constexpr std::size_t kMaxNames = 24;

// Field arithmetic on values the caller may have left anywhere: wraps, never overflows.
int shifted(int v, long by) noexcept { return static_cast<int>(static_cast<long>(v) + by); }

template <class C>
bool sameLiteral(C input, char pattern) noexcept {
  // Going through unsigned char keeps a pattern byte such as 0xE9 at 233 when C is wide, instead
  // of turning it negative.
  return input == static_cast<C>(static_cast<unsigned char>(pattern));
}

}  // namespace

template <class It, class S>
std::size_t findMatch(It& in, It& end, const S* first, const S* last) {
  std::size_t n = static_cast<std::size_t>(last - first);
  if (n > kMaxNames) n = kMaxNames;
  bool candidate[kMaxNames];
  // Empty names are ruled out first, since name[k] below needs a name longer than k.
  for (std::size_t i = 0; i < n; ++i) candidate[i] = !first[i].empty();
  std::size_t best = n;
  std::size_t lo = 0;
  std::size_t hi = n;
  for (std::size_t k = 0;; ++k) {
    if (in == end) return best;
    const auto c = *in;
    bool completed = false;
    bool left = false;
    std::size_t newLo = n;
    std::size_t newHi = 0;
    for (std::size_t i = lo; i < hi; ++i) {
      if (!candidate[i]) continue;
      const S& name = first[i];
      // A live candidate is longer than k, because names that ended earlier were dropped when they
      // completed.
      if (name[k] != c) {
        candidate[i] = false;
      } else if (name.size() == k + 1) {
        // A completed name leaves the race but stays in best, so a longer one may still replace
        // it. Among names completing on the same character the later index overwrites, as with May
        // at 4 and 16.
        candidate[i] = false;
        best = i;
        completed = true;
      } else {
        left = true;
        if (newLo == n) newLo = i;
        newHi = i + 1;
      }
    }
    // A character that no candidate accepts stays unread. With Sun and Sunday in the list, input
    // "Sunx" answers Sun and leaves x, while "Sundx" answers Sun with d already consumed.
    if (completed || left) ++in;
    if (!left) return best;
    lo = newLo;
    hi = newHi;
  }
}

template <class C, class It>
const char* getFormattedTime(allocator& a, It& in, It& end, const char* p, const char* pe, const C*,
                             const Time_InfoImpl<basic_string<C, char_traits<C>>>& info, ios_base&, IosIostate& err,
                             tm* t) {
  const C* tag = nullptr;
  while (p != pe) {
    if (in == end) return p;
    if (*p != '%') {
      const C c = *in;
      ++in;
      if (!sameLiteral(c, *p)) return p;
      ++p;
      continue;
    }
    const char* letter = p + 1;
    if (letter != pe && *letter == '#') ++letter;
    // A lone '%' (or "%#") at the end reads nothing.
    if (letter == pe) return pe;
    p = letter;
    bool ok = true;
    switch (*p) {
      case 'a':
      case 'A': {
        const std::size_t base = *p == 'a' ? 0 : 7;
        std::size_t i = findMatch(in, end, info.dayNames + base, info.dayNames + base + 7);
        ok = i < 7;
        if (ok) t->tm_wday = static_cast<int>(i);
        break;
      }
      case 'b':
      case 'B': {
        const std::size_t base = *p == 'b' ? 0 : 12;
        std::size_t i = findMatch(in, end, info.monthNames + base, info.monthNames + base + 12);
        ok = i < 12;
        if (ok) t->tm_mon = static_cast<int>(i);
        break;
      }
      case 'd':
        ok = getDecimalInteger(a, in, end, t->tm_mday, tag) && t->tm_mday >= 1 && t->tm_mday <= 31;
        // do_get_time and do_get_date overwrite err from the returned position, so a failure must
        // also show in the answer p.
        if (!ok) err |= kFail;
        break;
      case 'H':
      case 'I':
        ok = getDecimalInteger(a, in, end, t->tm_hour, tag);
        break;
      case 'j': {
        int v = 0;
        ok = getDecimalInteger(a, in, end, v, tag);
        if (ok) t->tm_yday = v - 1;
        break;
      }
      case 'm':
        ok = getDecimalInteger(a, in, end, t->tm_mon, tag);
        // tm_mon counts from 0, so input 12 becomes 11 and input 0 becomes -1, which the range
        // check rejects.
        t->tm_mon = shifted(t->tm_mon, -1);
        ok = ok && t->tm_mon >= 0 && t->tm_mon <= 11;
        if (!ok) err |= kFail;
        break;
      case 'M':
        ok = getDecimalInteger(a, in, end, t->tm_min, tag);
        break;
      case 'p': {
        std::size_t i = findMatch(in, end, info.amPm, info.amPm + 2);
        ok = i < 2;
        // Corrects the hour read earlier, so %p has to follow the hour in the pattern: 12 AM
        // becomes 0, 12 PM stays 12 and 1 PM becomes 13.
        if (i == 0 && t->tm_hour == 12) t->tm_hour = 0;
        if (i == 1 && t->tm_hour != 12) t->tm_hour = shifted(t->tm_hour, 12);
        break;
      }
      case 'S':
        ok = getDecimalInteger(a, in, end, t->tm_sec, tag);
        break;
      case 'y':
        ok = getDecimalInteger(a, in, end, t->tm_year, tag);
        break;
      case 'Y':
        ok = getDecimalInteger(a, in, end, t->tm_year, tag);
        t->tm_year = shifted(t->tm_year, -1900);
        break;
      // An unlisted letter reads nothing and counts as matched.
      default:
        break;
    }
    // p still points at the conversion letter, so it differs from pe and the caller sees a
    // failure.
    if (!ok) return p;
    ++p;
  }
  return p;
}

}  // namespace impl

template <class C, class It>
It time_get<C, It>::do_get_time(It in, It end, ios_base& s, iostate& err, tm* t) const {
  const string& f = this->m_timeInfo.timeFormat;
  const char* stop = impl::getFormattedTime(m_alloc, in, end, f.data(), f.data() + f.size(),
                                            static_cast<const C*>(nullptr), this->m_timeInfo, s, err, t);
  // The end bit is added below on success as well, for example when the last digit of the seconds
  // ends the input.
  err = stop == f.data() + f.size() ? impl::kGood : impl::kFail;
  if (in == end) err |= impl::kEof;
  return in;
}

template <class C, class It>
It time_get<C, It>::do_get_date(It in, It end, ios_base& s, iostate& err, tm* t) const {
  const string& f = this->m_timeInfo.dateFormat;
  const char* stop = impl::getFormattedTime(m_alloc, in, end, f.data(), f.data() + f.size(),
                                            static_cast<const C*>(nullptr), this->m_timeInfo, s, err, t);
  // Unlike in do_get_time, a full match leaves the end bit unset even when the input is used up.
  if (stop == f.data() + f.size()) {
    err = impl::kGood;
  } else {
    err = impl::kFail;
    if (in == end) err |= impl::kEof;
  }
  return in;
}

namespace impl {
namespace {

// Matches one of count names (full and short forms in one list); the field takes
// the match's index modulo period.
template <class It, class S>
It matchNameField(It in, It end, const S* names, std::size_t count, int period, IosIostate& err, int& field) {
  std::size_t i = findMatch(in, end, names, names + count);
  if (i < count) {
    // Short and long forms lie one period apart: index 16 of the months, the long May, gives 16 %
    // 12 = 4.
    field = static_cast<int>(i % static_cast<std::size_t>(period));
    err = kGood;
  } else {
    err = kFail;
    if (in == end) err |= kEof;
  }
  return in;
}

}  // namespace
}  // namespace impl

template <class C, class It>
It time_get<C, It>::do_get_weekday(It in, It end, ios_base&, iostate& err, tm* t) const {
  // Searches the 7 short and 7 long names together, so "Sunday" is read whole (index 7, field 0)
  // and not cut at "Sun".
  return impl::matchNameField(in, end, this->m_timeInfo.dayNames, 14, 7, err, t->tm_wday);
}

template <class C, class It>
It time_get<C, It>::do_get_monthname(It in, It end, ios_base&, iostate& err, tm* t) const {
  return impl::matchNameField(in, end, this->m_timeInfo.monthNames, 24, 12, err, t->tm_mon);
}

template <class C, class It>
It time_get<C, It>::do_get_year(It in, It end, ios_base&, iostate& err, tm* t) const {
  if (in == end) {
    err = impl::kFail | impl::kEof;
    return in;
  }
  bool ok = impl::getDecimalInteger(m_alloc, in, end, t->tm_year, static_cast<const C*>(nullptr));
  // tm_year counts from 1900, so 2024 is stored as 124.
  t->tm_year = impl::shifted(t->tm_year, -1900);
  err = ok ? impl::kGood : impl::kFail;
  if (in == end) err |= impl::kEof;
  return in;
}

template class time_get<char, istreambuf_iterator<char, char_traits<char>>>;
template class time_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

namespace impl {
template const char* getFormattedTime(allocator&, istreambuf_iterator<char, char_traits<char>>&,
                                      istreambuf_iterator<char, char_traits<char>>&, const char*, const char*,
                                      const char*, const Time_InfoImpl<string>&, ios_base&, IosIostate&, tm*);
template const char* getFormattedTime(allocator&, istreambuf_iterator<wchar_t, char_traits<wchar_t>>&,
                                      istreambuf_iterator<wchar_t, char_traits<wchar_t>>&, const char*, const char*,
                                      const wchar_t*, const Time_InfoImpl<wstring>&, ios_base&, IosIostate&, tm*);
template std::size_t findMatch(istreambuf_iterator<char, char_traits<char>>&,
                               istreambuf_iterator<char, char_traits<char>>&, const string*, const string*);
template std::size_t findMatch(istreambuf_iterator<wchar_t, char_traits<wchar_t>>&,
                               istreambuf_iterator<wchar_t, char_traits<wchar_t>>&, const wstring*, const wstring*);
}  // namespace impl

}  // namespace mion
