// The statement cache: capacities, admission by prepare counts, eviction,
// cold pruning on every 100th release, invalidation after DDL and tracking
// (texts kept, statements dropped).

#include "Interfaces/VELQOR/Connection/ParseInfoCache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfo.hpp"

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

// A tracer of every category into a file of its own, for the cache's slot.
struct CacheTrace {
  CacheTrace() {
    tracer.getWriter().setFileName(dir.file("cache.prt").c_str());
    tracer.setTraceOptions("a:d:D:F");
  }
  ~CacheTrace() {
    tracer.setTraceOptions(nullptr);
    g_isAnyTracingEnabled = anyTracing;
  }
  std::string text() {
    tracer.flushTrace();
    return trace_test::readFile(dir.file("cache.prt"));
  }
  trace_test::TestRuntime runtime;
  trace_test::ScratchDir dir;
  Tracer tracer{&runtime, nullptr, ""};
  Tracer* slot = &tracer;
  bool anyTracing = g_isAnyTracingEnabled.exchange(true);
};

// What the cache writes into the connection's trace: admissions, hits,
// evictions, prunings and invalidations with the statement ids (SQL level
// 4), the texts of dropped track entries (debug), the list sizes after each
// release and, when the cache goes, its statistics (distribution level 4).
TEST(ParseInfoCache, TracesWhatItDoesAndItsStatisticsAtTheEnd) {
  CacheTrace trace;
  std::string expectedStatistics;
  {
    ParseInfoCache cache(trace.slot);
    cache.resize(1, 1);
    Entry a = prepared(cache, "SELECT A");
    cache.applicationDrop(a);       // cached
    a = lookUp(cache, "SELECT A");  // reused
    cache.applicationDrop(a);       // cached again
    Entry b = prepared(cache, "SELECT B", 3);
    cache.applicationDrop(b);  // evicts A into the track list
    Entry c = prepared(cache, "SELECT C");
    cache.applicationDrop(c);  // refused; takes the track place of A
    cache.invalidateAll();     // B leaves the cache
    Entry d = prepared(cache, "SELECT D");
    cache.applicationDrop(d);  // drop tick 5
    // Releases up to drop tick 200 prune the cold cache entry D; each goes to the track list.
    for (int i = 0; i < 195; ++i) {
      Entry other = prepared(cache, "SELECT 0", 0);
      other->m_forceRoutedSite = 1;  // never admitted
      cache.applicationDrop(other);
    }
    EXPECT_EQ(cache.getStatistics().cacheEvictedCold, 1u);
    // One text served again and again tracks nothing: at drop tick 700 the
    // track entry of tick 200 is cold.
    Entry e = prepared(cache, "SELECT E");
    cache.applicationDrop(e);
    for (int i = 0; i < 499; ++i) {
      e = lookUp(cache, "SELECT E");
      cache.applicationDrop(e);
    }
    const ParseInfoCache::Statistics& s = cache.getStatistics();
    EXPECT_EQ(s.drops, 700u);
    EXPECT_EQ(s.cacheHits, 500u);
    EXPECT_EQ(s.cacheEvictedFull, 1u);
    EXPECT_EQ(s.trackEvictedCold, 1u);
    expectedStatistics = "PreparedStatementCount: " + std::to_string(s.preparedStatements) +
                         "\nPreparedStatementCacheHitCount: " + std::to_string(s.cacheHits) +
                         "\nPreparedStatementDropCount: " + std::to_string(s.drops) +
                         "\nPreparedStatementCacheRejectedFullCount: " + std::to_string(s.cacheRejectedFull) +
                         "\nPreparedStatementCacheEvictedFullCount: " + std::to_string(s.cacheEvictedFull) +
                         "\nPreparedStatementCacheEvictedColdCount: " + std::to_string(s.cacheEvictedCold) +
                         "\nPreparedStatementTrackEvictedFullCount: " + std::to_string(s.trackEvictedFull) +
                         "\nPreparedStatementTrackEvictedColdCount: " + std::to_string(s.trackEvictedCold) + "\n";
  }
  const std::string traced = trace.text();
  const std::string ids = "StatementIDs: STATEMENT[0102030405060708(578437695752307201):1] \n";
  const std::vector<std::string> lines = {
      "Caching - " + ids,
      "PreparedStatementCurrentCacheSize: 1\nPreparedStatementCurrentTrackSize: 1\n",
      "Reusing " + ids,
      "Caching - " + ids,
      "Evicting " + ids,
      "Caching - " + ids,
      "PreparedStatementCurrentCacheSize: 1\nPreparedStatementCurrentTrackSize: 2\n",
      "Evicting oldest ParseInfo\nm_recent.front()->getSQL()=SELECT A\n",
      "Removing from cache (DDL) - " + ids,
      "Pruning Cache - " + ids,
      "(*it)->getSQL()=SELECT 0\n",
      expectedStatistics,
  };
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = traced.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": [" << line << "]";
    at = found + line.size();
  }
}

TEST(ParseInfoCache, ADisabledCacheTracesNoSizesAndNoStatistics) {
  CacheTrace trace;
  {
    ParseInfoCache cache(trace.slot);
    Entry entry = prepared(cache, "SELECT 1");
    cache.applicationDrop(entry);
    cache.printSize();
  }
  const std::string traced = trace.text();
  EXPECT_EQ(traced.find("PreparedStatement"), std::string::npos) << traced;
}

}  // namespace
}  // namespace VELQOR
