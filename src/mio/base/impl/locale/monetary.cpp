/*
 * Assigns the four punctuation facets their table slots, 4 and 5 for char, 17 and 18 for wchar_t,
 * the international one first, and copies a chosen facet's answers into one plain structure. The
 * copying goes through the public calls, so overrides in derived facets take effect.
 */
#include "mio/base/impl/locale/monetary.hpp"

namespace mion {

template <>
locale::id moneypunct<char, true>::id = {4};
template <>
locale::id moneypunct<char, false>::id = {5};
template <>
locale::id moneypunct<wchar_t, true>::id = {17};
template <>
locale::id moneypunct<wchar_t, false>::id = {18};

template class moneypunct<char, true>;
template class moneypunct<char, false>;
template class moneypunct<wchar_t, true>;
template class moneypunct<wchar_t, false>;

namespace impl {

namespace {

template <class P, class C>
void readFrom(const P& p, MoneyPunctAnswers<C>& out) {
  out.decimalPoint = p.decimal_point();
  out.thousandsSep = p.thousands_sep();
  p.grouping(out.grouping);
  p.curr_symbol(out.symbol);
  p.positive_sign(out.positiveSign);
  p.negative_sign(out.negativeSign);
  out.fracDigits = p.frac_digits();
  out.posFormat = p.pos_format();
  out.negFormat = p.neg_format();
}

}  // namespace

template <class C>
void readMoneyPunct(const locale& loc, bool intl, MoneyPunctAnswers<C>& out) {
  // Both facets must be there, whichever one answers.
  const auto* local = static_cast<const moneypunct<C, false>*>(loc.useFacet_(moneypunct<C, false>::id));
  // Both lookups come before the first write, so a bad cast leaves out untouched.
  const auto* international = static_cast<const moneypunct<C, true>*>(loc.useFacet_(moneypunct<C, true>::id));
  // The two facets are unrelated types, so each branch needs its own readFrom instance.
  if (intl)
    readFrom(*international, out);
  else
    readFrom(*local, out);
}

template void readMoneyPunct(const locale&, bool, MoneyPunctAnswers<char>&);
template void readMoneyPunct(const locale&, bool, MoneyPunctAnswers<wchar_t>&);

}  // namespace impl

}  // namespace mion
