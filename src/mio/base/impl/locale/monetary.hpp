// Monetary punctuation of the classic locale: how amounts are written
// (points, signs, symbol, fraction digits, order of the parts).
#pragma once

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/locale/locale.hpp"

namespace mion {

class money_base {
 public:
  enum part : char { none = 0, space = 1, symbol = 2, sign = 3, value = 4 };
  struct pattern {
    char field[4];
  };
};

template <class C, bool International>
class moneypunct : public locale::facet, public money_base {
 public:
  using string_type = basic_string<C, char_traits<C>>;
  static constexpr bool intl = International;
  static locale::id id;

  // The count is accepted and not kept: the locale owns its facets.
  explicit moneypunct(unsigned long = 0) noexcept {
    posFormat = pattern{{symbol, sign, none, value}};
    negFormat = posFormat;
  }
  ~moneypunct() override = default;

  C decimal_point() const { return do_decimal_point(); }
  C thousands_sep() const { return do_thousands_sep(); }
  // The text operations replace the whole content of the caller's string.
  void grouping(string& out) const { do_grouping(out); }
  void curr_symbol(string_type& out) const { do_curr_symbol(out); }
  void positive_sign(string_type& out) const { do_positive_sign(out); }
  void negative_sign(string_type& out) const { do_negative_sign(out); }
  int frac_digits() const { return do_frac_digits(); }
  pattern pos_format() const { return do_pos_format(); }
  pattern neg_format() const { return do_neg_format(); }

 protected:
  virtual C do_decimal_point() const { return static_cast<C>(' '); }
  virtual C do_thousands_sep() const { return static_cast<C>(' '); }
  virtual void do_grouping(string& out) const { out.clear(); }
  virtual void do_curr_symbol(string_type& out) const { out.clear(); }
  virtual void do_positive_sign(string_type& out) const { out.clear(); }
  virtual void do_negative_sign(string_type& out) const { out.clear(); }
  virtual int do_frac_digits() const { return 0; }
  virtual pattern do_pos_format() const { return posFormat; }
  virtual pattern do_neg_format() const { return negFormat; }

  pattern posFormat;
  pattern negFormat;
};

template <>
locale::id moneypunct<char, true>::id;
template <>
locale::id moneypunct<char, false>::id;
template <>
locale::id moneypunct<wchar_t, true>::id;
template <>
locale::id moneypunct<wchar_t, false>::id;

extern template class moneypunct<char, true>;
extern template class moneypunct<char, false>;
extern template class moneypunct<wchar_t, true>;
extern template class moneypunct<wchar_t, false>;

namespace impl {

// Every answer of the punctuation facet that `intl` selects in a locale; the
// strings live on the caller's allocator.
template <class C>
struct MoneyPunctAnswers {
  using string_type = basic_string<C, char_traits<C>>;
  explicit MoneyPunctAnswers(allocator& a) : grouping(a), symbol(a), positiveSign(a), negativeSign(a) {}

  C decimalPoint = C(' ');
  C thousandsSep = C(' ');
  string grouping;
  string_type symbol;
  string_type positiveSign;
  string_type negativeSign;
  int fracDigits = 0;
  money_base::pattern posFormat{};
  money_base::pattern negFormat{};
};

// A locale without the facet raises the locale's bad cast.
template <class C>
void readMoneyPunct(const locale& loc, bool intl, MoneyPunctAnswers<C>& out);

}  // namespace impl

}  // namespace mion
