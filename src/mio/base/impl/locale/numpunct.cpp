/*
 * Supplies the default punctuation and bool words behind the facet's public calls, which num_put
 * uses to finish its text; a derived facet can override each of them.
 */
#include "mio/base/impl/locale/numpunct.hpp"

namespace mion {

template <>
locale::id numpunct<char>::id = {6};
template <>
locale::id numpunct<wchar_t>::id = {19};

namespace {
// The unnamed character argument only selects the overload, so the templates can pass C() and get
// text of their own character type.
inline const char* word(char, bool t) noexcept { return t ? "true" : "false"; }
inline const wchar_t* word(wchar_t, bool t) noexcept { return t ? L"true" : L"false"; }
}  // namespace

template <class C>
C numpunct<C>::do_decimal_point() const {
  return static_cast<C>('.');
}

template <class C>
C numpunct<C>::do_thousands_sep() const {
  return static_cast<C>(',');
}

template <class C>
void numpunct<C>::do_grouping(string& out) const {
  out.assign("");
}

template <class C>
void numpunct<C>::do_truename(string_type& out) const {
  out.assign(word(C(), true));
}

template <class C>
void numpunct<C>::do_falsename(string_type& out) const {
  out.assign(word(C(), false));
}

template class numpunct<char>;
template class numpunct<wchar_t>;

}  // namespace mion
