// Monetary punctuation of a named locale, answered by the C-locale layer's
// monetary object; the patterns are derived once when the facet is made.
#pragma once

#include "mio/base/impl/locale/c_locale.hpp"
#include "mio/base/impl/locale/monetary.hpp"

namespace mion {

template <class C, bool International>
class moneypunct_byname : public moneypunct<C, International> {
 public:
  using string_type = typename moneypunct<C, International>::string_type;
  using pattern = money_base::pattern;

  // Acquires the monetary object of the name; a null name or an unknown one raises.
  explicit moneypunct_byname(const char* name, unsigned long refs = 0);
  // Takes over an object the catalog already gave out.
  explicit moneypunct_byname(MioLocale_monetary* object);
  ~moneypunct_byname() override;

 protected:
  C do_decimal_point() const override;
  C do_thousands_sep() const override;
  void do_grouping(string& out) const override;
  void do_curr_symbol(string_type& out) const override;
  void do_positive_sign(string_type& out) const override;
  void do_negative_sign(string_type& out) const override;
  int do_frac_digits() const override;

 private:
  void initFormats_() noexcept;

  MioLocale_monetary* m_object;
};

extern template class moneypunct_byname<char, true>;
extern template class moneypunct_byname<char, false>;
extern template class moneypunct_byname<wchar_t, true>;
extern template class moneypunct_byname<wchar_t, false>;

namespace impl {

// Patterns from the layer's sign position, currency-precedes and separated-by-space values.
money_base::pattern internationalMoneyFormat(char signPosition, char currencyPrecedes) noexcept;
money_base::pattern localMoneyFormat(char signPosition, char currencyPrecedes, char separatedBySpace,
                                     bool negative) noexcept;

}  // namespace impl
}  // namespace mion
