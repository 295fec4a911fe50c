// The time information record that the time facets share: day and month names,
// the am/pm texts, the date and time patterns, and the date order.
#pragma once

#include <cstddef>
#include <utility>

#include "mio/base/impl/basic_string.hpp"

struct MioLocale_time;

namespace mion {

class time_base {
 public:
  enum dateorder { no_order = 0, dmy = 1, mdy = 2, ymd = 3, ydm = 4 };
};

namespace impl {

// The patterns are narrow for both character types.
class Time_Info_Base {
 public:
  explicit Time_Info_Base(allocator& a) noexcept
      : timeFormat(a), dateFormat(a), dateTimeFormat(a), longDateFormat(a), longDateTimeFormat(a) {}
  ~Time_Info_Base() = default;
  Time_Info_Base(const Time_Info_Base&) = delete;
  Time_Info_Base& operator=(const Time_Info_Base&) = delete;

  string timeFormat;
  string dateFormat;
  string dateTimeFormat;
  string longDateFormat;
  string longDateTimeFormat;
};

template <class S>
class Time_InfoImpl : public Time_Info_Base {
 public:
  explicit Time_InfoImpl(allocator& a) noexcept
      : Time_InfoImpl(a, std::make_index_sequence<14>(), std::make_index_sequence<24>()) {}
  ~Time_InfoImpl() = default;

  // 0-6 abbreviated, 7-13 full, Sunday first.
  S dayNames[14];
  // 0-11 abbreviated, 12-23 full, January first.
  S monthNames[24];
  // Hours 0-11, then 12-23.
  S amPm[2];

 private:
  static S empty_(allocator& a, std::size_t) noexcept { return S(a); }
  template <std::size_t... D, std::size_t... M>
  Time_InfoImpl(allocator& a, std::index_sequence<D...>, std::index_sequence<M...>) noexcept
      : Time_Info_Base(a), dayNames{empty_(a, D)...}, monthNames{empty_(a, M)...}, amPm{S(a), S(a)} {}
};

template <class C>
class time_init {
 public:
  using string_type = basic_string<C, char_traits<C>>;
  using info_type = Time_InfoImpl<string_type>;

  // Built-in English names and the "C" patterns; no date order.
  explicit time_init(allocator& a);
  // From the named locale's time category.
  time_init(const char* name, allocator& a);
  // From a time category object that stays the caller's.
  time_init(MioLocale_time* handle, allocator& a);
  ~time_init() = default;

  const info_type& timeInfo() const noexcept { return m_timeInfo; }
  time_base::dateorder dateOrder() const noexcept { return m_dateOrder; }

 protected:
  info_type m_timeInfo;
  time_base::dateorder m_dateOrder;
};

extern template class time_init<char>;
extern template class time_init<wchar_t>;

// Order of the first three conversions of a date pattern.
time_base::dateorder getDateOrder(const char* pattern) noexcept;

}  // namespace impl
}  // namespace mion
