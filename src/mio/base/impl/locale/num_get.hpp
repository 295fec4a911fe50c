// Number input facet: reads integers, bool, floating values and pointers from
// a stream buffer under the stream's flags; never skips white space and never
// sets badbit. The digit readers are shared with the other input facets.
#pragma once

#include <limits>
#include <type_traits>

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/integral_constant.hpp"
#include "mio/base/impl/ios_types.hpp"
#include "mio/base/impl/locale/locale.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

class ios_base;

template <class C, class It>
class num_get_base : public locale::facet {};

template <class C, class It = istreambuf_iterator<C, char_traits<C>>>
class num_get : public num_get_base<C, It> {
 public:
  using iostate = impl::IosIostate;
  static locale::id id;

  explicit num_get(allocator& a, unsigned long = 0) noexcept : m_alloc(a) {}
  ~num_get() override = default;

  template <class V>
  It get(It in, It end, ios_base& s, iostate& err, V& v) const {
    return do_get(in, end, s, err, v);
  }

  virtual It do_get(It in, It end, ios_base& s, iostate& err, bool& v) const;
  virtual It do_get(It in, It end, ios_base& s, iostate& err, long& v) const;
  virtual It do_get(It in, It end, ios_base& s, iostate& err, unsigned short& v) const;
  virtual It do_get(It in, It end, ios_base& s, iostate& err, unsigned int& v) const;
  virtual It do_get(It in, It end, ios_base& s, iostate& err, unsigned long& v) const;
  virtual It do_get(It in, It end, ios_base& s, iostate& err, float& v) const;
  virtual It do_get(It in, It end, ios_base& s, iostate& err, double& v) const;
  virtual It do_get(It in, It end, ios_base& s, iostate& err, void*& v) const;
  virtual It do_get(It in, It end, ios_base& s, iostate& err, long double& v) const;
  virtual It do_get(It in, It end, ios_base& s, iostate& err, long long& v) const;
  virtual It do_get(It in, It end, ios_base& s, iostate& err, unsigned long long& v) const;

 private:
  allocator& m_alloc;
};

using num_get_char = num_get<char, istreambuf_iterator<char, char_traits<char>>>;

using num_get_wchar = num_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

template <>
locale::id num_get_char::id;
template <>
locale::id num_get_wchar::id;
extern template class num_get<char, istreambuf_iterator<char, char_traits<char>>>;
extern template class num_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

namespace impl {

// Digit value of codes below 128: 0-15, or 255 for no digit.
unsigned char digitValTable(unsigned int index) noexcept;

// True when the group sizes read (first = leftmost) agree with the grouping.
bool validGrouping(const char* groupsBegin, const char* groupsEnd, const char* groupingBegin,
                   const char* groupingEnd) noexcept;

// Wide float digits: a character equal to digits[i] becomes the code of the digit i.
bool getFdigit(wchar_t& c, const wchar_t* digits) noexcept;
// As getFdigit; a character equal to sep becomes ','.
bool getFdigitOrSep(wchar_t& c, wchar_t sep, const wchar_t* digits) noexcept;
// Plus, minus, zero, x and X.
const char* narrowAtoms() noexcept;

namespace detail {
template <class C>
inline unsigned digitOf(C c) noexcept {
  using U = std::make_unsigned_t<C>;
  U u = static_cast<U>(c);
  return u > 127 ? 255u : digitValTable(static_cast<unsigned>(u));
}
template <class It>
inline auto current(It& it) {
  return *it;
}
}  // namespace detail

// Reads digits of base into v with overflow detection; see the rules of the number input facet.
template <class It, class V, class C, bool Signed>
bool getInteger(It& in, It& end, int base, V& v, int counted, bool negative, C sep, const string& grouping,
                const integral_constant<bool, Signed>&) {
  const bool grouped = !grouping.empty();
  char groups[64];
  int groupCount = 0;
  int current = 0;
  int digits = counted;
  bool overflow = false;
  V acc = 0;
  const V limitMin = Signed ? std::numeric_limits<V>::lowest() : V(0);
  const V limitMax =
      std::is_floating_point_v<V> ? static_cast<V>(9223372036854775807LL) : std::numeric_limits<V>::max();
  while (!(in == end)) {
    C c = *in;
    if (grouped && c == sep) {
      // A number with more separators than the record holds stops here.
      if (groupCount >= 63) break;
      groups[groupCount++] = static_cast<char>(current > 255 ? 255 : current);
      current = 0;
      ++in;
      continue;
    }
    unsigned d = detail::digitOf(c);
    if (d >= static_cast<unsigned>(base)) break;
    ++digits;
    ++current;
    if (!overflow) {
      if constexpr (Signed) {
        if (acc < limitMin / base) {
          overflow = true;
        } else {
          V next = acc * base;
          if (next < limitMin + static_cast<V>(d))
            overflow = true;
          else
            acc = next - static_cast<V>(d);
        }
      } else if constexpr (std::is_floating_point_v<V>) {
        if (acc > limitMax / base)
          overflow = true;
        else
          acc = acc * base + static_cast<V>(d);
      } else {
        if (acc > limitMax / static_cast<V>(base)) {
          overflow = true;
        } else {
          V next = static_cast<V>(acc * static_cast<V>(base));
          if (next > limitMax - static_cast<V>(d))
            overflow = true;
          else
            acc = static_cast<V>(next + static_cast<V>(d));
        }
      }
    }
    ++in;
  }
  if (grouped && groupCount > 0) groups[groupCount++] = static_cast<char>(current > 255 ? 255 : current);
  if (digits <= 0) return false;
  bool ok = !overflow;
  if constexpr (Signed) {
    if (overflow) {
      v = negative ? limitMin : std::numeric_limits<V>::max();
    } else if (negative) {
      v = acc;
    } else if (acc == limitMin) {
      v = std::numeric_limits<V>::max();
      ok = false;
      overflow = true;
    } else {
      v = -acc;
    }
  } else {
    if (overflow)
      v = limitMax;
    else if (negative)
      v = static_cast<V>(-acc);
    else
      v = acc;
  }
  if (!grouped || overflow) return ok;
  return validGrouping(groups, groups + groupCount, grouping.data(), grouping.data() + grouping.size());
}

// Plain decimal digits, no grouping.
template <class It, class V, class C>
bool getDecimalInteger(allocator& a, It& in, It& end, V& v, const C*) {
  string grouping(a);
  return getInteger(in, end, 10, v, 0, false, C(0), grouping, integral_constant<bool, false>());
}

}  // namespace impl
}  // namespace mion
