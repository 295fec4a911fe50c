#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core_test_support.hpp"
#include "mio/base/impl/allocated_refcounted.hpp"
#include "mio/base/impl/auto_ptr.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/shared_ptr.hpp"
#include "mio/base/impl/smart_ptr.hpp"
#include "mio/base/impl/smartptr_handle.hpp"

namespace {

using coretest::CountingAllocator;

std::atomic<int> liveObjects{0};

struct OwnedTracked {
  explicit OwnedTracked(int v = 0, bool fail = false) : value(v) {
    if (fail) throw std::runtime_error("constructor failed");
    ++liveObjects;
  }
  virtual ~OwnedTracked() { --liveObjects; }
  int value;
};

struct Base {
  virtual ~Base() = default;
  long pad = 0;
};
struct OwnedDerived : Base {
  OwnedDerived() { ++liveObjects; }
  ~OwnedDerived() override { --liveObjects; }
  char payload[40] = {};
};

struct Counted : mion::allocated_refcounted {
  explicit Counted(mion::allocator& a) : allocated_refcounted(a) { ++liveObjects; }
  ~Counted() override { --liveObjects; }
};

class OwningPointers : public ::testing::Test {
 protected:
  void SetUp() override { liveObjects = 0; }
  void TearDown() override {
    EXPECT_EQ(liveObjects, 0);
    EXPECT_EQ(alloc.live(), 0);
  }
  CountingAllocator alloc;
};

TEST_F(OwningPointers, AllocatedRefcountedGoesBackToItsAllocator) {
  {
    Counted local(alloc);  // ended as a local: gives back only its allocator reference
    EXPECT_EQ(alloc.references, 2);
  }
  EXPECT_EQ(alloc.references, 1);
  Counted* c = new (alloc.allocate(sizeof(Counted))) Counted(alloc);
  c->addReferences(2);
  c->release();
  c->release();
  EXPECT_EQ(liveObjects, 1);
  c->release();  // last: destructor, memory and allocator reference
  EXPECT_EQ(alloc.references, 1);
}

TEST_F(OwningPointers, AllocatedRefcountedLastReleaseRacesEndOnce) {
  Counted* c = new (alloc.allocate(sizeof(Counted))) Counted(alloc);
  c->addReferences(7);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([c] { c->release(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(alloc.references, 1);
}

TEST_F(OwningPointers, SmartPtrSharesOneBlockAndEndsOnce) {
  mion::smart_ptr<OwnedTracked> p;
  new (mion::smartptr_mem_ref(p), alloc) OwnedTracked(5);
  EXPECT_EQ(alloc.allocations, 1);  // header and object together
  EXPECT_EQ(p->value, 5);
  {
    std::vector<mion::smart_ptr<OwnedTracked>> copies(16, p);
    EXPECT_EQ(p.use_count(), 17);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
      threads.emplace_back([&copies, t] {
        for (int i = t; i < 16; i += 2) copies[i].reset();
      });
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(liveObjects, 1);
  p.reset();
}

TEST_F(OwningPointers, CreatingIntoAnOccupiedPointerEndsTheOldObjectFirst) {
  mion::smart_ptr<OwnedTracked> p;
  new (mion::smartptr_mem_ref(p), alloc) OwnedTracked(1);
  alloc.refuse = true;
  EXPECT_THROW(new (mion::smartptr_mem_ref(p), alloc) OwnedTracked(2), mion::bad_alloc);
  EXPECT_FALSE(p);
  EXPECT_EQ(liveObjects, 0);  // released before the new memory was requested
  alloc.refuse = false;
}

TEST_F(OwningPointers, ThrowingConstructorLeavesEveryTargetEmpty) {
  mion::smart_ptr<OwnedTracked> sp;
  EXPECT_THROW(new (mion::smartptr_mem_ref(sp), alloc) OwnedTracked(1, true), std::runtime_error);
  EXPECT_FALSE(sp);
  mion::auto_ptr<OwnedTracked> ap;
  EXPECT_THROW(new (mion::auto_ptr_mem_ref(ap), alloc, sizeof(OwnedTracked)) OwnedTracked(1, true), std::runtime_error);
  EXPECT_FALSE(ap);
  mion::shared_ptr<OwnedTracked> shp;
  EXPECT_THROW(new (mion::sharedptr_mem_ref(shp), alloc) OwnedTracked(1, true), std::runtime_error);
  EXPECT_FALSE(shp);
  mion::smartptr_handle<Counted> h;
  struct Failing : Counted {
    explicit Failing(mion::allocator& a) : Counted(a) { throw std::runtime_error("x"); }
  };
  mion::smartptr_handle<Failing> fh;
  EXPECT_THROW(new (mion::handle_mem_ref(fh), alloc, sizeof(Failing)) Failing(alloc), std::runtime_error);
  EXPECT_FALSE(fh);
  EXPECT_EQ(alloc.references, 1);
}

TEST_F(OwningPointers, HandleCreatesAndSharesARefcountedObject) {
  mion::smartptr_handle<Counted> h;
  new (mion::handle_mem_ref(h), alloc, sizeof(Counted)) Counted(alloc);
  mion::smartptr_handle<Counted> copy = h;
  EXPECT_EQ(h->getRefCount(), 2);
  h.reset();
  EXPECT_EQ(liveObjects, 1);
  new (mion::handle_mem_ref(copy), alloc, sizeof(Counted)) Counted(alloc);  // replaces and ends the old one
  EXPECT_EQ(liveObjects, 1);
  EXPECT_EQ(alloc.live(), 1);
}

TEST_F(OwningPointers, AutoPtrFreesTheMostDerivedObjectThroughItsAllocator) {
  mion::auto_ptr<Base> p;
  new (mion::auto_ptr_mem_ref(p), alloc, sizeof(OwnedDerived)) OwnedDerived;
  EXPECT_EQ(p.get_allocator(), &alloc);
  mion::auto_ptr<Base> moved(std::move(p));
  EXPECT_FALSE(p);
  EXPECT_EQ(liveObjects, 1);
}

TEST_F(OwningPointers, SharedPtrLifecycle) {
  mion::shared_ptr<OwnedTracked> a;
  new (mion::sharedptr_mem_ref(a), alloc) OwnedTracked(3);
  EXPECT_EQ(alloc.allocations, 2);  // object and control block
  mion::shared_ptr<OwnedTracked> b = a;
  EXPECT_EQ(a.use_count(), 2);
  b = mion::shared_ptr<OwnedTracked>();  // assigned from an empty one
  EXPECT_FALSE(b);
  EXPECT_EQ(liveObjects, 1);
  a = b;  // the last strong owner ends the object
  EXPECT_EQ(liveObjects, 0);
}

TEST_F(OwningPointers, SharedPtrReusesTheSoleOwnersBlock) {
  mion::shared_ptr<OwnedTracked> a;
  new (mion::sharedptr_mem_ref(a), alloc) OwnedTracked(1);
  new (mion::sharedptr_mem_ref(a), alloc) OwnedTracked(2);
  EXPECT_EQ(alloc.allocations, 3);  // two objects, one block
  EXPECT_EQ(a->value, 2);
  EXPECT_EQ(liveObjects, 1);
  mion::shared_ptr<Base> base;
  mion::shared_ptr<OwnedDerived> derived;
  new (mion::sharedptr_mem_ref(derived), alloc) OwnedDerived;
  base = derived;
  derived.reset();
  EXPECT_EQ(liveObjects, 2);
}

TEST(OwningPointersFailure, SharedPtrControlBlockFailureFreesTheObjectAndReportsTheBlock) {
  struct Reporting : CountingAllocator {
    void addBadAllocInfo(mion::exception& e, unsigned long size, unsigned long) override {
      e << mion::message_argument<unsigned long long>("size", size);
    }
  } alloc;
  mion::shared_ptr<OwnedTracked> a;
  alloc.failAfter = 1;  // object memory succeeds, control block fails
  try {
    new (mion::sharedptr_mem_ref(a), alloc) OwnedTracked(1);
    ADD_FAILURE() << "no exception";
  } catch (const mion::bad_alloc& e) {
    EXPECT_STREQ(e.get_msgarg_by_name("size"), "128");  // the block's size, not the object's
    e.dump();
  }
  EXPECT_FALSE(a);
  EXPECT_EQ(alloc.live(), 0);
}

}  // namespace
