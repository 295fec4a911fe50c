/*
 * Checks how the time record is filled from the built-in defaults, from a category name and from
 * an acquired handle, for both character types. All three ways must give the same names and
 * patterns; the date order differs, being derived when a category is involved and absent by
 * default. The catalog counts show who owns the category object: a record made by name has given
 * it back once constructed, one made from a handle leaves it to the caller.
 */
#include "mio/base/impl/locale/time_init.hpp"

#include <string>

#include <gtest/gtest.h>

#include "facet_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/locale/c_locale.hpp"
#include "mio/base/impl/locale/catalog.hpp"

namespace {

using facettest::heap;
using mion::time_base;

template <class S>
std::string text(const S& s) {
  return facettest::narrow(std::basic_string<typename S::value_type>(s.data(), s.size()));
}

// Abbreviations come first, then full names, so entries i and i + 7 mean the same day; in kMonths
// the distance is 12.
const char* const kDays[14] = {"Sun",    "Mon",    "Tue",     "Wed",       "Thu",      "Fri",    "Sat",
                               "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[24] = {"Jan", "Feb",  "Mar",  "Apr",    "May",       "Jun",      "Jul",      "Aug",
                                 "Sep", "Oct",  "Nov",  "Dec",    "January",   "February", "March",    "April",
                                 "May", "June", "July", "August", "September", "October",  "November", "December"};

template <class C>
void expectClassicRecord(const mion::impl::time_init<C>& r) {
  const auto& info = r.timeInfo();
  for (int i = 0; i < 14; ++i) EXPECT_EQ(text(info.dayNames[i]), kDays[i]) << i;
  for (int i = 0; i < 24; ++i) EXPECT_EQ(text(info.monthNames[i]), kMonths[i]) << i;
  EXPECT_EQ(text(info.amPm[0]), "AM");
  EXPECT_EQ(text(info.amPm[1]), "PM");
  EXPECT_EQ(text(info.timeFormat), "%H:%M:%S");
  EXPECT_EQ(text(info.dateFormat), "%m/%d/%y");
  EXPECT_EQ(text(info.dateTimeFormat), "%m/%d/%y");
  EXPECT_EQ(info.longDateFormat.size(), 0u);
  EXPECT_EQ(info.longDateTimeFormat.size(), 0u);
}

template <class C>
class TimeInit : public ::testing::Test {};
using CharTypes = ::testing::Types<char, wchar_t>;
TYPED_TEST_SUITE(TimeInit, CharTypes);

TYPED_TEST(TimeInit, DefaultRecordHasNoDateOrder) {
  mion::impl::time_init<TypeParam> r(heap());
  expectClassicRecord(r);
  EXPECT_EQ(r.dateOrder(), time_base::no_order);
}

TYPED_TEST(TimeInit, RecordOfTheCCategoryDerivesTheOrder) {
  mion::impl::time_init<TypeParam> byName("C", heap());
  expectClassicRecord(byName);
  EXPECT_EQ(byName.dateOrder(), time_base::mdy);
  EXPECT_EQ(mion::impl::catalogEntries(3), 0u) << "the object went back to the catalog";

  char buf[256];
  int err = 0;
  const char* name = "C";
  MioLocale_time* h = mion::impl::acquireTime(name, buf, nullptr, &err);
  ASSERT_NE(h, nullptr);
  {
    mion::impl::time_init<TypeParam> fromHandle(h, heap());
    expectClassicRecord(fromHandle);
    EXPECT_EQ(fromHandle.dateOrder(), time_base::mdy);
  }
  EXPECT_EQ(mion::impl::catalogUseCount(3, "C"), 1u) << "the handle stays the caller's";
  mion::impl::releaseTime(h);
}

// A null name and a name that can't be created fail with different error numbers, and neither may
// leave an entry in the catalog.
TYPED_TEST(TimeInit, NamesThatCannotBeCreated) {
  try {
    mion::impl::time_init<TypeParam> r(static_cast<const char*>(nullptr), heap());
    FAIL();
  } catch (const mion::runtime_error& e) {
    EXPECT_EQ(e.error_no(), 1000021);
    e.dump();
  }
  try {
    mion::impl::time_init<TypeParam> r("de_DE", heap());
    FAIL();
  } catch (const mion::runtime_error& e) {
    EXPECT_EQ(e.error_no(), 1000088);
    e.dump();
  }
  EXPECT_EQ(mion::impl::catalogEntries(3), 0u);
}

// Just the first three conversions count, and they must be y, m and d in one of the four orders
// shown; literal text between them is skipped. In "%m%%d%y" the second conversion is %%, so the d
// is plain text and no order results. %Y is not accepted for %y.
TEST(TimeInitDateOrder, FirstThreeConversionsOfTheDatePattern) {
  struct Case {
    const char* pattern;
    time_base::dateorder order;
  };
  const Case cases[] = {
      {"%y/%m/%d", time_base::ymd},     {"%d.%m.%y", time_base::dmy},         {"%y-%d-%m", time_base::ydm},
      {"%m/%d/%y", time_base::mdy},     {"%d.%m.%Y", time_base::no_order},    {"%m/%d", time_base::no_order},
      {"", time_base::no_order},        {"%m%%d%y", time_base::no_order},     {"%", time_base::no_order},
      {"%m/%d/%", time_base::no_order}, {"day %d of %m, %y", time_base::dmy}, {"%a %m %d %y", time_base::no_order},
  };
  for (const Case& c : cases) EXPECT_EQ(mion::impl::getDateOrder(c.pattern), c.order) << '"' << c.pattern << '"';
}

}  // namespace
