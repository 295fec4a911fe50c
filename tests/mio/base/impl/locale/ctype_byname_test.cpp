/*
 * Compares the by-name character classification facets for "C" with the classic ones, code by
 * code, and follows their hold on the locale catalog. A facet acquires a catalog object when built
 * and gives it back when destroyed; the narrow and wide forms share the same object. Names the
 * catalog cannot serve make the constructor throw, and no entry may remain afterwards.
 */
#include "mio/base/impl/locale/ctype_byname.hpp"

#include <gtest/gtest.h>

#include "byname_test_support.hpp"
#include "mio/base/impl/locale/catalog.hpp"

namespace {

using mion::ctype_base;
using mion::ctype_byname;

const mion::ctype<char>& classicNarrowCtype() { return mion::use_facet<mion::ctype<char>>(mion::locale::classic()); }
const mion::ctype<wchar_t>& classicWideCtype() {
  return mion::use_facet<mion::ctype<wchar_t>>(mion::locale::classic());
}

TEST(CtypeByname, NarrowForCAnswersLikeTheClassicFacet) {
  const ctype_byname<char> byName("C");
  const mion::ctype<char>& classic = classicNarrowCtype();
  // The live facet accounts for the one use; kind 0 is the catalog slot that both character types
  // draw on.
  EXPECT_EQ(mion::impl::catalogUseCount(0, "C"), 1u);
  for (int c = 0; c < 256; ++c) {
    // Where char is signed, codes from 128 up become negative, so this also shows that the facet
    // does not index its table with a negative number.
    const char ch = static_cast<char>(c);
    EXPECT_EQ(byName.table()[c], classic.table()[c]) << "code " << c;
    EXPECT_EQ(byName.toupper(ch), classic.toupper(ch)) << "code " << c;
    EXPECT_EQ(byName.tolower(ch), classic.tolower(ch)) << "code " << c;
  }
  EXPECT_NE(byName.table(), classic.table()) << "the facet owns a copy";
  char text[] = "Mixed Case 9\xE9";
  // The length leaves out the terminating NUL. The byte 0xE9 has no other case in this locale and
  // must come through unchanged.
  byName.toupper(text, text + sizeof text - 1);
  EXPECT_STREQ(text, "MIXED CASE 9\xE9");
  byName.tolower(text, text + sizeof text - 1);
  EXPECT_STREQ(text, "mixed case 9\xE9");
  const char* words = "ab cd";
  EXPECT_EQ(byName.scan_is(ctype_base::space, words, words + 5), words + 2);
}

TEST(CtypeByname, WideForCAnswersLikeTheClassicFacet) {
  const ctype_byname<wchar_t> byName("C");
  const mion::ctype<wchar_t>& classic = classicWideCtype();
  // Starts at -1 to cover a value below the 256 table entries.
  for (int c = -1; c < 256; ++c) {
    const wchar_t ch = static_cast<wchar_t>(c);
    ctype_base::mask mine = 0;
    ctype_base::mask theirs = 0;
    // The range form writes a full mask for each character, so comparing masks checks every class
    // at once.
    byName.is(&ch, &ch + 1, &mine);
    classic.is(&ch, &ch + 1, &theirs);
    EXPECT_EQ(mine, theirs) << "code " << c;
    EXPECT_EQ(byName.is(ctype_base::alpha, ch), classic.is(ctype_base::alpha, ch)) << "code " << c;
    EXPECT_EQ(byName.toupper(ch), classic.toupper(ch)) << "code " << c;
    EXPECT_EQ(byName.tolower(ch), classic.tolower(ch)) << "code " << c;
  }
  // 0x660 lies beyond the codes the loop covers and must have no digit class here.
  EXPECT_FALSE(byName.is(ctype_base::digit, static_cast<wchar_t>(0x660)));
  const wchar_t* text = L"  x1";
  EXPECT_EQ(byName.scan_not(ctype_base::space, text, text + 4), text + 2);
  EXPECT_EQ(byName.scan_is(ctype_base::digit, text, text + 4), text + 3);
  wchar_t word[] = L"aBc";
  EXPECT_EQ(byName.toupper(word, word + 3), word + 3);
  EXPECT_EQ(std::wstring(word), L"ABC");
}

TEST(CtypeByname, OtherNamesAreRejectedAndTheCatalogStaysEmpty) {
  for (const char* name : bynametest::kRejectedNames) {
    bynametest::expectRejected(name, [](const char* n) { ctype_byname<char> f(n); });
    bynametest::expectRejected(name, [](const char* n) { ctype_byname<wchar_t> f(n); });
  }
  bynametest::expectCatalogEmpty();
}

TEST(CtypeByname, DestructionHandsTheObjectBack) {
  {
    const ctype_byname<char> narrow("C");
    const ctype_byname<wchar_t> wide("C");
    // One narrow and one wide facet hold the same object, so its count is 2; leaving the block
    // drops both holds and with them the map.
    EXPECT_EQ(mion::impl::catalogUseCount(0, "C"), 2u);
  }
  EXPECT_FALSE(mion::impl::catalogMapExists(0));
}

}  // namespace
