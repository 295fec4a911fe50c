/*
 * Pins the defaults of the four moneypunct facets, their table slots, and the way a derived facet
 * replaces a pattern.
 */
#include "mio/base/impl/locale/monetary.hpp"

#include <gtest/gtest.h>

#include "facet_test_support.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using facettest::heap;

template <class Facet>
void expectClassicAnswers() {
  using C = typename Facet::string_type::value_type;
  Facet f;
  EXPECT_EQ(f.decimal_point(), static_cast<C>(' '));
  EXPECT_EQ(f.thousands_sep(), static_cast<C>(' '));
  EXPECT_EQ(f.frac_digits(), 0);

  mion::string grouping("\3\3", heap());
  f.grouping(grouping);
  EXPECT_EQ(grouping.length(), 0u);
  EXPECT_EQ(&grouping.get_allocator(), &heap());

  // Spelled as single characters so that one initializer serves both character types.
  const C text[] = {'a', 'b', 'c', 0};
  typename Facet::string_type s(text, heap());
  f.curr_symbol(s);
  EXPECT_EQ(s.length(), 0u);
  s.assign(text);
  f.positive_sign(s);
  EXPECT_EQ(s.length(), 0u);
  s.assign(text);
  f.negative_sign(s);
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(&s.get_allocator(), &heap());

  // Compared as plain numbers, so renumbering the pattern parts would show up here.
  for (const mion::money_base::pattern& p : {f.pos_format(), f.neg_format()}) {
    EXPECT_EQ(p.field[0], 2);
    EXPECT_EQ(p.field[1], 3);
    EXPECT_EQ(p.field[2], 0);
    EXPECT_EQ(p.field[3], 4);
  }
}

TEST(Moneypunct, ClassicAnswersOfAllFourFacets) {
  expectClassicAnswers<mion::moneypunct<char, true>>();
  expectClassicAnswers<mion::moneypunct<char, false>>();
  expectClassicAnswers<mion::moneypunct<wchar_t, true>>();
  expectClassicAnswers<mion::moneypunct<wchar_t, false>>();
}

TEST(Moneypunct, OnlyIntlAndIdTellThemApart) {
  // The extra parentheses keep the macro from splitting its argument at the template's comma.
  EXPECT_TRUE((mion::moneypunct<char, true>::intl));
  EXPECT_FALSE((mion::moneypunct<char, false>::intl));
  EXPECT_EQ((mion::moneypunct<char, true>::id.m_index), 4u);
  EXPECT_EQ((mion::moneypunct<char, false>::id.m_index), 5u);
  EXPECT_EQ((mion::moneypunct<wchar_t, true>::id.m_index), 17u);
  EXPECT_EQ((mion::moneypunct<wchar_t, false>::id.m_index), 18u);
}

// A derived facet may set its own patterns in its constructor.
class Derived : public mion::moneypunct<char, false> {
 public:
  // Assigning the member is enough, with no override needed. negFormat is left alone and keeps the
  // default, which starts with the symbol.
  Derived() { posFormat = pattern{{value, space, symbol, none}}; }
};

TEST(Moneypunct, DerivedFacetKeepsItsPatterns) {
  Derived d;
  EXPECT_EQ(d.pos_format().field[0], mion::money_base::value);
  EXPECT_EQ(d.neg_format().field[0], mion::money_base::symbol);
}

}  // namespace
