/*
 * Formats broken-down times through the classic locale's time_put facets and compares the text for
 * char and wchar_t. Many checks go through the fixture's put, which writes one conversion letter
 * to a fresh buffer, starting from the record built by sunday() with a few fields changed. Others
 * call the facet with a buffer that fills up, or hand the writing routine a record with unusual
 * patterns to show how those expand.
 */
#include "mio/base/impl/locale/time_put.hpp"

#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "facet_test_support.hpp"
#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using facettest::heap;
using facettest::OutBuf;

template <class C>
struct TimePutOf;
template <>
struct TimePutOf<char> {
  using type = mion::time_put_char;
};
template <>
struct TimePutOf<wchar_t> {
  using type = mion::time_put_wchar;
};

// 2005-01-02 03:04:05, a Sunday.
tm sunday() {
  tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = 105;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  t.tm_wday = 0;
  t.tm_yday = 1;
  // A negative value leaves the question of daylight saving time to mktime.
  t.tm_isdst = -1;
  return t;
}

// Wide facets are driven through a narrow stream: the facet reads only its locale.
template <class C>
class TimeOutput : public ::testing::Test {
 protected:
  using Put = typename TimePutOf<C>::type;
  std::string put(const tm& t, char letter, char modifier = 0) {
    OutBuf<C> buf;
    // The fill '*' appears in no expected text: the blank in " 2" for e comes from the conversion,
    // not from the fill.
    auto it = mion::use_facet<Put>(mion::locale::classic()).put(buf.it(), stream, C('*'), &t, letter, modifier);
    EXPECT_FALSE(it.failed());
    return buf.text();
  }
  mion::ostringstream stream{heap()};
};

using CharTypes = ::testing::Types<char, wchar_t>;
TYPED_TEST_SUITE(TimeOutput, CharTypes);

struct WriteCase {
  char letter;
  char modifier;
  const char* expected;
};

// The week letters follow from yday 1 and wday 0: U gives (1 + 7 - 0) / 7 = 1, and W, with Monday
// as day 0 and so Sunday as 6, gives (1 + 7 - 6) / 7 = 0. The date lies in the last ISO week of
// 2004, hence G and g. %#x and %#c are empty because the default record has no long patterns.
TYPED_TEST(TimeOutput, EveryConversionOfTheDefaultRecord) {
  const WriteCase cases[] = {
      {'d', 0, "02"},       {'d', '#', "2"},
      {'e', 0, " 2"},       {'m', 0, "01"},
      {'m', '#', "1"},      {'H', 0, "03"},
      {'H', '#', "3"},      {'I', 0, "03"},
      {'I', '#', "3"},      {'k', 0, " 3"},
      {'l', 0, " 3"},       {'M', 0, "04"},
      {'M', '#', "4"},      {'S', 0, "05"},
      {'S', '#', "5"},      {'y', 0, "5"},
      {'Y', 0, "2005"},     {'C', 0, "20"},
      {'j', 0, "2"},        {'w', 0, "0"},
      {'u', 0, "7"},        {'U', 0, "1"},
      {'W', 0, "0"},        {'G', 0, "2004"},
      {'g', 0, "4"},        {'a', 0, "Sun"},
      {'A', 0, "Sunday"},   {'b', 0, "Jan"},
      {'h', 0, "Jan"},      {'B', 0, "January"},
      {'p', 0, "AM"},       {'x', 0, "01/02/5"},
      {'D', 0, "01/02/5"},  {'c', 0, "01/02/5"},
      {'X', 0, "03:04:05"}, {'T', 0, "03:04:05"},
      {'R', 0, "03:04"},    {'r', 0, "03:04:05 AM"},
      {'x', '#', ""},       {'c', '#', ""},
      {'%', 0, "%"},        {'n', 0, "\n"},
      {'t', 0, "\t"},       {'V', 0, ""},
      {'Z', 0, ""},         {'E', 0, ""},
      {'z', 0, ""},         {'F', 0, ""},
      {'O', 0, ""},         {'q', 0, ""},
      {'d', 'E', "02"},  // only '#' is a modifier
  };
  const tm t = sunday();
  for (const WriteCase& c : cases)
    EXPECT_EQ(this->put(t, c.letter, c.modifier), c.expected) << c.letter << (c.modifier != 0 ? c.modifier : ' ');
}

TYPED_TEST(TimeOutput, HoursAroundNoonAndMidnight) {
  struct HourCase {
    int hour;
    char letter;
    const char* expected;
  };
  const HourCase cases[] = {{12, 'I', "12"}, {12, 'l', " 0"}, {12, 'p', "PM"}, {0, 'I', "12"}, {0, 'p', "AM"},
                            {13, 'p', "PM"}, {13, 'I', "01"}, {23, 'k', "23"}, {0, 'k', " 0"}};
  for (const HourCase& c : cases) {
    tm t = sunday();
    t.tm_hour = c.hour;
    t.tm_min = 30;
    EXPECT_EQ(this->put(t, c.letter), c.expected) << c.hour << c.letter;
  }
}

TYPED_TEST(TimeOutput, OutOfRangeFields) {
  tm t = sunday();
  t.tm_mday = 123;
  EXPECT_EQ(this->put(t, 'd'), "12") << "two-digit fields are cut, not widened";
  EXPECT_EQ(this->put(t, 'e'), "12");
  t.tm_mday = 7;
  EXPECT_EQ(this->put(t, 'd', '#'), "7");
  t.tm_year = 10000 - 1900;
  EXPECT_EQ(this->put(t, 'Y'), "10000") << "plain decimal has no length limit";
  // The century is 10000 / 100 = 100, which is cut to two digits.
  EXPECT_EQ(this->put(t, 'C'), "10");
  // Names outside the tables are not read.
  for (int bad : {-1, 7, 1000}) {
    t = sunday();
    t.tm_wday = bad;
    EXPECT_EQ(this->put(t, 'a'), "") << bad;
    EXPECT_EQ(this->put(t, 'A'), "") << bad;
  }
  // In the same way month 12 would reach the full name of January, and 24 lies past the whole
  // table.
  for (int bad : {-1, 12, 24}) {
    t = sunday();
    t.tm_mon = bad;
    EXPECT_EQ(this->put(t, 'b'), "") << bad;
    EXPECT_EQ(this->put(t, 'B'), "") << bad;
  }
  for (int bad : {-1, 24, 100}) {
    t = sunday();
    t.tm_hour = bad;
    EXPECT_EQ(this->put(t, 'p'), "") << bad;
  }
}

// An ISO week belongs to the year of its Thursday. 2008-12-31 is a Wednesday, so its Thursday is
// 2009-01-01 and G is 2009; 2000-01-01 is a Saturday whose Thursday was 1999-12-30, so G is 1999.
TYPED_TEST(TimeOutput, WeekNumberingYearAtTheTurnOfTheYear) {
  struct YearCase {
    int year;
    int yday;
    int wday;
    const char* G;
    const char* g;
  };
  const YearCase cases[] = {
      {105, 1, 0, "2004", "4"},    // 2005-01-02, a Sunday: last ISO week of 2004
      {105, 2, 1, "2005", "5"},    // 2005-01-03, a Monday: week 1 of 2005
      {108, 365, 3, "2009", "9"},  // 2008-12-31 (leap year), a Wednesday: week 1 of 2009
      {99, 364, 5, "1999", "99"},  // 1999-12-31, a Friday
      {100, 0, 6, "1999", "99"},   // 2000-01-01, a Saturday
      {-1900, 0, 6, "-1", "99"},   // year 0 (leap), a Saturday: week year -1
  };
  for (const YearCase& c : cases) {
    tm t = sunday();
    t.tm_year = c.year;
    t.tm_yday = c.yday;
    t.tm_wday = c.wday;
    EXPECT_EQ(this->put(t, 'G'), c.G) << c.year << '/' << c.yday;
    EXPECT_EQ(this->put(t, 'g'), c.g) << c.year << '/' << c.yday;
  }
}

TYPED_TEST(TimeOutput, SecondsSinceTheEpochLeaveTheCallersRecord) {
  tm t = sunday();
  t.tm_mday = 40;  // mktime would normalise this in place
  const tm before = t;
  // mktime rewrites its argument, here January 40 into February 9, so the expected value comes
  // from a copy.
  tm copy = t;
  const long expected = static_cast<long>(std::mktime(&copy));
  EXPECT_EQ(this->put(t, 's'), std::to_string(expected));
  EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
}

TYPED_TEST(TimeOutput, RefusingBufferFailsTheIterator) {
  using Put = typename TestFixture::Put;
  // Room for three characters: "03:" goes in, the next one is refused, and the returned iterator
  // reports the failure.
  OutBuf<TypeParam> buf(3);
  const tm t = sunday();
  auto it = mion::use_facet<Put>(mion::locale::classic()).put(buf.it(), this->stream, TypeParam(' '), &t, 'T');
  EXPECT_TRUE(it.failed());
  EXPECT_EQ(buf.text(), "03:");
}

TEST(TimeOutputFacets, WideNamesAndPatternsWidenByteForByte) {
  OutBuf<wchar_t> buf;
  mion::ostringstream s(heap());
  tm t = sunday();
  t.tm_wday = 3;
  t.tm_mon = 8;
  const auto& put = mion::use_facet<mion::time_put_wchar>(mion::locale::classic());
  // Each call starts from a new iterator of the same buffer, so the texts add up in order.
  for (char letter : {'A', 'B', 'r'}) put.put(buf.it(), s, L' ', &t, letter);
  EXPECT_EQ(buf.wide(), std::wstring(L"WednesdaySeptember03:04:05 AM"));
}

// A lone % at the end writes nothing, so "[%H%" gives "[03". In "<%Q%d%#>" the unknown Q vanishes
// and the # takes > as its letter, which is unknown too, leaving "<02". "%#d.%#m" drops the
// leading zeros of 02 and 01.
TEST(TimeOutputFacets, PatternExpansionOfTheWritingRoutine) {
  // A record whose patterns end in a lone '%' or use unknown letters.
  mion::impl::Time_InfoImpl<mion::string> info(heap());
  info.timeFormat.assign("[%H%");
  info.dateFormat.assign("<%Q%d%#>");
  info.dateTimeFormat.assign("%#d.%#m");
  const auto& ct = mion::use_facet<mion::ctype<char>>(mion::locale::classic());
  const tm t = sunday();
  struct PatternCase {
    char letter;
    char modifier;
    const char* expected;
  };
  for (const PatternCase& c : {PatternCase{'X', 0, "[03"}, PatternCase{'x', 0, "<02"}, PatternCase{'D', 0, "<02"},
                               PatternCase{'c', 0, "2.1"}}) {
    mion::string out(heap());
    mion::impl::writeFormattedTime(out, ct, c.letter, c.modifier, info, &t);
    EXPECT_EQ(std::string(out.c_str()), c.expected) << c.letter;
  }
}

TEST(TimeOutputFacets, ClassicLocaleHoldsThemAtTheirSlots) {
  EXPECT_EQ(mion::time_put_char::id.m_index, 13u);
  EXPECT_EQ(mion::time_put_wchar::id.m_index, 26u);
  EXPECT_TRUE(mion::has_facet<mion::time_put_char>(mion::locale::classic()));
  EXPECT_TRUE(mion::has_facet<mion::time_put_wchar>(mion::locale::classic()));
}

}  // namespace
