/*
 * Checks the allocator interface on the process-wide malloc allocator, on a counting test
 * allocator whose live() reveals leaks, and on small classes derived here. Public calls such as
 * allocate and realloc end in virtual Impl methods, so overriding those changes where the whole
 * interface gets its memory. Allocators created by another allocator are held by counted handles:
 * the last handle returns the object's memory to its creator, which must therefore live longer.
 */
#include "mio/base/impl/allocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace {

using mion::allocator;

allocator& mallocAllocator() { return allocator::global_allocator(); }

TEST(Allocator, AllAccessorsAnswerTheOneMallocAllocator) {
  allocator* expected = &mion::impl::getMallocAllocator();
  allocator* all[] = {&allocator::global_allocator(),
                      &allocator::internal_global_allocator(),
                      &allocator::composite_allocator(),
                      &allocator::allocate_only_allocator(),
                      &allocator::null_allocator(),
                      &allocator::adaptor_allocator(),
                      &mion::exception::default_allocator(),
                      &mion::get_emergency_allocator(),
                      &mion_extern::import::get_out_of_memory_allocator()};
  // Addresses are compared, so this is one object and not just equal ones. A block obtained
  // through one accessor can be freed through another.
  for (allocator* a : all) EXPECT_EQ(a, expected);
  EXPECT_STREQ(expected->getName(), "MioMallocAllocator");
  EXPECT_EQ(expected->getParentAllocator(), nullptr);
  EXPECT_EQ(expected->getAlignmentSize(), 0u);
}

TEST(Allocator, SizeZeroGivesDistinctBlocks) {
  allocator& a = mallocAllocator();
  void* p = a.allocate(0);
  // The first block is still held here; had it been freed, the same address could properly come
  // back.
  void* q = a.allocateNoThrow(0);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  EXPECT_NE(p, q);
  a.deallocate(p);
  a.deallocate(q);
  a.deallocate(nullptr);  // allowed
}

TEST(Allocator, AlignedRequestIsAlignedAndAtLeastTheAlignment) {
  coretest::CountingAllocator a;
  void* p = a.allocateAligned(10, 64);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
  std::memset(p, 0xAB, 64);  // max(10, 64) bytes are usable (ASan checks)
  a.deallocate(p);
  // Shows that an aligned block goes back through the ordinary deallocate.
  EXPECT_EQ(a.live(), 0);
}

TEST(Allocator, ReallocRulesOfTheMallocAllocator) {
  allocator& a = mallocAllocator();
  void* p = a.realloc(nullptr, 16);  // null block: plain allocation
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, 16);
  // No block sizes kept: resizing fails and the block stays valid.
  EXPECT_EQ(a.realloc(p, 32), nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(p)[15], 1);
  try {
    // The same refusal as above, now raised as an exception. The block still belongs to the caller
    // and is freed by the last realloc.
    a.reallocThrow(p, 32);
    ADD_FAILURE() << "reallocThrow returned";
  } catch (const mion::bad_alloc& e) {
    EXPECT_EQ(e.error_no(), 1000002);
    EXPECT_STREQ(e.get_msgarg_by_name("size"), "32");
    EXPECT_STREQ(e.get_msgarg_by_name("name"), "MioMallocAllocator");
    EXPECT_STREQ(e.get_msgarg_by_name("type"), "MioMallocAllocator");
  }
  // For size 0 a null result means the block was freed, while for size 32 it meant failure with
  // the block still valid. Callers must tell the two apart by the size they asked for.
  EXPECT_EQ(a.realloc(p, 0), nullptr);  // frees p (ASan would report a leak otherwise)
}

// Resizing with an allocator that keeps block sizes: keep, shrink-copy and grow-copy.
class SizedAllocator : public coretest::CountingAllocator {
 public:
  // Reads the size stored two words before the block, so it works only on non-null pointers handed
  // out by this class.
  unsigned long getBlockSize(void* p) const override { return reinterpret_cast<unsigned long*>(p)[-2]; }
  void* allocateNoThrowImpl(unsigned long size, const void* h) noexcept override {
    // The 16 extra bytes are a header of two 8-byte words. The size needs only the first; skipping
    // both keeps a 16-byte alignment of the underlying block.
    auto* base = static_cast<unsigned long*>(CountingAllocator::allocateNoThrowImpl(size + 16, h));
    if (base == nullptr) return nullptr;
    base[0] = size;
    return base + 2;
  }
  void deallocateImpl(void* p, const void* h) noexcept override {
    // Steps back to the address the base class gave out. Null is caught first because moving it
    // back would make it look like a real block.
    if (p != nullptr) CountingAllocator::deallocateImpl(static_cast<unsigned long*>(p) - 2, h);
  }
};

TEST(Allocator, ReallocKeepsOrMovesByBlockSize) {
  // Half is the border: from 64, a request of 33 stays and 32 moves. From 16, a request of 8 is
  // also half, but the block is too small to be worth moving.
  struct Case {
    unsigned long block, request;
    bool kept;
  } cases[] = {
      {16, 8, true},    // small blocks are never shrunk
      {64, 33, true},   // more than half used
      {64, 32, false},  // half or less: moved to a smaller block
      {32, 40, false},  // growing always moves
  };
  for (const Case& c : cases) {
    SizedAllocator a;
    char* p = static_cast<char*>(a.allocate(c.block));
    std::memset(p, 'x', c.block);
    char* q = static_cast<char*>(a.realloc(p, c.request));
    EXPECT_EQ(q == p, c.kept) << c.block << " -> " << c.request;
    EXPECT_EQ(q[0], 'x');
    // Checks the last byte that must survive, at the shorter of the two lengths: index 31 both for
    // 64 to 32 and for 32 to 40.
    EXPECT_EQ(q[(c.block < c.request ? c.block : c.request) - 1], 'x');
    a.deallocate(q);
    // Also shows that a move freed the old block.
    EXPECT_EQ(a.live(), 0);
  }
}

TEST(Allocator, FailedRaisingAllocationThrowsBadAllocWithItsInfo) {
  coretest::CountingAllocator a;
  a.refuse = true;
  EXPECT_EQ(a.allocateNoThrow(100), nullptr);
  EXPECT_THROW(a.allocate(100), mion::bad_alloc);
  // The exception can be caught by the standard type too, so code that knows only std::bad_alloc
  // handles it.
  EXPECT_THROW(a.allocate(100), std::bad_alloc);
  EXPECT_THROW(a.allocateAligned(100, 64), mion::bad_alloc);
}

TEST(Allocator, AlignedFailureOfTheMallocAllocatorNamesTheAlignment) {
  // Not a power of two: posix_memalign refuses.
  try {
    mallocAllocator().allocateAligned(10, 48);
    ADD_FAILURE() << "no exception";
  } catch (const mion::exception& e) {
    EXPECT_STREQ(e.get_msgarg_by_name("size"), "10");
    EXPECT_STREQ(e.get_msgarg_by_name("alignment"), "48");
  }
}

TEST(Allocator, BlockAllocatorAlignmentAndParent) {
  // A block size that is a power of two becomes the child's alignment. 48 is none and gives 0,
  // while a size of 0 gives 4096.
  struct Case {
    unsigned long blockSize, alignment;
  } cases[] = {{0, 4096}, {48, 0}, {64, 64}, {4096, 4096}};
  for (const Case& c : cases) {
    mion_extern::MioMallocAllocator parent("parent", nullptr, 0);
    {
      // The inner scope releases the child while its parent still exists, which the child needs to
      // give back its own memory.
      mion::refcounted_handle<allocator> child = parent.createBlockAllocator("x", c.blockSize, mion::qesa_component());
      EXPECT_EQ(child->getAlignmentSize(), c.alignment) << c.blockSize;
      EXPECT_EQ(child->getParentAllocator(), &parent);
      EXPECT_STREQ(child->getName(), "x");
      void* p = child->allocate(5);
      // An alignment of 0 promises nothing to check, and the remainder by 0 would be undefined.
      if (c.alignment != 0) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.alignment, 0u);
      }
      child->deallocate(p);
    }
  }
}

TEST(Allocator, ChildAllocatorReturnsItsOwnMemoryToItsCreator) {
  coretest::CountingAllocator counter;
  // Route the child's own object memory through the counting allocator.
  struct Creator : mion_extern::MioMallocAllocator {
    // Held by reference, so the counter is declared before this object and outlives it.
    coretest::CountingAllocator& c;
    Creator(coretest::CountingAllocator& cc) : MioMallocAllocator("c", nullptr, 0), c(cc) {}
    void* allocateNoThrowImpl(unsigned long s, const void* h) noexcept override { return c.allocateNoThrowImpl(s, h); }
    void deallocateImpl(void* p, const void* h) noexcept override { c.deallocateImpl(p, h); }
  } routed(counter);
  mion::refcounted_handle<allocator> child = routed.createBlockAllocator("child", 64, mion::qesa_component());
  // Nothing has been allocated through the child, so the one live block is the child object
  // itself.
  EXPECT_EQ(counter.live(), 1);
  mion::refcounted_handle<allocator> second = child;  // a second reference
  child.reset();
  // Dropping the first handle must not free the child while the second still refers to it.
  EXPECT_EQ(counter.live(), 1);
  second.reset();
  EXPECT_EQ(counter.live(), 0);
}

TEST(Allocator, DefaultSlotsOfTheBaseClass) {
  coretest::CountingAllocator a;
  // The qualified name bypasses the virtual call, so the base class's own answer is seen and not
  // an override.
  EXPECT_STREQ(static_cast<allocator&>(a).allocator_base::getName(), "<unnamed>");
  EXPECT_EQ(a.getAlignmentSize(), 8u);
  {
    mion::refcounted_handle<allocator> sub = a.createSubAllocator("s", mion::qesa_component());
    // By default a sub-allocator is the same object with one more reference. The count goes from 1
    // to 2 and back to 1, so releasing the handle does not end this local object.
    EXPECT_EQ(sub.get(), &a);
    EXPECT_EQ(a.references, 2);
  }
  EXPECT_EQ(a.references, 1);
  coretest::RecordingHandlers hooks;
  EXPECT_THROW(a.createBlockAllocator("b", 64, mion::qesa_component()), mion::bad_alloc);
  EXPECT_TRUE(hooks.outOfMemory.empty());  // not reported to the out-of-memory hook
  // Cleared first so that ENOMEM can come only from the next call.
  errno = 0;
  EXPECT_EQ(a.allocateViaReservationsNoThrow(10, nullptr), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(a.getNonTempParentAllocator(), &a);
}

TEST(Allocator, MalfunctionCounterFailsTheNthCallAndLater) {
  coretest::CountingAllocator a;
  EXPECT_FALSE(a.reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter());  // off
  // With 3, two calls pass and the third and later ones fail. hasMalfunctioned turns true only
  // once a call has failed, and setting 0 switches the counter off and clears that state.
  a.setMalfunctionStartCounter(3);
  EXPECT_FALSE(a.reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter());
  EXPECT_FALSE(a.reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter());
  EXPECT_FALSE(a.hasMalfunctioned());
  EXPECT_TRUE(a.reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter());
  EXPECT_TRUE(a.reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter());
  EXPECT_TRUE(a.hasMalfunctioned());
  a.setMalfunctionStartCounter(0);
  EXPECT_FALSE(a.hasMalfunctioned());
  EXPECT_FALSE(a.reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter());
}

TEST(Allocator, CountOverflowNamesTheItems) {
  try {
    mion::impl::throwBadAllocation(12);
    ADD_FAILURE() << "no exception";
  } catch (const mion::bad_alloc& e) {
    // The text names the number of items, 12, and gives no size in bytes.
    EXPECT_EQ(coretest::expanded(e), "Allocation failed . trying to allocate ; $items: $=12");
  }
}

TEST(AllocatorDeathTest, GetStatisticsOfTheMallocAllocatorAborts) {
  // Runs in a child process, so the abort does not end the test program.
  EXPECT_DEATH(mallocAllocator().getStatistics(), "");
}

}  // namespace
