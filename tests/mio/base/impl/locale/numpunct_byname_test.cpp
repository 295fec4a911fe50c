/*
 * Checks that number punctuation created by name answers like the classic facet for "C" and that
 * other names are refused for both character types. The support header supplies the rejected names
 * and the catalog checks.
 */
#include "mio/base/impl/locale/numpunct_byname.hpp"

#include <gtest/gtest.h>

#include <string>

#include "byname_test_support.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using mion::numpunct_byname;

using bynametest::alloc;

template <class C>
void expectLikeClassic(const mion::numpunct<C>& byName) {
  const auto& classic = mion::use_facet<mion::numpunct<C>>(mion::locale::classic());
  EXPECT_EQ(byName.decimal_point(), classic.decimal_point());
  EXPECT_EQ(byName.thousands_sep(), classic.thousands_sep());
  mion::string grouping("\x03", alloc());
  byName.grouping(grouping);
  EXPECT_TRUE(grouping.empty()) << "replaces the previous content";
  mion::basic_string<C, mion::char_traits<C>> mine(alloc());
  mion::basic_string<C, mion::char_traits<C>> theirs(alloc());
  // Ten characters are longer than either name, so leftovers of the old content would show.
  mine.assign(10, C('#'));
  byName.truename(mine);
  classic.truename(theirs);
  EXPECT_TRUE(mine == theirs);
  byName.falsename(mine);
  classic.falsename(theirs);
  EXPECT_TRUE(mine == theirs);
  // The length of "false", so two equally empty strings cannot pass.
  EXPECT_EQ(mine.size(), 5u);
}

TEST(NumpunctByname, ForCAnswersLikeTheClassicFacet) {
  const numpunct_byname<char> narrow("C");
  const numpunct_byname<wchar_t> wide("C");
  expectLikeClassic<char>(narrow);
  expectLikeClassic<wchar_t>(wide);
  // Both facets are still alive and share one catalog entry, whatever their character type.
  EXPECT_EQ(mion::impl::catalogUseCount(2, "C"), 2u);
}

TEST(NumpunctByname, OtherNamesAreRejected) {
  for (const char* name : bynametest::kRejectedNames) {
    bynametest::expectRejected(name, [](const char* n) { numpunct_byname<char> f(n); });
    bynametest::expectRejected(name, [](const char* n) { numpunct_byname<wchar_t> f(n); });
  }
  bynametest::expectCatalogEmpty();
}

}  // namespace
