/*
 * Writes a monetary amount through an output iterator, laid out by the punctuation and flags of
 * the stream. The long double overload of do_put first turns its value into a digit string, then
 * both overloads meet in moneyDoPut. That function settles sign, grouping and total length before
 * it writes anything, because fill placed in front must be known before the first character goes
 * out. The pattern fields are then written in order, followed by the rest of a long sign and any
 * trailing fill.
 */
#include "mio/base/impl/locale/money_put.hpp"

#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/locale/ctype.hpp"
#include "mio/base/impl/locale/monetary.hpp"
#include "mio/base/impl/locale/num_put.hpp"

namespace mion {

template <>
locale::id money_put_char::id = {9};
template <>
locale::id money_put_wchar::id = {22};

namespace impl {

namespace {

// Assigning to the stream buffer iterator writes one character and moves on, so no increment is
// needed.
template <class It, class C>
It writeText(It out, const C* first, const C* last) {
  for (; first != last; ++first) out = *first;
  return out;
}

// A count of zero or less writes nothing.
template <class It, class C>
It writeCopies(It out, C c, long n) {
  for (long i = 0; i < n; ++i) out = c;
  return out;
}

}  // namespace

// Text with no digits to show writes nothing at all, not even fill.
template <class C, class It>
It moneyDoPut(allocator& a, It out, bool intl, ios_base& s, C fill, const basic_string<C, char_traits<C>>& digits,
              bool check, const basic_string<C, char_traits<C>>*) {
  using string_type = basic_string<C, char_traits<C>>;
  locale loc = s.getloc();
  const ctype<C>& ct = *static_cast<const ctype<C>*>(loc.useFacet_(ctype<C>::id));
  MoneyPunctAnswers<C> mp(a);
  readMoneyPunct(loc, intl, mp);
  if (digits.empty()) return out;

  const C* first = digits.data();
  const C* last = first + digits.size();
  const bool negative = *first == static_cast<C>('-');
  if (negative) ++first;
  const string_type& sign = negative ? mp.negativeSign : mp.positiveSign;
  // Digits supplied by a caller are cut at the first other character: "12a4" is written as "12".
  // If nothing is left after an optional '-', the call ends here.
  if (check) {
    const C* p = first;
    while (p != last && ct.is(ctype_base::digit, *p)) ++p;
    last = p;
    if (first == last) return out;
  }
  const long frac = mp.fracDigits < 0 ? 0 : mp.fracDigits;

  string_type grouped(a);
  // Separators go into a copy, and only into the integer part. With frac 2 and groups of three,
  // "1234567" becomes "12,34567", which the value field later splits into "12,345", the point and
  // "67". first and last then point into grouped, so it must stay unchanged until the value is
  // written.
  if (!mp.grouping.empty()) {
    grouped.append(first, static_cast<unsigned long>(last - first));
    const long count = last - first;
    if (count > frac)
      insertGrouping(grouped, static_cast<unsigned long>(count - frac), mp.grouping, mp.thousandsSep,
                     static_cast<C>('+'), static_cast<C>('-'), 0);
    first = grouped.data();
    last = first + grouped.size();
  }
  const long valueLength = last - first;

  const money_base::pattern pat = negative ? mp.negFormat : mp.posFormat;
  const bool showbase = (s.flags() & ios_base::showbase) != 0;
  // The decimal point adds one character. When there is no integer digit, the output is a zero,
  // the point and frac digits: "5" with frac 2 takes 4 characters, "0.05".
  long length = frac == 0 ? valueLength : valueLength > frac ? valueLength + 1 : frac + 2;
  length += static_cast<long>(sign.size());
  if (showbase) length += static_cast<long>(mp.symbol.size());
  // Every blank the pattern writes counts (a valid pattern has at most one).
  for (char f : pat.field)
    if (f == money_base::space) ++length;

  const long width = s.width();
  const long fillCount = length < width ? width - length : 0;
  const ios_base::fmtflags adjust = s.flags() & ios_base::adjustfield;
  // Fill goes in front unless the flags ask for internal or left, so right and unset adjustment
  // act alike.
  enum {
    kBefore,
    kInternal,
    kAfter
  } place = adjust == ios_base::internal ? kInternal
            : adjust == ios_base::left   ? kAfter
                                         : kBefore;

  if (place == kBefore) out = writeCopies(out, fill, fillCount);
  // The fill goes to the first none or space field only, so the width holds.
  bool filled = place != kInternal;
  for (char f : pat.field) {
    switch (f) {
      case money_base::space:
        // The mandatory blank comes before any internal fill.
        out = static_cast<C>(' ');
        [[fallthrough]];
      case money_base::none:
        if (!filled) {
          out = writeCopies(out, fill, fillCount);
          filled = true;
        }
        break;
      case money_base::symbol:
        if (showbase) out = writeText(out, mp.symbol.data(), mp.symbol.data() + mp.symbol.size());
        break;
      case money_base::sign:
        // Only the first sign character belongs to this field; the rest follows the last field, so
        // "()" encloses the amount.
        if (!sign.empty()) out = sign[0];
        break;
      case money_base::value:
        if (frac == 0) {
          out = writeText(out, first, last);
        } else if (valueLength > frac) {
          out = writeText(out, first, last - frac);
          out = mp.decimalPoint;
          out = writeText(out, last - frac, last);
        } else {
          out = static_cast<C>('0');
          out = mp.decimalPoint;
          // Pads on the left up to frac digits, so "5" becomes "05" after the point.
          out = writeCopies(out, static_cast<C>('0'), frac - valueLength);
          out = writeText(out, first, last);
        }
        break;
      default:
        break;
    }
  }
  if (sign.size() > 1) out = writeText(out, sign.data() + 1, sign.data() + sign.size());
  if (place == kAfter) out = writeCopies(out, fill, fillCount);
  return out;
}

// The string argument selects the narrow overload, which does the formatting, so this is no
// recursion. Going through unsigned char keeps a byte above 127 from being sign-extended.
void getMoneyDigitsAux(allocator& a, wstring& out, ios_base& s, long double v) {
  string narrow(a);
  getMoneyDigitsAux(a, narrow, s, v);
  // The wide form needs the wide classification facet in the stream's locale.
  s.getloc().useFacet_(ctype<wchar_t>::id);
  for (char c : narrow) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
}

}  // namespace impl

// The digits come from the formatter and not from a caller, so moneyDoPut is told not to cut them
// at a non-digit.
template <class C, class It>
It money_put<C, It>::do_put(It out, bool intl, ios_base& s, C fill, long double v) const {
  string_type digits(m_alloc);
  impl::getMoneyDigitsAux(m_alloc, digits, s, v);
  return impl::moneyDoPut(m_alloc, out, intl, s, fill, digits, false, static_cast<const string_type*>(nullptr));
}

template <class C, class It>
It money_put<C, It>::do_put(It out, bool intl, ios_base& s, C fill, const string_type& digits) const {
  return impl::moneyDoPut(m_alloc, out, intl, s, fill, digits, true, static_cast<const string_type*>(nullptr));
}

template class money_put<char, ostreambuf_iterator<char, char_traits<char>>>;
template class money_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

}  // namespace mion
