// Decimal point, thousands separator, grouping and bool words of the
// classic locale for the number facets.
#pragma once

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/locale/locale.hpp"

namespace mion {

template <class C>
class numpunct : public locale::facet {
 public:
  using string_type = basic_string<C, char_traits<C>>;
  static locale::id id;

  explicit numpunct(unsigned long = 0) noexcept {}

  C decimal_point() const { return do_decimal_point(); }
  C thousands_sep() const { return do_thousands_sep(); }
  // The text operations replace the whole content of the caller's string.
  void grouping(string& out) const { do_grouping(out); }
  void truename(string_type& out) const { do_truename(out); }
  void falsename(string_type& out) const { do_falsename(out); }

 protected:
  virtual C do_decimal_point() const;
  virtual C do_thousands_sep() const;
  virtual void do_grouping(string& out) const;
  virtual void do_truename(string_type& out) const;
  virtual void do_falsename(string_type& out) const;
};

template <>
locale::id numpunct<char>::id;
template <>
locale::id numpunct<wchar_t>::id;

extern template class numpunct<char>;
extern template class numpunct<wchar_t>;

}  // namespace mion
