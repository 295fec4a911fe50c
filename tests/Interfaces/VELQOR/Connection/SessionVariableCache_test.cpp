#include "Interfaces/VELQOR/Connection/SessionVariableCache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/SessionVariableTestSupport.hpp"
#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/container_test_support.hpp"

namespace {

using namespace VELQOR;
using containertest::TrackingAllocator;

using qesa::test::alloc;

using session_variable_test::describe;

// A connection's view: its accumulating delta (never sent) and two sessions
// that started from copies of it.
struct CacheSessions {
  explicit CacheSessions(mion::allocator& a) : cache(a) {
    accumulating = cache.createDelta();
    first = cache.createDeltaCopy(*accumulating);
    second = cache.createDeltaCopy(*accumulating);
  }
  SessionVariableCacheDelta& byIndex(int i) { return i == 0 ? *accumulating : i == 1 ? *first : *second; }

  SessionVariableCache cache;
  SessionVariableCache::DeltaPointer accumulating;
  SessionVariableCache::DeltaPointer first;
  SessionVariableCache::DeltaPointer second;
};

struct Report {
  int session;  // 1 or 2: the session that reported it; 0: the accumulating delta
  const char* name;
  const char* value;  // null: unset
};

void report(CacheSessions& s, const Report& r) {
  const mion::string name(r.name, alloc());
  if (r.value == nullptr) {
    s.cache.cacheVariableUnset(name, s.byIndex(r.session));
  } else {
    s.cache.cacheVariableSet(name, mion::string(r.value, alloc()), s.byIndex(r.session));
  }
}

TEST(SessionVariableCache, ChangesReachEveryDeltaButTheReporters) {
  struct Case {
    const char* name;
    std::vector<Report> reports;
    const char* accumulating;
    const char* first;
    const char* second;
  } cases[] = {
      {"one session reports", {{1, "A", "1"}}, "A=1", "", "A=1"},
      {"set twice before the next request", {{2, "A", "1"}, {2, "A", "2"}}, "A=2", "A=2", ""},
      {"set then unset", {{1, "A", "1"}, {1, "A", nullptr}}, "A=-", "", "A=-"},
      {"each session learns what the other reported", {{1, "B", "x"}, {2, "A", "y"}}, "A=y B=x", "A=y", "B=x"},
      {"a later report of the other session replaces the value", {{1, "A", "1"}, {2, "A", "2"}}, "A=2", "A=2", "A=1"},
      {"a change of the accumulating delta goes to all sessions", {{0, "S", "v"}}, "", "S=v", "S=v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CacheSessions s(alloc());
    for (const Report& r : c.reports) report(s, r);
    EXPECT_EQ(describe(*s.accumulating), c.accumulating);
    EXPECT_EQ(describe(*s.first), c.first);
    EXPECT_EQ(describe(*s.second), c.second);
  }
}

TEST(SessionVariableCache, SessionOpenedLaterStartsWithEveryChangeSinceConnect) {
  CacheSessions s(alloc());
  report(s, {1, "A", "1"});
  report(s, {2, "B", nullptr});
  s.first->clearVariablesChanged();  // both sessions sent theirs
  s.second->clearVariablesChanged();
  SessionVariableCache::DeltaPointer third = s.cache.createDeltaCopy(*s.accumulating);
  EXPECT_TRUE(third->hasChanges());
  EXPECT_EQ(describe(*third), "A=1 B=-");
  third->clearVariablesChanged();  // its own copy: the accumulating delta keeps everything
  EXPECT_EQ(describe(*s.accumulating), "A=1 B=-");
  report(s, {1, "C", "3"});
  EXPECT_EQ(describe(*third), "C=3");  // observed like the others
}

TEST(SessionVariableCache, SharedDeltaIsTheReportersToo) {
  // A session that shares another's delta (same object) is not told what either reported.
  CacheSessions s(alloc());
  SessionVariableCache::DeltaPointer sharing = s.first;
  report(s, {1, "A", "1"});
  EXPECT_FALSE(sharing->hasChanges());
  EXPECT_EQ(describe(*s.second), "A=1");
}

// The cache only observes: a session that goes away destroys its delta at
// once, and the next change prunes the stale reference (list node and
// control block go back to their allocators).
TEST(SessionVariableCache, DeltaOfAGoneSessionIsDroppedAtTheNextChange) {
  TrackingAllocator small("small");
  TrackingAllocator big("big");
  big.small = &small;
  {
    CacheSessions s(big);
    const mion::string name("A", alloc());
    const mion::string value("1", alloc());
    EXPECT_EQ(small.live(), 3);  // one list node per delta
    const long bigBefore = big.live();
    s.second.reset();
    EXPECT_EQ(big.live(), bigBefore - 1);  // the delta ended; its control block is still observed
    EXPECT_EQ(small.live(), 3);

    s.cache.cacheVariableSet(name, value, *s.first);
    EXPECT_EQ(big.live(), bigBefore - 2);  // control block freed
    EXPECT_EQ(describe(*s.accumulating), "A=1");
    EXPECT_FALSE(s.first->hasChanges());
    const long nodesAfterPrune = small.live();
    s.cache.cacheVariableUnset(name, *s.first);  // nothing left to prune; replaces in place
    EXPECT_EQ(small.live(), nodesAfterPrune);
    EXPECT_EQ(describe(*s.accumulating), "A=-");
  }
  EXPECT_EQ(big.live(), 0);
  EXPECT_EQ(small.live(), 0);
  EXPECT_EQ(big.foreignFrees + small.foreignFrees, 0);
}

// A connection that connects and disconnects without ever changing a variable:
// every new session's delta prunes the references of the gone ones.
TEST(SessionVariableCache, SessionsComingAndGoingLeaveNoReferencesBehind) {
  TrackingAllocator small("small");
  TrackingAllocator big("big");
  big.small = &small;
  CacheSessions s(big);
  s.first.reset();
  s.second.reset();
  SessionVariableCache::DeltaPointer session = s.cache.createDeltaCopy(*s.accumulating);
  const long smallLive = small.live();
  const long bigLive = big.live();
  for (int cycle = 0; cycle < 10000; ++cycle) {
    session.reset();
    session = s.cache.createDeltaCopy(*s.accumulating);
  }
  EXPECT_EQ(small.live(), smallLive);
  EXPECT_EQ(big.live(), bigLive);
  s.cache.cacheVariableSet(mion::string("A", alloc()), mion::string("1", alloc()), *s.accumulating);
  EXPECT_EQ(describe(*session), "A=1");
}

TEST(SessionVariableCache, DeltasOutliveTheCache) {
  TrackingAllocator a;
  SessionVariableCache::DeltaPointer kept;
  {
    SessionVariableCache cache(a);
    kept = cache.createDelta();
    SessionVariableCache::DeltaPointer other = cache.createDelta();
    cache.cacheVariableSet(mion::string("A", alloc()), mion::string("1", alloc()), *other);
  }
  EXPECT_EQ(describe(*kept), "A=1");
  kept.reset();
  EXPECT_EQ(a.live(), 0);
}

// Out of memory for the delta, its control block or its list node: nothing is
// left behind, and the cache keeps working.
TEST(SessionVariableCache, FailedCreationLeavesNothingBehind) {
  for (long succeeding : {0L, 1L, 2L}) {
    SCOPED_TRACE(succeeding);
    TrackingAllocator a;
    {
      SessionVariableCache cache(a);
      a.failAfter = succeeding;
      EXPECT_THROW((void)cache.createDelta(), mion::exception);
      EXPECT_EQ(a.live(), 0);
      a.failAfter = -1;
      SessionVariableCache::DeltaPointer d = cache.createDelta();
      SessionVariableCache::DeltaPointer other = cache.createDelta();
      cache.cacheVariableSet(mion::string("A", alloc()), mion::string("1", alloc()), *d);
      EXPECT_EQ(describe(*other), "A=1");
    }
    EXPECT_EQ(a.live(), 0);
  }
}

}  // namespace
