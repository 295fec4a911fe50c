/*
 * Drives the classic locale's time readers over tables of input and compares the resulting state,
 * the text left unread and the tm fields. The typed fixture makes one facet call per row for char
 * and wchar_t, starting from a tm filled with a marker so that untouched fields show. Further
 * tests call the pattern reader and the name matcher directly, to cover patterns and name lists
 * that the classic record does not have. The last test reads and writes through wide string
 * streams, passing iterators from call to call.
 */
#include "mio/base/impl/locale/time_get.hpp"
#include "mio/base/impl/locale/time_put.hpp"

#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "facet_test_support.hpp"
#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using facettest::heap;
using facettest::InBuf;

using facettest::kEof;
using facettest::kFail;
using facettest::kGood;
// Lies outside what the tables expect from a successful read, so a field still holding it was not
// written.
constexpr int kUnset = -99;

template <class C>
struct TimeGetOf;
template <>
struct TimeGetOf<char> {
  using type = mion::time_get_char;
};
template <>
struct TimeGetOf<wchar_t> {
  using type = mion::time_get_wchar;
};

tm unset() {
  tm t;
  // Clears the members that get no marker below, such as tm_isdst, so the record has no
  // indeterminate values.
  std::memset(&t, 0, sizeof t);
  t.tm_sec = t.tm_min = t.tm_hour = t.tm_mday = t.tm_mon = t.tm_year = t.tm_wday = t.tm_yday = kUnset;
  return t;
}

enum Op { kTime, kDate, kWeekday, kMonth, kYear };

// One row of a table: state is compared as a whole, so an unexpected eofbit fails the row as well,
// and rest is what the facet must leave in the buffer.
struct ReadCase {
  const char* name;
  Op op;
  const char* input;
  mion::impl::IosIostate state;
  const char* rest;
  // Expected fields, kUnset when the operation must not touch them.
  int hour, min, sec, mday, mon, year, wday;
};

// Wide facets are driven through a narrow stream: the facet reads nothing of it.
template <class C>
class TimeInput : public ::testing::Test {
 protected:
  using Get = typename TimeGetOf<C>::type;

  // Calls the reader chosen by op on a fresh buffer and a marked tm, then compares the results.
  // The expectations don't abort, so after a bad row the following rows still run, and the row's
  // name appears in the output.
  void run(const ReadCase& c) {
    InBuf<C> buf(c.input);
    tm t = unset();
    mion::impl::IosIostate err = kFail | kEof;  // assigned, not added to
    const Get& g = mion::use_facet<Get>(mion::locale::classic());
    switch (c.op) {
      case kTime:
        g.get_time(buf.begin(), buf.end(), stream, err, &t);
        break;
      case kDate:
        g.get_date(buf.begin(), buf.end(), stream, err, &t);
        break;
      case kWeekday:
        g.get_weekday(buf.begin(), buf.end(), stream, err, &t);
        break;
      case kMonth:
        g.get_monthname(buf.begin(), buf.end(), stream, err, &t);
        break;
      case kYear:
        g.get_year(buf.begin(), buf.end(), stream, err, &t);
        break;
    }
    EXPECT_EQ(err, c.state) << c.name;
    EXPECT_EQ(buf.rest(), c.rest) << c.name;
    EXPECT_EQ(t.tm_hour, c.hour) << c.name;
    EXPECT_EQ(t.tm_min, c.min) << c.name;
    EXPECT_EQ(t.tm_sec, c.sec) << c.name;
    EXPECT_EQ(t.tm_mday, c.mday) << c.name;
    EXPECT_EQ(t.tm_mon, c.mon) << c.name;
    EXPECT_EQ(t.tm_year, c.year) << c.name;
    EXPECT_EQ(t.tm_wday, c.wday) << c.name;
  }

  mion::ostringstream stream{heap()};
};

using CharTypes = ::testing::Types<char, wchar_t>;
TYPED_TEST_SUITE(TimeInput, CharTypes);

constexpr int U = kUnset;

// The month is stored less one even when it is out of range: 13 leaves 12 and 0 leaves -1. Without
// a digit the old value is lowered too, giving -99 - 1 = -100. The year is stored as read, so 2024
// stays 2024 here, unlike in get_year. Reaching the end after a complete date reports no eofbit.
TYPED_TEST(TimeInput, DatesByTheClassicPattern) {
  const ReadCase cases[] = {
      {"full", kDate, "12/31/99", kGood, "", U, U, U, 31, 11, 99, U},
      {"followedByText", kDate, "12/31/99 x", kGood, " x", U, U, U, 31, 11, 99, U},
      {"singleDigits", kDate, "1/2/3", kGood, "", U, U, U, 2, 0, 3, U},
      {"fourDigitYearReadAsIs", kDate, "1/2/2024", kGood, "", U, U, U, 2, 0, 2024, U},
      {"monthOutOfRange", kDate, "13/01/99", kFail, "/01/99", U, U, U, U, 12, U, U},
      {"monthZero", kDate, "0/01/99", kFail, "/01/99", U, U, U, U, -1, U, U},
      {"dayOutOfRange", kDate, "12/32/99", kFail, "/99", U, U, U, 32, 11, U, U},
      {"dayZero", kDate, "12/0/99", kFail, "/99", U, U, U, 0, 11, U, U},
      {"wrongSeparatorIsConsumed", kDate, "12-31-99", kFail, "31-99", U, U, U, U, 11, U, U},
      {"endsEarly", kDate, "12/31", kFail | kEof, "", U, U, U, 31, 11, U, U},
      {"emptyInput", kDate, "", kFail | kEof, "", U, U, U, U, U, U, U},
      {"noDigitMonth", kDate, "x", kFail, "x", U, U, U, U, U - 1, U, U},
  };
  for (const ReadCase& c : cases) this->run(c);
}

// A complete time that stops at the end of input does report eofbit, whereas a complete date does
// not. Second 60 is accepted. Too large a number consumes its digits, stores INT_MAX and fails,
// and the reader stops before the colon.
TYPED_TEST(TimeInput, TimesByTheClassicPattern) {
  const ReadCase cases[] = {
      {"noRangeChecks", kTime, "23:59:60", kGood | kEof, "", 23, 59, 60, U, U, U, U},
      {"singleDigits", kTime, "7:5:3 ", kGood, " ", 7, 5, 3, U, U, U, U},
      {"missingSeconds", kTime, "7:5", kFail | kEof, "", 7, 5, U, U, U, U, U},
      {"letterForMinutes", kTime, "7:x", kFail, "x", 7, U, U, U, U, U, U},
      {"overflowStoresTheLimit", kTime, "99999999999:00:00", kFail, ":00:00", INT_MAX, U, U, U, U, U, U},
  };
  for (const ReadCase& c : cases) this->run(c);
}

// Matching consumes characters while some name still fits. In "Sund x" the d fits Sunday, so it is
// taken, and the complete shorter name Sun decides the result 0. In "Jux" the letters J and u are
// gone when x fits nothing, and with no complete name the field keeps its marker.
TYPED_TEST(TimeInput, WeekdayAndMonthNames) {
  const ReadCase cases[] = {
      {"fullNameAtEndGivesNoEof", kWeekday, "Sunday", kGood, "", U, U, U, U, U, U, 0},
      {"abbreviatedFollowedByBlank", kWeekday, "Sun x", kGood, " x", U, U, U, U, U, U, 0},
      {"partOfALongerNameStaysConsumed", kWeekday, "Sund x", kGood, " x", U, U, U, U, U, U, 0},
      {"caseMatters", kWeekday, "sunday", kFail, "sunday", U, U, U, U, U, U, U},
      {"incompleteAtEnd", kWeekday, "Sa", kFail | kEof, "", U, U, U, U, U, U, U},
      {"saturday", kWeekday, "Saturday!", kGood, "!", U, U, U, U, U, U, 6},
      {"thursdayNotTuesday", kWeekday, "Thu", kGood, "", U, U, U, U, U, U, 4},
      {"may", kMonth, "May", kGood, "", U, U, U, U, 4, U, U},
      {"abbreviatedMarch", kMonth, "Mar x", kGood, " x", U, U, U, U, 2, U, U},
      {"fullSeptember", kMonth, "September", kGood, "", U, U, U, U, 8, U, U},
      {"junNotJuly", kMonth, "Jux", kFail, "x", U, U, U, U, U, U, U},
  };
  for (const ReadCase& c : cases) this->run(c);
}

// get_year subtracts 1900 from the number: 2024 gives 124 and 99 gives 99 - 1900 = -1801. The
// subtraction also happens when no digit was found, so "-5" turns the marker into -99 - 1900 =
// -1999. Empty input leaves the field alone.
TYPED_TEST(TimeInput, YearsAreFullYearNumbers) {
  const ReadCase cases[] = {
      {"fourDigits", kYear, "2024", kGood | kEof, "", U, U, U, U, U, 124, U},
      {"twoDigitsHaveNoRule", kYear, "99 ", kGood, " ", U, U, U, U, U, -1801, U},
      {"signIsNotRead", kYear, "-5", kFail, "-5", U, U, U, U, U, U - 1900, U},
      {"exhaustedInputTouchesNothing", kYear, "", kFail | kEof, "", U, U, U, U, U, U, U},
      {"overflow", kYear, "99999999999", kFail | kEof, "", U, U, U, U, U, INT_MAX - 1900, U},
  };
  for (const ReadCase& c : cases) this->run(c);
}

// The pattern reader itself, with patterns the classic record does not have.
template <class C>
const char* readPattern(const char* pattern, const char* input, tm& t, mion::impl::IosIostate& err, std::string& rest) {
  const auto& g = mion::use_facet<typename TimeGetOf<C>::type>(mion::locale::classic());
  InBuf<C> buf(input);
  auto in = buf.begin();
  auto end = buf.end();
  mion::ostringstream s(heap());
  const char* stop = mion::impl::getFormattedTime(heap(), in, end, pattern, pattern + std::strlen(pattern),
                                                  static_cast<const C*>(nullptr), g.timeInfo(), s, err, &t);
  rest = buf.rest();
  // Equals the end of the pattern when all of it was matched; the caller compares it with the
  // pointer it passed in.
  return stop;
}

// The %p directive corrects the hour already stored: 12 AM becomes 0, 01 PM becomes 13 and 12 PM
// stays 12, while an unknown marker leaves 12 and stops the reader. %j is stored from zero, so 032
// gives 31. Minutes are read but not compared.
TYPED_TEST(TimeInput, PatternDirectives) {
  struct PatternCase {
    const char* pattern;
    const char* input;
    bool complete;
    const char* rest;
    int hour, mon, mday, yday, wday, year;
  };
  const PatternCase cases[] = {
      {"%b %d", "Mar 05", true, "", U, 2, 5, U, U, U},
      {"%B", "March", true, "", U, 2, U, U, U, U},
      {"%A, %a", "Monday, Tue", true, "", U, U, U, U, 2, U},
      {"%I:%M %p", "12:15 AM", true, "", 0, U, U, U, U, U},
      {"%I:%M %p", "01:15 PM", true, "", 13, U, U, U, U, U},
      {"%I:%M %p", "12:15 PM", true, "", 12, U, U, U, U, U},
      {"%I:%M %p", "12:15 XM", false, "XM", 12, U, U, U, U, U},
      {"%j", "032", true, "", U, U, U, 31, U, U},
      {"%Y", "2024", true, "", U, U, U, U, U, 124},
      {"%e%d", "07", true, "", U, U, 7, U, U, U},      // no action: nothing consumed
      {"%%%d", "07", true, "", U, U, 7, U, U, U},      // "%%" reads nothing either
      {"%#d/%#m", "3/4", true, "", U, 3, 3, U, U, U},  // the modifier changes nothing
      {"%d  %m", "3 4", false, "", U, U, 3, U, U, U},  // one blank matches one blank; the 4 is consumed
      {"%d%", "3x", true, "x", U, U, 3, U, U, U},      // a trailing '%' reads nothing
      {"%d%#", "3x", true, "x", U, U, 3, U, U, U},
      {"%d/%m", "3", false, "", U, U, 3, U, U, U},  // input ends before the literal
      {"%b", "Dez", false, "z", U, U, U, U, U, U},
  };
  for (const PatternCase& c : cases) {
    tm t = unset();
    mion::impl::IosIostate err = kGood;
    std::string rest;
    const char* stop = readPattern<TypeParam>(c.pattern, c.input, t, err, rest);
    EXPECT_EQ(stop == c.pattern + std::strlen(c.pattern), c.complete) << c.pattern << " on " << c.input;
    EXPECT_EQ(rest, c.rest) << c.pattern << " on " << c.input;
    EXPECT_EQ(t.tm_hour, c.hour) << c.pattern << " on " << c.input;
    EXPECT_EQ(t.tm_mon, c.mon) << c.pattern << " on " << c.input;
    EXPECT_EQ(t.tm_mday, c.mday) << c.pattern << " on " << c.input;
    EXPECT_EQ(t.tm_yday, c.yday) << c.pattern << " on " << c.input;
    EXPECT_EQ(t.tm_wday, c.wday) << c.pattern << " on " << c.input;
    EXPECT_EQ(t.tm_year, c.year) << c.pattern << " on " << c.input;
  }
}

// findMatch returns the count, here 4, when no name fits. For "abc!" the c is consumed because
// abcd is still possible, yet the result is index 2, the later of the two complete ab entries.
TEST(TimeInputNames, LongestMatchAndTies) {
  // Equal names: the higher index wins; the longest name wins over its prefix.
  mion::string names[4] = {mion::string("ab", heap()), mion::string("abcd", heap()), mion::string("ab", heap()),
                           mion::string("x", heap())};
  struct NameCase {
    const char* input;
    std::size_t index;
    const char* rest;
  };
  for (const NameCase& c : {NameCase{"ab!", 2, "!"}, NameCase{"abcd", 1, ""}, NameCase{"abc!", 2, "!"},
                            NameCase{"x", 3, ""}, NameCase{"y", 4, "y"}, NameCase{"", 4, ""}}) {
    InBuf<char> buf(c.input);
    auto in = buf.begin();
    auto end = buf.end();
    EXPECT_EQ(mion::impl::findMatch(in, end, names, names + 4), c.index) << c.input;
    EXPECT_EQ(buf.rest(), c.rest) << c.input;
  }
}

TEST(TimeInputFacets, ClassicLocaleHoldsThemAtTheirSlots) {
  EXPECT_EQ(mion::time_get_char::id.m_index, 12u);
  EXPECT_EQ(mion::time_get_wchar::id.m_index, 25u);
  EXPECT_TRUE(mion::has_facet<mion::time_get_char>(mion::locale::classic()));
  EXPECT_TRUE(mion::has_facet<mion::time_get_wchar>(mion::locale::classic()));
  // The facets of the classic locale carry no order, unlike those built by name, which report mdy.
  EXPECT_EQ(mion::use_facet<mion::time_get_char>(mion::locale::classic()).date_order(), mion::time_base::no_order);
  EXPECT_EQ(mion::use_facet<mion::time_get_wchar>(mion::locale::classic()).date_order(), mion::time_base::no_order);
}

}  // namespace

namespace {

TEST(TimeInputFacets, WideFacetsThroughWideStringStreams) {
  mion::wstringstream ss(heap());
  ss << L"12/31/99 Tuesday";
  mion::istreambuf_iterator<wchar_t, mion::char_traits<wchar_t>> in(ss.rdbuf()), end;
  const auto& get = mion::use_facet<mion::time_get_wchar>(ss.getloc());
  tm t = unset();
  mion::impl::IosIostate err = kFail;
  in = get.get_date(in, end, ss, err, &t);
  EXPECT_EQ(err, kGood);
  ++in;  // the blank
  // Assigns tm_wday and leaves the date fields of the first call, so one record collects both.
  get.get_weekday(in, end, ss, err, &t);
  EXPECT_EQ(err, kGood);
  EXPECT_EQ(t.tm_mon, 11);
  EXPECT_EQ(t.tm_mday, 31);
  EXPECT_EQ(t.tm_year, 99);
  EXPECT_EQ(t.tm_wday, 2);

  mion::wostringstream os(heap());
  const auto& put = mion::use_facet<mion::time_put_wchar>(os.getloc());
  mion::ostreambuf_iterator<wchar_t, mion::char_traits<wchar_t>> out(os.rdbuf());
  // Carrying the returned iterator forward keeps the output in one sequence: tm_wday 2 gives
  // Tuesday, then x gives the date.
  for (char letter : {'A', 'x'}) out = put.put(out, os, L' ', &t, letter);
  mion::wstring text = os.str();
  EXPECT_EQ(std::wstring(text.data(), text.size()), L"Tuesday12/31/99");
}

}  // namespace
