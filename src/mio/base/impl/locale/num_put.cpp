/*
 * Turns bools, integers, pointers and floating values into characters for an output iterator. An
 * integer is written from its last digit to its first into a small array and a floating value goes
 * through snprintf, so both start as narrow text. That text gets the separators and decimal point
 * of the locale's numpunct facet, is widened by value for wchar_t, and goes to padOut. padOut
 * takes the stream width and sets it to 0, so grouping has to come first or the padding would be
 * worked out from the wrong length.
 */
#include "mio/base/impl/locale/num_put.hpp"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/locale/ctype.hpp"
#include "mio/base/impl/locale/numpunct.hpp"

namespace mion {

template <>
locale::id num_put_char::id = {11};
template <>
locale::id num_put_wchar::id = {24};

namespace impl {

// Entry 16, after the sixteen digits, holds the letter of the base prefix, so one table choice
// settles the case of both.
const char* hexCharTableLO() noexcept { return "0123456789abcdefx"; }
const char* hexCharTableHI() noexcept { return "0123456789ABCDEFX"; }

namespace {

constexpr IosFmtflags kHex = 0x0008;
constexpr IosFmtflags kOct = 0x0040;
constexpr IosFmtflags kBasefield = 0x004a;
constexpr IosFmtflags kShowbase = 0x0200;
constexpr IosFmtflags kShowpos = 0x0800;
constexpr IosFmtflags kUppercase = 0x4000;

// Fills the buffer toward its front and returns the first character written, with no terminator.
// The caller must leave enough room before end: a 64-bit value takes at most 23 characters, the 22
// octal digits and the base 0.
template <class T>
char* writeBackward(char* end, IosFmtflags f, T v) noexcept {
  using U = std::make_unsigned_t<T>;
  const char* table = (f & kUppercase) != 0 ? hexCharTableHI() : hexCharTableLO();
  char* p = end;
  if (v == 0) {
    *--p = '0';
    // Zero gets its base prefix too: with showbase, hex gives 0x0 and octal gives 00. The plus
    // sign is added only when neither base bit is set.
    if ((f & (kHex | kOct)) != 0) {
      if ((f & kShowbase) != 0) {
        if ((f & kHex) != 0) *--p = table[16];
        *--p = '0';
      }
    } else if ((f & kShowpos) != 0) {
      *--p = '+';
    }
    return p;
  }
  U u = static_cast<U>(v);
  IosFmtflags base = f & kBasefield;
  if (base == kHex) {
    do {
      *--p = table[u & 0xF];
      u >>= 4;
    } while (u != 0);
    if ((f & kShowbase) != 0) {
      *--p = table[16];
      *--p = '0';
    }
  } else if (base == kOct) {
    do {
      *--p = static_cast<char>('0' + (u & 7));
      u >>= 3;
    } while (u != 0);
    if ((f & kShowbase) != 0) *--p = '0';
  } else {
    bool negative = false;
    if constexpr (std::is_signed_v<T>) negative = v < 0;
    // Negating in the unsigned type also works for the smallest value, whose magnitude does not
    // fit the signed type: the 64-bit minimum gives 9223372036854775808.
    U m = negative ? static_cast<U>(U(0) - u) : u;
    do {
      *--p = static_cast<char>('0' + m % 10);
      m /= 10;
    } while (m != 0);
    if (negative)
      *--p = '-';
    else if ((f & kShowpos) != 0)
      *--p = '+';
  }
  return p;
}

// Walks left from the end and shifts the tail by one for each separator. With groups of 3, 1234567
// becomes 1234,567 and then 1,234,567, and the result is 9. A leading sign and the prefix
// characters are not counted as digits.
template <class C>
long groupBuffer(C* first, C* last, const string& grouping, C sep, C plus, C minus, int prefix) noexcept {
  if (first == last) return 0;
  long skip = prefix + ((*first == plus || *first == minus) ? 1 : 0);
  C* cur = last;
  C* end = last;
  unsigned long gi = 0;
  unsigned size = 0;
  for (;;) {
    // When the grouping runs out, size keeps its value, so the last group repeats. A size of 0 or
    // 255 ends the grouping, and the <= test keeps a separator from landing before the first
    // digit.
    if (gi < grouping.size()) size = static_cast<unsigned char>(grouping[gi++]);
    if (size == 0 || size == 255 || (cur - (first + skip)) <= static_cast<long>(size)) break;
    cur -= size;
    std::memmove(cur + 1, cur, static_cast<std::size_t>(end - cur + 1) * sizeof(C));
    *cur = sep;
    ++end;
  }
  return end - first;
}

// The same walk on a string, but from pos, so the decimals and the exponent stay ungrouped.
// Inserting at cur leaves the characters to its left in place, so cur stays valid for the next
// round.
template <class S, class C>
void groupString(S& s, unsigned long pos, const string& grouping, C sep, C plus, C minus, int prefix) {
  if (pos > s.size() || s.empty()) return;
  long skip = prefix + ((s[0] == plus || s[0] == minus) ? 1 : 0);
  long cur = static_cast<long>(pos);
  unsigned long gi = 0;
  unsigned size = 0;
  for (;;) {
    if (gi < grouping.size()) size = static_cast<unsigned char>(grouping[gi++]);
    if (size == 0 || size == 255 || (cur - skip) <= static_cast<long>(size)) break;
    cur -= size;
    s.insert(static_cast<unsigned long>(cur), 1, sep);
  }
}

// Builds a printf format such as %+.*f from the flags and returns where the integer digits end:
// 1234.5 in fixed form with precision 2 gives 1234.50 and index 4.
template <class V>
unsigned long formatFloat(string& out, IosFmtflags f, int precision, V v) {
  char format[16];
  char* p = format;
  *p++ = '%';
  if ((f & kShowpos) != 0) *p++ = '+';
  if ((f & 0x0400) != 0) *p++ = '#';
  *p++ = '.';
  *p++ = '*';
  if constexpr (std::is_same_v<V, long double>) *p++ = 'L';
  // Fixed and scientific form need exactly one of these two bits; none or both select the general
  // form.
  IosFmtflags ff = f & 0x0104;
  bool upper = (f & kUppercase) != 0;
  *p++ = ff == 0x0004 ? 'f' : ff == 0x0100 ? (upper ? 'E' : 'e') : (upper ? 'G' : 'g');
  *p = '\0';
  constexpr int kStage = std::is_same_v<V, long double> ? 4938 : 314;
  char stage[kStage];
  int n = std::snprintf(stage, sizeof stage, format, precision, v);
  if (n < 0) n = 0;
  // n is the full length without the terminator, so n equal to kStage is already too long. The
  // largest double in fixed form with precision 6 has 309 digits, the point and 6 decimals, 316
  // characters in all, and takes the second path.
  if (n < kStage) {
    out.assign(stage, static_cast<unsigned long>(n));
  } else {
    // Fixed output of very large values: format again at full size rather than cut digits.
    out.raw_resize(static_cast<unsigned long>(n), false);
    std::snprintf(&out[0], static_cast<std::size_t>(n) + 1, format, precision, v);
  }
  for (unsigned long i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (c == '.' || c == 'e' || c == 'E') return i;
  }
  return out.size();
}

}  // namespace

char* writeIntegerBackward(char* end, IosFmtflags flags, long v) noexcept { return writeBackward(end, flags, v); }
char* writeIntegerBackward(char* end, IosFmtflags flags, unsigned long v) noexcept {
  return writeBackward(end, flags, v);
}
char* writeIntegerBackward(char* end, IosFmtflags flags, long long v) noexcept { return writeBackward(end, flags, v); }
char* writeIntegerBackward(char* end, IosFmtflags flags, unsigned long long v) noexcept {
  return writeBackward(end, flags, v);
}

unsigned long writeFloat(string& out, IosFmtflags flags, int precision, double v) {
  return formatFloat(out, flags, precision, v);
}
unsigned long writeFloat(string& out, IosFmtflags flags, int precision, long double v) {
  return formatFloat(out, flags, precision, v);
}

long insertGrouping(char* first, char* last, const string& grouping, char sep, char plus, char minus,
                    int prefix) noexcept {
  return groupBuffer(first, last, grouping, sep, plus, minus, prefix);
}
long insertGrouping(wchar_t* first, wchar_t* last, const string& grouping, wchar_t sep, wchar_t plus, wchar_t minus,
                    int prefix) noexcept {
  return groupBuffer(first, last, grouping, sep, plus, minus, prefix);
}
void insertGrouping(string& s, unsigned long pos, const string& grouping, char sep, char plus, char minus, int prefix) {
  groupString(s, pos, grouping, sep, plus, minus, prefix);
}
void insertGrouping(wstring& s, unsigned long pos, const string& grouping, wchar_t sep, wchar_t plus, wchar_t minus,
                    int prefix) {
  groupString(s, pos, grouping, sep, plus, minus, prefix);
}

// Rounding happens before the text is cut at the point: 2.5 appends 2, but 0.9999999 prints as
// 1.000000 and appends 1. Text without a point, such as inf, is appended whole, and a failed
// conversion leaves out unchanged.
void getMoneyDigitsAux(allocator&, string& out, ios_base&, long double v) {
  char stage[4938];
  int n = std::snprintf(stage, sizeof stage, "%Lf", v);
  if (n < 0) return;
  const char* dot = std::strchr(stage, '.');
  out.append(stage, dot != nullptr ? static_cast<unsigned long>(dot - stage) : std::strlen(stage));
}

}  // namespace impl

namespace {

template <class C>
using OutIt = ostreambuf_iterator<C, char_traits<C>>;

template <class C>
OutIt<C> writeRun(OutIt<C> it, const C* text, long n) {
  for (long i = 0; i < n; ++i) it = text[i];
  return it;
}

template <class C>
OutIt<C> writeFill(OutIt<C> it, C fill, long n) {
  for (long i = 0; i < n; ++i) it = fill;
  return it;
}

// Pads text to the stream's width (consumed) by the adjustment rules.
template <class C>
OutIt<C> padOut(OutIt<C> it, ios_base& s, C fill, const C* text, long n, bool prefixSplit) {
  // The width is cleared before anything is written, so it applies to this item and not to the
  // next.
  long width = s.width();
  s.width(0);
  if (width <= n) return writeRun(it, text, n);
  long pad = width - n;
  impl::IosFmtflags f = s.flags();
  impl::IosFmtflags adjust = f & ios_base::adjustfield;
  if (adjust == ios_base::left) return writeFill(writeRun(it, text, n), fill, pad);
  // Internal adjustment puts the fill after the sign: -42 in width 6 with fill * gives -***42.
  if (adjust == ios_base::internal && n > 0 && (text[0] == C('-') || text[0] == C('+'))) {
    it = text[0];
    return writeRun(writeFill(it, fill, pad), text + 1, n - 1);
  }
  // prefixSplit is false for floating text, whose first two characters are no base prefix even
  // when the stream is set to hex. For an integer, 0x1f in width 8 with fill 0 gives 0x00001f.
  if (prefixSplit &&
      (f & (ios_base::basefield | ios_base::adjustfield | ios_base::showbase)) ==
          (ios_base::hex | ios_base::internal | ios_base::showbase) &&
      n > 1) {
    it = writeRun(it, text, 2);
    return writeRun(writeFill(it, fill, pad), text + 2, n - 2);
  }
  return writeRun(writeFill(it, fill, pad), text, n);
}

int groupingPrefix(impl::IosFmtflags f) noexcept {
  if ((f & ios_base::showbase) == 0) return 0;
  if ((f & ios_base::basefield) == ios_base::hex) return 2;
  if ((f & ios_base::basefield) == ios_base::oct) return 1;
  return 0;
}

// The narrow digits [first, end) grouped, padded and written. The wide facet
// widens them by value, not through the ctype facet, which must exist all the same.
template <class C>
OutIt<C> putInteger(allocator& a, const char* first, const char* end, OutIt<C> it, ios_base& s, impl::IosFmtflags f,
                    C fill) {
  locale loc = s.getloc();
  if constexpr (!std::is_same_v<C, char>) use_facet<ctype<C>>(loc);
  const numpunct<C>& np = use_facet<numpunct<C>>(loc);
  string grouping(a);
  np.grouping(grouping);
  long n = end - first;
  if constexpr (std::is_same_v<C, char>) {
    if (grouping.empty()) return padOut<C>(it, s, fill, first, n, true);
  }
  // Octal in groups of one digit is the longest 64-bit case: 23 characters and 21 separators make
  // 44, which leaves the spare element that insertGrouping needs.
  C staged[64];
  for (long i = 0; i < n; ++i) staged[i] = static_cast<C>(static_cast<unsigned char>(first[i]));
  if (!grouping.empty())
    n = impl::insertGrouping(staged, staged + n, grouping, np.thousands_sep(), C('+'), C('-'), groupingPrefix(f));
  return padOut<C>(it, s, fill, staged, n, true);
}

template <class C, class T>
OutIt<C> putIntegral(allocator& a, OutIt<C> it, ios_base& s, C fill, T v) {
  char digits[26];
  char* end = digits + sizeof digits;
  char* first = impl::writeIntegerBackward(end, s.flags(), v);
  return putInteger<C>(a, first, end, it, s, s.flags(), fill);
}

template <class C, class V>
OutIt<C> putFloating(allocator& a, OutIt<C> it, ios_base& s, C fill, V v) {
  string text(a);
  unsigned long gpos = impl::writeFloat(text, s.flags(), static_cast<int>(s.precision()), v);
  locale loc = s.getloc();
  if constexpr (!std::is_same_v<C, char>) use_facet<ctype<C>>(loc);
  const numpunct<C>& np = use_facet<numpunct<C>>(loc);
  string grouping(a);
  np.grouping(grouping);
  if constexpr (std::is_same_v<C, char>) {
    // The point is replaced before grouping, because separators inserted to its left would move it
    // away from gpos.
    if (gpos < text.size() && text[gpos] == '.') text[gpos] = np.decimal_point();
    if (!grouping.empty()) impl::insertGrouping(text, gpos, grouping, np.thousands_sep(), '+', '-', 0);
    return padOut<C>(it, s, fill, text.c_str(), static_cast<long>(text.size()), false);
  } else {
    basic_string<C, char_traits<C>> wide(a);
    wide.raw_resize(text.size(), false);
    for (unsigned long i = 0; i < text.size(); ++i) wide[i] = static_cast<C>(static_cast<unsigned char>(text[i]));
    if (gpos < wide.size() && text[gpos] == '.') wide[gpos] = np.decimal_point();
    if (!grouping.empty()) impl::insertGrouping(wide, gpos, grouping, np.thousands_sep(), C('+'), C('-'), 0);
    return padOut<C>(it, s, fill, wide.c_str(), static_cast<long>(wide.size()), false);
  }
}

// Puts the flags back also when the output raises.
class FlagsRestore {
 public:
  // Must be constructed before the flags are changed, since it saves what it finds.
  explicit FlagsRestore(ios_base& s) noexcept : m_s(s), m_flags(s.flags()) {}
  ~FlagsRestore() { m_s.flags(m_flags); }

 private:
  ios_base& m_s;
  impl::IosFmtflags m_flags;
};

}  // namespace

template <class C, class I>
I num_put<C, I>::do_put(I it, ios_base& s, C fill, bool v) const {
  // Goes through the virtual long overload, so true prints as 1 and follows the sign, base and
  // padding rules of an integer.
  if ((s.flags() & ios_base::boolalpha) == 0) return do_put(it, s, fill, static_cast<long>(v));
  const numpunct<C>& np = use_facet<numpunct<C>>(s.getloc());
  basic_string<C, char_traits<C>> name(m_alloc);
  if (v)
    np.truename(name);
  else
    np.falsename(name);
  long width = s.width();
  s.width(0);
  long n = static_cast<long>(name.size());
  if (width <= n) return writeRun<C>(it, name.c_str(), n);
  if ((s.flags() & ios_base::adjustfield) == ios_base::left)
    return writeFill<C>(writeRun<C>(it, name.c_str(), n), fill, width - n);
  return writeRun<C>(writeFill<C>(it, fill, width - n), name.c_str(), n);
}

template <class C, class I>
I num_put<C, I>::do_put(I it, ios_base& s, C fill, long v) const {
  return putIntegral<C>(m_alloc, it, s, fill, v);
}
template <class C, class I>
I num_put<C, I>::do_put(I it, ios_base& s, C fill, unsigned long v) const {
  return putIntegral<C>(m_alloc, it, s, fill, v);
}
template <class C, class I>
I num_put<C, I>::do_put(I it, ios_base& s, C fill, long long v) const {
  return putIntegral<C>(m_alloc, it, s, fill, v);
}
template <class C, class I>
I num_put<C, I>::do_put(I it, ios_base& s, C fill, unsigned long long v) const {
  return putIntegral<C>(m_alloc, it, s, fill, v);
}

template <class C, class I>
I num_put<C, I>::do_put(I it, ios_base& s, C, const void* v) const {
  use_facet<ctype<C>>(s.getloc());
  FlagsRestore restore(s);
  // Gives pointers a fixed form: 0x and 16 digits make the width of 18, and internal adjustment
  // puts the zeros after the prefix. Without grouping, 0x1234 becomes 0x0000000000001234, and null
  // becomes 0x and sixteen zeros. The caller's fill and width are not used.
  s.flags((s.flags() & ~(ios_base::basefield | ios_base::adjustfield | ios_base::showbase)) | ios_base::hex |
          ios_base::showbase | ios_base::internal);
  s.width(18);
  return putIntegral<C>(m_alloc, it, s, C('0'), reinterpret_cast<unsigned long>(v));
}

template <class C, class I>
I num_put<C, I>::do_put(I it, ios_base& s, C fill, double v) const {
  return putFloating<C>(m_alloc, it, s, fill, v);
}
template <class C, class I>
I num_put<C, I>::do_put(I it, ios_base& s, C fill, long double v) const {
  return putFloating<C>(m_alloc, it, s, fill, v);
}

// The do_put bodies are defined here, so these instantiations provide the code that the extern
// template declarations in the header refer to.
template class num_put<char, ostreambuf_iterator<char, char_traits<char>>>;
template class num_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

}  // namespace mion
