/*
 * Exercises the by-name messages facets for char and wchar_t and the map in which the wide one
 * remembers locales by catalogue number. Both facets draw a counted handle from the catalog and
 * return it on destruction, so the tests also check that nothing stays behind.
 */
#include "mio/base/impl/locale/messages_byname.hpp"

#include <gtest/gtest.h>

#include <string>

#include "byname_test_support.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/locale/ctype_byname.hpp"

namespace {

using mion::locale;
using mion::messages_byname;

using bynametest::alloc;

// Both facets share one kind-6 entry, hence the count of 2, which also relies on earlier tests
// having released theirs.
TEST(MessagesByname, ForCEveryLookupYieldsTheDefault) {
  const messages_byname<char> narrow("C", 0, alloc());
  const messages_byname<wchar_t> wide("C", 0, alloc());
  EXPECT_EQ(mion::impl::catalogUseCount(6, "C"), 2u);
  EXPECT_EQ(narrow.impl_().map(), nullptr) << "only the wide facet keeps a map";
  ASSERT_NE(wide.impl_().map(), nullptr);

  const mion::string name("any.cat", alloc());
  EXPECT_EQ(narrow.open(name, locale::classic()), -1);
  EXPECT_EQ(wide.open(name, locale::classic()), -1);
  EXPECT_FALSE(wide.impl_().map()->hasTable());

  const mion::string dflt("fallback", alloc());
  mion::string out("old", alloc());
  for (int cat : {-1, 0, 7}) {
    // Reset each round; otherwise the "fallback" of the previous one would pass the check.
    out.assign("old");
    narrow.get(out, cat, 1, 2, dflt);
    EXPECT_STREQ(out.c_str(), "fallback") << cat;
  }
  // Output and default may be the same string, so get() must not clear the one before reading the
  // other.
  mion::string same("itself", alloc());
  narrow.get(same, 3, 1, 1, same);
  EXPECT_STREQ(same.c_str(), "itself");

  const mion::wstring wdflt(L"wide fallback", alloc());
  mion::wstring wout(L"old", alloc());
  for (int cat : {-1, 0, 7}) {
    wide.get(wout, cat, 1, 2, wdflt);
    EXPECT_EQ(std::wstring(wout.c_str()), L"wide fallback") << cat;
  }
  narrow.close(0);
  wide.close(0);
  // Closing a number that has no entry is harmless, even twice.
  wide.close(0);
}

TEST(MessagesByname, OtherNamesAreRejectedWithNothingLeft) {
  for (const char* name : bynametest::kRejectedNames) {
    bynametest::expectRejected(name, [](const char* n) { messages_byname<char> f(n, 0, alloc()); });
    bynametest::expectRejected(name, [](const char* n) { messages_byname<wchar_t> f(n, 0, alloc()); });
  }
  bynametest::expectCatalogEmpty();
}

TEST(MessagesByname, DestructionReleasesTheHandle) {
  char buf[256];
  int err = 0;
  const char* name = "C";
  // The facet takes over this single use. No release follows, so its destructor alone must bring
  // the count from 1 to 0, and the inner scope ends it before the check.
  MioLocale_messages* handle = mion::impl::acquireMessages(name, buf, nullptr, &err);
  { const messages_byname<wchar_t> wide(handle, alloc()); }
  bynametest::expectCatalogEmpty();
}

// The wide facet remembers the locale of an open catalogue unless that
// locale's wide ctype is the plain one.
TEST(CatalogLocaleMap, RecordsOnlyLocalesWithTheirOwnWideCtype) {
  mion::impl::CatalogLocaleMap map(alloc());
  map.insert(4, locale::classic());
  EXPECT_FALSE(map.hasTable()) << "plain wide ctype: nothing recorded";
  EXPECT_EQ(map.lookup(4).impl_(), locale::classic().impl_());

  const mion::ctype_byname<wchar_t> byName("C");
  mion::impl::Locale first(*locale::classic().impl_(), alloc());
  first.insert(const_cast<mion::ctype_byname<wchar_t>*>(&byName), mion::ctype<wchar_t>::id);
  // A copy with the same wide ctype but another address, so the lookup can tell which insert won.
  mion::impl::Locale second(first, alloc());
  const locale l1(&first);
  const locale l2(&second);
  map.insert(4, l1);
  map.insert(4, l2);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.lookup(4).impl_(), &first) << "the entry made first stays";
  EXPECT_EQ(map.lookup(5).impl_(), locale::classic().impl_());
  map.erase(4);
  // Erasing a missing number does nothing.
  map.erase(4);
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.lookup(4).impl_(), locale::classic().impl_());

  coretest::RecordingHandlers hooks;
  // No facet is inserted, so the map's query for the wide ctype raises the error.
  mion::impl::Locale bare(28UL, "bare", alloc());
  try {
    map.insert(6, locale(&bare));
    ADD_FAILURE() << "a locale without a wide ctype was accepted";
  } catch (const mion::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Bad cast");
    e.dump();
  }
}

}  // namespace
