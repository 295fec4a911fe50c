/*
 * Supplies monetary punctuation for a named locale by querying a monetary object of the C-locale
 * layer. Each facet owns one such object from construction to destruction. The positive and
 * negative patterns are computed in the constructors and kept in the base class, while the do_
 * methods ask the object again on every call. Wide facets fetch the symbol and the signs through a
 * local buffer, but widen the single-character answers directly.
 */
#include "mio/base/impl/locale/moneypunct_byname.hpp"

#include <type_traits>

#include "mio/base/impl/locale/catalog.hpp"

namespace mion {

namespace impl {

namespace {

using P = money_base::pattern;
constexpr char kNone = money_base::none;
constexpr char kSpace = money_base::space;
constexpr char kSymbol = money_base::symbol;
constexpr char kSign = money_base::sign;
constexpr char kValue = money_base::value;

// A null answer from the layer becomes empty text, because assigning a string from a null pointer
// is not allowed.
const char* orEmpty(const char* s) noexcept { return s != nullptr ? s : ""; }
const wchar_t* orEmpty(const wchar_t* s) noexcept { return s != nullptr ? s : L""; }

}  // namespace

// The symbol comes first in every pattern here, and only the place of the sign varies. There is no
// space field, so on output a gap after the symbol has to come from the symbol text itself or from
// fill.
money_base::pattern internationalMoneyFormat(char signPosition, char currencyPrecedes) noexcept {
  switch (static_cast<unsigned char>(signPosition)) {
    case 0:
    case 1:
      return P{{kSymbol, kSign, kValue, kNone}};
    case 2:
      return P{{kSymbol, kValue, kSign, kNone}};
    case 3:
    case 4:
      // Positions 3 and 4 tie the sign to the symbol, so it follows the symbol's side: before the
      // value if the symbol precedes, after it otherwise.
      return currencyPrecedes != 0 ? P{{kSymbol, kSign, kValue, kNone}} : P{{kSymbol, kValue, kSign, kNone}};
    default:
      // Takes every other value, including CHAR_MAX, which C uses for "not available".
      return P{{kSymbol, kSign, kNone, kValue}};
  }
}

// Turns the C-style layout values into the four pattern fields. Positions 0 and 1 put the sign
// first, 2 puts it last, 3 right before the symbol and 4 right after it. For example, position 1
// with a preceding symbol and a space gives sign, symbol, space, value, as in "-$ 5". Any nonzero
// currencyPrecedes or separatedBySpace counts as yes.
money_base::pattern localMoneyFormat(char signPosition, char currencyPrecedes, char separatedBySpace,
                                     bool negative) noexcept {
  const bool precedes = currencyPrecedes != 0;
  const bool sep = separatedBySpace != 0;
  switch (static_cast<unsigned char>(signPosition)) {
    case 0:
    case 1:
      if (precedes) return sep ? P{{kSign, kSymbol, kSpace, kValue}} : P{{kSign, kSymbol, kValue, kNone}};
      return sep ? P{{kSign, kValue, kSpace, kSymbol}} : P{{kSign, kValue, kSymbol, kNone}};
    case 2:
      if (precedes) return sep ? P{{kSymbol, kSpace, kValue, kSign}} : P{{kSymbol, kValue, kSign, kNone}};
      return sep ? P{{kValue, kSpace, kSymbol, kSign}} : P{{kValue, kSymbol, kSign, kNone}};
    case 3:
      if (precedes) return sep ? P{{kSign, kSymbol, kSpace, kValue}} : P{{kSign, kSymbol, kValue, kNone}};
      return P{{kValue, kSign, kSymbol, kNone}};
    case 4:
      // The two patterns differ in where the none field stands, and internal fill goes there:
      // between sign and value for a negative amount, after the value for a positive one.
      if (precedes) return negative ? P{{kSymbol, kSign, kNone, kValue}} : P{{kSymbol, kSign, kValue, kNone}};
      return sep ? P{{kValue, kSpace, kSymbol, kSign}} : P{{kValue, kSymbol, kSign, kNone}};
    default:
      return P{{kSymbol, kSign, kNone, kValue}};
  }
}

}  // namespace impl

// The object must be acquired before initFormats_ reads from it. If acquiring raises, the
// destructor does not run, so there is nothing to release.
template <class C, bool International>
moneypunct_byname<C, International>::moneypunct_byname(const char* name, unsigned long refs)
    : moneypunct<C, International>(refs),
      m_object(impl::acquireForFacet(name, impl::acquireMonetary, "moneypunct", __FILE__, __LINE__)) {
  initFormats_();
}

// Ownership passes to the facet, so the caller must not release the object as well.
template <class C, bool International>
moneypunct_byname<C, International>::moneypunct_byname(MioLocale_monetary* object)
    : moneypunct<C, International>(0), m_object(object) {
  initFormats_();
}

template <class C, bool International>
moneypunct_byname<C, International>::~moneypunct_byname() {
  impl::releaseMonetary(m_object);
}

// Both kinds read the same sign-position and currency-precedes values; only the local kind also
// asks for the space setting. The formats are members of a dependent base class, hence the
// explicit this.
template <class C, bool International>
void moneypunct_byname<C, International>::initFormats_() noexcept {
  MioLocale_monetary* o = m_object;
  if constexpr (International) {
    this->posFormat = impl::internationalMoneyFormat(MioLocale_p_sign_posn(o), MioLocale_p_cs_precedes(o));
    this->negFormat = impl::internationalMoneyFormat(MioLocale_n_sign_posn(o), MioLocale_n_cs_precedes(o));
  } else {
    this->posFormat = impl::localMoneyFormat(MioLocale_p_sign_posn(o), MioLocale_p_cs_precedes(o),
                                             MioLocale_p_sep_by_space(o), false);
    this->negFormat =
        impl::localMoneyFormat(MioLocale_n_sign_posn(o), MioLocale_n_cs_precedes(o), MioLocale_n_sep_by_space(o), true);
  }
}

// The step through unsigned char keeps a byte above 127 positive when C is wchar_t: 0xA0 stays
// 0xA0 instead of being sign-extended.
template <class C, bool International>
C moneypunct_byname<C, International>::do_decimal_point() const {
  return static_cast<C>(static_cast<unsigned char>(MioLocale_mon_decimal_point(m_object)));
}

template <class C, bool International>
C moneypunct_byname<C, International>::do_thousands_sep() const {
  return static_cast<C>(static_cast<unsigned char>(MioLocale_mon_thousands_sep(m_object)));
}

// Each character of the result is a group size as a number, not a digit character, counted from
// the right; an empty string means no grouping.
template <class C, bool International>
void moneypunct_byname<C, International>::do_grouping(string& out) const {
  out.assign(impl::orEmpty(MioLocale_mon_grouping(m_object)));
}

template <class C, bool International>
void moneypunct_byname<C, International>::do_curr_symbol(string_type& out) const {
  if constexpr (std::is_same_v<C, char>) {
    out.assign(
        impl::orEmpty(International ? MioLocale_int_curr_symbol(m_object) : MioLocale_currency_symbol(m_object)));
  } else {
    // The buffer lives only in this branch, so out has to take its copy of the text before the
    // branch ends.
    wchar_t buf[128];
    out.assign(impl::orEmpty(International ? MioWLocale_int_curr_symbol(m_object, buf, 128)
                                           : MioWLocale_currency_symbol(m_object, buf, 128)));
  }
}

// An empty result is meaningful: when reading, it makes the absence of a sign stand for a positive
// amount.
template <class C, bool International>
void moneypunct_byname<C, International>::do_positive_sign(string_type& out) const {
  if constexpr (std::is_same_v<C, char>) {
    out.assign(impl::orEmpty(MioLocale_positive_sign(m_object)));
  } else {
    wchar_t buf[128];
    out.assign(impl::orEmpty(MioWLocale_positive_sign(m_object, buf, 128)));
  }
}

template <class C, bool International>
void moneypunct_byname<C, International>::do_negative_sign(string_type& out) const {
  if constexpr (std::is_same_v<C, char>) {
    out.assign(impl::orEmpty(MioLocale_negative_sign(m_object)));
  } else {
    wchar_t buf[128];
    out.assign(impl::orEmpty(MioWLocale_negative_sign(m_object, buf, 128)));
  }
}

// The unsigned step makes the result 0 to 255, never negative.
template <class C, bool International>
int moneypunct_byname<C, International>::do_frac_digits() const {
  const char d = International ? MioLocale_int_frac_digits(m_object) : MioLocale_frac_digits(m_object);
  return static_cast<unsigned char>(d);
}

template class moneypunct_byname<char, true>;
template class moneypunct_byname<char, false>;
template class moneypunct_byname<wchar_t, true>;
template class moneypunct_byname<wchar_t, false>;

}  // namespace mion
