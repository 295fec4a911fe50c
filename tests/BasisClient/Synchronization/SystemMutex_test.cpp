/*
 * Tests the locks that are owned by threads: a recursive mutex, its timed variant, a spin lock and
 * a read-write lock, together with a handle for shared holds. For the owned locks, getOwner gives
 * a thread id, 0 when free and -1 when detached. A detached lock stays locked until some thread
 * attaches and unlocks it. Wrong calls must raise an assertion and leave owner and count as they
 * were, so the tests go on to unlock normally after each refusal.
 */
#include "BasisClient/Synchronization/SystemMutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Execution/Thread.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SpinLock.hpp"
#include "BasisClient/Synchronization/SystemReadWriteLock.hpp"
#include "BasisClient/Synchronization/TimedSystemMutex.hpp"
#include "BasisClient/system_test_support.hpp"

namespace {

using Synchronization::SystemMutex;

// Uses a new thread because the mutex is recursive and the owner's own attempt would succeed. A
// mutex obtained here is unlocked on the same thread, which owns it, and the join makes the result
// ready to read.
bool tryFromOtherThread(SystemMutex& m) {
  bool got = false;
  std::thread([&] {
    got = m.tryLock();
    if (got) m.unlock();
  }).join();
  return got;
}

TEST(SystemMutex, RecursiveLockIsReleasedAtTheLastUnlock) {
  SystemMutex m;
  for (int i = 0; i < 3; ++i) m.lock();
  EXPECT_EQ(m.getLockCount(), 3);
  EXPECT_EQ(m.getOwner(), Execution::Thread::getCurrentThreadID());
  m.unlock();
  m.unlock();
  // Two of three unlocks are done, so one level remains and another thread must still be kept out.
  EXPECT_FALSE(tryFromOtherThread(m));
  m.unlock();
  EXPECT_EQ(m.getOwner(), 0);
  EXPECT_TRUE(tryFromOtherThread(m));
}

TEST(SystemMutex, TryLockByOwnerCountsByOtherFails) {
  SystemMutex m;
  m.lock();
  // A successful tryLock by the owner adds a level like lock() does and needs its own unlock.
  EXPECT_TRUE(m.tryLock());
  EXPECT_EQ(m.getLockCount(), 2);
  EXPECT_FALSE(tryFromOtherThread(m));
  m.unlock();
  m.unlock();
}

TEST(SystemMutex, ForeignUnlockRaisesWithOwnerAndCount) {
  SystemMutex m;
  m.lock();
  m.lock();
  // Read before the other thread starts, because the error text must name this owner and not the
  // caller.
  std::int64_t owner = m.getOwner();
  std::thread([&] {
    systest::ThrowingAsserts asserts;
    // The exception has to be caught inside the thread, since one that leaves a thread function
    // terminates the program.
    try {
      m.unlock();
      ADD_FAILURE() << "foreign unlock passed";
    } catch (const Diagnose::AssertError& e) {
      EXPECT_TRUE(e.is_identified_by(Synchronization__ERR_SYS_MTX_LOCKED_BY_OTHER()));
      EXPECT_EQ(systest::expanded(e),
                "Error in SystemMutex locked by other thread/task " + std::to_string(owner) + " 2");
    }
  }).join();
  EXPECT_EQ(m.getLockCount(), 2);  // unchanged
  m.unlock();
  m.unlock();
}

TEST(SystemMutex, DetachedOnOneThreadUnlockedByAnother) {
  SystemMutex m;
  m.lock();
  m.detachFromCurrentContext();
  EXPECT_EQ(m.getOwner(), -1);
  std::thread([&] {
    // Replaces the detached mark with this thread's id; unlock accepts no one but the owner.
    m.attachToCurrentContext();
    EXPECT_EQ(m.getOwner(), Execution::Thread::getCurrentThreadID());
    m.unlock();
  }).join();
  EXPECT_EQ(m.getOwner(), 0);
  EXPECT_TRUE(m.tryLock());
  m.unlock();
}

TEST(SystemMutex, AttachingALockThatIsNotDetachedIsAnAssertion) {
  systest::ThrowingAsserts asserts;
  SystemMutex m;
  // A free mutex has no owner, which is not the same as being detached, so there is nothing to
  // attach.
  EXPECT_THROW(m.attachToCurrentContext(), Diagnose::AssertError);
  m.lock();
  m.lock();
  EXPECT_THROW(m.detachFromCurrentContext(), Diagnose::AssertError);  // count must be 1
  // The refused detach kept both levels, hence two unlocks.
  m.unlock();
  m.unlock();
}

TEST(SystemMutex, ExcludesConcurrentWriters) {
  SystemMutex m;
  long counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        Synchronization::LockedScope<SystemMutex> scope(m);
        // An unprotected increment would lose updates under four threads; the total must be
        // exactly 4 * 2000.
        ++counter;
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 8000);
}

TEST(SpinLock, ExcludesAndTries) {
  Synchronization::impl::SpinLock s;
  long counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        s.lock();
        ++counter;
        s.unlock();
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 20000);
  EXPECT_TRUE(s.tryLock());
  // Not recursive, unlike SystemMutex: a second attempt fails even on the thread that holds the
  // lock, and lock() there would spin for ever.
  EXPECT_FALSE(s.tryLock());
  s.unlock();
}

TEST(TimedSystemMutex, TimedWaitReturnsAfterAboutTheAskedTime) {
  Synchronization::TimedSystemMutex m;
  std::atomic<bool> held{false}, release{false};
  // Holds the mutex until told to let go, so the timed wait below is certain to find it taken.
  std::thread holder([&] {
    m.lock();
    held = true;
    while (!release) std::this_thread::yield();
    m.unlock();
  });
  while (!held) std::this_thread::yield();
  systest::Stopwatch w;
  // True means that the time ran out: 30000 microseconds are 30 ms, and no level was added.
  EXPECT_TRUE(m.timedWaitLock(30000));
  long long ms = w.elapsedMs();
  EXPECT_GE(ms, 29);
  EXPECT_LT(ms, 2000);
  release = true;
  holder.join();
  // The holder has gone, so the same call now gets the mutex and returns false. With the recursion
  // that follows, the count is 2 and two unlocks are due.
  EXPECT_FALSE(m.timedWaitLock(30000));
  EXPECT_FALSE(m.timedWaitLock(0));  // recursion
  EXPECT_EQ(m.getLockCount(), 2);
  m.unlock();
  m.unlock();
}

TEST(TimedSystemMutex, HandOverBetweenThreads) {
  Synchronization::TimedSystemMutex m;
  m.lock();
  // The main thread gives up ownership without unlocking, so the other thread can attach and
  // unlock in its place. The tryLock at the end shows that the mutex is really free.
  m.detachFromCurrentContext();
  std::thread([&] {
    m.attachToCurrentContext();
    m.unlock();
  }).join();
  EXPECT_TRUE(m.tryLock());
  m.unlock();
}

TEST(SystemReadWriteLock, ReadersExcludeWriterUntilTheyLeave) {
  Synchronization::SystemReadWriteLock l;
  l.lockShared();
  std::thread([&] { EXPECT_TRUE(l.tryLockShared()); }).join();
  // The counter holds the number of shared holds, is -1 under an exclusive lock and 0 when free.
  EXPECT_EQ(l.getCounter(), 2);
  // Refused although one of the two holds is the caller's own: a shared hold is not upgraded.
  EXPECT_FALSE(l.tryLockExclusive());
  l.unlockShared();
  l.unlockShared();  // a shared hold is not tied to its thread
  EXPECT_TRUE(l.tryLockExclusive());
  EXPECT_EQ(l.getCounter(), -1);
  // The exclusive owner gets no shared hold on top of its own lock, so the wait runs into its time
  // limit.
  EXPECT_TRUE(l.timedWaitLockShared(20000));
  l.unlockExclusive();
}

TEST(SystemReadWriteLock, UnlockSharedOnFreeLockRaises) {
  systest::ThrowingAsserts asserts;
  Synchronization::SystemReadWriteLock l;
  try {
    l.unlockShared();
    FAIL();
  } catch (const Diagnose::AssertError& e) {
    EXPECT_TRUE(e.is_identified_by(Synchronization__ERR_SYS_RW_LOCKED_UNEXPECTED()));
    // The text is the checked expression itself, so rewording that check in the lock means
    // changing it here too.
    EXPECT_EQ(systest::argument(e, "condition"), "m_pOwner == NULL && m_Counter > 0");
  }
}

// Attaching a lock its owner still holds names the condition each lock checks.
TEST(SystemLocks, AttachingAHeldLockNamesItsCondition) {
  systest::ThrowingAsserts asserts;
  SystemMutex mutex;
  Synchronization::TimedSystemMutex timed;
  Synchronization::SystemReadWriteLock readWrite;
  // The three locks share no base type here, so each row wraps its calls in functions. They
  // capture the locks by reference, and the locks must therefore outlive the table.
  struct Case {
    const char* name;
    std::function<void()> lock, attach, unlock;
    const char* condition;
  } const cases[] = {
      {"SystemMutex", [&] { mutex.lock(); }, [&] { mutex.attachToCurrentContext(); }, [&] { mutex.unlock(); },
       "m_pOwner == (void*) -1 && m_lockCount == 1"},
      {"TimedSystemMutex", [&] { timed.lock(); }, [&] { timed.attachToCurrentContext(); }, [&] { timed.unlock(); },
       "old == (void*) -1 && m_lockCount == 1"},
      {"SystemReadWriteLock", [&] { readWrite.lockExclusive(); }, [&] { readWrite.attachToCurrentContext(); },
       [&] { readWrite.unlockExclusive(); }, "m_pOwner == (void*) -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.lock();
    try {
      c.attach();
      ADD_FAILURE() << "no assertion";
    } catch (const Diagnose::AssertError& e) {
      EXPECT_EQ(systest::argument(e, "condition"), c.condition);
    }
    // Works only if the refused attach left the owner in place, since the lock still has to be
    // released by this thread.
    c.unlock();
  }
}

TEST(SystemReadWriteLock, ExclusiveHandOver) {
  Synchronization::SystemReadWriteLock l;
  l.lockExclusive();
  l.detachFromCurrentContext();
  EXPECT_EQ(l.getOwner(), -1);
  std::thread([&] {
    // Makes the new thread the owner of the exclusive hold; its unlock then brings the counter
    // from -1 back to 0.
    l.attachToCurrentContext();
    l.unlockExclusive();
  }).join();
  EXPECT_EQ(l.getCounter(), 0);
}

TEST(SystemUncheckedSharedHandle, CopyAddsAHoldAndEachHandleReleasesOne) {
  Synchronization::SystemReadWriteLock l;
  l.lockShared();
  {
    // Takes over the hold from lockShared without adding one. The copy adds a second, and each
    // handle gives back one when destroyed: 1, 2, then 0.
    Synchronization::SystemUncheckedSharedHandle h(l);
    Synchronization::SystemUncheckedSharedHandle c = h.copy();
    EXPECT_EQ(l.getCounter(), 2);
  }
  EXPECT_EQ(l.getCounter(), 0);
}

}  // namespace
