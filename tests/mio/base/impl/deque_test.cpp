/*
 * Checks a deque that keeps its elements in fixed-size blocks and reaches them through a map of
 * block pointers. The tests look at block and map counts, compare long operation sequences with
 * std::deque, and let a tracking allocator count the memory in use. They also cover swapping
 * between allocators and a refused allocation.
 */
#include "mio/base/impl/deque.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "mio/base/impl/container_test_support.hpp"

using containertest::Tracked;
using containertest::TrackingAllocator;

namespace {

// Twelve bytes do not divide a 512-byte block evenly: 42 elements take 504 bytes and 8 are left
// over.
struct Id12 {
  int a, b, c;
};
static_assert(sizeof(Id12) == 12);

class DequeTest : public ::testing::Test {
 protected:
  // The counters are static and shared by all tests, so each test has to start from zero.
  void SetUp() override { Tracked::reset(); }
  void TearDown() override {
    // Deques local to a test body are destroyed before this runs, so a live element or block here
    // is a leak.
    EXPECT_EQ(Tracked::liveCount, 0);
    EXPECT_EQ(alloc.live(), 0);
    EXPECT_EQ(alloc.foreignFrees, 0);
  }
  TrackingAllocator alloc;
};

TEST_F(DequeTest, FirstPushMakesAnEightSlotMapWithOneBlockAtSlotThree) {
  mion::deque<unsigned char> d(alloc);
  EXPECT_EQ(alloc.allocations, 0) << "a default deque owns nothing";
  EXPECT_EQ(d.begin(), d.end());
  d.push_back(1);
  EXPECT_EQ(d.mapSize_(), 8u);
  EXPECT_EQ(d.startSlot_(), 3u);
  EXPECT_EQ(d.blockCount_(), 1u);
  EXPECT_EQ(alloc.live(), 2) << "map and one block";
  EXPECT_EQ(mion::deque<unsigned char>::blockSize, 512u);
  d.clear();
  EXPECT_EQ(alloc.live(), 0) << "clear frees blocks and map";
  EXPECT_EQ(d.mapSize_(), 0u);
}

TEST_F(DequeTest, TheLastSlotOfABlockAlreadyAllocatesTheNext) {
  mion::deque<Id12> d(alloc);
  EXPECT_EQ(mion::deque<Id12>::blockSize, 42u);
  for (int i = 0; i < 41; ++i) d.push_back(Id12{i, 0, 0});
  EXPECT_EQ(d.blockCount_(), 1u);
  // Index 41 is the last of slots 0 to 41, so the second block appears although no element is in
  // it yet.
  d.push_back(Id12{41, 0, 0});
  EXPECT_EQ(d.blockCount_(), 2u) << "the 42nd push fills the last slot and makes the next block";
  EXPECT_EQ(d.size(), 42u);
  EXPECT_EQ(d.back().a, 41);
  // Popping the first block's elements frees it.
  for (int i = 0; i < 42; ++i) {
    EXPECT_EQ(d.front().a, i);
    d.pop_front();
  }
  EXPECT_TRUE(d.empty());
  // The remaining block is the one made early; the end position now stands in it.
  EXPECT_EQ(d.blockCount_(), 1u);
}

TEST_F(DequeTest, RandomOperationsMatchTheReference) {
  std::mt19937 rng(7);
  mion::deque<Tracked> d(alloc);
  std::deque<int> ref;
  for (int step = 0; step < 20000; ++step) {
    // Pushes take 7 of 10 values and pops 3, so the deque grows by about 0.4 elements a step, to
    // roughly 8000. The fixed seed makes each run repeat the same sequence.
    const unsigned op = rng() % 10;
    if (op < 4) {
      d.push_back(Tracked(step));
      ref.push_back(step);
    } else if (op < 7) {
      d.push_front(Tracked(step));
      ref.push_front(step);
    } else if (!ref.empty() && op < 9) {
      d.pop_front();
      ref.pop_front();
    } else if (!ref.empty()) {
      d.pop_back();
      ref.pop_back();
    }
    ASSERT_EQ(d.size(), ref.size());
    if (!ref.empty()) {
      ASSERT_EQ(d.front().value, ref.front());
      ASSERT_EQ(d.back().value, ref.back());
    }
    if (step % 997 == 0) {
      ASSERT_EQ(d.end() - d.begin(), static_cast<long>(ref.size()));
      unsigned long i = 0;
      for (const Tracked& t : d) ASSERT_EQ(t.value, ref[i++]);
      for (i = 0; i < ref.size(); i += 13) ASSERT_EQ(d[i].value, ref[i]);
    }
  }
  EXPECT_EQ(Tracked::liveCount, static_cast<long>(ref.size()));
  // The extra one is the map. This must be checked before the copy below, which draws on the same
  // allocator.
  EXPECT_EQ(alloc.live(), static_cast<long>(d.blockCount_() + 1));

  mion::deque<Tracked> copy(d, alloc);
  ASSERT_EQ(copy.size(), d.size());
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), d.begin()));
}

TEST_F(DequeTest, MapGrowsAtTheBackAndRecentresWhenRoomy) {
  mion::deque<int> d(alloc);
  const unsigned long perBlock = mion::deque<int>::blockSize;
  for (unsigned long i = 0; i < perBlock * 5; ++i) d.push_back(static_cast<int>(i));
  // Five full blocks plus the one made early. Starting at slot 3, five blocks fill slots 3 to 7,
  // so the sixth makes the map grow.
  EXPECT_EQ(d.blockCount_(), 6u);
  EXPECT_EQ(d.mapSize_(), 8u + 8u + 2u) << "map size + max(map size, 1) + 2";
  for (unsigned long i = 0; i < perBlock * 5; ++i) ASSERT_EQ(d[i], static_cast<int>(i));
  // Drop from the front, then keep pushing at the back: the block pointers
  // move to the centre of the same map.
  for (unsigned long i = 0; i < perBlock * 5; ++i) d.pop_front();
  const unsigned long mapSize = d.mapSize_();
  // Each push is followed by a pop, so one or two blocks are in use while they move along the map.
  for (unsigned long i = 0; i < perBlock * 12; ++i) {
    d.push_back(1);
    d.pop_front();
  }
  EXPECT_EQ(d.mapSize_(), mapSize);
  EXPECT_EQ(d.size(), 0u);
}

TEST_F(DequeTest, SwapAcrossAllocatorsCopies) {
  TrackingAllocator other("other");
  {
    mion::deque<Tracked> a(alloc), b(other);
    a.push_back(Tracked(1));
    b.push_back(Tracked(2));
    b.push_back(Tracked(3));
    a.swap(b);
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1].value, 3);
    EXPECT_EQ(b.front().value, 1);
    // Each deque still holds one map and one block from its own allocator, so only the elements
    // changed sides.
    EXPECT_EQ(alloc.live(), 2);
    EXPECT_EQ(other.live(), 2);
  }
  EXPECT_EQ(other.live(), 0);
  EXPECT_EQ(other.foreignFrees, 0);
}

TEST_F(DequeTest, RefusedBlockRaisesAndKeepsContents) {
  mion::deque<Id12> d(alloc);
  for (int i = 0; i < 41; ++i) d.push_back(Id12{i, 0, 0});
  // With 41 elements the next push needs a new block, so this makes that very push fail.
  alloc.failAfter = 0;
  EXPECT_THROW(d.push_back(Id12{41, 0, 0}), mion::bad_alloc);
  alloc.failAfter = -1;
  EXPECT_EQ(d.size(), 41u);
  EXPECT_EQ(d.back().a, 40);
  d.push_back(Id12{41, 0, 0});
  EXPECT_EQ(d.size(), 42u);
}

}  // namespace
