// Collation of a named locale through the C-locale layer's compare and
// transform; the hash stays the plain facet's.
#pragma once

#include "mio/base/impl/locale/c_locale.hpp"
#include "mio/base/impl/locale/ctype.hpp"

namespace mion {

template <class C>
class collate_byname : public collate<C> {
 public:
  using string_type = basic_string<C, char_traits<C>>;

  // Result strings of transform go to a.
  collate_byname(MioLocale_collate* object, allocator& a) noexcept : m_alloc(a), m_object(object) {}
  collate_byname(const char* name, unsigned long refs, allocator& a);
  ~collate_byname() override;

 protected:
  int do_compare(const C* f1, const C* l1, const C* f2, const C* l2) const override;
  void do_transform(string_type& out, const C* first, const C* last) const override;

 private:
  allocator& m_alloc;
  MioLocale_collate* m_object;
};

extern template class collate_byname<char>;
extern template class collate_byname<wchar_t>;

}  // namespace mion
