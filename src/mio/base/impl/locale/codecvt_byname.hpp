// Character conversion of a named locale. The narrow form only checks the
// name; the wide form converts one character at a time through the layer.
#pragma once

#include "mio/base/impl/locale/c_locale.hpp"
#include "mio/base/impl/locale/ctype.hpp"

namespace mion {

// Declared without a definition, so using it with types other than the two specializations below
// fails to compile.
template <class In, class Ex, class State>
class codecvt_byname;

template <>
class codecvt_byname<char, char, __mbstate_t> : public codecvt<char, char, __mbstate_t> {
 public:
  // The name is checked for null and not stored.
  explicit codecvt_byname(const char* name, unsigned long refs = 0);
  ~codecvt_byname() override;
};

template <>
class codecvt_byname<wchar_t, char, __mbstate_t> : public codecvt<wchar_t, char, __mbstate_t> {
 public:
  // Takes over one use of an object already acquired from the catalog. The destructor releases it,
  // so the caller must not release that use as well.
  explicit codecvt_byname(MioLocale_codecvt* object) noexcept : m_object(object) {}
  explicit codecvt_byname(const char* name, unsigned long refs = 0);
  ~codecvt_byname() override;

 protected:
  result do_out(__mbstate_t& st, const wchar_t* from, const wchar_t* fromEnd, const wchar_t*& fromNext, char* to,
                char* toEnd, char*& toNext) const override;
  result do_in(__mbstate_t& st, const char* from, const char* fromEnd, const char*& fromNext, wchar_t* to,
               wchar_t* toEnd, wchar_t*& toNext) const override;
  result do_unshift(__mbstate_t& st, char* to, char* toEnd, char*& toNext) const override;
  int do_encoding() const noexcept override;
  bool do_always_noconv() const noexcept override;
  int do_length(__mbstate_t& st, const char* from, const char* end, unsigned long max) const override;
  int do_max_length() const noexcept override;

 private:
  // Holds one use in the catalog for the facet's lifetime. Other facets may share the object, so
  // it must be given back through releaseCodecvt and not destroyed directly.
  MioLocale_codecvt* m_object;
};

}  // namespace mion
