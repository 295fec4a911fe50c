/*
 * Checks the monetary punctuation facets that are created by name, and the functions that turn
 * sign position and symbol placement into a four-field pattern. The facet tests construct objects
 * for "C" or for names that must be refused, then look at the catalog's entry count for the
 * monetary category to see that nothing stays registered. The pattern tests call the two format
 * functions directly with tables of inputs, so they need no locale.
 */
#include "mio/base/impl/locale/moneypunct_byname.hpp"

#include <gtest/gtest.h>

#include "facet_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/locale/catalog.hpp"

namespace {

using facettest::heap;
using mion::money_base;
using P = money_base::pattern;

bool same(const P& a, const P& b) {
  for (int i = 0; i < 4; ++i)
    if (a.field[i] != b.field[i]) return false;
  return true;
}

// Runs the same checks on one facet type. The facet is local, so its catalog entry is given back
// on return, which the caller's count relies on.
template <class F>
void expectCAnswers() {
  using C = typename F::string_type::value_type;
  F f("C");
  EXPECT_EQ(f.decimal_point(), C('.'));
  EXPECT_EQ(f.thousands_sep(), C(','));
  EXPECT_EQ(f.frac_digits(), 0);
  // The strings start out non-empty, so a size of zero proves that the facet replaces the old
  // content and does not merely append nothing.
  mion::string grouping("\3", heap());
  f.grouping(grouping);
  EXPECT_EQ(grouping.size(), 0u);
  const C text[] = {C('x'), C(0)};
  typename F::string_type s(text, heap());
  f.curr_symbol(s);
  EXPECT_EQ(s.size(), 0u);
  // Filled again, because curr_symbol has just emptied the string.
  s.assign(text);
  f.negative_sign(s);
  EXPECT_EQ(s.size(), 0u);
  const P classic{{money_base::symbol, money_base::sign, money_base::none, money_base::value}};
  EXPECT_TRUE(same(f.pos_format(), classic));
  EXPECT_TRUE(same(f.neg_format(), classic));
}

TEST(MoneypunctByName, AllFourFormsOverTheCCategory) {
  expectCAnswers<mion::moneypunct_byname<char, true>>();
  expectCAnswers<mion::moneypunct_byname<char, false>>();
  expectCAnswers<mion::moneypunct_byname<wchar_t, true>>();
  expectCAnswers<mion::moneypunct_byname<wchar_t, false>>();
  EXPECT_EQ(mion::impl::catalogEntries(5), 0u) << "each facet hands its object back";
}

TEST(MoneypunctByName, NamesThatCannotBeCreated) {
  try {
    mion::moneypunct_byname<char, false> f(static_cast<const char*>(nullptr));
    FAIL();
  } catch (const mion::runtime_error& e) {
    // A null name and an unknown name are told apart by error number, both thrown from the
    // constructor.
    EXPECT_EQ(e.error_no(), 1000021);
    e.dump();
  }
  try {
    mion::moneypunct_byname<wchar_t, true> f("fr_FR");
    FAIL();
  } catch (const mion::runtime_error& e) {
    EXPECT_EQ(e.error_no(), 1000088);
    e.dump();
  }
  EXPECT_EQ(mion::impl::catalogEntries(5), 0u);
}

TEST(MoneypunctByName, LocalPatterns) {
  const char SY = money_base::symbol, SG = money_base::sign, V = money_base::value, N = money_base::none,
             SP = money_base::space;
  struct Case {
    int signPosition;
    bool precedes;
    bool separated;
    P positive;
    P negative;
  };
  // Positions outside 0 to 4 fall back to symbol, sign, none, value. Positive and negative
  // patterns differ in a single row, position 4 with a separated leading symbol, where none and
  // value trade places.
  const Case cases[] = {
      {0, true, true, P{{SG, SY, SP, V}}, P{{SG, SY, SP, V}}},
      {1, true, false, P{{SG, SY, V, N}}, P{{SG, SY, V, N}}},
      {1, false, true, P{{SG, V, SP, SY}}, P{{SG, V, SP, SY}}},
      {0, false, false, P{{SG, V, SY, N}}, P{{SG, V, SY, N}}},
      {2, true, true, P{{SY, SP, V, SG}}, P{{SY, SP, V, SG}}},
      {2, true, false, P{{SY, V, SG, N}}, P{{SY, V, SG, N}}},
      {2, false, true, P{{V, SP, SY, SG}}, P{{V, SP, SY, SG}}},
      {2, false, false, P{{V, SY, SG, N}}, P{{V, SY, SG, N}}},
      {3, true, true, P{{SG, SY, SP, V}}, P{{SG, SY, SP, V}}},
      {3, true, false, P{{SG, SY, V, N}}, P{{SG, SY, V, N}}},
      {3, false, true, P{{V, SG, SY, N}}, P{{V, SG, SY, N}}},
      {4, true, true, P{{SY, SG, V, N}}, P{{SY, SG, N, V}}},
      {4, false, true, P{{V, SP, SY, SG}}, P{{V, SP, SY, SG}}},
      {4, false, false, P{{V, SY, SG, N}}, P{{V, SY, SG, N}}},
      {255, true, true, P{{SY, SG, N, V}}, P{{SY, SG, N, V}}},
      {-1, false, false, P{{SY, SG, N, V}}, P{{SY, SG, N, V}}},
  };
  for (const Case& c : cases) {
    // 255 and -1 become the same char value, whether char is signed or not, so both rows reach the
    // fallback.
    const char pos = static_cast<char>(c.signPosition);
    EXPECT_TRUE(same(mion::impl::localMoneyFormat(pos, c.precedes, c.separated, false), c.positive))
        << c.signPosition << c.precedes << c.separated;
    EXPECT_TRUE(same(mion::impl::localMoneyFormat(pos, c.precedes, c.separated, true), c.negative))
        << c.signPosition << c.precedes << c.separated;
  }
}

TEST(MoneypunctByName, InternationalPatterns) {
  const char SY = money_base::symbol, SG = money_base::sign, V = money_base::value, N = money_base::none;
  struct Case {
    int signPosition;
    bool precedes;
    P expected;
  };
  // There is no separation argument here and no expected pattern holds a space field. Positions 2
  // and 4 put the sign after the value, while 5 and -1 take the fallback.
  const Case cases[] = {{0, false, P{{SY, SG, V, N}}}, {1, true, P{{SY, SG, V, N}}},  {2, true, P{{SY, V, SG, N}}},
                        {3, true, P{{SY, SG, V, N}}},  {4, false, P{{SY, V, SG, N}}}, {5, true, P{{SY, SG, N, V}}},
                        {-1, true, P{{SY, SG, N, V}}}};
  for (const Case& c : cases)
    EXPECT_TRUE(same(mion::impl::internationalMoneyFormat(static_cast<char>(c.signPosition), c.precedes), c.expected))
        << c.signPosition << c.precedes;
}

TEST(MoneypunctByName, LocalesMadeByNameCarryTheClassicMonetaryFacets) {
  static mion::locale byEmptyName("");  // implementations live until the process ends
  const mion::locale& c = mion::locale::classic();
  // Compares pointers, not answers: the locale made from the empty name must share the classic
  // locale's facet objects in these slots.
  for (unsigned long i : {4UL, 5UL, 8UL, 9UL, 17UL, 18UL, 21UL, 22UL})
    EXPECT_EQ(byEmptyName.getFacet_(mion::locale::id{i}), c.getFacet_(mion::locale::id{i})) << i;
}

}  // namespace
