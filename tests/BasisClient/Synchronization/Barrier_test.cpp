/*
 * Drives a one-shot barrier and a holder that lends out a pointer to readers, using real threads
 * where blocking matters. The barrier tests follow its state from initial through signal and wait
 * back to initial, and check that misuse is reported. The holder tests check that a reset turns
 * new readers away and returns after the present ones have dropped their references. Threads poll
 * the visible state to find out when another one has got far enough.
 */
#include "BasisClient/Synchronization/Barrier.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BasisClient/Container/SafePointerHolder.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/system_test_support.hpp"

namespace {

using Synchronization::Barrier;

TEST(Barrier, SignalBeforeWaitReturnsAtOnce) {
  Barrier b;
  b.signal();
  EXPECT_EQ(b.getState(), Barrier::BARRIER_SIGNAL_BEFORE_WAIT);
  b.wait();
  EXPECT_EQ(b.getState(), Barrier::BARRIER_SIGNAL_AND_WAITED);
  b.resetForReuse();
  EXPECT_EQ(b.getState(), Barrier::BARRIER_INITIAL);
}

TEST(Barrier, WaiterIsParkedUntilSignalled) {
  Barrier b;
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    b.wait();
    woke = true;
  });
  while (b.getState() == Barrier::BARRIER_INITIAL) std::this_thread::yield();
  // The loop above ends once wait() has changed the state, so this looks at a waiter that has
  // entered the call and has had no signal.
  EXPECT_FALSE(woke.load());
  b.signal();
  waiter.join();
  EXPECT_TRUE(woke.load());
}

TEST(Barrier, MisuseNamesTheState) {
  systest::ThrowingAsserts asserts;
  Barrier b;
  b.signal();
  try {
    b.signal();
    FAIL();
  } catch (const Diagnose::AssertError& e) {
    EXPECT_NE(systest::expanded(e).find("Invalid use of barrier: signaled twice, context 0x0000000000000001 "
                                        "(<signal_before_wait>)"),
              std::string::npos);
  }
}

TEST(Barrier, ResetWhileAContextWaitsIsRefused) {
  Barrier b;
  std::thread waiter([&] { b.wait(); });
  while (b.getState() == Barrier::BARRIER_INITIAL) std::this_thread::yield();
  {
    // Kept to an inner block so that the throwing mode ends before the waiter is released.
    systest::ThrowingAsserts asserts;
    try {
      b.resetForReuse();
      ADD_FAILURE();
    } catch (const Diagnose::AssertError& e) {
      std::string text = systest::expanded(e);
      EXPECT_NE(text.find("cannot be reset while being used"), std::string::npos);
      EXPECT_NE(text.find("(<SYSTEM>)"), std::string::npos) << text;
    }
  }
  // The refused reset must have left the waiter in place; otherwise this signal would not wake it
  // and the join would hang.
  b.signal();
  waiter.join();
}

TEST(SafePointerHolder, ResetWaitsForReaders) {
  int value = 7;
  Container::SafePointerHolder<int> h(&value);
  auto r1 = h.acquire();
  auto r2 = h.acquire();
  ASSERT_TRUE(r1);
  EXPECT_EQ(*r1.get(), 7);
  std::atomic<bool> resetDone{false};
  int* returned = nullptr;
  std::thread resetter([&] {
    returned = h.reset();
    resetDone = true;
  });
  while ((h.refCount() & Container::SafePointerHolder<int>::RESET_BIT) == 0) std::this_thread::yield();
  EXPECT_FALSE(h.acquire());  // no new readers during a reset
  r1.drop();
  // One of two references is still out, so a reset that returned after the first drop would show
  // up during this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(resetDone.load());
  r2.drop();
  resetter.join();
  EXPECT_EQ(returned, &value);
  EXPECT_EQ(h.peek(), nullptr);
  // With the pointer gone and no readers left, a second reset has nothing to wait for and hands
  // back null.
  EXPECT_EQ(h.reset(), nullptr);
}

TEST(SafePointerHolder, ManyReadersAndReplacement) {
  int a = 1, b = 2;
  Container::SafePointerHolder<int> h(&a);
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop) {
        auto r = h.acquire();
        // An acquire that meets a replacement in progress can come back empty, so the reference is
        // tested before it is used.
        if (r) {
          EXPECT_TRUE(*r.get() == 1 || *r.get() == 2);
        }
      }
    });
  // Both targets outlive the readers. The last step, k = 49, is odd and installs a, so the holder
  // does not end up empty.
  for (int k = 0; k < 50; ++k) h = (k % 2 == 0) ? &b : &a;
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_NE(h.peek(), nullptr);
}

}  // namespace
