/*
 * Opens, reads and closes message catalogues of a named locale, for narrow and wide facets alike.
 * A facet owns one Messages object, which holds the catalogue handle and, for wide characters
 * only, a map from open catalogue to locale. Opening obtains an identifier and records the locale,
 * getting asks for the text and falls back to the caller's default, and closing gives the
 * identifier back and drops the record. Ownership of the handle passes inwards during
 * construction, so a failure at any stage must release it exactly once.
 */
#include "mio/base/impl/locale/messages_byname.hpp"

#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>

#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/locale/catalog.hpp"
#include "mio/base/impl/locale/ctype.hpp"

namespace mion {
namespace impl {

// ---------------- CatalogLocaleMap ----------------

CatalogLocaleMap::~CatalogLocaleMap() {
  if (m_table != nullptr) {
    m_table->~Table();
    m_alloc.deallocate(m_table);
  }
}

void CatalogLocaleMap::insert(messages_base::catalog c, const locale& loc) {
  const locale::facet* f = loc.useFacet_(ctype<wchar_t>::id);
  // The plain facet answers like the classic locale, which lookup falls back to.
  if (typeid(*f) == typeid(ctype<wchar_t>)) return;
  try {
    // The table is built for the first locale worth recording, so a facet used only with plain
    // locales never allocates one.
    if (m_table == nullptr) m_table = new (m_alloc.allocate(sizeof(Table))) Table(m_alloc);
    m_table->insert_unique(Value(c, loc));
  } catch (const bad_alloc& e) {
    // The catalogue stays open without a record, and lookup answers the classic locale for it.
    e.dump();
  }
}

locale CatalogLocaleMap::lookup(messages_base::catalog c) const {
  if (m_table != nullptr && m_table->bucket_count() != 0) {
    Table::const_iterator it = m_table->find(c);
    if (it != m_table->end()) return it->second;
  }
  return locale::classic();
}

void CatalogLocaleMap::erase(messages_base::catalog c) noexcept {
  if (m_table != nullptr) m_table->erase(c);
}

unsigned long CatalogLocaleMap::size() const noexcept { return m_table == nullptr ? 0 : m_table->size(); }

// ---------------- Messages ----------------

Messages::Messages(bool withMap, const char* name, allocator& a)
    : m_alloc(a), m_handle(acquireForFacet(name, acquireMessages, "messages", __FILE__, __LINE__)), m_map(nullptr) {
  makeMap_(withMap);
}

Messages::Messages(bool withMap, MioLocale_messages* handle, allocator& a)
    : m_alloc(a), m_handle(handle), m_map(nullptr) {
  makeMap_(withMap);
}

void Messages::makeMap_(bool withMap) {
  if (!withMap) return;
  try {
    m_map = new (m_alloc.allocate(sizeof(CatalogLocaleMap))) CatalogLocaleMap(m_alloc);
  } catch (...) {
    // A destructor does not run for an object whose constructor throws, so the handle has to be
    // released here.
    releaseMessages(m_handle);
    throw;
  }
}

Messages::~Messages() {
  releaseMessages(m_handle);
  if (m_map != nullptr) {
    m_map->~CatalogLocaleMap();
    m_alloc.deallocate(m_map);
  }
}

messages_base::catalog Messages::open(const string& name, const locale& loc) {
  if (m_handle == nullptr) return -1;
  const messages_base::catalog c = MioLocale_catopen(m_handle, name.c_str());
  if (c == -1) return -1;
  if (m_map != nullptr) {
    try {
      m_map->insert(c, loc);
    } catch (...) {
      // The caller gets no identifier to close it with.
      MioLocale_catclose(m_handle, c);
      throw;
    }
  }
  return c;
}

void Messages::get(string& out, messages_base::catalog c, int set, int msgid, const string& dflt) const {
  const char* text = nullptr;
  // A failed open gives -1, which skips the query and leads straight to the default text.
  if (c >= 0 && m_handle != nullptr) text = MioLocale_catgets(m_handle, c, set, msgid, dflt.c_str());
  if (text == nullptr) {
    if (&out != &dflt) out = dflt;
    return;
  }
  out.assign(text);
}

void Messages::get(wstring& out, messages_base::catalog c, int set, int msgid, const wstring& dflt) const {
  const locale loc = m_map != nullptr ? m_map->lookup(c) : locale::classic();
  loc.useFacet_(ctype<wchar_t>::id);
  const char* text = MioLocale_catgets(m_handle, c, set, msgid, "");
  if (text != nullptr && text[0] != '\0') {
    const std::size_t n = std::strlen(text);
    out.clear();
    out.resize(static_cast<wstring::size_type>(n));
    wchar_t* p = out.begin();
    // Going through unsigned char keeps bytes above 0x7F positive: 0xE9 becomes 0x00E9 and is not
    // sign-extended.
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    return;
  }
  // An empty answer may be the message or the default: ask again with a marker.
  if (text != nullptr) text = MioLocale_catgets(m_handle, c, set, msgid, "*");
  // A stored empty message comes back empty again and clears out below, while "*" shows that the
  // marker was returned and dflt applies. A message whose real text is "*" never gets here,
  // because the first query already returned it.
  if (text == nullptr || std::strcmp(text, "*") == 0) {
    if (&out != &dflt) out = dflt;
    return;
  }
  out.clear();
}

void Messages::close(messages_base::catalog c) noexcept {
  if (m_handle != nullptr) MioLocale_catclose(m_handle, c);
  // Without this, a later catalogue given the same number could find the locale of the closed one.
  if (m_map != nullptr) m_map->erase(c);
}

}  // namespace impl

// ---------------- messages_byname ----------------

template <class C>
template <class Arg>
impl::Messages* messages_byname<C>::make_(Arg arg, allocator& a) {
  void* mem;
  try {
    mem = a.allocate(sizeof(impl::Messages));
  } catch (...) {
    // No Messages object exists yet to release the handle; a name argument has acquired nothing at
    // this point.
    if constexpr (std::is_same_v<Arg, MioLocale_messages*>) impl::releaseMessages(arg);
    throw;
  }
  try {
    return new (mem) impl::Messages(std::is_same_v<C, wchar_t>, arg, a);
  } catch (...) {
    // Only the memory is given back: a failing Messages constructor has already released any
    // handle it held.
    a.deallocate(mem);
    throw;
  }
}

template <class C>
messages_byname<C>::messages_byname(const char* name, unsigned long refs, allocator& a)
    : messages<C>(refs, a), m_impl(make_(name, a)) {}

template <class C>
messages_byname<C>::messages_byname(MioLocale_messages* handle, allocator& a)
    : messages<C>(1, a), m_impl(make_(handle, a)) {}

template <class C>
messages_byname<C>::~messages_byname() {
  allocator& a = this->get_allocator();
  m_impl->~Messages();
  a.deallocate(m_impl);
}

template <class C>
messages_base::catalog messages_byname<C>::do_open(const string& name, const locale& loc) const {
  return m_impl->open(name, loc);
}

template <class C>
void messages_byname<C>::do_get(string_type& out, catalog c, int set, int msgid, const string_type& dflt) const {
  m_impl->get(out, c, set, msgid, dflt);
}

template <class C>
void messages_byname<C>::do_close(catalog c) const {
  m_impl->close(c);
}

template class messages_byname<char>;
template class messages_byname<wchar_t>;

}  // namespace mion
