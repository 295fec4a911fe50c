// Message catalogues of a named locale over the C-locale layer's catopen,
// catgets and catclose. The wide facet remembers, per open catalogue, the
// locale given at open; it has no lock, so opening and closing must not race
// with other users of the same facet.
#pragma once

#include "mio/base/impl/container_functional.hpp"
#include "mio/base/impl/hashtable.hpp"
#include "mio/base/impl/locale/c_locale.hpp"
#include "mio/base/impl/locale/messages.hpp"
#include "mio/base/impl/pair.hpp"

namespace mion {
namespace impl {

// Catalogue identifier -> copy of the locale given when it was opened.
class CatalogLocaleMap {
 public:
  explicit CatalogLocaleMap(allocator& a) noexcept : m_alloc(a), m_table(nullptr) {}
  ~CatalogLocaleMap();
  CatalogLocaleMap(const CatalogLocaleMap&) = delete;
  CatalogLocaleMap& operator=(const CatalogLocaleMap&) = delete;

  // Records nothing for a locale with the plain wide ctype facet; a locale
  // without one raises "Bad cast". Lack of memory only skips the record.
  void insert(messages_base::catalog c, const locale& loc);
  // The recorded locale, else the classic one.
  locale lookup(messages_base::catalog c) const;
  void erase(messages_base::catalog c) noexcept;

  bool hasTable() const noexcept { return m_table != nullptr; }
  unsigned long size() const noexcept;

 private:
  using Value = pair<const int, locale>;
  using Table = hashtable<Value, int, hash<int>, select1st<Value>, equal_to<int>>;

  allocator& m_alloc;
  Table* m_table;
};

// The shared part of both by-name facets.
class Messages {
 public:
  // Acquires the catalogue handle of the name.
  Messages(bool withMap, const char* name, allocator& a);
  // Takes over a handle already acquired; it is released even when this throws.
  Messages(bool withMap, MioLocale_messages* handle, allocator& a);
  ~Messages();
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  messages_base::catalog open(const string& name, const locale& loc);
  void get(string& out, messages_base::catalog c, int set, int msgid, const string& dflt) const;
  void get(wstring& out, messages_base::catalog c, int set, int msgid, const wstring& dflt) const;
  void close(messages_base::catalog c) noexcept;

  const CatalogLocaleMap* map() const noexcept { return m_map; }

 private:
  void makeMap_(bool withMap);

  allocator& m_alloc;
  MioLocale_messages* m_handle;
  CatalogLocaleMap* m_map;
};

}  // namespace impl

template <class C>
class messages_byname : public messages<C> {
 public:
  using string_type = typename messages<C>::string_type;
  using catalog = messages_base::catalog;

  messages_byname(const char* name, unsigned long refs, allocator& a);
  // Takes over a handle the catalog already gave out.
  messages_byname(MioLocale_messages* handle, allocator& a);
  ~messages_byname() override;

  const impl::Messages& impl_() const noexcept { return *m_impl; }

 protected:
  catalog do_open(const string& name, const locale& loc) const override;
  void do_get(string_type& out, catalog c, int set, int msgid, const string_type& dflt) const override;
  void do_close(catalog c) const override;

 private:
  template <class Arg>
  impl::Messages* make_(Arg arg, allocator& a);

  impl::Messages* m_impl;
};

extern template class messages_byname<char>;
extern template class messages_byname<wchar_t>;

}  // namespace mion
