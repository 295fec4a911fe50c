/*
 * Compares strings and builds sort keys by the rules of a named locale. The facet holds one use of
 * a shared catalog object from construction to destruction, and its methods reach the C layer
 * through small overloads that choose the narrow or wide function by character type. Building a
 * key takes two layer calls, one to measure and one to fill.
 */
#include "mio/base/impl/locale/collate_byname.hpp"

#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/locale/catalog.hpp"

namespace mion {

namespace {

// Overloads on the character type let the template below be written once for char and wchar_t.
inline int layerCompare(MioLocale_collate* o, const char* s1, std::size_t n1, const char* s2, std::size_t n2) {
  return MioLocale_strcmp(o, s1, n1, s2, n2);
}
inline int layerCompare(MioLocale_collate* o, const wchar_t* s1, std::size_t n1, const wchar_t* s2, std::size_t n2) {
  return MioWLocale_strcmp(o, s1, n1, s2, n2);
}
inline std::size_t layerTransform(MioLocale_collate* o, char* dst, std::size_t size, const char* src, std::size_t n) {
  return MioLocale_strxfrm(o, dst, size, src, n);
}
inline std::size_t layerTransform(MioLocale_collate* o, wchar_t* dst, std::size_t size, const wchar_t* src,
                                  std::size_t n) {
  return MioWLocale_strxfrm(o, dst, size, src, n);
}

constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

}  // namespace

template <class C>
collate_byname<C>::collate_byname(const char* name, unsigned long, allocator& a)
    : m_alloc(a), m_object(impl::acquireForFacet(name, impl::acquireCollate, "collate", __FILE__, __LINE__)) {}

template <class C>
collate_byname<C>::~collate_byname() {
  impl::releaseCollate(m_object);
}

template <class C>
int collate_byname<C>::do_compare(const C* f1, const C* l1, const C* f2, const C* l2) const {
  return layerCompare(m_object, f1, static_cast<std::size_t>(l1 - f1), f2, static_cast<std::size_t>(l2 - f2));
}

template <class C>
void collate_byname<C>::do_transform(string_type& out, const C* first, const C* last) const {
  // An empty range gives an empty key without asking the layer.
  if (first == last) {
    out.clear();
    return;
  }
  const std::size_t len = static_cast<std::size_t>(last - first);
  // Measuring call: null buffer and size 0 return the key length without the terminating zero.
  const std::size_t n = layerTransform(m_object, nullptr, 0, first, len);
  if (n == kFailed) tThrow(bad_alloc(__FILE__, __LINE__));
  // The key is built in a separate string, so out keeps its old value if a layer call fails and
  // throws.
  string_type result(static_cast<typename string_type::size_type>(n), C(), m_alloc);
  // begin() gives the string its own block; the zero behind the last character
  // is part of it, hence room n + 1.
  if (layerTransform(m_object, result.begin(), n + 1, first, len) == kFailed) tThrow(bad_alloc(__FILE__, __LINE__));
  out = static_cast<string_type&&>(result);
}

// The header declares these two as extern templates, so their code has to be instantiated here.
template class collate_byname<char>;
template class collate_byname<wchar_t>;

}  // namespace mion
