// Weak references of mion::shared_ptr: lifetimes of object and control block
// under every order of letting go, and lock() racing the last owner.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core_test_support.hpp"
#include "mio/base/impl/shared_ptr.hpp"

namespace {

using coretest::CountingAllocator;

std::atomic<int> sharedLiveObjects{0};

struct SharedTracked {
  explicit SharedTracked(int v = 0) : value(v) { ++sharedLiveObjects; }
  virtual ~SharedTracked() { --sharedLiveObjects; }
  int value;
};

struct SharedDerived : SharedTracked {
  SharedDerived() : SharedTracked(9) {}
  char payload[24] = {};
};

class WeakPtr : public ::testing::Test {
 protected:
  void SetUp() override { sharedLiveObjects = 0; }
  void TearDown() override {
    EXPECT_EQ(sharedLiveObjects, 0);
    EXPECT_EQ(alloc.live(), 0);  // object and control block both returned
  }
  mion::shared_ptr<SharedTracked> make(int value) {
    mion::shared_ptr<SharedTracked> p;
    new (mion::sharedptr_mem_ref(p), alloc) SharedTracked(value);
    return p;
  }
  CountingAllocator alloc;
};

// One row: how many owners and observers exist, which of them let go first,
// and what the observers see afterwards. The allocator's count of live blocks
// tells apart "object ended" (1 left: the block) from "all freed" (0).
struct LifetimeCase {
  const char* name;
  int owners;
  int observers;
  int ownersReleased;     // released first, in creation order
  int observersReleased;  // released after them
  bool alive;             // object still exists
  long liveBlocks;        // allocations not yet returned
};

TEST_F(WeakPtr, LifetimeTable) {
  const LifetimeCase cases[] = {
      {"observer only after the owner goes", 1, 1, 1, 0, false, 1},
      {"observer gone first, owner stays", 1, 1, 0, 1, true, 2},
      {"both gone, owner first", 1, 1, 1, 1, false, 0},
      {"one of two owners gone", 2, 1, 1, 0, true, 2},
      {"two observers, one left", 1, 2, 1, 1, false, 1},
      {"two observers, none left", 1, 2, 1, 2, false, 0},
      {"no observer at all", 1, 0, 1, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<mion::shared_ptr<SharedTracked>> owners;
    std::vector<mion::weak_ptr<SharedTracked>> observers;
    owners.push_back(make(7));
    for (int i = 1; i < c.owners; ++i) owners.push_back(owners.front());
    for (int i = 0; i < c.observers; ++i) observers.emplace_back(owners.front());
    for (int i = 0; i < c.ownersReleased; ++i) owners[static_cast<std::size_t>(i)].reset();
    for (int i = 0; i < c.observersReleased; ++i) observers[static_cast<std::size_t>(i)].reset();

    EXPECT_EQ(sharedLiveObjects, c.alive ? 1 : 0);
    EXPECT_EQ(alloc.live(), c.liveBlocks);
    for (std::size_t i = static_cast<std::size_t>(c.observersReleased); i < observers.size(); ++i) {
      EXPECT_EQ(observers[i].expired(), !c.alive);
      mion::shared_ptr<SharedTracked> locked = observers[i].lock();
      EXPECT_EQ(static_cast<bool>(locked), c.alive);
      if (locked) {
        EXPECT_EQ(locked->value, 7);
      }
    }
    owners.clear();
    observers.clear();
    EXPECT_EQ(sharedLiveObjects, 0);
    EXPECT_EQ(alloc.live(), 0);
  }
}

TEST_F(WeakPtr, LockedOwnerKeepsTheObjectAfterTheOthersGo) {
  mion::shared_ptr<SharedTracked> owner = make(3);
  mion::weak_ptr<SharedTracked> observer(owner);
  EXPECT_EQ(observer.use_count(), 1);
  mion::shared_ptr<SharedTracked> locked = observer.lock();
  EXPECT_EQ(owner.use_count(), 2);
  owner.reset();
  EXPECT_FALSE(observer.expired());
  EXPECT_EQ(locked->value, 3);
  locked.reset();  // the last owner ends the object, the observer keeps the block
  EXPECT_TRUE(observer.expired());
  EXPECT_EQ(alloc.live(), 1);
  EXPECT_FALSE(observer.lock());
}

TEST_F(WeakPtr, CopiesMovesAndAssignmentsCountTheirReferences) {
  mion::shared_ptr<SharedTracked> owner = make(1);
  mion::weak_ptr<SharedTracked> a(owner);
  mion::weak_ptr<SharedTracked> b(a);
  mion::weak_ptr<SharedTracked> c(std::move(b));
  EXPECT_TRUE(b.expired());  // moved from: empty
  EXPECT_FALSE(b.lock());
  b = c;
  b = b;  // self-assignment keeps the reference
  mion::weak_ptr<SharedTracked> d;
  EXPECT_TRUE(d.expired());
  EXPECT_EQ(d.use_count(), 0);
  d = std::move(c);
  c = owner;  // from an owner
  owner.reset();
  EXPECT_EQ(alloc.live(), 1);  // four observers hold the block
  for (auto* w : {&a, &b, &c, &d}) EXPECT_TRUE(w->expired());
  a.reset();
  b.reset();
  c.reset();
  EXPECT_EQ(alloc.live(), 1);
  d = mion::weak_ptr<SharedTracked>();  // the last observer frees the block
  EXPECT_EQ(alloc.live(), 0);
}

TEST_F(WeakPtr, ObserverThroughABaseType) {
  mion::shared_ptr<SharedDerived> owner;
  new (mion::sharedptr_mem_ref(owner), alloc) SharedDerived;
  mion::weak_ptr<SharedTracked> observer(owner);
  EXPECT_EQ(observer.lock()->value, 9);
  owner.reset();
  EXPECT_TRUE(observer.expired());
}

TEST_F(WeakPtr, ObservedBlockIsNotReusedByANewObject) {
  mion::shared_ptr<SharedTracked> owner = make(1);
  mion::weak_ptr<SharedTracked> observer(owner);
  new (mion::sharedptr_mem_ref(owner), alloc) SharedTracked(2);  // replaces the sole owner's object
  EXPECT_EQ(alloc.allocations, 4);                               // a fresh block: the old one is still observed
  EXPECT_TRUE(observer.expired());
  EXPECT_FALSE(observer.lock());
  EXPECT_EQ(owner->value, 2);
  owner.reset();
  observer.reset();
}

// lock() on several threads while the owner goes: every lock either fails or
// yields a live object; ASan reports any access after the end.
TEST_F(WeakPtr, LockRacesTheLastOwner) {
  for (int round = 0; round < 200; ++round) {
    mion::shared_ptr<SharedTracked> owner = make(round);
    mion::weak_ptr<SharedTracked> observer(owner);
    std::atomic<bool> go{false};
    std::atomic<int> wrongValues{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        mion::weak_ptr<SharedTracked> mine(observer);
        while (!go.load()) {
        }
        for (int i = 0; i < 50; ++i) {
          mion::shared_ptr<SharedTracked> locked = mine.lock();
          if (locked && locked->value != round) ++wrongValues;
        }
      });
    }
    go = true;
    owner.reset();
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrongValues, 0);
    EXPECT_TRUE(observer.expired());
    EXPECT_EQ(sharedLiveObjects, 0);
    observer.reset();
    EXPECT_EQ(alloc.live(), 0);
  }
}

}  // namespace
