// The locale: a handle on a shared implementation holding a table of facets
// indexed by facet id, and a name. Only the "C" locale exists; handles are
// plain pointers and implementations live until the process ends.
#pragma once

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/refcounted.hpp"

struct MioLocale_name_hint;

namespace mion {

namespace impl {
class Locale;
}

class locale {
 public:
  // Base of every facet; carries no reference count.
  class facet : public non_copyable {
   public:
    virtual ~facet();

   protected:
    facet() noexcept = default;
  };

  class id {
   public:
    unsigned long m_index;
    // One above the highest fixed index.
    static constexpr unsigned long s_max_ = 27;
  };

  using category = int;
  static constexpr int none = 0;
  static constexpr int collate = 0x10;
  static constexpr int ctype = 0x20;
  static constexpr int monetary = 0x40;
  static constexpr int numeric = 0x100;
  static constexpr int time = 0x200;
  static constexpr int messages = 0x400;
  static constexpr int all = 0x770;

  // The global locale.
  locale() noexcept;
  locale(const locale& other) noexcept : m_impl(other.m_impl) {}
  locale& operator=(const locale& other) noexcept {
    m_impl = other.m_impl;
    return *this;
  }
  ~locale() = default;
  explicit locale(impl::Locale* i) noexcept : m_impl(i) {}
  explicit locale(const char* name);
  locale(const locale& base, const char* name, category cat);
  locale(const locale& base, const locale& other, category cat);

  static const locale& classic();
  // Makes loc the global locale; answers the previous one.
  static locale global(const locale& loc);

  const string& name() const noexcept;
  void get_name(string& out) const;

  bool operator==(const locale& other) const noexcept;
  bool operator!=(const locale& other) const noexcept { return !(*this == other); }

  // Table slot of the id, or null.
  facet* getFacet_(const id& n) const noexcept;
  // Table slot of the id; a missing facet raises "Bad cast".
  facet* useFacet_(const id& n) const;
  void insertFaset_(facet* f, id& n);

  static impl::Locale* copyNameLessLocale_(impl::Locale* i);
  [[noreturn]] static void throwOnNullName(const char* file, int line);
  [[noreturn]] static void throwOnCombineError(const char* file, int line, const locale& loc);
  [[noreturn]] static void throwOnCreationFailure(const char* file, int line, int err, const char* name,
                                                  const char* facet);

  impl::Locale* impl_() const noexcept { return m_impl; }

 private:
  impl::Locale* m_impl;
};

// Lookup by facet type: F::id gives the slot.
template <class F>
bool has_facet(const locale& loc) noexcept {
  return loc.getFacet_(F::id) != nullptr;
}

template <class F>
const F& use_facet(const locale& loc) {
  return *static_cast<const F*>(loc.useFacet_(F::id));
}

namespace impl {

class Locale {
 public:
  Locale(const char* name, allocator& a);
  Locale(unsigned long n, const char* name, allocator& a);
  Locale(const Locale& other, allocator& a);
  ~Locale();
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;

  locale::facet* insert(locale::facet* f, const locale::id& n);
  void insert(Locale* from, const locale::id& n);
  void assign_facets(locale::facet** first, locale::facet** last);

  MioLocale_name_hint* insert_ctype_facets(const char*& name, char* buf, MioLocale_name_hint* hint);
  MioLocale_name_hint* insert_numeric_facets(const char*& name, char* buf, MioLocale_name_hint* hint);
  MioLocale_name_hint* insert_time_facets(const char*& name, char* buf, MioLocale_name_hint* hint);
  MioLocale_name_hint* insert_collate_facets(const char*& name, char* buf, MioLocale_name_hint* hint);
  MioLocale_name_hint* insert_monetary_facets(const char*& name, char* buf, MioLocale_name_hint* hint);
  MioLocale_name_hint* insert_messages_facets(const char*& name, char* buf, MioLocale_name_hint* hint);

  [[noreturn]] static void throwBadCast(const char* file, int line);
  static allocator& locale_allocator() noexcept;

  unsigned long size() const noexcept { return m_size; }
  locale::facet* slot(unsigned long i) const noexcept { return i < m_size ? m_facets[i] : nullptr; }
  string& name() noexcept { return m_name; }
  const string& name() const noexcept { return m_name; }

 private:
  void resize_(unsigned long n);

  allocator* m_alloc;
  locale::facet** m_facets;
  unsigned long m_size;
  string m_name;
};

const locale& getClassicLocale();
locale& getGlobalLocale();
Locale* copy_nameless_Locale(Locale* i, allocator& a);
void set_nameless(string& s);
inline locale::facet* getMioFacet(locale::facet* f) noexcept { return f; }
inline void releaseMioFacet(locale::facet*&, allocator&) noexcept {}

}  // namespace impl
}  // namespace mion
