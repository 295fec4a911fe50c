// Money input facet: reads an amount as a digit string (optional '-', then the
// digits of the smallest currency unit) by the punctuation of the stream's locale.
#pragma once

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/ios_types.hpp"
#include "mio/base/impl/locale/ctype.hpp"
#include "mio/base/impl/locale/locale.hpp"
#include "mio/base/impl/pair.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

class ios_base;

template <class C, class It>
class money_get_base : public locale::facet {};

template <class C, class It = istreambuf_iterator<C, char_traits<C>>>
class money_get : public money_get_base<C, It> {
 public:
  using char_type = C;
  using iter_type = It;
  using string_type = basic_string<C, char_traits<C>>;
  using iostate = impl::IosIostate;
  static locale::id id;

  explicit money_get(allocator& a, unsigned long = 0) noexcept : m_alloc(a) {}
  ~money_get() override = default;

  It get(It in, It end, bool intl, ios_base& s, iostate& err, long double& v) const {
    return do_get(in, end, intl, s, err, v);
  }
  It get(It in, It end, bool intl, ios_base& s, iostate& err, string_type& digits) const {
    return do_get(in, end, intl, s, err, digits);
  }
  allocator& get_allocator() const noexcept { return m_alloc; }

 protected:
  virtual It do_get(It in, It end, bool intl, ios_base& s, iostate& err, long double& v) const;
  virtual It do_get(It in, It end, bool intl, ios_base& s, iostate& err, string_type& digits) const;

 private:
  allocator& m_alloc;
};

using money_get_char = money_get<char, istreambuf_iterator<char, char_traits<char>>>;
using money_get_wchar = money_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

template <>
locale::id money_get_char::id;
template <>
locale::id money_get_wchar::id;
extern template class money_get<char, istreambuf_iterator<char, char_traits<char>>>;
extern template class money_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

namespace impl {
// The family's id, chosen by the type of a (null) facet pointer.
inline locale::id& getFacetId(const money_get_char*) noexcept { return money_get_char::id; }
inline locale::id& getFacetId(const money_get_wchar*) noexcept { return money_get_wchar::id; }
}  // namespace impl

namespace impl {

// Reads the amount's text by the pattern of the selected punctuation into digits
// ("-" then digits for a negative amount); digits change only on success.
template <class C, class It>
It moneyDoGet(allocator& a, It in, It end, bool intl, ios_base& s, IosIostate& err,
              basic_string<C, char_traits<C>>& digits, bool& positive, const C*);

// The value field, appended to out: integer digits with optional grouping, then the decimal point and
// exactly `frac` fraction digits, or none at all. False when no leading digit is there.
template <class C, class It>
bool get_MonetaryValue(It& in, It& end, basic_string<C, char_traits<C>>& out, const ctype<C>& ct, C decimalPoint,
                       int frac, C sep, const string& grouping, bool& grammar);

// Matches the text character by character; matched characters stay consumed.
template <class C, class It>
pair<It, bool> getString(It in, It end, const C* first, const C* last) {
  while (first != last && !(in == end)) {
    if (*in != *first) return pair<It, bool>(in, false);
    ++in;
    ++first;
  }
  return pair<It, bool>(in, first == last);
}

}  // namespace impl
}  // namespace mion
