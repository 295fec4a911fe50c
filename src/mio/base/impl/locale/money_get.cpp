/*
 * Parses a monetary amount from an input range into digits of the smallest currency unit, and from
 * those into a long double. Both do_get overloads go through moneyDoGet, which takes the
 * punctuation from the stream's locale, walks the four pattern fields in order and leaves the
 * value field to get_MonetaryValue. The text gathers in a local buffer, so a failed read leaves
 * the caller's result as it was. The err argument is not cleared on entry, so a fail bit already
 * set there also keeps the result from being stored.
 */
#include "mio/base/impl/locale/money_get.hpp"

#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/locale/monetary.hpp"
#include "mio/base/impl/locale/num_get.hpp"

namespace mion {

template <>
locale::id money_get_char::id = {8};
template <>
locale::id money_get_wchar::id = {21};

namespace impl {

namespace {

constexpr IosIostate kEof = 2;
constexpr IosIostate kFail = 4;
// Groups of the integer part that one amount may have.
constexpr int kGroupRecord = 128;

}  // namespace

// Returning false means no digit was found and nothing was consumed. Wrong grouping or a wrong
// fraction length still returns true, with grammar false, so the whole field is consumed before
// the caller reports it. With frac 2, "12.34" gives "1234", "12" gives "1200", and "12.3" gives
// "123" with grammar false.
template <class C, class It>
bool get_MonetaryValue(It& in, It& end, basic_string<C, char_traits<C>>& out, const ctype<C>& ct, C decimalPoint,
                       int frac, C sep, const string& grouping, bool& grammar) {
  if (in == end || !ct.is(ctype_base::digit, *in)) return false;
  if (frac < 0) frac = 0;
  const bool grouped = !grouping.empty();
  unsigned char groups[kGroupRecord];
  int groupCount = 0;
  bool tooManyGroups = false;
  unsigned current = 0;
  while (!(in == end)) {
    C c = *in;
    if (ct.is(ctype_base::digit, c)) {
      out.push_back(c);
      // Saturates: a group of 256 digits must not pass for a short one.
      if (current < 255) ++current;
    } else if (grouped && c == sep) {
      // One slot stays free for the last group, which is added after the loop because no separator
      // follows it.
      if (groupCount < kGroupRecord - 1)
        groups[groupCount++] = static_cast<unsigned char>(current);
      else
        tooManyGroups = true;
      current = 0;
    } else {
      break;
    }
    ++in;
  }
  if (!grouped) {
    grammar = true;
  } else {
    // Without a separator the record stays empty and passes as valid, so "1234567" is accepted as
    // well as "1,234,567", which records 1, 3, 3. A trailing separator records a last group of 0
    // digits.
    if (groupCount > 0) groups[groupCount++] = static_cast<unsigned char>(current);
    const char* g = reinterpret_cast<const char*>(groups);
    grammar = !tooManyGroups && validGrouping(g, g + groupCount, grouping.data(), grouping.data() + grouping.size());
  }
  if (in == end || *in != decimalPoint) {
    // A missing fraction is filled with zeros, so the digits still count the smallest unit.
    out.append(static_cast<unsigned long>(frac), static_cast<C>('0'));
    return true;
  }
  ++in;
  int count = 0;
  while (!(in == end) && ct.is(ctype_base::digit, *in)) {
    out.push_back(*in);
    ++in;
    ++count;
  }
  // Once the point has been consumed, exactly frac digits must follow; with frac 0 that means
  // none.
  grammar = grammar && count == frac;
  return true;
}

// The caller must set positive to true first, since this code only ever changes it to false.
template <class C, class It>
It moneyDoGet(allocator& a, It in, It end, bool intl, ios_base& s, IosIostate& err,
              basic_string<C, char_traits<C>>& digits, bool& positive, const C*) {
  using string_type = basic_string<C, char_traits<C>>;
  if (in == end) {
    err |= kEof;
    return in;
  }
  locale loc = s.getloc();
  impl::MoneyPunctAnswers<C> mp(a);
  readMoneyPunct(loc, intl, mp);
  const ctype<C>& ct = *static_cast<const ctype<C>*>(loc.useFacet_(ctype<C>::id));
  // The negative pattern governs every amount, positive or negative.
  const money_base::pattern pat = mp.negFormat;
  const string_type& ns = mp.negativeSign;
  const string_type& ps = mp.positiveSign;
  const bool showbase = (s.flags() & ios_base::showbase) != 0;
  string_type buffer(a);

  for (int i = 0; i < 4; ++i) {
    switch (pat.field[i]) {
      case money_base::space:
        // A space field needs at least one whitespace character; the fall-through then skips the
        // rest of the run. A none field accepts a run of any length, even zero.
        if (in == end || !ct.is(ctype_base::space, *in)) {
          err = kFail;
          return in;
        }
        ++in;
        [[fallthrough]];
      case money_base::none:
        while (!(in == end) && ct.is(ctype_base::space, *in)) ++in;
        break;
      case money_base::symbol: {
        const string_type& symbol = mp.symbol;
        pair<It, bool> r = getString(in, end, symbol.data(), symbol.data() + symbol.size());
        in = r.first;
        // A missing symbol is an error only under showbase. Parsing goes on either way, and the
        // fail bit later stops the digits from being stored.
        if (!r.second && showbase) err = kFail;
        break;
      }
      case money_base::sign:
        if (in == end) {
          // No sign left to read: only an empty sign can stand for the amount.
          if (!ps.empty() && !ns.empty()) {
            err = kFail;
            return in;
          }
          // Here the negative sign is empty, so the absence of the positive sign is what marks a
          // negative amount.
          if (!ps.empty()) positive = false;
        } else {
          C c = *in;
          // Only the first character of a sign is read at this field. An empty sign is matched by
          // absence: with "" and "-", the text "5" is positive and "-5" negative. If both signs
          // start alike, the positive one wins because it is tested first.
          if (ps.empty()) {
            if (!ns.empty() && c == ns[0]) {
              ++in;
              positive = false;
            }
          } else if (c == ps[0]) {
            ++in;
          } else if (ns.empty()) {
            positive = false;
          } else if (c == ns[0]) {
            ++in;
            positive = false;
          } else {
            err = kFail;
            return in;
          }
        }
        break;
      case money_base::value: {
        const C sep = mp.grouping.empty() ? C(0) : mp.thousandsSep;
        bool grammar = true;
        if (!get_MonetaryValue(in, end, buffer, ct, mp.decimalPoint, mp.fracDigits, sep, mp.grouping, grammar)) {
          err = kFail;
          return in;
        }
        if (!grammar) err |= kFail;
        break;
      }
      default:
        break;
    }
  }
  // The rest of a longer sign comes after all four fields. For the sign "()", the "(" is read at
  // the sign field and the ")" here.
  const string_type& sign = positive ? ps : ns;
  if (sign.size() > 1) {
    pair<It, bool> r = getString(in, end, sign.data() + 1, sign.data() + sign.size());
    in = r.first;
    if (!r.second) err |= kFail;
  }
  if ((err & kFail) == 0) {
    if (positive) {
      digits = buffer;
    } else {
      string_type signed_(a);
      signed_.push_back(static_cast<C>('-'));
      signed_.append(buffer);
      digits = signed_;
    }
  }
  if (in == end) err |= kEof;
  return in;
}

}  // namespace impl

// Reads the digit string first, then converts it. v is written only when digits were read, no
// error other than end of input was reported and the value fits.
template <class C, class It>
It money_get<C, It>::do_get(It in, It end, bool intl, ios_base& s, iostate& err, long double& v) const {
  string_type buffer(m_alloc);
  bool positive = true;
  It at = impl::moneyDoGet(m_alloc, in, end, intl, s, err, buffer, positive, static_cast<const C*>(nullptr));
  if ((err & ~impl::kEof) == 0) {
    const C* p = buffer.data();
    const C* e = p + buffer.size();
    // The leading '-' is skipped because the sign is applied to the finished value through
    // positive.
    if (!positive && p != e) ++p;
    const C* start = p;
    long double value = 0;
    bool fits = impl::getDecimalInteger(m_alloc, p, e, value, static_cast<const C*>(nullptr));
    // An unmoved p means there were no digits to convert, as with empty input, which reports end
    // of input but no failure; v then stays as it was.
    if (p != start) {
      // An amount beyond the converter's range is reported, not clamped silently.
      if (!fits)
        err |= impl::kFail;
      else
        v = positive ? value : -value;
    }
  }
  return at;
}

template <class C, class It>
It money_get<C, It>::do_get(It in, It end, bool intl, ios_base& s, iostate& err, string_type& digits) const {
  bool positive = true;
  return impl::moneyDoGet(m_alloc, in, end, intl, s, err, digits, positive, static_cast<const C*>(nullptr));
}

template class money_get<char, istreambuf_iterator<char, char_traits<char>>>;
template class money_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

namespace impl {
// The header only declares this template, so its two character forms are instantiated here for use
// from other source files.
template bool get_MonetaryValue(istreambuf_iterator<char, char_traits<char>>&,
                                istreambuf_iterator<char, char_traits<char>>&, string&, const ctype<char>&, char, int,
                                char, const string&, bool&);
template bool get_MonetaryValue(istreambuf_iterator<wchar_t, char_traits<wchar_t>>&,
                                istreambuf_iterator<wchar_t, char_traits<wchar_t>>&, wstring&, const ctype<wchar_t>&,
                                wchar_t, int, wchar_t, const string&, bool&);
}  // namespace impl

}  // namespace mion
