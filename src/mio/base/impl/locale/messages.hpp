// Message catalogue facet. In the "C" locale no catalogue can be opened, so
// every lookup yields its default text.
#pragma once

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/locale/locale.hpp"

namespace mion {

class messages_base {
 public:
  // Valid identifiers are 0 or greater; -1 means failure.
  using catalog = int;
};

template <class C>
class messages : public locale::facet, public messages_base {
 public:
  using string_type = basic_string<C, char_traits<C>>;
  static locale::id id;

  messages(unsigned long, allocator& a) noexcept : m_alloc(a) {}

  catalog open(const string& name, const locale& loc) const { return do_open(name, loc); }
  void get(string_type& out, catalog c, int set, int msgid, const string_type& dflt) const {
    do_get(out, c, set, msgid, dflt);
  }
  void close(catalog c) const { do_close(c); }
  allocator& get_allocator() const noexcept { return m_alloc; }

 protected:
  virtual catalog do_open(const string& name, const locale& loc) const;
  virtual void do_get(string_type& out, catalog c, int set, int msgid, const string_type& dflt) const;
  virtual void do_close(catalog c) const;

 private:
  allocator& m_alloc;
};

template <>
locale::id messages<char>::id;
template <>
locale::id messages<wchar_t>::id;
extern template class messages<char>;
extern template class messages<wchar_t>;

}  // namespace mion
