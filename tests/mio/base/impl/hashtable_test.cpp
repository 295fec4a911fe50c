/*
 * Checks the hash table and the map built on it for growth, ordering of equal keys, allocator use
 * and behaviour when a copy throws. Two counting allocators separate bucket arrays from nodes, and
 * a counting hash shows when keys are hashed. The fixture resets the counters before each test and
 * afterwards demands that nothing is left alive, so tables have to be local to the test body and
 * gone before the teardown runs.
 */
#include "mio/base/impl/hashtable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "mio/base/impl/container_functional.hpp"
#include "mio/base/impl/container_test_support.hpp"
#include "mio/base/impl/hash_map.hpp"

using containertest::Bound;
using containertest::CopyFailure;
using containertest::Tracked;
using containertest::TrackingAllocator;

namespace {

// One lookup gives the smallest table entry not below n, capped at the largest entry. The other
// gives the largest entry strictly below n, but never less than 53: for 97 they answer 97 and 53.
TEST(HashSizeTest, PrimeTableLookups) {
  struct Case {
    unsigned long n, next, lower;
  };
  const Case cases[] = {
      {0, 53, 53},
      {10, 53, 53},
      {53, 53, 53},
      {54, 97, 53},
      {97, 97, 53},
      {98, 193, 97},
      {4294967291UL, 4294967291UL, 3221225473UL},
      {4294967292UL, 4294967291UL, 4294967291UL},
      {5000000000UL, 4294967291UL, 4294967291UL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mion::next_hash_size(c.n), c.next) << c.n;
    EXPECT_EQ(mion::lower_hash_size(c.n), c.lower) << c.n;
  }
}

// Counts its calls, so a rehash that hashes again shows.
struct CountingHash {
  // Static, because a table may keep its own copy of the functor; all copies add to the same
  // count.
  static inline long calls = 0;
  unsigned long operator()(int key) const {
    ++calls;
    return static_cast<unsigned long>(key) * 7919UL;
  }
};

using IntTable = mion::hashtable<int, int, CountingHash, mion::identity<int>, mion::equal_to<int>>;

class HashtableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tracked::reset();
    CountingHash::calls = 0;
    // Small requests made to the main allocator are served by the second one, so nodes and bucket
    // arrays can be counted apart.
    alloc.small = &nodes;
  }
  void TearDown() override {
    EXPECT_EQ(Tracked::liveCount, 0);
    EXPECT_EQ(nodes.live(), 0);
    EXPECT_EQ(alloc.live(), 0);
    // Counts blocks handed back to an allocator that did not provide them.
    EXPECT_EQ(nodes.foreignFrees + alloc.foreignFrees, 0);
  }
  TrackingAllocator alloc{"main"};
  TrackingAllocator nodes{"small"};
};

TEST_F(HashtableTest, BucketsGrowThroughThePrimesWithoutHashingAgain) {
  IntTable t(alloc);
  EXPECT_EQ(t.bucket_count(), 0u);
  EXPECT_EQ(alloc.allocations + nodes.allocations, 0) << "a default table owns nothing";
  EXPECT_EQ(t.begin(), t.end());
  EXPECT_EQ(t.find(3), t.end());

  t.insert_unique(0);
  EXPECT_EQ(t.bucket_count(), 53u);
  EXPECT_EQ(alloc.live(), 1) << "the bucket array lives on the table's allocator";
  EXPECT_EQ(nodes.live(), 1) << "nodes come from the small-size allocator";
  // Fills the table to exactly one element per bucket, which is still allowed; growth comes only
  // with the next insertion.
  for (int i = 1; i < 53; ++i) t.insert_unique(i);
  EXPECT_EQ(t.bucket_count(), 53u);
  t.insert_unique(53);
  EXPECT_EQ(t.bucket_count(), 97u) << "the 54th element grows the table";
  EXPECT_EQ(alloc.live(), 1) << "the old bucket array was freed";

  // Keeps the element's address across several rehashes, to be compared after the loop.
  const int* early = &*t.find(7);
  for (int i = 54; i < 5000; ++i) {
    t.insert_unique(i);
    ASSERT_LE(t.size(), t.bucket_count());
  }
  // 5000 insertions and the lookup of 7 make 5001. The earlier lookup of 3 adds nothing, since the
  // table had no buckets then.
  EXPECT_EQ(CountingHash::calls, 5001) << "one hash per insertion and lookup, none for rehashing";
  EXPECT_EQ(&*t.find(7), early) << "rehashing moves nodes, not elements";
  for (int i = 0; i < 5000; ++i) ASSERT_NE(t.find(i), t.end()) << i;
  EXPECT_EQ(t.find(5000), t.end());
  // Iteration follows the buckets, not the key order, so the values are sorted before checking
  // that each occurs once.
  std::vector<int> seen(t.begin(), t.end());
  std::sort(seen.begin(), seen.end());
  ASSERT_EQ(seen.size(), 5000u);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(seen[i], i);
}

TEST_F(HashtableTest, UniqueAndEqualInsertionAndErasure) {
  IntTable t(alloc);
  EXPECT_TRUE(t.insert_unique(5).second);
  auto again = t.insert_unique(5);
  EXPECT_FALSE(again.second);
  EXPECT_EQ(*again.first, 5);
  // Keys 5 and 5 + 53 share a bucket with 53 buckets; equal keys stay together.
  t.insert_equal(58);
  // Mixes the two colliding keys on purpose: a table that simply put new nodes at one end of the
  // chain would separate equal keys.
  t.insert_equal(5);
  t.insert_equal(58);
  t.insert_equal(5);
  EXPECT_EQ(t.count(5), 3u);
  EXPECT_EQ(t.count(58), 2u);
  std::vector<int> chain(t.begin(), t.end());
  ASSERT_EQ(chain.size(), 5u);
  // Each inner element must equal at least one neighbour. That suffices here because both keys
  // occur more than once.
  for (unsigned i = 1; i + 1 < chain.size(); ++i)
    EXPECT_FALSE(chain[i] != chain[i - 1] && chain[i] != chain[i + 1]) << "equal keys are adjacent";
  auto range = t.equal_range(5);
  EXPECT_EQ(std::distance(range.first, range.second), 3);

  EXPECT_EQ(t.erase(5), 3u);
  EXPECT_EQ(t.size(), 2u);
  // Erasing through an iterator removes just that element, while erasing by key above removed all
  // three.
  t.erase(t.find(58));
  EXPECT_EQ(t.count(58), 1u);
  t.clear();
  EXPECT_TRUE(t.empty());
  // Clearing frees the nodes but keeps the bucket array.
  EXPECT_EQ(t.bucket_count(), 53u);
}

TEST_F(HashtableTest, RandomOperationsMatchTheReference) {
  mion::hash_map<int, Tracked> m(alloc);
  std::map<int, int> ref;
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937 rng(3);
  for (int step = 0; step < 20000; ++step) {
    // 3000 keys over 20000 steps make overwriting, erasing and missing a key all frequent.
    const int key = static_cast<int>(rng() % 3000);
    const unsigned op = rng() % 4;
    if (op < 2) {
      m[key] = Tracked(step);
      ref[key] = step;
    } else if (op == 2) {
      EXPECT_EQ(m.erase(key), ref.erase(key));
    } else {
      auto it = m.find(key);
      auto r = ref.find(key);
      ASSERT_EQ(it == m.end(), r == ref.end());
      if (r != ref.end()) {
        ASSERT_EQ(it->second.value, r->second);
        m.erase(it);
        ref.erase(r);
      }
    }
  }
  ASSERT_EQ(m.size(), ref.size());
  // One live value per element also shows that overwritten and erased values were destroyed.
  EXPECT_EQ(Tracked::liveCount, static_cast<long>(ref.size()));
  long visited = 0;
  for (const auto& kv : m) {
    ASSERT_EQ(kv.second.value, ref.at(kv.first));
    ++visited;
  }
  EXPECT_EQ(visited, static_cast<long>(ref.size()));
}

TEST_F(HashtableTest, CopyRebuildsOnTheTargetAllocator) {
  TrackingAllocator other("other");
  {
    mion::hash_map<int, Bound> m(alloc);
    // The argument is bound to the other allocator, yet the stored element must be bound to the
    // map's own.
    for (int i = 0; i < 100; ++i) m.insert(i, Bound(i, other));
    for (const auto& kv : m) EXPECT_EQ(kv.second.alloc, &alloc);
    mion::hash_map<int, Bound> copy(m, other);
    EXPECT_EQ(copy.bucket_count(), m.bucket_count());
    EXPECT_EQ(copy.size(), 100u);
    for (const auto& kv : copy) {
      EXPECT_EQ(kv.second.alloc, &other);
      EXPECT_EQ(kv.second.value, kv.first);
    }
    EXPECT_EQ(other.live(), 101) << "100 nodes and one bucket array";

    mion::hash_map<int, Bound> assigned(alloc);
    assigned.insert(1000, Bound(1, alloc));
    assigned = copy;
    EXPECT_EQ(assigned.size(), 100u);
    EXPECT_EQ(assigned.find(1000), assigned.end());
    for (const auto& kv : assigned) EXPECT_EQ(kv.second.alloc, &alloc) << "assignment builds on the target's allocator";
    EXPECT_EQ(other.live(), 101);

    mion::hash_map<int, Bound> mine(alloc);
    // The maps use different allocators, so exchanging pointers would leave 101 blocks on the
    // other one. The count of zero shows that the contents moved to storage from the target's
    // allocator.
    mine.swap(copy);
    EXPECT_EQ(mine.size(), 100u);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(other.live(), 0);
  }
  EXPECT_EQ(other.foreignFrees, 0);
}

TEST_F(HashtableTest, FailedInsertionLeavesTableUnchanged) {
  mion::hash_map<int, Tracked> m(alloc);
  m.insert(1, Tracked(1));
  // Zero makes the very next copy throw; -1 switches the failure off again.
  Tracked::copiesBeforeFailure = 0;
  EXPECT_THROW(m.insert(2, Tracked(2)), CopyFailure);
  Tracked::copiesBeforeFailure = -1;
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.find(2), m.end());
  EXPECT_EQ(nodes.live(), 1);

  for (int i = 0; i < 30; ++i) m.insert(100 + i, Tracked(i));
  const long live = Tracked::liveCount;
  // Lets the copy fail partway through the 31 elements, so the nodes already built must be
  // destroyed and freed again.
  Tracked::copiesBeforeFailure = 17;
  // The extra parentheses keep the comma in the template arguments from splitting the macro
  // argument.
  EXPECT_THROW((mion::hash_map<int, Tracked>(m, alloc)), CopyFailure);
  Tracked::copiesBeforeFailure = -1;
  EXPECT_EQ(Tracked::liveCount, live);
  EXPECT_EQ(nodes.live(), 31);
}

}  // namespace
