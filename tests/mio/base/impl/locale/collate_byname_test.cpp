/*
 * Compares the by-name collation facets for "C" with the classic ones, in narrow and wide form,
 * and checks that other names are refused. Comparison, transformation and hashing have to agree
 * with the classic facet, including for empty ranges, prefixes and bytes above 127. The rejected
 * constructors must leave no entry in the shared locale catalog.
 */
#include "mio/base/impl/locale/collate_byname.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "byname_test_support.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using mion::collate_byname;

using bynametest::alloc;

TEST(CollateByname, ForCComparesTransformsAndHashesLikeTheClassicFacet) {
  const collate_byname<char> narrow("C", 0, alloc());
  const auto& classic = mion::use_facet<mion::collate<char>>(mion::locale::classic());
  struct Case {
    const char* a;
    const char* b;
  } cases[] = {{"a\xE9", "az"}, {"ab", "abc"}, {"", ""}, {"abc", "abd"}, {"abc", ""}, {"same", "same"}};
  // Each pair is compared in both orders, so a result with the wrong sign on one side cannot hide.
  // In the first pair 0xE9 counts as 233 and sorts after z, which is 122.
  for (const Case& c : cases) {
    const char* a = c.a;
    const char* b = c.b;
    const std::size_t na = std::strlen(a);
    const std::size_t nb = std::strlen(b);
    EXPECT_EQ(narrow.compare(a, a + na, b, b + nb), classic.compare(a, a + na, b, b + nb)) << a << " / " << b;
    EXPECT_EQ(narrow.compare(b, b + nb, a, a + na), classic.compare(b, b + nb, a, a + na)) << b << " / " << a;
    EXPECT_EQ(narrow.hash(a, a + na), classic.hash(a, a + na));
  }
  // Long texts go through the layer in chunks; the difference lies past the first.
  std::string x(100, 'x');
  std::string y = x;
  // Index 80 is the only difference, and x is less than y, so the expected answer is -1.
  y[80] = 'y';
  EXPECT_EQ(narrow.compare(x.data(), x.data() + 100, y.data(), y.data() + 100), -1);

  // The string starts with old text to prove that transform replaces its contents and does not
  // append.
  mion::string out("previous", alloc());
  const char* text = "transform me";
  narrow.transform(out, text, text + std::strlen(text));
  EXPECT_STREQ(out.c_str(), text);
  EXPECT_EQ(out.size(), std::strlen(text));
  // An empty range must clear the text left by the previous call.
  narrow.transform(out, text, text);
  EXPECT_TRUE(out.empty());
}

TEST(CollateByname, WideForCComparesAndTransforms) {
  const collate_byname<wchar_t> wide("C", 0, alloc());
  const auto& classic = mion::use_facet<mion::collate<wchar_t>>(mion::locale::classic());
  const wchar_t* a = L"abc";
  const wchar_t* b = L"abd";
  EXPECT_EQ(wide.compare(a, a + 3, b, b + 3), classic.compare(a, a + 3, b, b + 3));
  // When one text is a prefix of the other, the shorter one sorts first.
  EXPECT_EQ(wide.compare(a, a + 2, a, a + 3), -1);
  EXPECT_EQ(wide.compare(a, a + 3, a, a + 3), 0);
  mion::wstring out(alloc());
  wide.transform(out, a, a + 3);
  EXPECT_EQ(std::wstring(out.c_str()), L"abc");
  EXPECT_EQ(wide.hash(a, a + 3), classic.hash(a, a + 3));
}

// Both character types run through the same names, since each has its own constructor to fail in.
TEST(CollateByname, OtherNamesAreRejected) {
  for (const char* name : bynametest::kRejectedNames) {
    bynametest::expectRejected(name, [](const char* n) { collate_byname<char> f(n, 0, alloc()); });
    bynametest::expectRejected(name, [](const char* n) { collate_byname<wchar_t> f(n, 0, alloc()); });
  }
  bynametest::expectCatalogEmpty();
}

}  // namespace
