// Time output facet: one strftime-like conversion of a broken-down time, with
// names and patterns from the facet's time information record.
#pragma once

#include <ctime>

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/locale/ctype.hpp"
#include "mio/base/impl/locale/locale.hpp"
#include "mio/base/impl/locale/time_init.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

class ios_base;

template <class C, class It>
class time_put_base : public locale::facet, public time_base, public impl::time_init<C> {
 public:
  explicit time_put_base(allocator& a) : impl::time_init<C>(a) {}
  time_put_base(MioLocale_time* handle, allocator& a) : impl::time_init<C>(handle, a) {}
};

template <class C, class It = ostreambuf_iterator<C, char_traits<C>>>
class time_put : public time_put_base<C, It> {
 public:
  using char_type = C;
  using iter_type = It;
  static locale::id id;

  explicit time_put(allocator& a, unsigned long = 0) : time_put_base<C, It>(a), m_alloc(a) {}
  ~time_put() override = default;

  It put(It out, ios_base& s, C fill, const tm* t, char letter, char modifier = 0) const {
    return do_put(out, s, fill, t, letter, modifier);
  }
  allocator& get_allocator() const noexcept { return m_alloc; }

 protected:
  time_put(MioLocale_time* handle, allocator& a) : time_put_base<C, It>(handle, a), m_alloc(a) {}

  virtual It do_put(It out, ios_base& s, C fill, const tm* t, char letter, char modifier) const;

 private:
  allocator& m_alloc;
};

using time_put_char = time_put<char, ostreambuf_iterator<char, char_traits<char>>>;
using time_put_wchar = time_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

template <>
locale::id time_put_char::id;
template <>
locale::id time_put_wchar::id;
extern template class time_put<char, ostreambuf_iterator<char, char_traits<char>>>;
extern template class time_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

namespace impl {
// The family's id, chosen by the type of a (null) facet pointer.
inline locale::id& getFacetId(const time_put_char*) noexcept { return time_put_char::id; }
inline locale::id& getFacetId(const time_put_wchar*) noexcept { return time_put_wchar::id; }
}  // namespace impl

namespace impl {

// Appends the text of one conversion; only the modifier '#' has an effect.
void writeFormattedTime(string& out, const ctype<char>& ct, char letter, char modifier,
                        const Time_InfoImpl<string>& info, const tm* t);
void writeFormattedTime(wstring& out, const ctype<wchar_t>& ct, char letter, char modifier,
                        const Time_InfoImpl<wstring>& info, const tm* t);

}  // namespace impl
}  // namespace mion
