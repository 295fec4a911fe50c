/*
 * Exercises a lock with shared, intent and exclusive modes, reading its state from one word of
 * lock bits and an owner. Intent has an owner yet lets readers in, and it can be promoted to
 * exclusive once the readers have left; exclusive can be demoted to shared. Shared holds are a
 * mere count without an owner, so one thread may release what another took. The timed calls return
 * true when they gave up, so the tests negate them to learn whether the lock was obtained.
 */
#include "BasisClient/Synchronization/ReadWriteLock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/system_test_support.hpp"

namespace {

using Synchronization::ReadWriteLock;
namespace rwl = Synchronization::impl;

TEST(ReadWriteLock, SharedHoldsAreCounted) {
  systest::ThrowingAsserts asserts;
  ReadWriteLock l;
  l.lockShared();
  // The thread ends without unlocking, and its hold still counts, giving 2 below.
  std::thread([&] { l.lockShared(); }).join();
  EXPECT_TRUE(l.isLockedShared());
  EXPECT_EQ(l.getLockBits(), 2u);
  try {
    // Asking for 3 with 2 held must be refused as a whole: the release of 2 further down needs
    // both still counted.
    l.unlockShared(3);
    FAIL();
  } catch (const Diagnose::AssertError& e) {
    EXPECT_TRUE(e.is_identified_by(Synchronization__ERR_RWLOCK_NOTENOUGH_SHARED()));
  }
  l.unlockShared(2);
  EXPECT_FALSE(l.isLocked());
  // The argument 2 is refused even on a free lock, although unlockShared takes a count.
  EXPECT_THROW(l.lockShared(2), Diagnose::AssertError);
}

TEST(ReadWriteLock, IntentWithReadersIsPromotedWhenTheyLeave) {
  ReadWriteLock l;
  std::atomic<int> readersIn{0};
  std::atomic<bool> leave{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      l.lockShared();
      ++readersIn;
      while (!leave) std::this_thread::yield();
      l.unlockShared();
    });
  while (readersIn < 3) std::this_thread::yield();
  l.lockIntent();
  // The intent bit sits on top of the reader count, so three readers and the intent show as the
  // sum of both.
  EXPECT_EQ(l.getLockBits(), rwl::RWL_INTD_LOCK + 3);
  EXPECT_EQ(l.getOwner(), &Execution::Context::getCurrent());

  std::atomic<bool> promoted{false};
  std::thread promoter([&] {});
  promoter.join();
  // The promotion below blocks this thread, so another one has to send the readers away. It first
  // checks that the promotion has not returned while they still hold the lock.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(promoted.load());
    leave = true;
  });
  l.promoteToExclusive();
  promoted = true;
  // Exact equality shows that the intent bit is gone and the reader count is down to zero.
  EXPECT_EQ(l.getLockBits(), rwl::RWL_EXCL_LOCK);
  release.join();
  for (auto& t : readers) t.join();
  l.unlockExclusive();
  EXPECT_EQ(l.getLockBits(), 0u);
}

TEST(ReadWriteLock, ReaderArrivingDuringPromotionWaitsForTheWriter) {
  ReadWriteLock l;
  std::atomic<bool> leave{false}, writerDone{false}, lateGot{false};
  std::thread early([&] {
    l.lockShared();
    while (!leave) std::this_thread::yield();
    l.unlockShared();
  });
  while (!l.isLockedShared()) std::this_thread::yield();
  l.lockIntent();
  std::thread late;
  std::thread helper([&] {
    // Once the promotion has cleared the intent bit, new readers are held back.
    while (l.isLockedIntent()) std::this_thread::yield();
    late = std::thread([&] {
      l.lockShared();
      lateGot = true;
      // The late reader may get in only after the writer has unlocked, and the flag is set just
      // before that.
      EXPECT_TRUE(writerDone.load());
      l.unlockShared();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(lateGot.load());
    // The promotion cannot finish before this, since the early reader keeps its hold until then.
    leave = true;
  });
  l.promoteToExclusive();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  writerDone = true;
  l.unlockExclusive();
  // The helper assigns the late thread object, so it must be joined before that object is touched
  // here.
  helper.join();
  early.join();
  late.join();
  EXPECT_TRUE(lateGot.load());
}

TEST(ReadWriteLock, DemoteKeepsWritersOutAndLetsReadersIn) {
  ReadWriteLock l;
  l.lockExclusive();
  // Demotion turns the exclusive hold into one plain shared hold: the count is 1, the owner is
  // cleared, and it is released with unlockShared.
  l.demoteToShared();
  EXPECT_EQ(l.getLockBits(), 1u);
  EXPECT_EQ(l.getOwner(), nullptr);
  // Each flag starts with the opposite of the value expected, so a thread that did nothing would
  // fail the test.
  bool readerGot = false, writerGot = true;
  std::thread([&] {
    readerGot = !l.timedWaitLockShared(100000);
    if (readerGot) l.unlockShared();
    writerGot = !l.timedWaitLockExclusive(20000);
  }).join();
  EXPECT_TRUE(readerGot);
  EXPECT_FALSE(writerGot);
  l.unlockShared();
}

TEST(ReadWriteLock, IntentByTheExclusiveOwnerIsAnAssertion) {
  systest::ThrowingAsserts asserts;
  ReadWriteLock l;
  l.lockExclusive();
  try {
    l.lockIntent();
    ADD_FAILURE();
  } catch (const Diagnose::AssertError& e) {
    EXPECT_EQ(systest::expanded(e).rfind("Try to lock intend but is already lock exclusive by this context.", 0), 0u);
  }
  l.unlockExclusive();
}

TEST(ReadWriteLock, TimedLocksGiveUpOnATimeOut) {
  ReadWriteLock l;
  l.lockIntent();
  bool intentTimedOut = false, sharedGot = false;
  std::thread([&] {
    systest::Stopwatch w;
    // The limit is in microseconds: 20000 is 20 ms, checked with a millisecond of slack.
    intentTimedOut = l.timedWaitLockIntent(20000);
    EXPECT_GE(w.elapsedMs(), 19);
    sharedGot = !l.timedWaitLockShared(20000);  // intent admits readers
    if (sharedGot) l.unlockShared();
  }).join();
  EXPECT_TRUE(intentTimedOut);
  EXPECT_TRUE(sharedGot);
  l.unlockIntent();
}

TEST(ReadWriteLock, ExclusiveHandOverBetweenThreads) {
  ReadWriteLock l;
  std::thread([&] {
    l.lockExclusive();
    l.detachFromCurrentContext();
  }).join();
  EXPECT_EQ(l.getOwner(), ReadWriteLock::s_pDetachedContextPtr);
  // Takes over the hold left by the finished thread; without it this context would not be the
  // owner when it unlocks.
  l.attachToCurrentContext();
  EXPECT_EQ(l.getOwner(), &Execution::Context::getCurrent());
  l.unlockExclusive();
  EXPECT_FALSE(l.isLocked());
}

using ReadWriteLockDeathTest = ::testing::Test;

TEST_F(ReadWriteLockDeathTest, DestroyingAHeldLockIsFatalAndReportsNoOwner) {
  // The statement runs in a child process, so the abort does not end the test run. A shared hold
  // records no owner, which is why the message has none to name.
  EXPECT_DEATH(
      {
        ReadWriteLock l;
        l.lockShared();
      },
      "Error in RWLock destructor: locked unexpected.*no owner");
}

TEST(ReadWriteLock, ScopesAndSharedHandles) {
  ReadWriteLock l;
  {
    Synchronization::RelockableRWScope s{Synchronization::IntentLock(l)};
    EXPECT_TRUE(l.isLockedIntent());
    // After an early unlock the scope must not release again at the end of the block, where x is
    // destroyed first and s after it.
    s.unlock();
    EXPECT_FALSE(l.isLocked());
    Synchronization::RelockableRWScope x{Synchronization::ExclusiveLock(l)};
    EXPECT_TRUE(l.isLockedExclusive());
  }
  EXPECT_FALSE(l.isLocked());
  l.lockShared();
  {
    // The handle adopts the hold taken above and adds none; copy() adds one, giving 2. Both
    // release theirs at the end of the block, so no unlockShared follows.
    Synchronization::SharedHandle h(l);
    Synchronization::SharedHandle c = h.copy();
    EXPECT_EQ(l.getLockBits(), 2u);
  }
  EXPECT_FALSE(l.isLocked());
}

}  // namespace
