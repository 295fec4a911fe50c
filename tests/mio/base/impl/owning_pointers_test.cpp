/*
 * Checks that objects created by placement new into mion's owning pointers end exactly once and
 * that their memory returns to the allocator that supplied it. Each creation names a target
 * pointer and a CountingAllocator, and the new expression itself makes the target the owner. A
 * global count of living objects and the allocator's own counters are compared after sharing,
 * replacement, refused memory and throwing constructors. The fixture zeroes the object count
 * before a test and expects both balances at zero after it, so most tests leave their pointers to
 * go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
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

// Atomic because some tests drop references on several threads, and whichever release comes last
// runs the destructor that changes it.
std::atomic<int> liveObjects{0};

struct OwnedTracked {
  explicit OwnedTracked(int v = 0, bool fail = false) : value(v) {
    // Thrown before the count goes up: a failed constructor gets no destructor call, so counting
    // first would leave the balance one too high.
    if (fail) throw std::runtime_error("constructor failed");
    ++liveObjects;
  }
  virtual ~OwnedTracked() { --liveObjects; }
  int value;
};

// The virtual destructor lets an OwnedDerived be ended through a Base pointer. The derived payload
// makes the two sizes differ, so the size of the pointer's type would not do for the object.
struct Base {
  virtual ~Base() = default;
  long pad = 0;
};
struct OwnedDerived : Base {
  OwnedDerived() { ++liveObjects; }
  ~OwnedDerived() override { --liveObjects; }
  char payload[40] = {};
};

// The base constructor takes a reference on the allocator, and the base destructor gives it back,
// so the tests can watch alloc.references as well as the object count.
struct Counted : mion::allocated_refcounted {
  explicit Counted(mion::allocator& a) : allocated_refcounted(a) { ++liveObjects; }
  ~Counted() override { --liveObjects; }
};

class OwningPointers : public ::testing::Test {
 protected:
  void SetUp() override { liveObjects = 0; }
  // Runs after the test body's locals are destroyed, so pointers still holding objects at the end
  // of a body have let go by now. A test needs no explicit reset to pass these checks.
  void TearDown() override {
    EXPECT_EQ(liveObjects, 0);
    EXPECT_EQ(alloc.live(), 0);
  }
  CountingAllocator alloc;
};

TEST_F(OwningPointers, AllocatedRefcountedGoesBackToItsAllocator) {
  {
    Counted local(alloc);  // ended as a local: gives back only its allocator reference
    // One reference was there from the start and local added the second, hence 2 here and 1 after
    // the scope.
    EXPECT_EQ(alloc.references, 2);
  }
  EXPECT_EQ(alloc.references, 1);
  Counted* c = new (alloc.allocate(sizeof(Counted))) Counted(alloc);
  // A new object starts with one reference, so adding 2 makes 3: two releases leave it alive and
  // the third ends it.
  c->addReferences(2);
  c->release();
  c->release();
  EXPECT_EQ(liveObjects, 1);
  c->release();  // last: destructor, memory and allocator reference
  EXPECT_EQ(alloc.references, 1);
}

TEST_F(OwningPointers, AllocatedRefcountedLastReleaseRacesEndOnce) {
  Counted* c = new (alloc.allocate(sizeof(Counted))) Counted(alloc);
  // 1 + 7 = 8 references, one for each thread below. Whichever thread drops the last one must end
  // the object, and the others must not touch it afterwards.
  c->addReferences(7);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([c] { c->release(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(alloc.references, 1);
}

TEST_F(OwningPointers, SmartPtrSharesOneBlockAndEndsOnce) {
  mion::smart_ptr<OwnedTracked> p;
  // The result of the expression is dropped on purpose: operator new receives p through the
  // mem_ref and p owns the object once the statement is done.
  new (mion::smartptr_mem_ref(p), alloc) OwnedTracked(5);
  EXPECT_EQ(alloc.allocations, 1);  // header and object together
  EXPECT_EQ(p->value, 5);
  {
    std::vector<mion::smart_ptr<OwnedTracked>> copies(16, p);
    // 16 copies and p itself make 17.
    EXPECT_EQ(p.use_count(), 17);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
      threads.emplace_back([&copies, t] {
        // Thread 0 resets the even elements and thread 1 the odd ones, so no element is shared
        // between threads and the reference count is the one thing they contend for.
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
  // The exception comes out of operator new, so the constructor for 2 does not run and the count
  // reflects the old object alone.
  EXPECT_THROW(new (mion::smartptr_mem_ref(p), alloc) OwnedTracked(2), mion::bad_alloc);
  EXPECT_FALSE(p);
  EXPECT_EQ(liveObjects, 0);  // released before the new memory was requested
  alloc.refuse = false;
}

TEST_F(OwningPointers, ThrowingConstructorLeavesEveryTargetEmpty) {
  mion::smart_ptr<OwnedTracked> sp;
  // When a constructor throws, the language calls the operator delete matching the placement
  // arguments. That call has to return the memory and also clear the target, which operator new
  // had already been given.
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
    // The Counted part is complete when this throws, so unwinding runs ~Counted: the live count
    // drops again and the allocator reference is returned.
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
  // Leaves copy as the last owner, which keeps the object alive and lets the next creation end it.
  h.reset();
  EXPECT_EQ(liveObjects, 1);
  new (mion::handle_mem_ref(copy), alloc, sizeof(Counted)) Counted(alloc);  // replaces and ends the old one
  EXPECT_EQ(liveObjects, 1);
  EXPECT_EQ(alloc.live(), 1);
}

TEST_F(OwningPointers, AutoPtrFreesTheMostDerivedObjectThroughItsAllocator) {
  mion::auto_ptr<Base> p;
  // The size is passed by hand because the target knows just Base, while the memory must hold an
  // OwnedDerived.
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
  // b is empty here, so the assignment has nothing to take over and simply drops a's reference,
  // the last one.
  a = b;  // the last strong owner ends the object
  EXPECT_EQ(liveObjects, 0);
}

TEST_F(OwningPointers, SharedPtrReusesTheSoleOwnersBlock) {
  mion::shared_ptr<OwnedTracked> a;
  new (mion::sharedptr_mem_ref(a), alloc) OwnedTracked(1);
  // a is the sole owner, so its control block serves again and one more request is made, for the
  // object: 2 + 1 = 3 allocations.
  new (mion::sharedptr_mem_ref(a), alloc) OwnedTracked(2);
  EXPECT_EQ(alloc.allocations, 3);  // two objects, one block
  EXPECT_EQ(a->value, 2);
  EXPECT_EQ(liveObjects, 1);
  mion::shared_ptr<Base> base;
  mion::shared_ptr<OwnedDerived> derived;
  new (mion::sharedptr_mem_ref(derived), alloc) OwnedDerived;
  base = derived;
  derived.reset();
  // One is the OwnedTracked in a, the other the OwnedDerived, which base keeps alive after derived
  // has let go.
  EXPECT_EQ(liveObjects, 2);
}

// The std::nothrow_t forms: null without memory (the old object of the target
// released all the same, a shared_ptr left as it was), the object with it, and a
// throwing constructor leaves the target empty and the memory returned.
TEST_F(OwningPointers, NothrowFormsGiveNullInPlaceOfBadAlloc) {
  mion::smart_ptr<OwnedTracked> sp;
  mion::smartptr_handle<Counted> h;
  mion::auto_ptr<OwnedTracked> ap;
  mion::shared_ptr<OwnedTracked> shp;
  new (mion::smartptr_mem_ref(sp), alloc) OwnedTracked(1);
  new (mion::handle_mem_ref(h), alloc, sizeof(Counted)) Counted(alloc);
  new (mion::auto_ptr_mem_ref(ap), alloc, sizeof(OwnedTracked)) OwnedTracked(1);
  new (mion::sharedptr_mem_ref(shp), alloc) OwnedTracked(1);
  ASSERT_EQ(liveObjects, 4);

  // All four targets are occupied at this point, which shows what a refused request does to the
  // object already there.
  alloc.refuse = true;
  EXPECT_EQ(new (mion::smartptr_mem_ref(sp), alloc, std::nothrow) OwnedTracked(2), nullptr);
  EXPECT_EQ(new (mion::handle_mem_ref(h), alloc, sizeof(Counted), std::nothrow) Counted(alloc), nullptr);
  EXPECT_EQ(new (mion::auto_ptr_mem_ref(ap), alloc, sizeof(OwnedTracked), std::nothrow) OwnedTracked(2), nullptr);
  EXPECT_EQ(new (mion::sharedptr_mem_ref(shp), alloc, std::nothrow) OwnedTracked(2), nullptr);
  alloc.refuse = false;
  EXPECT_FALSE(sp);
  EXPECT_FALSE(h);
  EXPECT_FALSE(ap);
  ASSERT_TRUE(shp);
  EXPECT_EQ(shp->value, 1);
  // Of the four objects, those of sp, h and ap were released and shp's remains.
  EXPECT_EQ(liveObjects, 1);

  // The control block cannot be had: the object's memory goes back, null.
  mion::shared_ptr<OwnedTracked> fresh;
  // Lets one request through and refuses the next. fresh has no block to reuse, so it needs two:
  // the object's memory succeeds and the control block's fails.
  alloc.failAfter = 1;
  EXPECT_EQ(new (mion::sharedptr_mem_ref(fresh), alloc, std::nothrow) OwnedTracked(3), nullptr);
  alloc.failAfter = -1;
  EXPECT_FALSE(fresh);

  EXPECT_NE(new (mion::smartptr_mem_ref(sp), alloc, std::nothrow) OwnedTracked(4), nullptr);
  EXPECT_EQ(sp->value, 4);
  EXPECT_NE(new (mion::auto_ptr_mem_ref(ap), alloc, sizeof(OwnedTracked), std::nothrow) OwnedTracked(4), nullptr);
  EXPECT_EQ(ap.get_allocator(), &alloc);
  EXPECT_NE(new (mion::sharedptr_mem_ref(shp), alloc, std::nothrow) OwnedTracked(4), nullptr);
  EXPECT_EQ(shp->value, 4);
  EXPECT_NE(new (mion::handle_mem_ref(h), alloc, sizeof(Counted), std::nothrow) Counted(alloc), nullptr);
  // sp, ap, shp and h hold one each; shp's former object was replaced, so it no longer counts.
  EXPECT_EQ(liveObjects, 4);

  // std::nothrow covers the memory request alone. An exception from the constructor still reaches
  // the caller.
  EXPECT_THROW(new (mion::smartptr_mem_ref(sp), alloc, std::nothrow) OwnedTracked(5, true), std::runtime_error);
  EXPECT_FALSE(sp);
  EXPECT_THROW(new (mion::auto_ptr_mem_ref(ap), alloc, sizeof(OwnedTracked), std::nothrow) OwnedTracked(5, true),
               std::runtime_error);
  EXPECT_FALSE(ap);
  EXPECT_THROW(new (mion::sharedptr_mem_ref(fresh), alloc, std::nothrow) OwnedTracked(5, true), std::runtime_error);
  EXPECT_FALSE(fresh);
  struct Failing : Counted {
    explicit Failing(mion::allocator& a) : Counted(a) { throw std::runtime_error("x"); }
  };
  mion::smartptr_handle<Failing> fh;
  EXPECT_THROW(new (mion::handle_mem_ref(fh), alloc, sizeof(Failing), std::nothrow) Failing(alloc), std::runtime_error);
  EXPECT_FALSE(fh);
}

// The hint forms hand their hint to the allocator, and the memory of a
// throwing constructor goes back with it (a shared_ptr's through its control
// block's undo, which has no hint).
TEST_F(OwningPointers, HintFormsPassTheHintToTheAllocator) {
  // Its address serves as a recognisable value to compare with; the tests don't read through the
  // hint.
  const int near = 0;
  const void* const hint = &near;
  mion::smart_ptr<OwnedTracked> sp;
  mion::smartptr_handle<Counted> h;
  mion::auto_ptr<OwnedTracked> ap;
  mion::shared_ptr<OwnedTracked> shp;
  new (mion::sharedptr_mem_ref(shp), alloc) OwnedTracked(0);  // its block is reused: one request only
  struct Failing : Counted {
    explicit Failing(mion::allocator& a) : Counted(a) { throw std::runtime_error("x"); }
  };
  mion::smartptr_handle<Failing> fh;
  struct Case {
    const char* name;
    std::function<void(bool fail)> create;
    // Tells whether the deallocation after a throwing constructor is expected to carry the hint
    // too.
    bool hintOnReturn;
  } const cases[] = {
      {"smart_ptr", [&](bool fail) { new (mion::smartptr_mem_ref(sp), alloc, hint) OwnedTracked(1, fail); }, true},
      {"smartptr_handle",
       [&](bool fail) {
         // Failing creations need a handle of their own type, so they go into fh and h keeps the
         // object from the successful run.
         if (fail)
           new (mion::handle_mem_ref(fh), alloc, sizeof(Failing), hint) Failing(alloc);
         else
           new (mion::handle_mem_ref(h), alloc, sizeof(Counted), hint) Counted(alloc);
       },
       true},
      {"auto_ptr",
       [&](bool fail) { new (mion::auto_ptr_mem_ref(ap), alloc, sizeof(OwnedTracked), hint) OwnedTracked(1, fail); },
       true},
      {"shared_ptr", [&](bool fail) { new (mion::sharedptr_mem_ref(shp), alloc, hint) OwnedTracked(1, fail); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each creation so that a hint left by the previous row can't satisfy the
    // check.
    alloc.lastHint = nullptr;
    c.create(false);
    EXPECT_EQ(alloc.lastHint.load(), hint);
    alloc.lastDeallocationHint = nullptr;
    EXPECT_THROW(c.create(true), std::runtime_error);
    EXPECT_EQ(alloc.lastDeallocationHint.load(), c.hintOnReturn ? hint : nullptr);
  }
  // a failed creation leaves its target empty; the handle's went to another one
  EXPECT_FALSE(sp || ap || fh || shp);
  EXPECT_TRUE(h);
  alloc.lastHint = nullptr;
  alloc.refuse = true;
  EXPECT_THROW(new (mion::smartptr_mem_ref(sp), alloc, hint) OwnedTracked(2), mion::bad_alloc);
  alloc.refuse = false;
  // The hint arrives with the request even when the allocator then refuses it.
  EXPECT_EQ(alloc.lastHint.load(), hint);
}

// The explicit size replaces the type's: room behind the object for a tail.
TEST_F(OwningPointers, SmartPtrWithAnExplicitSize) {
  mion::smart_ptr<OwnedTracked> p;
  const unsigned long size = sizeof(OwnedTracked) + 64;
  new (mion::smartptr_mem_ref(p), alloc, size) OwnedTracked(7);
  // The header sits in the same allocation, so the request is header plus the caller's size,
  // without the type's size added again.
  EXPECT_EQ(alloc.lastSize.load(), sizeof(mion::impl::smart_ptr_header) + size);
  std::memset(reinterpret_cast<char*>(p.get()) + sizeof(OwnedTracked), 'x', 64);  // the tail is ours
  EXPECT_EQ(p->value, 7);
  EXPECT_THROW(new (mion::smartptr_mem_ref(p), alloc, size) OwnedTracked(8, true), std::runtime_error);
  EXPECT_FALSE(p);
  // A size below the type's own still leaves room for the object.
  new (mion::smartptr_mem_ref(p), alloc, 1UL) OwnedTracked(9);
  // The requested 1 was raised to sizeof(OwnedTracked) before the header was added.
  EXPECT_EQ(alloc.lastSize.load(), sizeof(mion::impl::smart_ptr_header) + sizeof(OwnedTracked));
  EXPECT_EQ(p->value, 9);
}

// The handle and auto_ptr records take their size from the caller too: one
// below the type's own still leaves room for the object.
TEST_F(OwningPointers, HandleAndAutoPtrSizeBelowTheTypeStillFitsTheObject) {
  mion::smartptr_handle<Counted> h;
  new (mion::handle_mem_ref(h), alloc, 1UL) Counted(alloc);
  // No header is added here, unlike smart_ptr: a Counted carries its reference count itself.
  EXPECT_EQ(alloc.lastSize.load(), sizeof(Counted));
  EXPECT_EQ(h->getRefCount(), 1);
  mion::auto_ptr<OwnedTracked> ap;
  new (mion::auto_ptr_mem_ref(ap), alloc, 1UL, std::nothrow) OwnedTracked(5);
  EXPECT_EQ(alloc.lastSize.load(), sizeof(OwnedTracked));
  EXPECT_EQ(ap->value, 5);
}

TEST(OwningPointersFailure, SharedPtrControlBlockFailureFreesTheObjectAndReportsTheBlock) {
  struct Reporting : CountingAllocator {
    // Puts the size of the failed request into the exception, so the test can tell which of the
    // two requests was refused.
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
  // This test stands outside the fixture, so it has to check for leftover memory itself.
  EXPECT_EQ(alloc.live(), 0);
}

}  // namespace
