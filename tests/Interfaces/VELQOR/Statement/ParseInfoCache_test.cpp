// The statement cache: capacities, admission by prepare counts, eviction,
// cold pruning on every 100th release, invalidation after DDL and tracking
// (texts kept, statements dropped).

#include "Interfaces/VELQOR/Statement/ParseInfoCache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace VELQOR {
namespace {

using Entry = ParseInfoCache::Entry;

mion::allocator& allocator() { return mion::allocator::internal_global_allocator(); }

// A parse info of this text with one statement id and the given prepare count, stamped as prepared.
Entry prepared(ParseInfoCache& cache, const std::string& sql, std::uint64_t prepareCount = 1) {
  EncodedString text(sql.c_str(), std::int64_t(sql.size()), VELQOR_StringEncodingType::UTF8, allocator(), false);
  Entry entry;
  new (mion::smartptr_mem_ref(entry), allocator()) ParseInfo(nullptr, allocator(), text, 2);
  const unsigned char id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  entry->setStatementID(StatementID(id, 1));
  cache.applicationPrepare(entry);
  entry->m_prepareCount = prepareCount;
  return entry;
}

Entry lookUp(ParseInfoCache& cache, const std::string& sql) {
  EncodedString text(sql.c_str(), std::int64_t(sql.size()), VELQOR_StringEncodingType::UTF8, allocator(), false);
  return cache.getParseInfo(text);
}

TEST(ParseInfoCache, Capacities) {
  struct Case {
    std::uint64_t cacheSize, trackSize, cache, track;
  };
  const Case cases[] = {{10, 0, 10, 90}, {10, 50, 10, 40}, {10, 5, 10, 5}, {2000, 0, 1000, 500}, {0, 50, 0, 0}};
  for (const Case& c : cases) {
    ParseInfoCache cache;
    cache.resize(c.cacheSize, c.trackSize);
    EXPECT_EQ(cache.getCacheCapacity(), c.cache) << c.cacheSize << "/" << c.trackSize;
    EXPECT_EQ(cache.getTrackCapacity(), c.track) << c.cacheSize << "/" << c.trackSize;
  }
}

TEST(ParseInfoCache, ReleasedTextIsServedAgainAndASecondCopyIsOnlyTracked) {
  ParseInfoCache cache;
  cache.resize(10, 0);
  Entry first = prepared(cache, "SELECT 1");
  Entry second = prepared(cache, "SELECT 1");
  cache.applicationDrop(first);
  cache.applicationDrop(second);
  EXPECT_EQ(cache.cacheSize(), 1u);
  EXPECT_EQ(cache.trackSize(), 1u);
  EXPECT_FALSE(second->hasStatementID());  // tracked: statements dropped

  Entry hit = lookUp(cache, "SELECT 1");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.get(), first.get());
  EXPECT_TRUE(hit->hasStatementID());
  EXPECT_EQ(cache.getStatistics().cacheHits, 1u);
  Entry tracked = lookUp(cache, "SELECT 1");
  EXPECT_EQ(tracked.get(), second.get());
  EXPECT_FALSE(lookUp(cache, "SELECT 1"));
  EXPECT_EQ(cache.getStatistics().preparedStatements, 3u);
}

TEST(ParseInfoCache, WithoutCapacityNothingIsKept) {
  ParseInfoCache cache;
  Entry entry = prepared(cache, "SELECT 1");
  cache.applicationDrop(entry);
  EXPECT_EQ(cache.cacheSize() + cache.trackSize(), 0u);
  EXPECT_EQ(cache.getStatistics().drops, 1u);
  EXPECT_EQ(cache.getStatistics().cacheRejectedFull, 1u);
}

TEST(ParseInfoCache, AFullCacheEvictsOnlyAMuchColderEntry) {
  struct Case {
    std::uint64_t residentCount;
    bool evicted;
  };
  for (const Case c : {Case{1, true}, Case{2, false}}) {
    ParseInfoCache cache;
    cache.resize(1, 5);
    Entry resident = prepared(cache, "SELECT 1", c.residentCount);
    cache.applicationDrop(resident);
    Entry hot = prepared(cache, "SELECT 2", 3);
    cache.applicationDrop(hot);
    EXPECT_EQ(cache.cacheSize(), 1u);
    EXPECT_EQ(cache.getStatistics().cacheEvictedFull, c.evicted ? 1u : 0u);
    EXPECT_EQ(cache.getStatistics().cacheRejectedFull, c.evicted ? 0u : 1u);
    EXPECT_EQ(resident->hasStatementID(), !c.evicted);
    EXPECT_EQ(hot->hasStatementID(), c.evicted);
  }
}

TEST(ParseInfoCache, NothingPreparedBeforeAnInvalidationIsAdmitted) {
  ParseInfoCache cache;
  cache.resize(10, 0);
  Entry cached = prepared(cache, "SELECT 1");
  Entry inUse = prepared(cache, "SELECT 2");
  cache.applicationDrop(cached);
  cache.invalidateAll();  // DDL or a new schema
  EXPECT_EQ(cache.cacheSize(), 0u);
  EXPECT_FALSE(cached->hasStatementID());
  cache.applicationDrop(inUse);
  EXPECT_EQ(cache.cacheSize(), 0u);
  Entry fresh = prepared(cache, "SELECT 3");
  cache.applicationDrop(fresh);
  EXPECT_EQ(cache.cacheSize(), 1u);

  Entry forced = prepared(cache, "SELECT 4");
  forced->m_forceRoutedSite = 2;
  cache.applicationDrop(forced);
  EXPECT_EQ(cache.cacheSize(), 1u);
}

TEST(ParseInfoCache, ColdFrontEntryIsPrunedOnlyOnEveryHundredthRelease) {
  ParseInfoCache cache;
  cache.resize(1, 0);  // window 100
  // Releases 1..94 of other texts fill nothing but count; release 95 takes the only cache place.
  for (int i = 0; i < 94; ++i) {
    Entry other = prepared(cache, "SELECT 0", 0);
    other->m_forceRoutedSite = 1;  // never admitted
    cache.applicationDrop(other);
  }
  Entry cold = prepared(cache, "SELECT 1");
  cache.applicationDrop(cold);  // drop tick 95
  ASSERT_EQ(cache.cacheSize(), 1u);
  auto releaseOthers = [&](int count) {
    for (int i = 0; i < count; ++i) {
      Entry other = prepared(cache, "SELECT 0", 0);
      other->m_forceRoutedSite = 1;
      cache.applicationDrop(other);
    }
  };
  releaseOthers(5);  // tick 100: 95 + 100 > 100, stays
  EXPECT_EQ(cache.getStatistics().cacheEvictedCold, 0u);
  EXPECT_TRUE(cold->hasStatementID());
  releaseOthers(100);  // tick 200: pruned
  EXPECT_EQ(cache.getStatistics().cacheEvictedCold, 1u);
  EXPECT_EQ(cache.cacheSize(), 0u);
  EXPECT_FALSE(cold->hasStatementID());
}

}  // namespace
}  // namespace VELQOR
