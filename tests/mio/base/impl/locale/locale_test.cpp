/*
 * Checks how locales are built, named, compared and combined, and the C-locale layer and catalog
 * beneath them. A locale is a handle on an implementation, a table of facet pointers indexed by
 * id, so the tests compare impl_() and facet addresses to tell sharing from copying. Names decide
 * equality and are rewritten when categories are mixed. The C-locale layer resolves names and
 * reports failure through an error code; the catalog shares objects by name and counts their uses.
 * Several tests expect a catalog without entries, so whatever a test acquires it must also
 * release.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "../core_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/locale/c_locale.hpp"
#include "mio/base/impl/locale/catalog.hpp"
#include "mio/base/impl/locale/ctype.hpp"
#include "mio/base/impl/locale/locale.hpp"
#include "mio/base/impl/locale/messages.hpp"
#include "mio/base/impl/locale/numpunct.hpp"

namespace {

using mion::locale;

// Ids index the facet table directly. Slots 0 and 27 exist but hold nothing, which is why later
// loops run from 1 to 26. Id 500 lies beyond the table and must also give null, so getFacet_ has
// to check the range.
TEST(ClassicLocale, TableHas28SlotsWithTheEndsEmpty) {
  const locale& c = locale::classic();
  EXPECT_EQ(c.impl_()->size(), 28u);
  EXPECT_EQ(c.getFacet_(locale::id{0}), nullptr);
  EXPECT_EQ(c.getFacet_(locale::id{27}), nullptr);
  EXPECT_EQ(c.getFacet_(locale::id{500}), nullptr);
  EXPECT_NE(c.getFacet_(mion::ctype<char>::id), nullptr);
  EXPECT_NE(c.getFacet_(mion::numpunct<char>::id), nullptr);
  EXPECT_EQ(c.name(), "C");
  EXPECT_TRUE(locale() == c) << "the global locale starts as the classic one";
}

// useFacet_ is the throwing counterpart of getFacet_: the empty slot 27, which reads as null
// above, raises an error here.
TEST(ClassicLocale, MissingFacetRaisesBadCast) {
  coretest::RecordingHandlers hooks;
  try {
    locale::classic().useFacet_(locale::id{27});
    FAIL();
  } catch (const mion::runtime_error& e) {
    EXPECT_EQ(e.error_no(), 1000088);
    EXPECT_STREQ(e.what(), "Bad cast");
    e.dump();
  }
}

// "C" hands out the classic implementation itself, while "" builds a new one that is also called
// "C" and points at the same ctype facet. The two differ by address yet compare equal.
TEST(LocaleByName, CSharesTheClassicImplementationEmptyNameMakesACopy) {
  locale c("C");
  EXPECT_EQ(c.impl_(), locale::classic().impl_());
  static locale empty("");  // implementations live until the process ends
  EXPECT_NE(empty.impl_(), locale::classic().impl_());
  EXPECT_EQ(empty.name(), "C");
  EXPECT_TRUE(empty == locale::classic()) << "equal by name";
  EXPECT_EQ(empty.getFacet_(mion::ctype<char>::id), locale::classic().getFacet_(mion::ctype<char>::id));
}

TEST(LocaleByName, OtherNamesFailWithTheirTextAndLeaveNothingBehind) {
  coretest::RecordingHandlers hooks;
  // "c" shows that the match is case-sensitive, "C.UTF-8" that a leading C is not enough.
  for (const char* name : {"de_DE", "c", "C.UTF-8"}) {
    try {
      locale l(name);
      FAIL() << name;
    } catch (const mion::runtime_error& e) {
      EXPECT_EQ(e.error_no(), 1000088);
      EXPECT_EQ(coretest::expanded(e),
                std::string("Locale error: No platform localization support, unable to create ") + name + " locale");
      e.dump();
    }
    // A constructor that throws must give back what it took from the catalog, so the kinds are
    // counted after each failure.
    for (int kind = 0; kind < 7; ++kind) EXPECT_EQ(mion::impl::catalogEntries(kind), 0u);
  }
}

TEST(LocaleByName, NullNameAndStarRaiseTheNullNameError) {
  coretest::RecordingHandlers hooks;
  auto expectNullName = [](auto&& make) {
    try {
      make();
      FAIL();
    } catch (const mion::runtime_error& e) {
      EXPECT_EQ(e.error_no(), 1000021);
      EXPECT_STREQ(e.what(), "Invalid null locale name");
      e.dump();
    }
  };
  // The cast picks the constructor from a name; a bare nullptr would fit the one from an
  // implementation pointer just as well.
  expectNullName([] { locale l(static_cast<const char*>(nullptr)); });
  // "*" is what a nameless locale reports as its name, so it cannot be used to create one and is
  // treated like null.
  expectNullName([] { locale l(locale::classic(), "*", locale::ctype); });
  expectNullName([] { locale l(locale::classic(), static_cast<const char*>(nullptr), locale::all); });
}

TEST(LocaleByName, CreationFailureTextsByKind) {
  coretest::RecordingHandlers hooks;
  struct Case {
    int kind;
    const char* name;
    const char* text;
  } cases[] = {
      {1, "",
       "Locale error: No platform localization support for ctype facet category, unable to create facet "
       "for system locale"},
      {3, "", "Locale error: No platform localization support, unable to create system locale"},
      {2, "xx", "Locale error: Unable to create facet ctype from name 'xx'"},
  };
  // The kind selects the wording, and an empty name turns into "system locale". Kind 3 leaves the
  // facet name out, although "ctype" is passed for each row.
  for (const Case& c : cases) {
    try {
      locale::throwOnCreationFailure(__FILE__, __LINE__, c.kind, c.name, "ctype");
    } catch (const mion::runtime_error& e) {
      EXPECT_EQ(coretest::expanded(e), c.text);
      e.dump();
    }
  }
  // Kind 4 raises bad_alloc rather than a locale text, so it cannot be a row of the table.
  EXPECT_THROW(locale::throwOnCreationFailure(__FILE__, __LINE__, 4, "x", "ctype"), mion::bad_alloc);
}

TEST(LocaleCombination, NamesFollowTheMaskRules) {
  static locale keep(locale::classic(), "C", locale::ctype);
  EXPECT_EQ(keep.name(), "C");
  static locale none(locale::classic(), locale::classic(), locale::none);
  EXPECT_EQ(none.name(), "C");
  // Both copies report "*". Equal names are enough for two "C" locales with separate
  // implementations, but not for these.
  static locale nameless(locale::copyNameLessLocale_(locale::classic().impl_()));
  static locale nameless2(locale::copyNameLessLocale_(locale::classic().impl_()));
  EXPECT_EQ(nameless.name(), "*");
  EXPECT_FALSE(nameless == nameless2) << "two nameless locales are equal only when shared";
  EXPECT_TRUE(nameless == nameless);
}

// Another locale named "X" holding its own facets in a few slots only; what it
// lacks must leave the base's facets in place. Implementations made by
// combination live until the process ends, hence the statics.
struct Other {
  // Declared before impl, so the facets are destroyed after the table that points at them.
  mion::ctype<char> narrowCtype;
  mion::numpunct<char> narrowPunct;
  mion::impl::Locale impl{28UL, "X", mion::impl::getMallocAllocator()};
  Other() {
    impl.insert(&narrowCtype, mion::ctype<char>::id);
    impl.insert(&narrowPunct, mion::numpunct<char>::id);
  }
};

// Keeps the combined implementations reachable (they are never freed).
struct Made {
  // The slots start as the global locale and are replaced in order. There is room for 16; the
  // fullest user stores eight, five from its table and three more.
  locale slots[16];
  unsigned n = 0;
  template <class... Args>
  void emplace_back(const Args&... args) {
    // The arguments pick the constructor: a base with another locale and a mask, or a base with a
    // name and a mask.
    slots[n++] = locale(args...);
  }
  const locale& back() const { return slots[n - 1]; }
};

// Built on first use and kept until exit, because combined locales hold pointers to its facets.
Other& other() {
  static Other o;
  return o;
}

TEST(LocaleCombination, ByCategoryFromAnotherLocale) {
  const locale& c = locale::classic();
  const locale x(&other().impl);
  // A mixed name lists the categories in this fixed order, and one taken from "X" shows up empty
  // instead of as "X". With mask all nothing is mixed, and the result is plainly "X".
  const char* const combinedCtype = "LC_CTYPE=;LC_TIME=C;LC_NUMERIC=C;LC_COLLATE=C;LC_MONETARY=C;LC_MESSAGES=C";
  struct Case {
    int mask;
    const char* name;
    bool ctypeFromOther;
    bool numpunctFromOther;
  } cases[] = {
      {locale::none, "C", false, false},
      {locale::ctype, combinedCtype, true, false},
      {locale::ctype | locale::numeric, "LC_CTYPE=;LC_TIME=C;LC_NUMERIC=;LC_COLLATE=C;LC_MONETARY=C;LC_MESSAGES=C",
       true, true},
      {locale::collate | locale::time, "LC_CTYPE=C;LC_TIME=;LC_NUMERIC=C;LC_COLLATE=;LC_MONETARY=C;LC_MESSAGES=C",
       false, false},
      {locale::all, "X", true, true},
  };
  static Made made;
  for (const Case& k : cases) {
    made.emplace_back(c, x, k.mask);
    const locale& l = made.back();
    EXPECT_EQ(std::string(l.name().c_str()), k.name) << k.mask;
    // Even mask none yields a new implementation, never the base's own.
    EXPECT_NE(l.impl_(), c.impl_());
    EXPECT_EQ(l.getFacet_(mion::ctype<char>::id),
              k.ctypeFromOther ? &other().narrowCtype : c.getFacet_(mion::ctype<char>::id))
        << k.mask;
    EXPECT_EQ(l.getFacet_(mion::numpunct<char>::id),
              k.numpunctFromOther ? &other().narrowPunct : c.getFacet_(mion::numpunct<char>::id))
        << k.mask;
    // The two slots checked above are skipped. The rest must match the base even for collate and
    // time, where the name changes although "X" has no such facets to give.
    for (unsigned long i = 1; i < 27; ++i) {
      if (i == mion::ctype<char>::id.m_index || i == mion::numpunct<char>::id.m_index) continue;
      EXPECT_EQ(l.getFacet_(locale::id{i}), c.getFacet_(locale::id{i})) << "slot " << i << " mask " << k.mask;
    }
  }
  // A nameless locale on either side makes the result nameless, even as the base with mask none.
  static locale nameless(locale::copyNameLessLocale_(c.impl_()));
  made.emplace_back(c, nameless, locale::ctype);
  EXPECT_EQ(made.back().name(), "*");
  made.emplace_back(nameless, c, locale::none);
  EXPECT_EQ(made.back().name(), "*");
  static locale emptyName("");
  made.emplace_back(c, emptyName, locale::ctype);
  EXPECT_EQ(made.back().name(), "C") << "equal names keep the base's";
}

// The optional categories keep their slots when a name cannot be had; the
// required ones (ctype, numeric) fail with the creation text.
TEST(LocaleCombination, ByCategoryFromAName) {
  coretest::RecordingHandlers hooks;
  const locale& c = locale::classic();
  static Made made;
  struct Optional {
    int mask;
    const char* name;
  } optional[] = {
      {locale::collate, "LC_CTYPE=C;LC_TIME=C;LC_NUMERIC=C;LC_COLLATE=;LC_MONETARY=C;LC_MESSAGES=C"},
      {locale::messages, "LC_CTYPE=C;LC_TIME=C;LC_NUMERIC=C;LC_COLLATE=C;LC_MONETARY=C;LC_MESSAGES="},
      {locale::collate | locale::messages, "LC_CTYPE=C;LC_TIME=C;LC_NUMERIC=C;LC_COLLATE=;LC_MONETARY=C;LC_MESSAGES="},
  };
  // The name records the requested category as empty although its facets are still the base's, so
  // it does not tell where a facet came from.
  for (const Optional& k : optional) {
    made.emplace_back(c, "de_DE", k.mask);
    EXPECT_EQ(std::string(made.back().name().c_str()), k.name);
    for (unsigned long i = 1; i < 27; ++i) EXPECT_EQ(made.back().getFacet_(locale::id{i}), c.getFacet_(locale::id{i}));
  }
  // One required category is enough to fail: numeric with collate throws, although collate alone
  // succeeds.
  for (int mask : {locale::ctype, locale::numeric, locale::numeric | locale::collate, locale::all}) {
    try {
      locale l(c, "de_DE", mask);
      ADD_FAILURE() << "mask " << mask;
    } catch (const mion::runtime_error& e) {
      EXPECT_EQ(coretest::expanded(e), "Locale error: No platform localization support, unable to create de_DE locale");
      e.dump();
    }
  }
  // "" and "C" can both be had, so the required categories pass too and the name stays "C".
  made.emplace_back(c, "", locale::all);
  EXPECT_EQ(made.back().name(), "C");
  made.emplace_back(c, "C", locale::collate | locale::ctype);
  EXPECT_EQ(made.back().name(), "C");
  // The combined locales in made are still alive here, so they must not hold catalog entries
  // either.
  for (int kind = 0; kind < 7; ++kind) EXPECT_EQ(mion::impl::catalogEntries(kind), 0u);
}

TEST(LocaleIds, FirstNumberedIdIs28AndTablesGrow) {
  static mion::impl::Locale impl(28UL, "grow", mion::impl::getMallocAllocator());
  // The handle works on impl itself, not on a copy, so the growth below is visible through impl.
  locale l(&impl);
  static mion::numpunct<char> extra;
  // Index 0 marks an id without a number. Inserting assigns one, so the id must not be const.
  locale::id fresh{0};
  l.insertFaset_(&extra, fresh);
  EXPECT_GE(fresh.m_index, 28u);
  // A table grows to the index plus one, here 40 + 1 = 41, and the slots skipped on the way stay
  // null.
  locale::id forty{40};
  l.insertFaset_(&extra, forty);
  EXPECT_EQ(impl.size(), 41u);
  for (unsigned long i = fresh.m_index + 1; i < 40; ++i) EXPECT_EQ(impl.slot(i), nullptr);
  EXPECT_EQ(l.getFacet_(forty), &extra);
}

TEST(LocaleGlobal, ReplacingTheGlobalLocaleAndBack) {
  locale previous = locale::global(locale::classic());
  EXPECT_TRUE(previous == locale::classic());
  static locale copy(locale::copyNameLessLocale_(locale::classic().impl_()));
  // global() returns the locale it replaces. Putting that back matters, because other tests expect
  // locale() to be the classic one.
  locale old = locale::global(copy);
  EXPECT_EQ(locale().impl_(), copy.impl_());
  locale::global(old);
  EXPECT_EQ(locale().impl_(), locale::classic().impl_());
}

// ---------------- the C-locale layer ----------------

TEST(CLocaleLayer, OnlyCAndTheEmptyNameResolve) {
  char buf[256];
  int err = 0;
  EXPECT_STREQ(MioLocale_extract_ctype_name("", buf, nullptr, &err), "C");
  EXPECT_EQ(err, 0);
  for (const char* name : {"c", "C.UTF-8", "POSIX"}) {
    // Reset each round, so that the 3 is known to come from this name.
    err = 0;
    EXPECT_EQ(MioLocale_extract_ctype_name(name, buf, nullptr, &err), nullptr) << name;
    EXPECT_EQ(err, 3);
  }
  err = 0;
  EXPECT_NE(MioLocale_ctype_create("C", nullptr, &err), nullptr);
  // A name has to be extracted before creation: extraction turns "" into "C", creation does not.
  EXPECT_EQ(MioLocale_numeric_create("", nullptr, &err), nullptr) << "creation takes exactly C";
}

TEST(CLocaleLayer, ChunkedCompareAndTransform) {
  std::string a(100, 'x');
  std::string b = a;
  // The strings differ only at index 80, so a compare that stopped after an early chunk would call
  // them equal.
  b[80] = 'y';
  EXPECT_EQ(MioLocale_strcmp(nullptr, a.data(), 100, b.data(), 100), -1);
  EXPECT_EQ(MioLocale_strcmp(nullptr, b.data(), 100, a.data(), 100), 1);
  EXPECT_EQ(MioLocale_strcmp(nullptr, "abc", 3, "", 0), 1);
  EXPECT_EQ(MioLocale_strcmp(nullptr, "", 0, "", 0), 0);
  // The result is the full length needed, whatever the room. No buffer and size 0 just ask for it;
  // with room for 4 the text is cut to "abc" plus the terminator, and 6 is still returned.
  EXPECT_EQ(MioLocale_strxfrm(nullptr, nullptr, 0, "abcdef", 6), 6u);
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(MioLocale_strxfrm(nullptr, out, sizeof out, "abcdef", 6), 6u);
  EXPECT_STREQ(out, "abc");
}

TEST(CLocaleLayer, WideClassificationNeverReportsDigitsAbove255) {
  // Bit 0x40 is the digit class, as '7' shows below. The mask 0x1FF includes it, yet a character
  // above 255 must not report it.
  EXPECT_EQ(MioWLocale_ctype(nullptr, 0x660, 0x1FF) & 0x40, 0);
  EXPECT_EQ(MioWLocale_ctype(nullptr, L'7', 0x40), 0x40);
  EXPECT_EQ(MioWLocale_ctype(nullptr, L'A', 0x40), 0) << "only asked-for classes";
}

// ---------------- catalog ----------------

TEST(LocaleCatalog, SharesObjectsByNameWithUseCounts) {
  char buf[256];
  // Starts at -1, so the 0 below proves that a successful acquire sets it.
  int err = -1;
  const char* name = "C";
  MioLocale_time* first = mion::impl::acquireTime(name, buf, nullptr, &err);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(err, 0);
  name = "";
  // The name is passed by reference and comes back resolved, "" as "C", which is why it finds the
  // first object and raises the count to 2.
  MioLocale_time* second = mion::impl::acquireTime(name, buf, nullptr, &err);
  EXPECT_EQ(second, first);
  EXPECT_STREQ(name, "C");
  EXPECT_EQ(mion::impl::catalogUseCount(3, "C"), 2u);
  mion::impl::releaseTime(first);
  EXPECT_EQ(mion::impl::catalogUseCount(3, "C"), 1u);
  // The last release removes the entry, not just the use.
  mion::impl::releaseTime(second);
  EXPECT_EQ(mion::impl::catalogEntries(3), 0u);
  mion::impl::releaseTime(nullptr);
  // The pointer is made up and must not be dereferenced.
  mion::impl::releaseCollate(reinterpret_cast<MioLocale_collate*>(1));  // no map: nothing
  name = "de";
  EXPECT_EQ(mion::impl::acquireCollate(name, buf, nullptr, &err), nullptr);
  EXPECT_EQ(err, 3);
  EXPECT_EQ(mion::impl::catalogEntries(4), 0u);
}

// ---------------- messages ----------------

TEST(MessagesFacet, ClassicFacetAlwaysAnswersTheDefault) {
  const auto& m = mion::use_facet<mion::messages<char>>(locale::classic());
  // Neither the catalogue name nor the numbers given to get() matter: open() reports -1, and get()
  // overwrites "old" with the default.
  mion::string name("any", mion::impl::getMallocAllocator());
  EXPECT_EQ(m.open(name, locale::classic()), -1);
  mion::string out("old", mion::impl::getMallocAllocator());
  mion::string dflt("fallback", mion::impl::getMallocAllocator());
  m.get(out, 3, 1, 2, dflt);
  EXPECT_STREQ(out.c_str(), "fallback");
  m.close(-1);
}

}  // namespace
