// Time facets of a named locale: their record comes from the C-locale layer's
// time object, which stays the caller's.
#pragma once

#include "mio/base/impl/locale/time_get.hpp"
#include "mio/base/impl/locale/time_put.hpp"

namespace mion {

template <class C, class It = istreambuf_iterator<C, char_traits<C>>>
class time_get_byname : public time_get<C, It> {
 public:
  time_get_byname(MioLocale_time* object, allocator& a) : time_get<C, It>(object, a) {}
  ~time_get_byname() override = default;

 protected:
  time_base::dateorder do_date_order() const override { return this->m_dateOrder; }
};

template <class C, class It = ostreambuf_iterator<C, char_traits<C>>>
class time_put_byname : public time_put<C, It> {
 public:
  time_put_byname(MioLocale_time* object, allocator& a) : time_put<C, It>(object, a) {}
  ~time_put_byname() override = default;
};

extern template class time_get_byname<char>;
extern template class time_get_byname<wchar_t>;
extern template class time_put_byname<char>;
extern template class time_put_byname<wchar_t>;

}  // namespace mion
