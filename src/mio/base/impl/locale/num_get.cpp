/*
 * Reads numbers, booleans and pointers from a character range under the stream's flags and the
 * locale's punctuation. Integers first have their sign and base prefix consumed and packed into
 * one word, then the digits go to getInteger. Floating-point input is copied into plain narrow
 * text without separators and converted in one step. The input iterators are single-pass, so a
 * consumed character cannot be given back, and the code records what it has already taken. The
 * shared readers assign err afresh, to zero or fail, and then add the end-of-input bit.
 */
#include "mio/base/impl/locale/num_get.hpp"

#include "mio/base/impl/float_text.hpp"
#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/locale/ctype.hpp"
#include "mio/base/impl/locale/numpunct.hpp"

namespace mion {

template <>
locale::id num_get_char::id = {10};
template <>
locale::id num_get_wchar::id = {23};

namespace impl {

namespace {

// Maps a character code to its digit value, with 255 for codes that are no hexadecimal digit. The
// constexpr constructor lets the table be built at compile time.
struct DigitTable {
  unsigned char v[128];
  constexpr DigitTable() : v() {
    for (int i = 0; i < 128; ++i) v[i] = 255;
    for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; ++i) {
      v['A' + i] = static_cast<unsigned char>(10 + i);
      v['a' + i] = static_cast<unsigned char>(10 + i);
    }
  }
};
constexpr DigitTable val_table;

}  // namespace

// The mask keeps the lookup inside the table but folds higher codes onto ASCII: 0xB1 becomes 0x31,
// the character '1', and yields 1. A caller that can meet such codes has to rule them out first.
unsigned char digitValTable(unsigned int index) noexcept { return val_table.v[index & 127]; }

// Groups are stored left to right, but the rule is applied from the right, with its last entry
// repeating. Every group except the leftmost must match exactly; the leftmost may be shorter. With
// the rule 3, the groups 1, 3, 3 of "1,234,567" pass and the groups 2, 2 of "12,34" fail. With the
// rule 3, 2, the groups 2, 2, 3 of "12,34,567" pass. An empty record or an empty rule accepts
// everything.
bool validGrouping(const char* gb, const char* ge, const char* pb, const char* pe) noexcept {
  if (gb == ge || pb == pe) return true;
  const char* p = pb;
  for (const char* g = ge - 1; g != gb; --g) {
    if (*g != *p) return false;
    if (p + 1 != pe) ++p;
  }
  return static_cast<unsigned char>(*gb) <= static_cast<unsigned char>(*p);
}

// On a match c is rewritten to the plain digit, so later code needs no knowledge of the digit set;
// otherwise c stays as it was. The digits array must hold at least ten entries, in order from zero
// to nine.
bool getFdigit(wchar_t& c, const wchar_t* digits) noexcept {
  for (int i = 0; i < 10; ++i) {
    if (c == digits[i]) {
      c = static_cast<wchar_t>('0' + i);
      return true;
    }
  }
  return false;
}

// The separator is replaced by a fixed comma and is tested first, so it wins over an equal entry
// in digits.
bool getFdigitOrSep(wchar_t& c, wchar_t sep, const wchar_t* digits) noexcept {
  if (c == sep) {
    c = L',';
    return true;
  }
  return getFdigit(c, digits);
}

const char* narrowAtoms() noexcept { return "+-0xX"; }

namespace {

template <class C>
using In = istreambuf_iterator<C, char_traits<C>>;

// These bits must agree with ios_base, because the do_get methods test ios_base::failbit on values
// set with them.
constexpr IosIostate kFail = 4;
constexpr IosIostate kEof = 2;

// Signs, zero and x are fixed code points, compared at the full width of C.
template <class C>
inline bool is(C c, char atom) noexcept {
  return c == static_cast<C>(atom);
}

// The narrow decimal digit of c, or 0 when c is none.
inline char decimalDigit(char c) noexcept { return c >= '0' && c <= '9' ? c : '\0'; }
// c is a copy, so the rewriting done by getFdigit does not reach the caller.
inline char decimalDigit(wchar_t c) noexcept {
  static const wchar_t digits[] = L"0123456789";
  return getFdigit(c, digits) ? static_cast<char>(c) : '\0';
}

// Sign and base prefix: base * 4, + 2 for a minus sign, + 1 for a counted leading zero.
template <class C>
int getBaseOrZero(In<C>& in, In<C>& end, IosFmtflags flags) {
  bool negative = false;
  if (!(in == end)) {
    C c = *in;
    if (is(c, '+')) {
      ++in;
    } else if (is(c, '-')) {
      ++in;
      negative = true;
    }
  }
  IosFmtflags basefield = flags & 0x004a;
  int base = 10;
  bool counted = false;
  // A fixed octal or decimal base consumes no prefix, so a leading zero is left to be read as an
  // ordinary digit.
  if (basefield == 0x0040) {
    base = 8;
  } else if (basefield == 0x0002) {
    base = 10;
  } else if (basefield == 0x0008) {
    base = 16;
    // The zero has to be consumed to see whether an x follows. If none does, the zero was a digit
    // of the number, and counted passes that on.
    if (!(in == end) && is(*in, '0')) {
      ++in;
      if (in == end || (!is(*in, 'x') && !is(*in, 'X')))
        counted = true;
      else
        ++in;
    }
  } else if (!(in == end) && is(*in, '0')) {
    ++in;
    if (!(in == end) && (is(*in, 'x') || is(*in, 'X'))) {
      ++in;
      base = 16;
    } else {
      base = 8;
      counted = true;
    }
  }
  return base * 4 + (negative ? 2 : 0) + (counted ? 1 : 0);
}

// On failure before any digits, as with an empty range, a lone sign or a bare "0x", v is left
// untouched.
template <class C, class V>
In<C> doGetInteger(allocator& a, In<C> in, In<C> end, ios_base& s, IosIostate& err, V& v) {
  locale loc = s.getloc();
  // The result is not used; the call only requires the locale to hold this facet.
  use_facet<ctype<C>>(loc);
  int word = getBaseOrZero<C>(in, end, s.flags());
  int base = word >> 2;
  bool negative = (word & 2) != 0;
  int counted = word & 1;
  if (in == end) {
    // Input that ends right after a counted zero, such as "0" or "-0", is a complete number.
    if (counted != 0) {
      v = 0;
      err = 0;
    } else {
      err = kFail;
    }
  } else {
    const numpunct<C>& np = use_facet<numpunct<C>>(loc);
    string grouping(a);
    np.grouping(grouping);
    // The last argument is a compile-time tag that tells getInteger whether V is signed.
    bool ok = getInteger(in, end, base, v, counted, negative, np.thousands_sep(), grouping,
                         integral_constant<bool, std::is_signed_v<V>>());
    err = ok ? 0 : kFail;
  }
  if (in == end) err |= kEof;
  return in;
}

template <class C>
bool copyDigits(In<C>& in, In<C>& end, string& text) {
  bool any = false;
  while (!(in == end)) {
    char d = decimalDigit(static_cast<C>(*in));
    if (d == '\0') break;
    text.push_back(d);
    ++in;
    any = true;
  }
  return any;
}

// Separators are counted but not copied, so "1,234" adds "1234" to the text and records the groups
// 1 and 3. A grouping error is reported through groupingOk and not through the result, which only
// says whether a digit was read.
template <class C>
bool copyGroupedDigits(In<C>& in, In<C>& end, string& text, C sep, const string& grouping, bool& groupingOk) {
  char groups[64];
  int count = 0;
  int current = 0;
  bool any = false;
  while (!(in == end)) {
    C c = *in;
    if (c == sep) {
      // Stops at the 64th separator and leaves it unread, since the last of the 64 slots is kept
      // for the final group.
      if (count >= 63) break;
      // Capping at 255 keeps an overlong group from wrapping round to a small, valid-looking size.
      groups[count++] = static_cast<char>(current > 255 ? 255 : current);
      current = 0;
      ++in;
      continue;
    }
    char d = decimalDigit(c);
    if (d == '\0') break;
    text.push_back(d);
    ++current;
    ++in;
    any = true;
  }
  if (count > 0) groups[count++] = static_cast<char>(current > 255 ? 255 : current);
  groupingOk = validGrouping(groups, groups + count, grouping.data(), grouping.data() + grouping.size());
  return any;
}

// A plus sign is consumed but not copied, because the text means the same without it.
template <class C>
void copySign(In<C>& in, In<C>& end, string& text) {
  if (in == end) return;
  C c = *in;
  if (is(c, '+')) {
    ++in;
  } else if (is(c, '-')) {
    text.push_back('-');
    ++in;
  }
}

// Builds text with '.' as the point whatever the locale uses: "1,234.5e+3" becomes "1234.5e3".
// Digits on either side of the point are enough, so ".5" is accepted and "." is not. groupingOk is
// written only when the locale groups digits, so the caller must preset it to true.
template <class C>
bool readFloat(allocator& a, string& text, In<C>& in, In<C>& end, const numpunct<C>& np, bool& groupingOk) {
  string grouping(a);
  np.grouping(grouping);
  C point = np.decimal_point();
  C sep = np.thousands_sep();
  copySign<C>(in, end, text);
  bool digits;
  if (!grouping.empty())
    digits = copyGroupedDigits<C>(in, end, text, sep, grouping, groupingOk);
  else
    digits = copyDigits<C>(in, end, text);
  if (!(in == end) && *in == point) {
    text.push_back('.');
    ++in;
    if (copyDigits<C>(in, end, text)) digits = true;
  }
  if (!digits) return false;
  // Once the e is consumed, an exponent digit must follow: "1e" fails as a whole instead of being
  // read as 1.
  if (!(in == end) && (is(*in, 'e') || is(*in, 'E'))) {
    text.push_back('e');
    ++in;
    copySign<C>(in, end, text);
    return copyDigits<C>(in, end, text);
  }
  return true;
}

// Each overload converts straight to its own type, so a float is rounded once and not a second
// time by way of a wider type.
inline void convert(const char* t, float& v) { v = mion::strtof(t); }
inline void convert(const char* t, double& v) { v = mion::strtod(t); }
inline void convert(const char* t, long double& v) { v = mion::strtold(t); }

template <class C, class V>
In<C> doGetFloat(allocator& a, In<C> in, In<C> end, ios_base& s, IosIostate& err, V& v) {
  locale loc = s.getloc();
  use_facet<ctype<C>>(loc);
  const numpunct<C>& np = use_facet<numpunct<C>>(loc);
  string text(a);
  bool groupingOk = true;
  if (readFloat<C>(a, text, in, end, np, groupingOk)) {
    // The value is stored even if the grouping is wrong: with groups of three, "1,23" sets v to
    // 123 and reports failure.
    convert(text.c_str(), v);
    err = groupingOk ? 0 : kFail;
  } else {
    err = kFail;
  }
  if (in == end) err |= kEof;
  return in;
}

// Compares the input with both names at once and stops as soon as one is complete or both are
// ruled out. The character that rules out the last candidate has been consumed by then. If one
// name is the beginning of the other, the shorter one ends the read. v changes only on a match.
template <class C>
In<C> doGetAlphabool(allocator& a, In<C> in, In<C> end, ios_base& s, IosIostate& err, bool& v) {
  locale loc = s.getloc();
  const numpunct<C>& np = use_facet<numpunct<C>>(loc);
  basic_string<C, char_traits<C>> t(a);
  basic_string<C, char_traits<C>> f(a);
  np.truename(t);
  np.falsename(f);
  bool tOk = true;
  bool fOk = true;
  unsigned long n = 0;
  while (!(in == end)) {
    C c = *in;
    if (tOk) tOk = n < t.size() && t[n] == c;
    if (fOk) fOk = n < f.size() && f[n] == c;
    ++n;
    ++in;
    if ((!tOk && !fOk) || (tOk && t.size() <= n) || (fOk && f.size() <= n)) break;
  }
  // A name that was cut off by the end of input, such as "tr" for "true", does not count as a
  // match.
  if (t.size() > n) tOk = false;
  if (f.size() > n) fOk = false;
  if (tOk || fOk) {
    // If both names match, the result is true.
    v = tOk;
    err = 0;
  } else {
    err = kFail;
  }
  if (in == end) err |= kEof;
  return in;
}

}  // namespace
}  // namespace impl

// Without boolalpha the input is read as a long, and only 0 and 1 are accepted. Any other number,
// such as 2, sets the fail bit and leaves v unchanged.
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, bool& v) const {
  if ((s.flags() & ios_base::boolalpha) != 0) return impl::doGetAlphabool<C>(m_alloc, in, end, s, err, v);
  long n = 0;
  I r = impl::doGetInteger<C>(m_alloc, in, end, s, err, n);
  if ((err & ios_base::failbit) == 0) {
    if (n == 0 || n == 1)
      v = n == 1;
    else
      err |= ios_base::failbit;
  }
  return r;
}

// V is deduced from v, so the signedness tag follows the overload: signed for long and long long,
// unsigned for the three unsigned types.
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, long& v) const {
  return impl::doGetInteger<C>(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, unsigned short& v) const {
  return impl::doGetInteger<C>(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, unsigned int& v) const {
  return impl::doGetInteger<C>(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, unsigned long& v) const {
  return impl::doGetInteger<C>(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, long long& v) const {
  return impl::doGetInteger<C>(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, unsigned long long& v) const {
  return impl::doGetInteger<C>(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, float& v) const {
  return impl::doGetFloat<C>(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, double& v) const {
  return impl::doGetFloat<C>(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, long double& v) const {
  return impl::doGetFloat<C>(m_alloc, in, end, s, err, v);
}
// Reads the address as an unsigned long under the stream's base flags, so a "0x" prefix is
// recognised with hex set or with no base flag. v is set only on success.
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, void*& v) const {
  unsigned long n = 0;
  I r = impl::doGetInteger<C>(m_alloc, in, end, s, err, n);
  if ((err & ios_base::failbit) == 0) v = reinterpret_cast<void*>(n);
  return r;
}

// The helpers above are local to this source file, so the member definitions that use them are
// instantiated here for both character types.
template class num_get<char, istreambuf_iterator<char, char_traits<char>>>;
template class num_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

}  // namespace mion
