/*
 * Answers a named locale's decimal point, thousands separator, digit grouping and true/false words
 * by asking the C-locale layer on each call. The facet holds one numeric object: a constructor
 * stores it, the do_ methods pass it to the layer, and the destructor releases it. Overloads on
 * the character type choose between the narrow and wide layer calls, so one template body serves
 * char and wchar_t.
 */
#include "mio/base/impl/locale/numpunct_byname.hpp"

#include "mio/base/impl/locale/catalog.hpp"

namespace mion {

namespace {

// The unnamed second argument only selects the overload; callers pass C().
inline char decimalPoint(MioLocale_numeric* o, char) { return MioLocale_decimal_point(o); }
inline wchar_t decimalPoint(MioLocale_numeric* o, wchar_t) { return MioWLocale_decimal_point(o); }
inline char thousandsSep(MioLocale_numeric* o, char) { return MioLocale_thousands_sep(o); }
inline wchar_t thousandsSep(MioLocale_numeric* o, wchar_t) { return MioWLocale_thousands_sep(o); }

template <class C>
void assignWord(basic_string<C, char_traits<C>>& out, const C* word) {
  if (word == nullptr)
    out.clear();
  else
    out.assign(word);
}

constexpr std::size_t kWordRoom = 64;

inline const char* boolWord(MioLocale_numeric* o, bool t, char*) { return t ? MioLocale_true(o) : MioLocale_false(o); }
// The wide layer may build its answer in the caller's buffer.
inline const wchar_t* boolWord(MioLocale_numeric* o, bool t, wchar_t* buf) {
  return t ? MioWLocale_true(o, buf, kWordRoom) : MioWLocale_false(o, buf, kWordRoom);
}

}  // namespace

template <class C>
numpunct_byname<C>::numpunct_byname(const char* name, unsigned long)
    : m_object(impl::acquireForFacet(name, impl::acquireNumeric, "numpunct", __FILE__, __LINE__)) {}

template <class C>
numpunct_byname<C>::~numpunct_byname() {
  // Runs for an object handed to the other constructor too, so that object belongs to the facet.
  impl::releaseNumeric(m_object);
}

template <class C>
C numpunct_byname<C>::do_decimal_point() const {
  return decimalPoint(m_object, C());
}

template <class C>
C numpunct_byname<C>::do_thousands_sep() const {
  return thousandsSep(m_object, C());
}

// A grouping starting with 255 (CHAR_MAX of the layer) means no grouping.
template <class C>
void numpunct_byname<C>::do_grouping(string& out) const {
  const char* g = MioLocale_grouping(m_object);
  // The cast matters where plain char is signed: there the byte 255 reads as -1 and would not
  // equal 0xFF.
  if (g == nullptr || static_cast<unsigned char>(g[0]) == 0xFF)
    out.clear();
  else
    out.assign(g);
}

template <class C>
void numpunct_byname<C>::do_truename(string_type& out) const {
  // Must live until assignWord has copied the word, which may lie in buf.
  C buf[kWordRoom];
  assignWord(out, boolWord(m_object, true, buf));
}

template <class C>
void numpunct_byname<C>::do_falsename(string_type& out) const {
  C buf[kWordRoom];
  assignWord(out, boolWord(m_object, false, buf));
}

template class numpunct_byname<char>;
template class numpunct_byname<wchar_t>;

}  // namespace mion
