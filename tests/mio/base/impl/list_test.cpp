/*
 * Tests the linked list by watching both its contents and where its memory comes from. Each test
 * in the fixture builds lists on a main allocator whose small-size companion supplies the nodes,
 * and the tear-down demands that elements and memory are gone again. Within one allocator nodes
 * are relinked; between two allocators elements are copied, so that a node returns to the
 * allocator that made it. Copy failures are provoked through a static counter in the element type.
 */
#include "mio/base/impl/list.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "mio/base/impl/container_test_support.hpp"

using containertest::Bound;
using containertest::CopyFailure;
using containertest::Tracked;
using containertest::TrackingAllocator;

namespace {

// Returns the elements in forward order after walking the list backwards as well, since a wrong
// back link would not show in a forward walk.
std::vector<int> values(const mion::list<Tracked>& l) {
  std::vector<int> out;
  for (const Tracked& t : l) out.push_back(t.value);
  std::vector<int> backwards;
  for (auto it = l.rbegin(); it != l.rend(); ++it) backwards.insert(backwards.begin(), it->value);
  EXPECT_EQ(out, backwards) << "links agree in both directions";
  return out;
}

class ListTest : public ::testing::Test {
 protected:
  // The element counters are static and outlive a test, so each test starts by resetting them.
  void SetUp() override {
    Tracked::reset();
    alloc.small = &nodes;
  }
  // Runs after the test body, when its local lists are already destroyed; anything still alive
  // here has leaked. The foreign-free counts must be 0 as well, summed over both allocators.
  void TearDown() override {
    EXPECT_EQ(Tracked::liveCount, 0);
    EXPECT_EQ(alloc.live(), 0);
    EXPECT_EQ(nodes.live(), 0);
    EXPECT_EQ(alloc.foreignFrees + nodes.foreignFrees, 0);
  }
  TrackingAllocator alloc{"main"};
  TrackingAllocator nodes{"small"};
};

TEST_F(ListTest, InsertEraseAndNodesFromTheSmallSizeAllocator) {
  mion::list<Tracked> l(alloc);
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.size(), 0u);
  for (int i = 0; i < 4; ++i) l.push_back(Tracked(i));
  l.push_front(Tracked(-1));
  EXPECT_EQ(nodes.live(), 5);
  EXPECT_EQ(alloc.allocations, 0) << "nodes come from the small-size allocator";

  auto second = ++l.begin();
  auto it = l.insert(second, Tracked(100));
  EXPECT_EQ(it->value, 100);
  EXPECT_EQ(second->value, 0) << "insertion leaves other iterators valid";
  EXPECT_EQ(values(l), (std::vector<int>{-1, 100, 0, 1, 2, 3}));

  auto last = --l.end();
  it = l.erase(it);
  EXPECT_EQ(it, second);
  EXPECT_EQ(last->value, 3) << "erasure leaves other iterators valid";
  // The list is -1, 0, 1, 2, 3 at this point. The range starts at 0 and stops before 3, so -1 and
  // 3 remain, and second dies with its node.
  it = l.erase(++l.begin(), last);
  EXPECT_EQ(it, last);
  EXPECT_EQ(values(l), (std::vector<int>{-1, 3}));
  l.pop_front();
  l.pop_back();
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.begin(), l.end()) << "the sentinel points to itself";
  EXPECT_EQ(nodes.live(), 0);

  for (int i = 0; i < 3; ++i) l.push_back(Tracked(i));
  l.resize(5, Tracked(9));
  EXPECT_EQ(values(l), (std::vector<int>{0, 1, 2, 9, 9}));
  l.resize(2);
  EXPECT_EQ(values(l), (std::vector<int>{0, 1}));
  EXPECT_EQ(l.size(), 2u);
}

TEST_F(ListTest, SpliceRelinksOnOneAllocatorAndCopiesAcrossAllocators) {
  // Declared outside the inner block so that both outlive the lists that use them.
  TrackingAllocator otherMain("other"), otherNodes("other small");
  otherMain.small = &otherNodes;
  {
    mion::list<Tracked> dest(alloc), same(alloc), foreign(otherMain);
    dest.push_back(Tracked(1));
    dest.push_back(Tracked(4));
    same.push_back(Tracked(2));
    same.push_back(Tracked(3));
    const long copies = Tracked::copies;
    // The address of the element is kept to show that splicing moves the node itself and not a
    // copy.
    const Tracked* moved = &same.front();
    dest.splice(++dest.begin(), same);
    EXPECT_EQ(Tracked::copies, copies) << "nodes relinked, nothing copied";
    EXPECT_EQ(&*++dest.begin(), moved);
    EXPECT_TRUE(same.empty());
    EXPECT_EQ(values(dest), (std::vector<int>{1, 2, 3, 4}));

    foreign.push_back(Tracked(5));
    foreign.push_back(Tracked(6));
    // Relinking these nodes would later free them through the wrong allocator, so the elements are
    // copied into new nodes and the old ones released.
    dest.splice(dest.end(), foreign);
    EXPECT_TRUE(foreign.empty());
    EXPECT_EQ(otherNodes.live(), 0) << "source nodes went back to their allocator";
    EXPECT_EQ(nodes.live(), 6) << "the copies live in the destination's memory";
    EXPECT_EQ(values(dest), (std::vector<int>{1, 2, 3, 4, 5, 6}));

    mion::list<Tracked> theirs(otherMain);
    theirs.push_back(Tracked(7));
    // Each list keeps its allocator and only the contents change sides, so the node counts become
    // 1 and 6.
    dest.swap(theirs);
    EXPECT_EQ(values(dest), std::vector<int>{7});
    EXPECT_EQ(values(theirs), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(nodes.live(), 1);
    EXPECT_EQ(otherNodes.live(), 6);
  }
  EXPECT_EQ(otherNodes.live(), 0);
  EXPECT_EQ(otherNodes.foreignFrees, 0);
}

TEST_F(ListTest, SwapAndMoveOnOneAllocatorKeepTheSentinelsStraight) {
  mion::list<Tracked> a(alloc), b(alloc);
  a.push_back(Tracked(1));
  // The sentinel takes no allocation and sits in the list object, so the end nodes must be pointed
  // at their new owner. Swapping with an empty list also covers the case where a sentinel has to
  // point back to itself.
  a.swap(b);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(values(b), std::vector<int>{1});
  a.swap(b);
  EXPECT_EQ(values(a), std::vector<int>{1});
  mion::list<Tracked> c(std::move(a));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(values(c), std::vector<int>{1});
  c.push_back(Tracked(2));
  b = c;
  EXPECT_EQ(values(b), (std::vector<int>{1, 2}));
}

TEST_F(ListTest, FailedCopyLeavesListUnchanged) {
  mion::list<Tracked> l(alloc);
  l.push_back(Tracked(1));
  // Built before the failure counter is set, because filling the vector copies elements too.
  std::vector<Tracked> source{Tracked(5), Tracked(6), Tracked(7)};
  const long live = Tracked::liveCount;
  Tracked::copiesBeforeFailure = 2;
  // The range of three fails part-way, so nodes already built for it must be destroyed without
  // ever showing up in the list.
  EXPECT_THROW(l.insert(l.end(), source.begin(), source.end()), CopyFailure);
  Tracked::copiesBeforeFailure = 0;
  EXPECT_THROW(l.push_back(Tracked(3)), CopyFailure);
  Tracked::copiesBeforeFailure = -1;
  EXPECT_EQ(values(l), std::vector<int>{1});
  EXPECT_EQ(Tracked::liveCount, live);
  EXPECT_EQ(nodes.live(), 1);
}

TEST_F(ListTest, ElementsThatTakeAnAllocatorAreBuiltOnTheLists) {
  TrackingAllocator other("other");
  mion::list<Bound> l(alloc);
  // The element arrives bound to other, but the copy stored in the list is bound to the list's own
  // allocator.
  l.push_back(Bound(1, other));
  mion::list<Bound> copy(l, other);
  EXPECT_EQ(l.front().alloc, &alloc);
  EXPECT_EQ(copy.front().alloc, &other);
}

}  // namespace
