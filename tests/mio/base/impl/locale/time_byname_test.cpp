/*
 * Builds the by-name time facets on one acquired category handle, reads and writes a date through
 * them, and checks that a locale made from an empty name returns the same time facets as the
 * classic one.
 */
#include "mio/base/impl/locale/time_byname.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "facet_test_support.hpp"
#include "mio/base/impl/locale/catalog.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using facettest::heap;

MioLocale_time* acquireC() {
  char buf[256];
  int err = 0;
  const char* name = "C";
  return mion::impl::acquireTime(name, buf, nullptr, &err);
}

TEST(TimeByName, FacetsOverTheCCategory) {
  MioLocale_time* h = acquireC();
  ASSERT_NE(h, nullptr);
  {
    mion::time_get_byname<char> get(h, heap());
    mion::time_get_byname<wchar_t> wget(h, heap());
    mion::time_put_byname<char> put(h, heap());
    EXPECT_EQ(get.date_order(), mion::time_base::mdy);
    EXPECT_EQ(wget.date_order(), mion::time_base::mdy);

    mion::ostringstream s(heap());
    facettest::InBuf<char> in("12/31/99");
    tm t;
    std::memset(&t, 0, sizeof t);
    // Starts nonzero so that the later check for 0 proves get_date assigns the state.
    mion::impl::IosIostate err = 4;
    get.get_date(in.begin(), in.end(), s, err, &t);
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(t.tm_mon, 11);

    facettest::OutBuf<char> out;
    put.put(out.it(), s, ' ', &t, 'D');
    EXPECT_EQ(out.text(), "12/31/99");
  }
  // With the facets destroyed the count is still 1, the caller's own handle, which has to be
  // released here.
  EXPECT_EQ(mion::impl::catalogUseCount(3, "C"), 1u);
  mion::impl::releaseTime(h);
}

TEST(TimeByName, LocalesMadeByNameCarryTheClassicTimeFacets) {
  static mion::locale byEmptyName("");  // implementations live until the process ends
  const mion::locale& c = mion::locale::classic();
  // Slots 12 and 25 are time_get, 13 and 26 time_put, narrow then wide.
  for (unsigned long i : {12UL, 13UL, 25UL, 26UL})
    EXPECT_EQ(byEmptyName.getFacet_(mion::locale::id{i}), c.getFacet_(mion::locale::id{i})) << i;
  EXPECT_EQ(mion::impl::catalogEntries(3), 0u);
}

}  // namespace
