// Money output facet: writes an amount (a long double counting the smallest
// currency unit, or a digit string) by the punctuation of the stream's locale.
#pragma once

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/locale/locale.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

class ios_base;

template <class C, class It>
class money_put_base : public locale::facet {};

template <class C, class It = ostreambuf_iterator<C, char_traits<C>>>
class money_put : public money_put_base<C, It> {
 public:
  using char_type = C;
  using iter_type = It;
  using string_type = basic_string<C, char_traits<C>>;
  static locale::id id;

  explicit money_put(allocator& a, unsigned long = 0) noexcept : m_alloc(a) {}
  ~money_put() override = default;

  It put(It out, bool intl, ios_base& s, C fill, long double v) const { return do_put(out, intl, s, fill, v); }
  It put(It out, bool intl, ios_base& s, C fill, const string_type& digits) const {
    return do_put(out, intl, s, fill, digits);
  }
  allocator& get_allocator() const noexcept { return m_alloc; }

 protected:
  virtual It do_put(It out, bool intl, ios_base& s, C fill, long double v) const;
  virtual It do_put(It out, bool intl, ios_base& s, C fill, const string_type& digits) const;

 private:
  allocator& m_alloc;
};

using money_put_char = money_put<char, ostreambuf_iterator<char, char_traits<char>>>;
using money_put_wchar = money_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

template <>
locale::id money_put_char::id;
template <>
locale::id money_put_wchar::id;
extern template class money_put<char, ostreambuf_iterator<char, char_traits<char>>>;
extern template class money_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

namespace impl {
// The family's id, chosen by the type of a (null) facet pointer.
inline locale::id& getFacetId(const money_put_char*) noexcept { return money_put_char::id; }
inline locale::id& getFacetId(const money_put_wchar*) noexcept { return money_put_wchar::id; }
}  // namespace impl

namespace impl {

// Writes the digit string by the pattern; with `check` the digits end at the first
// character that is no digit.
template <class C, class It>
It moneyDoPut(allocator& a, It out, bool intl, ios_base& s, C fill, const basic_string<C, char_traits<C>>& digits,
              bool check, const basic_string<C, char_traits<C>>*);

// Appends the integer part of v as "%Lf" rounds it, widened.
void getMoneyDigitsAux(allocator& a, wstring& out, ios_base& s, long double v);

}  // namespace impl
}  // namespace mion
