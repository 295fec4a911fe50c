/*
 * Exercises the vector on element and allocator types that count copies, live objects and blocks,
 * and that can be told to fail. Most tests compare the contents with a std::vector, a plain copy
 * or a fixed list after the same operation. The fixture then checks after each test that no
 * element and no block is left. Together they cover growth, insertion from the vector's own
 * elements, recovery from failures and the rule that storage stays with the allocator of its
 * vector.
 */
#include "mio/base/impl/vector.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mio/base/impl/container_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"

using containertest::Bound;
using containertest::CopyFailure;
using containertest::Tracked;
using containertest::TrackingAllocator;

namespace {

// Copies the value member of each element into a std::vector, so that vectors of different element
// types can be compared and printed the same way.
template <class T>
std::vector<int> values(const mion::vector<T>& v) {
  std::vector<int> out;
  for (const T& e : v) out.push_back(static_cast<int>(e.value));
  return out;
}

// Plain integers have no value member; overload resolution prefers this non-template function for
// them.
std::vector<int> values(const mion::vector<int>& v) { return std::vector<int>(v.begin(), v.end()); }

// The counters in Tracked are static and carry over between tests, so they are reset before each
// one. The final checks run after the test body has ended and its local vectors are gone, while
// the allocator, a member of the fixture, still exists.
class VectorTest : public ::testing::Test {
 protected:
  void SetUp() override { Tracked::reset(); }
  void TearDown() override {
    EXPECT_EQ(Tracked::liveCount, 0) << "every element destroyed exactly once";
    EXPECT_EQ(alloc.live(), 0);
    EXPECT_EQ(alloc.foreignFrees, 0);
  }
  TrackingAllocator alloc;
};

TEST_F(VectorTest, GrowthFollowsSizePlusMaxOfSizeAndAdded) {
  mion::vector<int> v(alloc);
  EXPECT_EQ(alloc.allocations, 0) << "an empty vector owns no memory";
  EXPECT_EQ(v.data(), nullptr);
  // Pushing onto size s without room gives s + max(s, 1): 0 to 1, 1 to 2, 2 to 4, then 4 to 8. The
  // fourth push still fits, hence the repeated 4.
  const unsigned long expected[] = {1, 2, 4, 4, 8};
  for (int i = 0; i < 5; ++i) {
    v.push_back(i);
    EXPECT_EQ(v.capacity(), expected[i]) << "after " << i + 1 << " pushes";
  }
  EXPECT_EQ(alloc.live(), 1) << "old blocks are freed";
  EXPECT_EQ(values(v), (std::vector<int>{0, 1, 2, 3, 4}));

  mion::vector<int> r(alloc);
  r.resize(10);
  EXPECT_EQ(r.capacity(), 10u);
  r.resize(11, 7);
  // Growing from 10 to 11 follows the same rule: 10 + max(10, 1) = 20.
  EXPECT_EQ(r.capacity(), 20u);
  EXPECT_EQ(r[10], 7);
  r.resize(3);
  EXPECT_EQ(r.size(), 3u);
  EXPECT_EQ(r.capacity(), 20u);

  mion::vector<int> copy(r, alloc);
  EXPECT_EQ(copy.capacity(), 3u) << "copies allocate exactly";
  // A request below the present capacity changes nothing, so reserve cannot be used to shrink.
  r.reserve(5);
  EXPECT_EQ(r.capacity(), 20u);
}

TEST_F(VectorTest, InsertAndEraseInTheMiddleMatchTheReference) {
  // The counts lie below and above the number of elements behind the position. With size 5 and
  // position 1, four elements follow: inserting 2 in place leaves part of the tail moving within
  // built elements, while inserting 6 moves all of it beyond the old end.
  struct Case {
    unsigned long size, reserve, pos, count;
  };
  const Case cases[] = {
      {0, 0, 0, 1},  {5, 0, 0, 1},  {5, 0, 2, 1},  {5, 0, 5, 1},  {5, 0, 2, 3}, {5, 16, 2, 1},
      {5, 16, 1, 2}, {5, 16, 1, 6}, {5, 16, 0, 9}, {5, 16, 5, 4}, {8, 9, 3, 1}, {8, 9, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " reserve " << c.reserve << " pos " << c.pos << " count "
                                      << c.count);
    mion::vector<Tracked> v(alloc);
    std::vector<int> ref;
    v.reserve(c.reserve);
    for (unsigned long i = 0; i < c.size; ++i) {
      v.push_back(Tracked(static_cast<int>(i)));
      ref.push_back(static_cast<int>(i));
    }
    // The marker -1 does not occur among the original values, so a misplaced or lost element is
    // visible in the comparison.
    auto it = v.insert(v.begin() + c.pos, c.count, Tracked(-1));
    ref.insert(ref.begin() + c.pos, c.count, -1);
    EXPECT_EQ(it, v.begin() + c.pos);
    EXPECT_EQ(values(v), ref);
    EXPECT_EQ(Tracked::liveCount, static_cast<long>(v.size()));

    it = v.erase(v.begin() + c.pos);
    ref.erase(ref.begin() + c.pos);
    EXPECT_EQ(it, v.begin() + c.pos);
    EXPECT_EQ(values(v), ref);
    if (v.size() >= 2) {
      // Removes everything between the first and the last element. With two elements the range is
      // empty and the vector must stay as it is.
      v.erase(v.begin() + 1, v.end() - 1);
      ref.erase(ref.begin() + 1, ref.end() - 1);
      EXPECT_EQ(values(v), ref);
    }
    EXPECT_EQ(Tracked::liveCount, static_cast<long>(v.size()));
  }
}

// A range from inside the vector is read as it was before the insertion.
template <class T>
void checkSelfInsert(TrackingAllocator& alloc, unsigned long spare) {
  // Seven positions combined with the 21 non-empty ranges of six elements, so the range lies
  // before, behind and across the insertion point.
  for (unsigned long pos = 0; pos <= 6; ++pos) {
    for (unsigned long first = 0; first < 6; ++first) {
      for (unsigned long last = first + 1; last <= 6; ++last) {
        mion::vector<T> v(alloc);
        // With no spare room the insertion needs a new block; with 10 spare places even the
        // longest range of 6 fits, and the source elements are shifted in place.
        v.reserve(6 + spare);
        for (int i = 0; i < 6; ++i) v.push_back(T(10 + i));
        // The range is copied out first, so the expected result comes from an insertion whose
        // source lies outside the vector.
        mion::vector<T> source(v.begin() + first, v.begin() + last, alloc);
        mion::vector<T> expected(v, alloc);
        expected.insert(expected.begin() + pos, source.begin(), source.end());

        v.insert(v.begin() + pos, v.begin() + first, v.begin() + last);
        ASSERT_EQ(values(v), values(expected)) << "pos " << pos << " range [" << first << ", " << last << ")";
      }
    }
    // One element of the vector inserted several times.
    mion::vector<T> v(alloc);
    v.reserve(6 + spare);
    for (int i = 0; i < 6; ++i) v.push_back(T(10 + i));
    std::vector<int> ref = values(v);
    const int picked = ref[3];
    // The argument is a reference into the vector. In place, inserting at or before index 3 moves
    // another value to that address; the value from before the call has to be used.
    v.insert(v.begin() + pos, 3, v[3]);
    ref.insert(ref.begin() + pos, 3, picked);
    ASSERT_EQ(values(v), ref) << "fill from element 3 at " << pos;
  }
}

// A trivially copyable element next to Tracked, which counts its copies, so the same checks run on
// both kinds of type.
struct Num {
  int value;
  Num(int v) : value(v) {}
};

TEST_F(VectorTest, InsertingOwnElementsEqualsInsertingACopy) {
  checkSelfInsert<Num>(alloc, 0);
  checkSelfInsert<Num>(alloc, 10);
  checkSelfInsert<Tracked>(alloc, 0);
  checkSelfInsert<Tracked>(alloc, 10);
  mion::vector<int> v(alloc);
  for (int i = 0; i < 4; ++i) v.push_back(i);
  // Four elements fill the capacity of 4, so the block is replaced while the argument still refers
  // to the old one. The next push has room and takes its argument from the same block.
  v.push_back(v[0]);  // aliasing push at full capacity
  v.push_back(v[4]);
  EXPECT_EQ(values(v), (std::vector<int>{0, 1, 2, 3, 0, 0}));
}

TEST_F(VectorTest, FailedCopyDuringGrowthLeavesVectorUnchanged) {
  mion::vector<Tracked> v(alloc);
  for (int i = 0; i < 4; ++i) v.push_back(Tracked(i));
  ASSERT_EQ(v.capacity(), 4u);
  const Tracked* oldData = v.data();
  const long blocks = alloc.live();
  const long live = Tracked::liveCount;

  const long failAt[] = {0, 1, 3, 4};  // the new element, then the relocated ones
  for (long n : failAt) {
    SCOPED_TRACE(n);
    // Lets n copies succeed before one throws. A push at full capacity makes five copies, the new
    // element and four old ones, so 4 fails at the very last.
    Tracked::copiesBeforeFailure = n;
    EXPECT_THROW(v.push_back(Tracked(9)), CopyFailure);
    // A negative value turns the failure off again, so that later copies are not hit by it.
    Tracked::copiesBeforeFailure = -1;
    EXPECT_EQ(v.data(), oldData);
    EXPECT_EQ(v.capacity(), 4u);
    EXPECT_EQ(values(v), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(alloc.live(), blocks) << "the new block went back";
    EXPECT_EQ(Tracked::liveCount, live) << "built copies were destroyed";
  }
  // Three more elements do not fit in four places, so the insertion needs a new block and fails
  // part of the way through filling it.
  Tracked::copiesBeforeFailure = 2;
  EXPECT_THROW(v.insert(v.begin() + 1, 3, Tracked(9)), CopyFailure);
  Tracked::copiesBeforeFailure = -1;
  EXPECT_EQ(values(v), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(Tracked::liveCount, live);
}

TEST_F(VectorTest, SwapKeepsEachVectorsStorageInItsOwnAllocator) {
  TrackingAllocator other("other");
  {
    mion::vector<Tracked> a(alloc), b(alloc);
    for (int i = 0; i < 3; ++i) a.push_back(Tracked(i));
    b.push_back(Tracked(7));
    const Tracked* aData = a.data();
    const long copies = Tracked::copies;
    a.swap(b);
    EXPECT_EQ(Tracked::copies, copies) << "same allocator: no element copied";
    EXPECT_EQ(b.data(), aData);
    EXPECT_EQ(values(a), std::vector<int>{7});

    mion::vector<Tracked> c(other);
    c.push_back(Tracked(42));
    c.push_back(Tracked(43));
    // Blocks cannot change hands between different allocators, so the contents move to the other
    // side while each vector keeps its allocator and holds storage from it.
    mion::swap(b, c);
    EXPECT_EQ(values(b), (std::vector<int>{42, 43}));
    EXPECT_EQ(values(c), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(alloc.owns(b.data()));
    EXPECT_TRUE(other.owns(c.data()));
    EXPECT_EQ(&b.get_allocator(), &alloc);
    EXPECT_EQ(&c.get_allocator(), &other);
    EXPECT_EQ(other.live(), 1) << "the old block went back to its own allocator";
  }
  EXPECT_EQ(other.live(), 0);
  EXPECT_EQ(other.foreignFrees, 0);
}

TEST_F(VectorTest, ElementsThatTakeAnAllocatorAreBuiltOnTheVectors) {
  TrackingAllocator other("other");
  {
    mion::vector<Bound> v(alloc);
    Bound foreign(5, other);
    v.push_back(foreign);
    v.insert(v.begin(), 2, foreign);
    // Adds two elements to the three present, so building by push, insert and resize is covered.
    v.resize(5, foreign);
    for (const Bound& b : v) EXPECT_EQ(b.alloc, &alloc);

    mion::vector<mion::vector<int>> nested(alloc);
    mion::vector<int> inner(other);
    inner.push_back(1);
    nested.push_back(inner);
    // Although moved from, inner must keep its element: its block belongs to another allocator and
    // cannot be taken over by a vector built on this one.
    nested.push_back(std::move(inner));
    EXPECT_EQ(&nested[0].get_allocator(), &alloc);
    EXPECT_EQ(&nested[1].get_allocator(), &alloc);
    EXPECT_EQ(inner.size(), 1u) << "a vector on another allocator is copied, not stolen";
  }
  EXPECT_EQ(other.foreignFrees, 0);
}

TEST_F(VectorTest, AssignHandlesGrowthShrinkAndOwnSubrange) {
  mion::vector<Tracked> v(alloc);
  for (int i = 0; i < 6; ++i) v.push_back(Tracked(i));
  // Source and target overlap: elements 2 to 5 go to places 0 to 3, so each has to be read before
  // it is overwritten or destroyed.
  v.assign(v.begin() + 2, v.end());
  EXPECT_EQ(values(v), (std::vector<int>{2, 3, 4, 5}));
  const Tracked* data = v.data();
  v.assign(3, Tracked(8));
  EXPECT_EQ(v.data(), data) << "fits: no new block";
  EXPECT_EQ(values(v), (std::vector<int>{8, 8, 8}));
  std::vector<Tracked> longer(9, Tracked(1));
  v.assign(longer.begin(), longer.end());
  EXPECT_EQ(v.capacity(), 9u) << "assign beyond the capacity allocates exactly";
  EXPECT_EQ(v.size(), 9u);
  mion::vector<Tracked> w(alloc);
  w = v;
  EXPECT_EQ(values(w), values(v));
  w.clear();
  EXPECT_TRUE(w.empty());
}

TEST_F(VectorTest, CountAboveTheLimitRaisesBadAllocationBeforeAllocating) {
  mion::vector<char> chars(alloc);
  try {
    // This is 2^64 - 8, one above the limit of 2^64 - 9 for one-byte elements.
    chars.reserve(18446744073709551608UL);
    FAIL() << "no exception";
  } catch (const mion::bad_alloc& e) {
    EXPECT_EQ(e.error_no(), 1000002);
    EXPECT_STREQ(e.get_msgarg_by_name("items: "), "18446744073709551608");
    e.dump();
  }
  mion::vector<double> doubles(alloc);
  // For eight-byte elements the limit is divided by 8 and rounded down, giving
  // 2305843009213693950. One more element would need 2^64 - 8 bytes.
  EXPECT_THROW(doubles.resize(2305843009213693951UL), mion::bad_alloc);
  EXPECT_THROW(doubles.insert(doubles.begin(), 2305843009213693951UL, 1.0), mion::bad_alloc);
  EXPECT_EQ(mion::vector<double>::max_size(), 2305843009213693950UL);
  EXPECT_EQ(mion::vector<char>::max_size(), 18446744073709551607UL);
  EXPECT_EQ(alloc.allocations, 0);
}

TEST_F(VectorTest, RefusedAllocationRaisesAndKeepsContents) {
  mion::vector<int> v(alloc);
  v.push_back(1);
  // Refuses the next allocation. The vector is full with one element, so the second push has to
  // ask for a block.
  alloc.failAfter = 0;
  EXPECT_THROW(v.push_back(2), mion::bad_alloc);
  alloc.failAfter = -1;
  EXPECT_EQ(values(v), std::vector<int>{1});
}

}  // namespace
