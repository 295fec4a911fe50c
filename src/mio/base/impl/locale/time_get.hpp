// Time input facet: reads dates, times, weekday and month names and years
// into a broken-down time by the facet's time information record.
#pragma once

#include <cstddef>
#include <ctime>

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/ios_types.hpp"
#include "mio/base/impl/locale/locale.hpp"
#include "mio/base/impl/locale/time_init.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

class ios_base;

template <class C, class It>
class time_get_base : public locale::facet, public time_base, public impl::time_init<C> {
 public:
  explicit time_get_base(allocator& a) : impl::time_init<C>(a) {}
  time_get_base(MioLocale_time* handle, allocator& a) : impl::time_init<C>(handle, a) {}
};

template <class C, class It = istreambuf_iterator<C, char_traits<C>>>
class time_get : public time_get_base<C, It> {
 public:
  using char_type = C;
  using iter_type = It;
  using iostate = impl::IosIostate;
  using dateorder = time_base::dateorder;
  static locale::id id;

  explicit time_get(allocator& a, unsigned long = 0) : time_get_base<C, It>(a), m_alloc(a) {}
  ~time_get() override = default;

  dateorder date_order() const { return do_date_order(); }
  It get_time(It in, It end, ios_base& s, iostate& err, tm* t) const { return do_get_time(in, end, s, err, t); }
  It get_date(It in, It end, ios_base& s, iostate& err, tm* t) const { return do_get_date(in, end, s, err, t); }
  It get_weekday(It in, It end, ios_base& s, iostate& err, tm* t) const { return do_get_weekday(in, end, s, err, t); }
  It get_monthname(It in, It end, ios_base& s, iostate& err, tm* t) const {
    return do_get_monthname(in, end, s, err, t);
  }
  It get_year(It in, It end, ios_base& s, iostate& err, tm* t) const { return do_get_year(in, end, s, err, t); }
  allocator& get_allocator() const noexcept { return m_alloc; }

 protected:
  time_get(MioLocale_time* handle, allocator& a) : time_get_base<C, It>(handle, a), m_alloc(a) {}

  virtual dateorder do_date_order() const { return this->m_dateOrder; }
  virtual It do_get_time(It in, It end, ios_base& s, iostate& err, tm* t) const;
  virtual It do_get_date(It in, It end, ios_base& s, iostate& err, tm* t) const;
  virtual It do_get_weekday(It in, It end, ios_base& s, iostate& err, tm* t) const;
  virtual It do_get_monthname(It in, It end, ios_base& s, iostate& err, tm* t) const;
  virtual It do_get_year(It in, It end, ios_base& s, iostate& err, tm* t) const;

 private:
  allocator& m_alloc;
};

using time_get_char = time_get<char, istreambuf_iterator<char, char_traits<char>>>;
using time_get_wchar = time_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

template <>
locale::id time_get_char::id;
template <>
locale::id time_get_wchar::id;
extern template class time_get<char, istreambuf_iterator<char, char_traits<char>>>;
extern template class time_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

namespace impl {
// The family's id, chosen by the type of a (null) facet pointer.
inline locale::id& getFacetId(const time_get_char*) noexcept { return time_get_char::id; }
inline locale::id& getFacetId(const time_get_wchar*) noexcept { return time_get_wchar::id; }
}  // namespace impl

namespace impl {

// Longest name of [first, last) at the input (at most 24 names); equal names: the
// higher index wins. Answers the index, or the list's length when none matched.
// Characters some name accepted stay consumed.
template <class It, class S>
std::size_t findMatch(It& in, It& end, const S* first, const S* last);

// Reads by the pattern; answers where reading stopped (the pattern end when all matched).
// The iterator is advanced in place.
template <class C, class It>
const char* getFormattedTime(allocator& a, It& in, It& end, const char* pattern, const char* patternEnd, const C*,
                             const Time_InfoImpl<basic_string<C, char_traits<C>>>& info, ios_base& s, IosIostate& err,
                             tm* t);

}  // namespace impl
}  // namespace mion
