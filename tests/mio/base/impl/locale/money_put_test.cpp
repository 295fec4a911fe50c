/*
 * Checks how the money output facets turn a digit string or a long double into punctuated text,
 * with the same expectations for char and wchar_t. A test sets flags and width on the fixture's
 * stream, then a helper imbues the locale and runs the facet's put into an in-memory buffer, whose
 * text comes back narrow. Since put takes its settings from that stream, they must be set before
 * the helper is called. The tests outside the fixture cover slot numbers, missing punctuation and
 * a real wide stream.
 */
#include "mio/base/impl/locale/money_put.hpp"

#include <gtest/gtest.h>

#include "facet_test_support.hpp"
#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using facettest::heap;
using facettest::OutBuf;
using facettest::Punct;
using mion::ios_base;
using mion::money_base;

// Picks the facet class from the character type, so the typed tests need just TypeParam; a type
// without a specialization does not compile.
template <class C>
struct PutOf;
template <>
struct PutOf<char> {
  using type = mion::money_put_char;
};
template <>
struct PutOf<wchar_t> {
  using type = mion::money_put_wchar;
};

// Wide facets are driven through a narrow stream: the facets read only its flags,
// width and locale, which do not depend on the character type.
template <class C>
class MoneyOutput : public ::testing::Test {
 protected:
  using Put = typename PutOf<C>::type;
  using string_type = mion::basic_string<C, mion::char_traits<C>>;

  const Put& facet(const mion::locale& loc) { return mion::use_facet<Put>(loc); }

  // Widens the narrow digits to the facet's character type, so one table of cases serves both
  // widths. It expects a good iterator, so a refusing buffer cannot be tested through it.
  std::string putDigits(const mion::locale& loc, const char* digits, bool intl = false, C fill = C(' ')) {
    stream.imbue(loc);
    OutBuf<C> buf;
    std::basic_string<C> w = facettest::widen<C>(digits);
    string_type d(w.data(), w.size(), heap());
    auto it = facet(loc).put(buf.it(), intl, stream, fill, d);
    EXPECT_FALSE(it.failed());
    return buf.text();
  }

  // Drops the returned iterator, so a failed write would show up just as missing text.
  std::string putValue(const mion::locale& loc, long double v, C fill = C(' ')) {
    stream.imbue(loc);
    OutBuf<C> buf;
    facet(loc).put(buf.it(), false, stream, fill, v);
    return buf.text();
  }

  // gtest builds a new fixture per test, so flags and width start fresh there but carry over
  // between helper calls inside one test.
  mion::ostringstream stream{heap()};
};

using CharTypes = ::testing::Types<char, wchar_t>;
TYPED_TEST_SUITE(MoneyOutput, CharTypes);

TYPED_TEST(MoneyOutput, ClassicPunctuationWritesPlainDigits) {
  const mion::locale& c = mion::locale::classic();
  // The fraction is cut, not rounded to the nearest unit (1234, not 1235), yet 2.9999999 below
  // gives 3, so rounding happens at a later decimal before the cut.
  EXPECT_EQ(this->putValue(c, 1234.56L), "1234");
  EXPECT_EQ(this->putValue(c, -1234.0L), "1234") << "the classic negative sign is empty";
  EXPECT_EQ(this->putValue(c, 2.9999999L), "3");
  EXPECT_EQ(this->putDigits(c, "12a3"), "12") << "the digits end at the first non-digit";
  for (const char* nothing : {"", "-", "abc"}) EXPECT_EQ(this->putDigits(c, nothing), "") << nothing;
}

TYPED_TEST(MoneyOutput, FillFollowsTheAdjustmentAndLeavesTheWidth) {
  struct Case {
    ios_base::fmtflags adjust;
    long width;
    const char* expected;
  };
  // Four digits in a width of 8 leave four fill characters. Left and internal together count as
  // neither and pad in front, and a width of 3 never shortens the text.
  const Case cases[] = {{0, 8, "****1234"},
                        {ios_base::right, 8, "****1234"},
                        {ios_base::left, 8, "1234****"},
                        {ios_base::internal, 8, "****1234"},
                        {ios_base::left | ios_base::internal, 8, "****1234"},
                        {0, 3, "1234"}};
  for (const Case& c : cases) {
    this->stream.flags(c.adjust);
    this->stream.width(c.width);
    EXPECT_EQ(this->putValue(mion::locale::classic(), 1234.0L, TypeParam('*')), c.expected) << c.adjust;
    EXPECT_EQ(this->stream.width(), c.width) << "money output keeps the width";
  }
}

TYPED_TEST(MoneyOutput, DerivedPunctuation) {
  Punct dollars;
  Punct parens;
  // The first character of the sign goes where the pattern has its sign field and the rest follows
  // the whole amount, which is how -1234 becomes (12.34).
  parens.negativeSign = "()";
  parens.negFormat = money_base::pattern{{money_base::sign, money_base::symbol, money_base::value, money_base::none}};
  Punct spaced;
  // The space field gives one real blank, and internal padding goes in right after it: "-$ 12.34"
  // has 8 characters, so a width of 12 adds four stars before the digits.
  spaced.posFormat = spaced.negFormat =
      money_base::pattern{{money_base::sign, money_base::symbol, money_base::space, money_base::value}};
  Punct wholeUnits;
  wholeUnits.fracDigits = 0;
  // Group sizes count from the right: 1234567 splits into 67, then 345, then 12.
  wholeUnits.grouping = "\2\3";
  Punct negativeFrac;
  negativeFrac.fracDigits = -3;
  negativeFrac.grouping = "";

  struct Case {
    const char* name;
    const Punct* punct;
    ios_base::fmtflags flags;
    long width;
    const char* digits;
    const char* expected;
  };
  const ios_base::fmtflags SB = ios_base::showbase;
  // With two fraction digits, 1234567 means 12345 units and 67 hundredths, and a lone 5 is filled
  // up with zeros to 0.05.
  const Case cases[] = {
      {"grouped", &dollars, 0, 0, "1234567", "12,345.67"},
      {"fewerDigitsThanFraction", &dollars, 0, 0, "5", "0.05"},
      {"negativeSmall", &dollars, 0, 0, "-5", "-0.05"},
      {"exactlyFractionDigits", &dollars, 0, 0, "12", "0.12"},
      {"symbolOnlyWithShowbase", &dollars, SB, 0, "-1234567", "$-12,345.67"},
      {"noSymbolWithoutShowbase", &dollars, 0, 0, "1234567", "12,345.67"},
      {"multiCharacterSign", &parens, 0, 0, "-1234", "(12.34)"},
      {"multiCharacterSignWithSymbol", &parens, SB, 0, "-1234", "($12.34)"},
      {"positiveUsesItsOwnPattern", &parens, SB, 0, "1234", "$12.34"},
      {"spaceIsABlankNotTheFill", &spaced, SB | ios_base::internal, 12, "-1234", "-$ ****12.34"},
      {"spaceCountsInTheWidth", &spaced, SB, 9, "-1234", "*-$ 12.34"},
      {"groupingWithoutFraction", &wholeUnits, 0, 0, "1234567", "12,345,67"},
      {"negativeFractionCountIsZero", &negativeFrac, 0, 0, "1234", "1234"},
  };
  for (const Case& c : cases) {
    this->stream.flags(c.flags);
    this->stream.width(c.width);
    EXPECT_EQ(this->putDigits(facettest::punctLocale(*c.punct), c.digits, false, TypeParam('*')), c.expected) << c.name;
  }
}

TYPED_TEST(MoneyOutput, InternationalFlagSelectsTheInternationalFacet) {
  Punct local;
  Punct intl;
  // Three fraction digits and swapped separators make the same digits read differently, so a
  // mix-up of the two punctuation facets cannot go unnoticed.
  intl.symbol = "USD ";
  intl.fracDigits = 3;
  intl.decimalPoint = ',';
  intl.thousandsSep = '.';
  mion::locale loc = facettest::punctLocale(local, &intl);
  this->stream.flags(ios_base::showbase);
  EXPECT_EQ(this->putDigits(loc, "1234567", true), "USD 1.234,567");
  EXPECT_EQ(this->putDigits(loc, "1234567", false), "$12,345.67");
}

TYPED_TEST(MoneyOutput, RefusingBufferFailsTheIterator) {
  using Put = typename TestFixture::Put;
  // The buffer takes two characters and refuses the third. The facet is called directly because
  // putDigits would report the failed iterator as an error.
  OutBuf<TypeParam> buf(2);
  this->stream.imbue(mion::locale::classic());
  auto it = mion::use_facet<Put>(mion::locale::classic()).put(buf.it(), false, this->stream, TypeParam(' '), 12345.0L);
  EXPECT_TRUE(it.failed());
  EXPECT_EQ(buf.text(), "12");
}

TEST(MoneyOutputFacets, ClassicLocaleHoldsThemAtTheirSlots) {
  const mion::locale& c = mion::locale::classic();
  EXPECT_EQ(mion::money_put_char::id.m_index, 9u);
  EXPECT_EQ(mion::money_put_wchar::id.m_index, 22u);
  EXPECT_TRUE(mion::has_facet<mion::money_put_char>(c));
  EXPECT_TRUE(mion::has_facet<mion::money_put_wchar>(c));
  EXPECT_EQ(&mion::use_facet<mion::money_put_char>(c).get_allocator(), &mion::impl::Locale::locale_allocator());
}

TEST(MoneyOutputFacets, MissingPunctuationRaisesBadCast) {
  // The classic facets without the four monetary punctuation facets.
  static mion::impl::Locale* bare = [] {
    const mion::locale& c = mion::locale::classic();
    mion::locale::facet* table[28];
    for (unsigned long i = 0; i < 28; ++i) table[i] = c.getFacet_(mion::locale::id{i});
    // Empties the slots of monetary punctuation for both character types, while the other slots
    // keep pointing at the classic locale's own facets.
    for (unsigned long i : {4UL, 5UL, 17UL, 18UL}) table[i] = nullptr;
    auto* l = new mion::impl::Locale(28, "*", heap());
    l->assign_facets(table, table + 28);
    return l;
  }();
  mion::ostringstream os(heap());
  os.imbue(mion::locale(bare));
  OutBuf<char> buf;
  mion::string digits("12", heap());
  // The facet comes from the classic locale, but punctuation is looked up in the stream's locale,
  // so the call throws, and does so before the first character is written.
  const mion::money_put_char& put = mion::use_facet<mion::money_put_char>(mion::locale::classic());
  EXPECT_THROW(put.put(buf.it(), false, os, ' ', digits), mion::runtime_error);
  EXPECT_EQ(buf.text(), "");
}

}  // namespace

namespace {

TEST(MoneyOutputFacets, WideFacetThroughAWideStringStream) {
  Punct dollars;
  mion::wostringstream os(heap());
  os.imbue(facettest::punctLocale(dollars));
  os.flags(ios_base::showbase);
  mion::wstring digits(L"-1234567", heap());
  const auto& put = mion::use_facet<mion::money_put_wchar>(os.getloc());
  put.put(mion::ostreambuf_iterator<wchar_t, mion::char_traits<wchar_t>>(os.rdbuf()), false, os, L'*', digits);
  mion::wstring out = os.str();
  EXPECT_EQ(std::wstring(out.data(), out.size()), L"$-12,345.67");
}

}  // namespace
