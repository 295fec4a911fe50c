/*
 * Tests the reference-counted catalog that hands out one locale object per kind and name.
 * Acquiring creates the map and the entry on demand and raises a use count; releasing lowers it,
 * and the last release removes the map. The catalog is shared by the whole process, so every hold
 * taken in a test must be given back before the next test checks for emptiness.
 */
#include "mio/base/impl/locale/catalog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "byname_test_support.hpp"

namespace {

using namespace mion::impl;

// Kinds are plain indexes into the catalog; this one must match the acquireNumeric and
// releaseNumeric calls below.
constexpr int kNumeric = 2;
constexpr int kMessages = 6;

TEST(LocaleCatalogMaps, UseCountsAndTheMapsLifetime) {
  char buf[256];
  // Starts at a value other than 0, so the check below proves that success writes it.
  int err = -1;
  const char* name = "C";
  MioLocale_numeric* first = acquireNumeric(name, buf, nullptr, &err);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(catalogMapExists(kNumeric));
  // A successful acquisition moves the name pointer on, so it is set again before the second call.
  name = "C";
  EXPECT_EQ(acquireNumeric(name, buf, nullptr, &err), first) << "one object per name";
  EXPECT_EQ(catalogUseCount(kNumeric, "C"), 2u);
  EXPECT_EQ(catalogEntries(kNumeric), 1u);
  releaseNumeric(first);
  EXPECT_EQ(catalogUseCount(kNumeric, "C"), 1u);
  releaseNumeric(first);
  EXPECT_FALSE(catalogMapExists(kNumeric)) << "the last release destroys the map";
  releaseNumeric(first);  // no map: nothing happens
  EXPECT_FALSE(catalogMapExists(kNumeric));
}

TEST(LocaleCatalogMaps, FailedAcquisitionLeavesNoEntryAndNoMap) {
  char buf[256];
  for (const char* requested : {"de_DE", "C.UTF-8"}) {
    const char* name = requested;
    int err = 0;
    EXPECT_EQ(acquireMessages(name, buf, nullptr, &err), nullptr);
    EXPECT_EQ(err, 3);
    EXPECT_EQ(name, requested) << "the cursor moves only on success";
  }
  bynametest::expectCatalogEmpty();

  // A failure next to a live entry keeps the entry and the map.
  const char* c = "C";
  int err = 0;
  MioLocale_messages* held = acquireMessages(c, buf, nullptr, &err);
  const char* bad = "xx";
  EXPECT_EQ(acquireMessages(bad, buf, nullptr, &err), nullptr);
  EXPECT_EQ(catalogEntries(kMessages), 1u);
  EXPECT_EQ(catalogUseCount(kMessages, "C"), 1u);
  releaseMessages(held);
  bynametest::expectCatalogEmpty();
}

// Threads acquire and release one name while another keeps its own hold; the
// counts must add up and the map must go with the last release.
TEST(LocaleCatalogMaps, ConcurrentAcquireAndRelease) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 3000;
  // Workers only count disagreements; the main thread asserts on the total after joining them.
  std::atomic<int> mismatches{0};
  // Holds the workers back until all threads exist, so that their rounds overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      char buf[256];
      MioLocale_numeric* mine = nullptr;
      for (int i = 0; i < kRounds; ++i) {
        const char* name = (i + t) % 2 == 0 ? "C" : "";
        int err = 0;
        MioLocale_numeric* o = acquireNumeric(name, buf, nullptr, &err);
        if (o == nullptr || err != 0) ++mismatches;
        // Round 0 is among those not released in the loop, so the object stays alive while later
        // rounds compare their pointer with it.
        if (mine == nullptr) mine = o;
        if (o != mine) ++mismatches;
        // Rounds 0, 3, 6 and so on keep their hold, 1000 of the 3000 in each thread, which makes
        // the use count rise as well as fall.
        if (i % 3 != 0) releaseNumeric(o);
      }
      // Release the rest: one in three acquisitions was kept.
      for (int i = 0; i < kRounds; i += 3) releaseNumeric(mine);
    });
  }
  go = true;
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_FALSE(catalogMapExists(kNumeric));
}

}  // namespace
