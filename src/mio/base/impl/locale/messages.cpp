/*
 * Gives the message facet its table slots, 7 for char and 20 for wchar_t, and the base behaviour
 * that by-name facets override.
 */
#include "mio/base/impl/locale/messages.hpp"

namespace mion {

template <>
locale::id messages<char>::id = {7};
template <>
locale::id messages<wchar_t>::id = {20};

template <class C>
messages_base::catalog messages<C>::do_open(const string&, const locale&) const {
  return -1;
}

template <class C>
void messages<C>::do_get(string_type& out, catalog, int, int, const string_type& dflt) const {
  // When both are one string, it already holds the answer.
  if (&out != &dflt) out = dflt;
}

template <class C>
void messages<C>::do_close(catalog) const {}

template class messages<char>;
template class messages<wchar_t>;

}  // namespace mion
