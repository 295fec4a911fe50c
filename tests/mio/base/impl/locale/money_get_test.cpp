#include "mio/base/impl/locale/money_get.hpp"

#include <string>

#include <gtest/gtest.h>

#include "facet_test_support.hpp"
#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using facettest::heap;
using facettest::InBuf;
using facettest::Punct;
using mion::ios_base;
using mion::money_base;

using facettest::kEof;
using facettest::kFail;
using facettest::kGood;

template <class C>
struct MoneyGetOf;
template <>
struct MoneyGetOf<char> {
  using type = mion::money_get_char;
};
template <>
struct MoneyGetOf<wchar_t> {
  using type = mion::money_get_wchar;
};

struct Result {
  std::string digits;
  mion::impl::IosIostate state;
  std::string rest;
};

// Wide facets are driven through a narrow stream: the facets read only its flags
// and locale, which do not depend on the character type.
template <class C>
class MoneyInput : public ::testing::Test {
 protected:
  using Get = typename MoneyGetOf<C>::type;
  using string_type = mion::basic_string<C, mion::char_traits<C>>;

  Result readDigits(const mion::locale& loc, const char* input, bool intl = false) {
    stream.imbue(loc);
    InBuf<C> buf(input);
    std::basic_string<C> before = facettest::widen<C>("untouched");
    string_type digits(before.data(), before.size(), heap());
    mion::impl::IosIostate err = kGood;
    mion::use_facet<Get>(loc).get(buf.begin(), buf.end(), intl, stream, err, digits);
    return Result{facettest::narrow(std::basic_string<C>(digits.data(), digits.size())), err, buf.rest()};
  }

  long double readValue(const mion::locale& loc, const char* input, mion::impl::IosIostate& err) {
    stream.imbue(loc);
    InBuf<C> buf(input);
    long double v = -7.0L;
    err = kGood;
    mion::use_facet<Get>(loc).get(buf.begin(), buf.end(), false, stream, err, v);
    return v;
  }

  mion::ostringstream stream{heap()};
};

using CharTypes = ::testing::Types<char, wchar_t>;
TYPED_TEST_SUITE(MoneyInput, CharTypes);

TYPED_TEST(MoneyInput, ClassicPunctuationReadsPlainDigits) {
  const mion::locale& c = mion::locale::classic();
  struct Case {
    const char* input;
    const char* digits;
    mion::impl::IosIostate state;
    const char* rest;
  };
  const Case cases[] = {
      {"1234", "1234", kEof, ""},
      {"   1234", "1234", kEof, ""},
      {"1234 ", "1234", kEof, ""},  // the blank is the decimal point
      {"1234x", "1234", kGood, "x"},
      {"0042", "0042", kEof, ""},
      {"-1234", "untouched", kFail, "-1234"},    // empty signs do not cover a minus
      {"12 34", "untouched", kFail | kEof, ""},  // fraction digits where 0 are allowed
      {"", "untouched", kEof, ""},
      {"x", "untouched", kFail, "x"},
  };
  for (const Case& k : cases) {
    Result r = this->readDigits(c, k.input);
    EXPECT_EQ(r.digits, k.digits) << '"' << k.input << '"';
    EXPECT_EQ(r.state, k.state) << '"' << k.input << '"';
    EXPECT_EQ(r.rest, k.rest) << '"' << k.input << '"';
  }
}

TYPED_TEST(MoneyInput, ValueCountsTheSmallestUnit) {
  const mion::locale& c = mion::locale::classic();
  mion::impl::IosIostate err;
  EXPECT_EQ(this->readValue(c, "1234", err), 1234.0L);
  EXPECT_EQ(err, kEof);
  EXPECT_EQ(this->readValue(c, "12 34", err), -7.0L) << "a failed reading stores nothing";
  EXPECT_EQ(err, kFail | kEof);
  EXPECT_EQ(this->readValue(c, "", err), -7.0L);
  EXPECT_EQ(err, kEof);

  Punct dollars;
  mion::locale d = facettest::punctLocale(dollars);
  EXPECT_EQ(this->readValue(d, "12.34", err), 1234.0L);
  EXPECT_EQ(err, kEof);
  EXPECT_EQ(this->readValue(d, "-12,345.67 ", err), -1234567.0L);
  EXPECT_EQ(err, kGood);
}

TYPED_TEST(MoneyInput, AmountBeyondTheConverterFailsInsteadOfClamping) {
  mion::impl::IosIostate err;
  EXPECT_EQ(this->readValue(mion::locale::classic(), "9223372036854775807", err), 9223372036854775807.0L);
  EXPECT_EQ(err, kEof);
  EXPECT_EQ(this->readValue(mion::locale::classic(), "99999999999999999999", err), -7.0L);
  EXPECT_EQ(err, kFail | kEof);
  // The digit form has no such limit.
  Result r = this->readDigits(mion::locale::classic(), "99999999999999999999");
  EXPECT_EQ(r.digits, "99999999999999999999");
  EXPECT_EQ(r.state, kEof);
}

TYPED_TEST(MoneyInput, DerivedPunctuation) {
  Punct dollars;
  Punct plusOnly;
  plusOnly.positiveSign = "+";
  plusOnly.negativeSign = "";
  Punct parens;
  parens.negativeSign = "()";
  parens.negFormat = money_base::pattern{{money_base::sign, money_base::symbol, money_base::value, money_base::none}};
  Punct spaced;
  spaced.negFormat = money_base::pattern{{money_base::sign, money_base::symbol, money_base::space, money_base::value}};
  Punct sameFirst;
  sameFirst.positiveSign = "-+";
  sameFirst.negativeSign = "-";
  Punct bothSigns;
  bothSigns.positiveSign = "+";
  bothSigns.negativeSign = "-";
  Punct ones;
  ones.grouping = "\1";
  Punct wideGroups;
  wideGroups.grouping = "\3";

  std::string manyGroups = "1";
  for (int i = 0; i < 130; ++i) manyGroups += ",1";
  std::string longGroup = "1," + std::string(259, '1');

  struct Case {
    const char* name;
    const Punct* punct;
    bool showbase;
    std::string input;
    const char* digits;
    mion::impl::IosIostate state;
  };
  const Case cases[] = {
      {"grouped", &dollars, false, "12,345.67", "1234567", kEof},
      {"noDecimalPointMeansWholeUnits", &dollars, false, "1234", "123400", kEof},
      {"badGrouping", &dollars, false, "12,34", "untouched", kFail | kEof},
      {"tooFewFractionDigits", &dollars, false, "12.3", "untouched", kFail | kEof},
      {"tooManyFractionDigits", &dollars, false, "12.345", "untouched", kFail | kEof},
      {"negative", &dollars, false, "-12.34", "-1234", kEof},
      {"emptyNegativeSignMeansUnsignedIsNegative", &plusOnly, false, "12.34", "-1234", kEof},
      {"explicitPositive", &plusOnly, false, "+12.34", "1234", kEof},
      {"neitherSignMatches", &bothSigns, false, "12.34", "untouched", kFail},
      {"signAtEndOfInputWithBothSigns", &bothSigns, false, "$", "untouched", kFail},
      {"equalFirstCharactersGivePositive", &sameFirst, false, "-12.34+", "1234", kEof},
      {"closingPartMissing", &parens, false, "(12.34", "untouched", kFail | kEof},
      {"closingPartPresent", &parens, false, "(12.34)", "-1234", kEof},
      {"symbolOptionalWithoutShowbase", &dollars, false, "$12.34", "1234", kEof},
      {"symbolAbsentWithoutShowbase", &dollars, false, "12.34", "1234", kEof},
      {"symbolRequiredWithShowbase", &dollars, true, "12.34", "untouched", kFail | kEof},
      {"symbolWithShowbase", &dollars, true, "$-12.34", "-1234", kEof},
      {"spaceFieldNeedsWhiteSpace", &spaced, false, "-$12.34", "untouched", kFail},
      {"spaceFieldTakesAllWhiteSpace", &spaced, false, "-$  12.34", "-1234", kEof},
      {"valueNeedsALeadingDigit", &dollars, false, ".34", "untouched", kFail},
      {"leadingSeparatorIsNoDigit", &dollars, false, ",123.00", "untouched", kFail},
      {"moreGroupsThanTheRecordHolds", &ones, false, manyGroups, "untouched", kFail | kEof},
      {"groupLongerThanAByteDoesNotWrap", &wideGroups, false, longGroup, "untouched", kFail | kEof},
  };
  for (const Case& k : cases) {
    this->stream.flags(k.showbase ? ios_base::showbase : 0);
    Result r = this->readDigits(facettest::punctLocale(*k.punct), k.input.c_str());
    EXPECT_EQ(r.digits, k.digits) << k.name;
    EXPECT_EQ(r.state, k.state) << k.name;
  }
}

TYPED_TEST(MoneyInput, InternationalFlagSelectsTheInternationalFacet) {
  Punct local;
  Punct intl;
  intl.fracDigits = 3;
  intl.decimalPoint = ',';
  intl.thousandsSep = '.';
  mion::locale loc = facettest::punctLocale(local, &intl);
  EXPECT_EQ(this->readDigits(loc, "1.234,567", true).digits, "1234567");
  EXPECT_EQ(this->readDigits(loc, "1.234,567", false).state, kFail) << "three fraction digits of two";
}

TEST(MoneyInputFacets, ClassicLocaleHoldsThemAtTheirSlots) {
  EXPECT_EQ(mion::money_get_char::id.m_index, 8u);
  EXPECT_EQ(mion::money_get_wchar::id.m_index, 21u);
  EXPECT_TRUE(mion::has_facet<mion::money_get_char>(mion::locale::classic()));
  EXPECT_TRUE(mion::has_facet<mion::money_get_wchar>(mion::locale::classic()));
}

TEST(MoneyInputFacets, GetStringKeepsMatchedCharacters) {
  InBuf<char> buf("abx");
  auto in = buf.begin();
  const char text[] = "abc";
  mion::pair<mion::istreambuf_iterator<char, mion::char_traits<char>>, bool> r =
      mion::impl::getString(in, buf.end(), text, text + 3);
  EXPECT_FALSE(r.second);
  EXPECT_EQ(buf.rest(), "x");
  EXPECT_TRUE(mion::impl::getString(in, buf.end(), text, text).second) << "an empty text always matches";
}

}  // namespace

namespace {

TEST(MoneyInputFacets, WideFacetThroughAWideStringStream) {
  Punct dollars;
  mion::wstringstream ss(heap());
  ss.imbue(facettest::punctLocale(dollars));
  ss << L"-12,345.67 rest";
  mion::istreambuf_iterator<wchar_t, mion::char_traits<wchar_t>> in(ss.rdbuf()), end;
  mion::impl::IosIostate err = kGood;
  long double v = 0;
  mion::use_facet<mion::money_get_wchar>(ss.getloc()).get(in, end, false, ss, err, v);
  EXPECT_EQ(err, kGood);
  EXPECT_EQ(v, -1234567.0L);
}

}  // namespace
