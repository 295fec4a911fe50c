// Classification and case mapping of a named locale, answered by the C-locale
// layer. Made from a name, or from an object the registry already acquired;
// either way the facet hands the object back to the catalog when destroyed.
#pragma once

#include "mio/base/impl/locale/c_locale.hpp"
#include "mio/base/impl/locale/ctype.hpp"

namespace mion {

template <class C>
class ctype_byname;

template <>
class ctype_byname<char> : public ctype<char> {
 public:
  explicit ctype_byname(MioLocale_ctype* object);
  explicit ctype_byname(const char* name, unsigned long refs = 0);
  ~ctype_byname() override;

 protected:
  char do_toupper(char c) const override;
  char do_tolower(char c) const override;
  const char* do_toupper(char* first, const char* last) const override;
  const char* do_tolower(char* first, const char* last) const override;

 private:
  void copyTable_() noexcept;

  mask m_ownTable[256];
  MioLocale_ctype* m_object;
};

template <>
class ctype_byname<wchar_t> : public ctype<wchar_t> {
 public:
  explicit ctype_byname(MioLocale_ctype* object) noexcept : m_object(object) {}
  explicit ctype_byname(const char* name, unsigned long refs = 0);
  ~ctype_byname() override;

 protected:
  bool do_is(mask m, wchar_t c) const override;
  const wchar_t* do_is(const wchar_t* first, const wchar_t* last, mask* out) const override;
  const wchar_t* do_scan_is(mask m, const wchar_t* first, const wchar_t* last) const override;
  const wchar_t* do_scan_not(mask m, const wchar_t* first, const wchar_t* last) const override;
  wchar_t do_toupper(wchar_t c) const override;
  wchar_t* do_toupper(wchar_t* first, const wchar_t* last) const override;
  wchar_t do_tolower(wchar_t c) const override;
  wchar_t* do_tolower(wchar_t* first, const wchar_t* last) const override;

 private:
  mask classes_(wchar_t c, mask wanted) const noexcept;

  MioLocale_ctype* m_object;
};

}  // namespace mion
