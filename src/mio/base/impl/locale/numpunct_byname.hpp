// Number punctuation of a named locale, answered by the C-locale layer.
#pragma once

#include "mio/base/impl/locale/c_locale.hpp"
#include "mio/base/impl/locale/numpunct.hpp"

namespace mion {

template <class C>
class numpunct_byname : public numpunct<C> {
 public:
  using string_type = basic_string<C, char_traits<C>>;

  // Takes ownership: the destructor gives object to releaseNumeric, so the caller must not release
  // it as well.
  explicit numpunct_byname(MioLocale_numeric* object) noexcept : m_object(object) {}
  // Acquires the numeric object by name; the definition ignores refs.
  explicit numpunct_byname(const char* name, unsigned long refs = 0);
  ~numpunct_byname() override;

 protected:
  C do_decimal_point() const override;
  C do_thousands_sep() const override;
  void do_grouping(string& out) const override;
  void do_truename(string_type& out) const override;
  void do_falsename(string_type& out) const override;

 private:
  // Released by the destructor; the overrides read it on each call and cache nothing.
  MioLocale_numeric* m_object;
};

extern template class numpunct_byname<char>;
extern template class numpunct_byname<wchar_t>;

}  // namespace mion
