/*
 * Checks the balanced tree behind the mion set, map and multimap, under red-black and AVL
 * balancing, by driving the containers through their public calls and then inspecting raw nodes.
 * TreeChecker starts at the header node, whose parent link is the root, and recurses down to
 * compare links, order and balance fields with what it recomputes. The fixtures route small blocks
 * to a second tracking allocator, so node memory is counted apart from other memory. A test builds
 * its containers on the fixture's allocator, and TearDown then expects zero live blocks, which
 * works because the test's local containers are already destroyed by that time.
 */
#include "mio/base/impl/bin_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mio/base/impl/container_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/map.hpp"
#include "mio/base/impl/set.hpp"

using containertest::Bound;
using containertest::CopyFailure;
using containertest::Tracked;
using containertest::TrackingAllocator;

namespace {

using Node = mion::tree_node_base;

// The downcast is unchecked, so V must be exactly the value type stored in the tree. It must not
// be called on the header, which marks the end and is not an element.
template <class V>
const V& valueOf(const Node* n) {
  return *static_cast<mion::tree_node<V>*>(const_cast<Node*>(n))->value();
}

// Walks the whole tree and checks links, order, the header's extremes and
// count, and the balancer's own invariant. Answers the subtree height.
template <class V, class Balancer>
struct TreeChecker {
  const Node* header;
  // Grows during the walk and is never reset, so a checker is good for one run; the tests build a
  // fresh one each time.
  long nodes = 0;

  int check(const Node* n, const Node* parent, int& blackHeight) {
    // An empty subtree counts as one black level. A black node over two red leaves therefore gets
    // 1 from each leaf, since red adds nothing, and reports 2 itself.
    if (!n) {
      blackHeight = 1;
      return 0;
    }
    ++nodes;
    EXPECT_EQ(n->m_parent, parent) << "parent link";
    if (n->m_left) {
      // Tests "not less" rather than "greater", so equal keys pass. Only direct children are
      // compared here; the order of the whole sequence is covered by comparing with std::set in
      // the tests.
      EXPECT_FALSE(valueOf<V>(n) < valueOf<V>(n->m_left)) << "left child not above node";
    }
    if (n->m_right) {
      EXPECT_FALSE(valueOf<V>(n->m_right) < valueOf<V>(n)) << "right child not below node";
    }
    int leftBlack = 0, rightBlack = 0;
    const int hl = check(n->m_left, n, leftBlack);
    const int hr = check(n->m_right, n, rightBlack);
    // m_balance depends on the balancer: for red-black it is a colour, 0 red and 1 black; for AVL
    // it is right height minus left height, so a node with just a left leaf holds -1.
    if constexpr (std::is_same_v<Balancer, mion::rb_tree_balancier>) {
      EXPECT_TRUE(n->m_balance == 0 || n->m_balance == 1) << "colour " << n->m_balance;
      if (n->m_balance == 0) {
        EXPECT_TRUE(!n->m_left || n->m_left->m_balance == 1) << "red node with red child";
        EXPECT_TRUE(!n->m_right || n->m_right->m_balance == 1) << "red node with red child";
      }
      EXPECT_EQ(leftBlack, rightBlack) << "black heights differ";
      blackHeight = leftBlack + (n->m_balance == 1 ? 1 : 0);
    } else {
      EXPECT_EQ(n->m_balance, hr - hl) << "AVL balance field";
      EXPECT_LE(std::abs(hr - hl), 1) << "AVL heights";
      blackHeight = 0;
    }
    return 1 + std::max(hl, hr);
  }

  void run(unsigned long count) {
    const Node* root = header->m_parent;
    EXPECT_EQ(header->m_balance, Balancer::headerMark);
    // An empty tree has a null root and a header whose left and right links point back to itself,
    // which is why begin() and end() can coincide.
    if (!root) {
      EXPECT_EQ(count, 0u);
      EXPECT_EQ(header->m_left, header);
      EXPECT_EQ(header->m_right, header);
      return;
    }
    if constexpr (std::is_same_v<Balancer, mion::rb_tree_balancier>) {
      EXPECT_EQ(root->m_balance, 1) << "root black";
    }
    int bh = 0;
    // The root's parent is the header, not null, so the header is passed as the expected parent.
    check(root, header, bh);
    EXPECT_EQ(nodes, static_cast<long>(count));
    EXPECT_EQ(header->m_left, Node::minimum_left(const_cast<Node*>(root)));
    EXPECT_EQ(header->m_right, Node::maximum_right(const_cast<Node*>(root)));
  }
};

template <class Balancer>
class TreeBalance : public ::testing::Test {
 protected:
  // Must happen before a container is built: a node allocated before the redirect would be counted
  // on alloc instead of nodes.
  void SetUp() override { alloc.small = &nodes; }
  void TearDown() override {
    EXPECT_EQ(nodes.live(), 0);
    EXPECT_EQ(alloc.live(), 0);
    EXPECT_EQ(nodes.foreignFrees + alloc.foreignFrees, 0);
  }
  TrackingAllocator alloc{"main"};
  TrackingAllocator nodes{"small"};
};
using Balancers = ::testing::Types<mion::rb_tree_balancier, mion::avl_tree_balancier>;
// Instantiates every TYPED_TEST of this suite once per balancer, with TypeParam naming the
// balancer.
TYPED_TEST_SUITE(TreeBalance, Balancers);

TYPED_TEST(TreeBalance, InvariantsHoldThroughManyInsertsAndErases) {
  using Set = mion::set<int, mion::less<int>, TypeParam>;
  Set s(this->alloc);
  std::set<int> ref;
  // The fixed seed makes the operation sequence the same on each run, so a failure can be
  // reproduced.
  std::mt19937 rng(11);
  // The ASSERT macros return from this lambda, not from the test, so the steps after a failed
  // verify still run.
  auto verify = [&] {
    TreeChecker<int, TypeParam> checker{s.tree_().header_()};
    checker.run(s.size());
    ASSERT_EQ(s.size(), ref.size());
    ASSERT_TRUE(std::equal(s.begin(), s.end(), ref.begin(), ref.end()));
  };
  // Ascending, descending and random insertions stress every rotation.
  for (int i = 0; i < 300; ++i) s.insert(i);
  for (int i = 1000; i > 700; --i) s.insert(i);
  for (int i = 0; i < 300; ++i) ref.insert(i);
  for (int i = 1000; i > 700; --i) ref.insert(i);
  verify();
  for (int step = 0; step < 6000; ++step) {
    const int key = static_cast<int>(rng() % 1500);
    // Two thirds of the steps insert and one third erase. Keys reach 1499, past those loaded
    // above, so duplicate inserts and erasures of absent keys occur too, and their results must
    // match std::set.
    if (rng() % 3) {
      EXPECT_EQ(s.insert(key).second, ref.insert(key).second);
    } else {
      EXPECT_EQ(s.erase(key), ref.erase(key));
    }
    if (step % 500 == 0) verify();
  }
  verify();
  // Iterating backwards from end visits the same keys.
  std::vector<int> backwards;
  // end() has no element, so the iterator steps back before it is read.
  for (auto it = s.end(); it != s.begin();) backwards.push_back(*--it);
  EXPECT_TRUE(std::equal(backwards.begin(), backwards.end(), ref.rbegin(), ref.rend()));
  EXPECT_EQ(this->alloc.allocations, 0) << "tree nodes come from the small-size allocator";

  // Erasing one by one ends in exactly the state clear leaves.
  while (!s.empty()) {
    s.erase(s.begin());
    // Zero is also a multiple of 97, so the last erase sends the checker through its empty-tree
    // branch.
    if (s.size() % 97 == 0) {
      TreeChecker<int, TypeParam> checker{s.tree_().header_()};
      checker.run(s.size());
    }
  }
  const Node* h = s.tree_().header_();
  EXPECT_EQ(h->m_parent, nullptr);
  EXPECT_EQ(h->m_left, h);
  EXPECT_EQ(h->m_right, h);
  EXPECT_EQ(h->m_balance, TypeParam::headerMark);
  EXPECT_EQ(this->nodes.live(), 0);
}

TYPED_TEST(TreeBalance, CopyHasTheSameShapeAndBalanceFields) {
  using Set = mion::set<int, mion::less<int>, TypeParam>;
  TrackingAllocator other("other");
  Set s(this->alloc);
  // 211 is prime, so these 200 keys are distinct and arrive out of order. The erase loop also asks
  // for keys that were never added: i = 35 gives 385 % 211 = 174.
  for (int i = 0; i < 200; ++i) s.insert((i * 37) % 211);
  for (int i = 0; i < 50; ++i) s.erase((i * 11) % 211);
  {
    Set copy(s, other);
    struct Same {
      static void walk(const Node* a, const Node* b) {
        // Stops this branch when one side is null and the other is not, before the missing node
        // would be dereferenced.
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (!a) return;
        EXPECT_EQ(valueOf<int>(a), valueOf<int>(b));
        EXPECT_EQ(a->m_balance, b->m_balance);
        walk(a->m_left, b->m_left);
        walk(a->m_right, b->m_right);
      }
    };
    Same::walk(s.tree_().header_()->m_parent, copy.tree_().header_()->m_parent);
    TreeChecker<int, TypeParam> checker{copy.tree_().header_()};
    checker.run(copy.size());
    // One live block per element shows that the copy took its nodes from the allocator it was
    // given and not from the source's.
    EXPECT_EQ(other.live(), static_cast<long>(s.size()));

    Set assigned(this->alloc);
    assigned.insert(5000);
    assigned = copy;
    EXPECT_TRUE(std::equal(assigned.begin(), assigned.end(), s.begin(), s.end()));
    // The count on other is unchanged although the assigned-from set lives there.
    EXPECT_EQ(other.live(), static_cast<long>(s.size())) << "assignment builds on the target's allocator";
  }
  EXPECT_EQ(other.live(), 0);
  EXPECT_EQ(other.foreignFrees, 0);
}

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tracked counts in static members, which would otherwise carry over from one test to the
    // next.
    Tracked::reset();
    alloc.small = &nodes;
  }
  void TearDown() override {
    EXPECT_EQ(Tracked::liveCount, 0);
    EXPECT_EQ(nodes.live(), 0);
    EXPECT_EQ(alloc.live(), 0);
    EXPECT_EQ(nodes.foreignFrees + alloc.foreignFrees, 0);
  }
  TrackingAllocator alloc{"main"};
  TrackingAllocator nodes{"small"};
};

TEST_F(TreeTest, SetInsertOfAnExistingKeyAnswersTheExistingElement) {
  mion::set<int> s(alloc);
  auto first = s.insert(4);
  EXPECT_TRUE(first.second);
  s.insert(2);
  s.insert(9);
  auto again = s.insert(4);
  EXPECT_FALSE(again.second);
  EXPECT_EQ(again.first, first.first);
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.count(4), 1u);
  EXPECT_EQ(s.count(5), 0u);
  EXPECT_EQ(s.find(5), s.end());
  EXPECT_EQ(*s.lower_bound(5), 9);
  EXPECT_EQ(s.upper_bound(9), s.end());
}

TEST_F(TreeTest, ErasingANodeWithTwoChildrenKeepsOtherIteratorsValid) {
  mion::map<int, Tracked> m(alloc);
  // These keys give 30 the children 20 and 40, and 40 the children 35 and 45, so erasing 30 is the
  // two-child case.
  for (int k : {50, 30, 70, 20, 40, 60, 80, 35, 45}) m.insert(k, Tracked(k));
  auto successor = m.find(35);  // leftmost of 30's right subtree: takes 30's place
  auto other = m.find(80);
  const Tracked* kept = &successor->second;
  m.erase(m.find(30));
  EXPECT_EQ(&successor->second, kept) << "the successor node moved, not its value";
  EXPECT_EQ(successor->first, 35);
  EXPECT_EQ(other->first, 80);
  // Stepping on from the relocated node proves that its links were rebuilt, not just its value
  // kept.
  EXPECT_EQ((++successor)->first, 40);
  TreeChecker<mion::map<int, Tracked>::value_type, mion::rb_tree_balancier> checker{m.impl_().header_()};
  checker.run(m.size());
}

TEST_F(TreeTest, MultimapKeepsEqualKeysInInsertionOrder) {
  mion::multimap<int, int> m(alloc);
  // The second number is the position in the insertion sequence, so key 2 must come back as 0, 2,
  // 4, 6.
  const int order[][2] = {{2, 0}, {1, 1}, {2, 2}, {3, 3}, {2, 4}, {1, 5}, {2, 6}};
  for (const auto& kv : order) m.insert(kv[0], kv[1]);
  std::vector<int> twos;
  for (auto range = m.equal_range(2); range.first != range.second; ++range.first) twos.push_back(range.first->second);
  EXPECT_EQ(twos, (std::vector<int>{0, 2, 4, 6}));
  EXPECT_EQ(m.count(1), 2u);
  EXPECT_EQ(m.erase(2), 4u);
  EXPECT_EQ(m.size(), 3u);
}

TEST_F(TreeTest, IndexingInsertsOnceAndAssigningAnExistingKeyChangesOnlyItsValue) {
  mion::map<int, Tracked> m(alloc);
  m[5] = Tracked(50);
  EXPECT_EQ(m.size(), 1u);
  m[7] = Tracked(70);
  const Tracked* seven = &m.find(7)->second;
  m[7] = Tracked(71);
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(&m.find(7)->second, seven) << "no new element";
  EXPECT_EQ(m.find(7)->second.value, 71);
  EXPECT_EQ(m.find(5)->second.value, 50);
  // This reference points into the element for key 9 and is invalid once that key is erased below.
  const Tracked& read = m[9];
  EXPECT_EQ(read.value, 0) << "reading an absent key inserts a default value";
  EXPECT_EQ(m.size(), 3u);
  // Unlike indexing followed by assignment, insert leaves the value of an existing key alone.
  auto inserted = m.insert(5, Tracked(1));
  EXPECT_FALSE(inserted.second);
  EXPECT_EQ(inserted.first->second.value, 50);
  m.erase(m.find(5));
  m.erase(9);
  EXPECT_EQ(m.size(), 1u);
}

TEST_F(TreeTest, MapPairsBuildAllocatorTakingMembersOnTheMapsAllocator) {
  TrackingAllocator other("other");
  // The pair type follows from which half takes an allocator: pair for neither, pair1 for the key
  // alone, pair3 for both.
  static_assert(std::is_same_v<mion::map<int, int>::value_type, mion::pair<const int, int>>);
  static_assert(std::is_same_v<mion::map<Bound, int>::value_type, mion::pair1<const Bound, int>>);
  static_assert(std::is_same_v<mion::map<Bound, Bound>::value_type, mion::pair3<const Bound, Bound>>);
  mion::map<Bound, Bound> m(alloc);
  m.insert(Bound(1, other), Bound(10, other));
  // Assignment must carry over the value but not the allocator: the source is bound to other, the
  // stored element stays on alloc.
  m[Bound(2, other)] = Bound(20, other);
  for (const auto& kv : m) {
    EXPECT_EQ(kv.first.alloc, &alloc);
    EXPECT_EQ(kv.second.alloc, &alloc);
  }
  mion::map<Bound, int> keyed(alloc);
  keyed.insert(Bound(3, other), 30);
  // keyed is passed as an lvalue and copied, so both maps own an element, each bound to its own
  // map's allocator.
  mion::map<Bound, int> moved(keyed, other);
  EXPECT_EQ(keyed.begin()->first.alloc, &alloc);
  EXPECT_EQ(moved.begin()->first.alloc, &other);
  EXPECT_EQ(moved.begin()->second, 30);
}

TEST_F(TreeTest, FailedCloneFreesThePartialCopyAndLeavesTheSourceIntact) {
  mion::map<int, Tracked> m(alloc);
  for (int i = 0; i < 40; ++i) m.insert(i, Tracked(i));
  const long live = Tracked::liveCount;
  Tracked::copiesBeforeFailure = 25;
  // The inner parentheses keep the commas from splitting the macro argument.
  EXPECT_THROW((mion::map<int, Tracked>(m, alloc)), CopyFailure);
  // Switches the countdown off, so the next clone can fail from the allocator and not from a value
  // copy.
  Tracked::copiesBeforeFailure = -1;
  EXPECT_EQ(Tracked::liveCount, live);
  // Source and failed clone share this allocator, so a leaked node of the partial copy would push
  // the count above 40.
  EXPECT_EQ(nodes.live(), 40);

  TrackingAllocator refusing("refusing");
  refusing.failAfter = 10;
  EXPECT_THROW((mion::map<int, Tracked>(m, refusing)), mion::bad_alloc);
  EXPECT_EQ(refusing.live(), 0);
  EXPECT_EQ(Tracked::liveCount, live);

  // Zero makes the very next copy throw, which hits insert while it stores the value. The node
  // must not stay linked, and TearDown would catch it if leaked.
  Tracked::copiesBeforeFailure = 0;
  EXPECT_THROW(m.insert(100, Tracked(100)), CopyFailure);
  Tracked::copiesBeforeFailure = -1;
  EXPECT_EQ(m.size(), 40u);
  EXPECT_EQ(m.find(100), m.end());
}

TEST_F(TreeTest, CorruptAvlBalanceIsReportedAsWrongEnumType) {
  mion::set<int, mion::less<int>, mion::avl_tree_balancier> s(alloc);
  s.insert(10);
  s.insert(5);
  Node* root = const_cast<Node*>(s.tree_().header_()->m_parent);
  root->m_balance = 7;
  try {
    // Key 1 goes below 5 and makes the root's left side taller, so rebalancing climbs to the root
    // and reads 7, outside the AVL range of -1 to 1.
    s.insert(1);
    FAIL() << "no exception";
  } catch (const mion::wrong_enum_type& e) {
    EXPECT_EQ(e.error_no(), 1000019);
    EXPECT_STREQ(e.get_msgarg_by_name("DESRC"), "left son");
    EXPECT_STREQ(e.get_msgarg_by_name("TYP"), "7");
    e.dump();
  }
  root->m_balance = -1;  // what it would have been, so the tree can be freed
}

TEST_F(TreeTest, SwapAcrossAllocatorsKeepsNodesHome) {
  TrackingAllocator other("other");
  {
    mion::map<int, int> a(alloc), b(other);
    a[1] = 1;
    b[2] = 2;
    b[3] = 3;
    // Nodes cannot change owner between allocators, so the contents are rebuilt on each side: two
    // elements now live on alloc's nodes and one on other.
    a.swap(b);
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(b.begin()->first, 1);
    EXPECT_EQ(nodes.live(), 2);
    EXPECT_EQ(other.live(), 1);
    mion::map<int, int> c(alloc);
    // Here both maps share an allocator and one is empty. Afterwards a must look freshly built,
    // and stepping back from c.end() must reach 3 through c's own header.
    c.swap(a);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.begin(), a.end());
    EXPECT_EQ(c.size(), 2u);
    EXPECT_EQ((--c.end())->first, 3);
  }
  EXPECT_EQ(other.live(), 0);
}

}  // namespace
