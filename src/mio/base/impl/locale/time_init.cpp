/*
 * Fills the time information record with names, patterns and date order, from built-in English
 * defaults or from a time object of the C-locale layer. A constructor first builds an empty record
 * on the caller's allocator, then fillDefault or initTimeinfo assigns its strings. The texts are
 * copied in, so the record does not need the time object afterwards; the constructor that takes a
 * name therefore acquires one, copies from it and releases it. getDateOrder derives the order from
 * the layer's date pattern.
 */
#include "mio/base/impl/locale/time_init.hpp"

#include <cstring>

#include "mio/base/impl/locale/c_locale.hpp"
#include "mio/base/impl/locale/catalog.hpp"
#include "mio/base/impl/locale/locale.hpp"

namespace mion {
namespace impl {

namespace {

const char default_dayname[14][14] = {"Sun",    "Mon",    "Tue",     "Wed",       "Thu",      "Fri",    "Sat",
                                      "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// May stands in row 4 and again in row 16, as its short and long forms are the same.
const char default_monthname[24][24] = {"Jan",     "Feb",      "Mar",       "Apr",     "May",      "Jun",
                                        "Jul",     "Aug",      "Sep",       "Oct",     "Nov",      "Dec",
                                        "January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
const wchar_t default_wdayname[14][14] = {L"Sun",       L"Mon",      L"Tue",    L"Wed",     L"Thu",
                                          L"Fri",       L"Sat",      L"Sunday", L"Monday",  L"Tuesday",
                                          L"Wednesday", L"Thursday", L"Friday", L"Saturday"};
const wchar_t default_wmonthname[24][24] = {
    L"Jan", L"Feb",  L"Mar",  L"Apr",    L"May",       L"Jun",      L"Jul",      L"Aug",
    L"Sep", L"Oct",  L"Nov",  L"Dec",    L"January",   L"February", L"March",    L"April",
    L"May", L"June", L"July", L"August", L"September", L"October",  L"November", L"December"};

void defaultPatterns(Time_Info_Base& b) {
  b.timeFormat.assign("%H:%M:%S");
  b.dateFormat.assign("%m/%d/%y");
  b.dateTimeFormat.assign("%m/%d/%y");
}

void fillDefault(Time_InfoImpl<string>& r) {
  for (int i = 0; i < 14; ++i) r.dayNames[i].assign(default_dayname[i]);
  for (int i = 0; i < 24; ++i) r.monthNames[i].assign(default_monthname[i]);
  r.amPm[0].assign("AM");
  r.amPm[1].assign("PM");
  defaultPatterns(r);
}

void fillDefault(Time_InfoImpl<wstring>& r) {
  for (int i = 0; i < 14; ++i) r.dayNames[i].assign(default_wdayname[i]);
  for (int i = 0; i < 24; ++i) r.monthNames[i].assign(default_wmonthname[i]);
  r.amPm[0].assign(L"AM");
  r.amPm[1].assign(L"PM");
  defaultPatterns(r);
}

// A null from the layer turns into an empty text; findMatch skips empty names, so a missing name
// matches no input.
const char* orEmpty(const char* s) noexcept { return s != nullptr ? s : ""; }
const wchar_t* orEmpty(const wchar_t* s) noexcept { return s != nullptr ? s : L""; }

void initTimeinfo_base(Time_Info_Base& b, MioLocale_time* h) {
  // The replacements below serve getFormattedTime, whose switch has no T, r or R and would read
  // nothing for them. Only a pattern equal to the composite is rewritten; one that merely contains
  // it is stored as it is.
  const char* t = orEmpty(MioLocale_t_fmt(h));
  // Some layers answer a time pattern with one composite conversion.
  if (std::strcmp(t, "%T") == 0)
    t = "%H:%M:%S";
  else if (std::strcmp(t, "%r") == 0)
    t = "%I:%M:%S %p";
  else if (std::strcmp(t, "%R") == 0)
    t = "%H:%M";
  b.timeFormat.assign(t);
  b.dateFormat.assign(orEmpty(MioLocale_d_fmt(h)));
  b.dateTimeFormat.assign(orEmpty(MioLocale_d_t_fmt(h)));
  b.longDateFormat.assign(orEmpty(MioLocale_long_d_fmt(h)));
  b.longDateTimeFormat.assign(orEmpty(MioLocale_long_d_t_fmt(h)));
}

void initTimeinfo(Time_InfoImpl<string>& r, MioLocale_time* h) {
  for (int i = 0; i < 7; ++i) {
    r.dayNames[i].assign(orEmpty(MioLocale_abbrev_dayofweek(h, i)));
    r.dayNames[i + 7].assign(orEmpty(MioLocale_full_dayofweek(h, i)));
  }
  for (int i = 0; i < 12; ++i) {
    r.monthNames[i].assign(orEmpty(MioLocale_abbrev_monthname(h, i)));
    r.monthNames[i + 12].assign(orEmpty(MioLocale_full_monthname(h, i)));
  }
  r.amPm[0].assign(orEmpty(MioLocale_am_str(h)));
  r.amPm[1].assign(orEmpty(MioLocale_pm_str(h)));
  initTimeinfo_base(r, h);
}

void initTimeinfo(Time_InfoImpl<wstring>& r, MioLocale_time* h) {
  // One buffer serves the wide calls below, so each answer has to be assigned to its string before
  // the next call reuses the space.
  wchar_t buf[128];
  const std::size_t n = sizeof buf / sizeof buf[0];
  for (int i = 0; i < 7; ++i) {
    r.dayNames[i].assign(orEmpty(MioWLocale_abbrev_dayofweek(h, i, buf, n)));
    r.dayNames[i + 7].assign(orEmpty(MioWLocale_full_dayofweek(h, i, buf, n)));
  }
  for (int i = 0; i < 12; ++i) {
    r.monthNames[i].assign(orEmpty(MioWLocale_abbrev_monthname(h, i, buf, n)));
    r.monthNames[i + 12].assign(orEmpty(MioWLocale_full_monthname(h, i, buf, n)));
  }
  r.amPm[0].assign(orEmpty(MioWLocale_am_str(h, buf, n)));
  r.amPm[1].assign(orEmpty(MioWLocale_pm_str(h, buf, n)));
  initTimeinfo_base(r, h);
}

// Letter after the next '%' from p on; null when the pattern ends first.
const char* nextConversion(const char* p) noexcept {
  p = std::strchr(p, '%');
  // A '%' at the very end has no letter. Ruling it out also lets getDateOrder search on from the
  // letter + 1, which is at most the terminator.
  if (p == nullptr || p[1] == '\0') return nullptr;
  return p + 1;
}

}  // namespace

// Takes the letters after the first three '%' signs and compares them exactly: "%m/%d/%y" gives m,
// d, y and so mdy, while another letter among them or fewer than three conversions gives no_order.
time_base::dateorder getDateOrder(const char* pattern) noexcept {
  if (pattern == nullptr) return time_base::no_order;
  const char* l1 = nextConversion(pattern);
  if (l1 == nullptr) return time_base::no_order;
  const char* l2 = nextConversion(l1 + 1);
  if (l2 == nullptr) return time_base::no_order;
  const char* l3 = nextConversion(l2 + 1);
  if (l3 == nullptr) return time_base::no_order;
  const char a = *l1;
  const char b = *l2;
  const char c = *l3;
  if (a == 'y' && b == 'm' && c == 'd') return time_base::ymd;
  if (a == 'y' && b == 'd' && c == 'm') return time_base::ydm;
  if (a == 'm' && b == 'd' && c == 'y') return time_base::mdy;
  if (a == 'd' && b == 'm' && c == 'y') return time_base::dmy;
  return time_base::no_order;
}

template <class C>
time_init<C>::time_init(allocator& a) : m_timeInfo(a), m_dateOrder(time_base::no_order) {
  // The date order stays no_order here, although getDateOrder would answer mdy for the default
  // pattern.
  fillDefault(m_timeInfo);
}

template <class C>
time_init<C>::time_init(MioLocale_time* handle, allocator& a) : m_timeInfo(a), m_dateOrder(time_base::no_order) {
  initTimeinfo(m_timeInfo, handle);
  // Passes the layer's pointer on without orEmpty, as getDateOrder accepts null.
  m_dateOrder = getDateOrder(MioLocale_d_fmt(handle));
}

template <class C>
time_init<C>::time_init(const char* name, allocator& a) : m_timeInfo(a), m_dateOrder(time_base::no_order) {
  if (name == nullptr) locale::throwOnNullName(__FILE__, __LINE__);
  char buf[256];
  int err = 0;
  const char* resolved = name;
  MioLocale_time* h = acquireTime(resolved, buf, nullptr, &err);
  // Must not return, as the code below uses h as non-null.
  if (h == nullptr) locale::throwOnCreationFailure(__FILE__, __LINE__, err, name, "time");
  // Assigning the strings can throw, and no destructor would release h, a plain pointer, so it is
  // released here before the exception goes on.
  try {
    initTimeinfo(m_timeInfo, h);
    m_dateOrder = getDateOrder(MioLocale_d_fmt(h));
  } catch (...) {
    releaseTime(h);
    throw;
  }
  releaseTime(h);
}

template class time_init<char>;
template class time_init<wchar_t>;

}  // namespace impl
}  // namespace mion
