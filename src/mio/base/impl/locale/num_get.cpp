#include "mio/base/impl/locale/num_get.hpp"

#include "mio/base/impl/float_text.hpp"
#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/locale/numpunct.hpp"

namespace mion {

template <>
locale::id num_get_char::id = {10};

namespace impl {

namespace {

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

unsigned char digitValTable(unsigned int index) noexcept { return val_table.v[index & 127]; }

bool validGrouping(const char* gb, const char* ge, const char* pb, const char* pe) noexcept {
  if (gb == ge || pb == pe) return true;
  const char* p = pb;
  for (const char* g = ge - 1; g != gb; --g) {
    if (*g != *p) return false;
    if (p + 1 != pe) ++p;
  }
  return static_cast<unsigned char>(*gb) <= static_cast<unsigned char>(*p);
}

namespace {

using In = istreambuf_iterator<char, char_traits<char> >;
using IosIostateRef = IosIostate&;

constexpr IosIostate kFail = 4;
constexpr IosIostate kEof = 2;

// Sign and base prefix: base * 4, + 2 for a minus sign, + 1 for a counted leading zero.
int getBaseOrZero(In& in, In& end, IosFmtflags flags) {
  bool negative = false;
  if (!(in == end)) {
    char c = *in;
    if (c == '+') {
      ++in;
    } else if (c == '-') {
      ++in;
      negative = true;
    }
  }
  IosFmtflags basefield = flags & 0x004a;
  int base = 10;
  bool counted = false;
  if (basefield == 0x0040) {
    base = 8;
  } else if (basefield == 0x0002) {
    base = 10;
  } else if (basefield == 0x0008) {
    base = 16;
    if (!(in == end) && *in == '0') {
      ++in;
      if (in == end || (*in != 'x' && *in != 'X'))
        counted = true;
      else
        ++in;
    }
  } else if (!(in == end) && *in == '0') {
    ++in;
    if (!(in == end) && (*in == 'x' || *in == 'X')) {
      ++in;
      base = 16;
    } else {
      base = 8;
      counted = true;
    }
  }
  return base * 4 + (negative ? 2 : 0) + (counted ? 1 : 0);
}

template <class V>
In doGetInteger(allocator& a, In in, In end, ios_base& s, IosIostate& err, V& v) {
  locale loc = s.getloc();
  use_facet<ctype<char> >(loc);
  int word = getBaseOrZero(in, end, s.flags());
  int base = word >> 2;
  bool negative = (word & 2) != 0;
  int counted = word & 1;
  if (in == end) {
    if (counted != 0) {
      v = 0;
      err = 0;
    } else {
      err = kFail;
    }
  } else {
    const numpunct<char>& np = use_facet<numpunct<char> >(loc);
    string grouping(a);
    np.grouping(grouping);
    bool ok = getInteger(in, end, base, v, counted, negative, np.thousands_sep(), grouping,
                         integral_constant<bool, std::is_signed_v<V> >());
    err = ok ? 0 : kFail;
  }
  if (in == end) err |= kEof;
  return in;
}

bool copyDigits(In& in, In& end, string& text) {
  bool any = false;
  while (!(in == end)) {
    char c = *in;
    if (c < '0' || c > '9') break;
    text.push_back(c);
    ++in;
    any = true;
  }
  return any;
}

bool copyGroupedDigits(In& in, In& end, string& text, char sep, const string& grouping, bool& groupingOk) {
  char groups[64];
  int count = 0;
  int current = 0;
  bool any = false;
  while (!(in == end)) {
    char c = *in;
    if (c == sep) {
      if (count >= 63) break;
      groups[count++] = static_cast<char>(current > 255 ? 255 : current);
      current = 0;
      ++in;
      continue;
    }
    if (c < '0' || c > '9') break;
    text.push_back(c);
    ++current;
    ++in;
    any = true;
  }
  if (count > 0) groups[count++] = static_cast<char>(current > 255 ? 255 : current);
  groupingOk = validGrouping(groups, groups + count, grouping.data(), grouping.data() + grouping.size());
  return any;
}

void copySign(In& in, In& end, string& text) {
  if (in == end) return;
  char c = *in;
  if (c == '+') {
    ++in;
  } else if (c == '-') {
    text.push_back('-');
    ++in;
  }
}

bool readFloat(allocator& a, string& text, In& in, In& end, const numpunct<char>& np, bool& groupingOk) {
  string grouping(a);
  np.grouping(grouping);
  char point = np.decimal_point();
  char sep = np.thousands_sep();
  copySign(in, end, text);
  bool digits;
  if (!grouping.empty())
    digits = copyGroupedDigits(in, end, text, sep, grouping, groupingOk);
  else
    digits = copyDigits(in, end, text);
  if (!(in == end) && *in == point) {
    text.push_back('.');
    ++in;
    if (copyDigits(in, end, text)) digits = true;
  }
  if (!digits) return false;
  if (!(in == end) && (*in == 'e' || *in == 'E')) {
    text.push_back('e');
    ++in;
    copySign(in, end, text);
    return copyDigits(in, end, text);
  }
  return true;
}

inline void convert(const char* t, float& v) { v = mion::strtof(t); }
inline void convert(const char* t, double& v) { v = mion::strtod(t); }
inline void convert(const char* t, long double& v) { v = mion::strtold(t); }

template <class V>
In doGetFloat(allocator& a, In in, In end, ios_base& s, IosIostate& err, V& v) {
  locale loc = s.getloc();
  use_facet<ctype<char> >(loc);
  const numpunct<char>& np = use_facet<numpunct<char> >(loc);
  string text(a);
  bool groupingOk = true;
  if (readFloat(a, text, in, end, np, groupingOk)) {
    convert(text.c_str(), v);
    err = groupingOk ? 0 : kFail;
  } else {
    err = kFail;
  }
  if (in == end) err |= kEof;
  return in;
}

In doGetAlphabool(allocator& a, In in, In end, ios_base& s, IosIostate& err, bool& v) {
  locale loc = s.getloc();
  const numpunct<char>& np = use_facet<numpunct<char> >(loc);
  string t(a);
  string f(a);
  np.truename(t);
  np.falsename(f);
  bool tOk = true;
  bool fOk = true;
  unsigned long n = 0;
  while (!(in == end)) {
    char c = *in;
    if (tOk) tOk = n < t.size() && t[n] == c;
    if (fOk) fOk = n < f.size() && f[n] == c;
    ++n;
    ++in;
    if ((!tOk && !fOk) || (tOk && t.size() <= n) || (fOk && f.size() <= n)) break;
  }
  if (t.size() > n) tOk = false;
  if (f.size() > n) fOk = false;
  if (tOk || fOk) {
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

template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, bool& v) const {
  if ((s.flags() & ios_base::boolalpha) != 0) return impl::doGetAlphabool(m_alloc, in, end, s, err, v);
  long n = 0;
  I r = impl::doGetInteger(m_alloc, in, end, s, err, n);
  if ((err & ios_base::failbit) == 0) {
    if (n == 0 || n == 1)
      v = n == 1;
    else
      err |= ios_base::failbit;
  }
  return r;
}

template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, long& v) const {
  return impl::doGetInteger(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, unsigned short& v) const {
  return impl::doGetInteger(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, unsigned int& v) const {
  return impl::doGetInteger(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, unsigned long& v) const {
  return impl::doGetInteger(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, long long& v) const {
  return impl::doGetInteger(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, unsigned long long& v) const {
  return impl::doGetInteger(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, float& v) const {
  return impl::doGetFloat(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, double& v) const {
  return impl::doGetFloat(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, long double& v) const {
  return impl::doGetFloat(m_alloc, in, end, s, err, v);
}
template <class C, class I>
I num_get<C, I>::do_get(I in, I end, ios_base& s, iostate& err, void*& v) const {
  unsigned long n = 0;
  I r = impl::doGetInteger(m_alloc, in, end, s, err, n);
  if ((err & ios_base::failbit) == 0) v = reinterpret_cast<void*>(n);
  return r;
}

template class num_get<char, istreambuf_iterator<char, char_traits<char> > >;

}  // namespace mion
