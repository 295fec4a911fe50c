/*
 * Covers the waiting primitives: counting semaphores, events, a condition variable and a binary
 * semaphore. Their timed waits take microseconds and return true on a time-out, while the try
 * calls return true on success, so the two read in opposite ways. The tests check how many units
 * or waiters a signal serves, what a failed wait leaves behind and which calls close an event
 * again. Helper threads supply the signals, and every thread is joined before the object it uses
 * goes away.
 */
#include "BasisClient/Synchronization/Semaphore.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "BasisClient/Execution/impl/ThreadId.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SystemCondVariable.hpp"
#include "BasisClient/Synchronization/SystemEvent.hpp"
#include "BasisClient/Synchronization/SystemSemaphore.hpp"
#include "BasisClient/system_test_support.hpp"

namespace {

using Synchronization::SystemTimedSemaphore;

TEST(SystemTimedSemaphore, SignalledByAnotherThread) {
  SystemTimedSemaphore s(0);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s.signal();
  });
  EXPECT_FALSE(s.timedWait(0));  // no limit
  t.join();
  EXPECT_TRUE(s.isInUse());
}

TEST(SystemTimedSemaphore, TimedWaitReturnsAfterAboutTheAskedTime) {
  SystemTimedSemaphore s(0);
  systest::Stopwatch w;
  EXPECT_TRUE(s.timedWait(40000));
  // 40000 microseconds are 40 ms; the lower bound allows a millisecond of slack, and the upper one
  // is wide enough for a busy machine.
  EXPECT_GE(w.elapsedMs(), 39);
  EXPECT_LT(w.elapsedMs(), 2000);
}

TEST(SystemTimedSemaphore, MultiUnitWaitsAreAllOrNothing) {
  SystemTimedSemaphore s(2);
  // The refused request for 3 must take nothing, as the next line still finds both units.
  EXPECT_FALSE(s.tryWait(3));
  EXPECT_TRUE(s.tryWait(2));
  EXPECT_FALSE(s.tryWait());
  // A request for no units succeeds even though the count is now zero.
  EXPECT_TRUE(s.tryWait(0));

  // Two units arrive before the deadline, a third never does: both go back.
  std::thread t([&] { s.signal(2); });
  EXPECT_TRUE(s.timedWait(50000, 3));
  t.join();
  EXPECT_TRUE(s.tryWait(2));
  EXPECT_FALSE(s.tryWait());
}

TEST(SystemSemaphore, CountsUnits) {
  Synchronization::SystemSemaphore s(1);
  EXPECT_TRUE(s.tryWait());
  EXPECT_FALSE(s.tryWait());
  s.signal();
  s.signal();
  EXPECT_TRUE(s.tryWait(2));
}

TEST(Semaphore, TimedWaitImmediateOrAfterTimeOut) {
  Synchronization::Semaphore s("sem", mion::qesa_component(), 1);
  systest::Stopwatch w;
  // The first argument is the number of units. One is there, so this returns long before its 500
  // ms are over and leaves none for the next wait.
  EXPECT_FALSE(s.timedWait(1, 500000));
  EXPECT_LT(w.elapsedMs(), 400);
  EXPECT_TRUE(s.timedWait(1, 30000));
  EXPECT_GE(w.elapsedMs(), 29);
}

TEST(Semaphore, SignalZeroIsAnAssertion) {
  systest::ThrowingAsserts asserts;
  Synchronization::Semaphore s(Synchronization::SemaphoreStatsSpec(), 0);
  try {
    s.signal(0);
    FAIL();
  } catch (const Diagnose::AssertError& e) {
    EXPECT_EQ(systest::argument(e, "condition"), "count > 0");
  }
}

TEST(Semaphore, ManyProducersManyConsumers) {
  Synchronization::Semaphore s("s", mion::qesa_component(), 0);
  std::atomic<int> consumed{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 3; ++i)
    ts.emplace_back([&] {
      // The sums must balance: 3 * 200 waits use the 3 * 100 * 2 units signalled. With fewer units
      // a consumer would block and its join would hang; with more, the last tryWait would succeed.
      for (int k = 0; k < 200; ++k) {
        s.wait(1);
        ++consumed;
      }
    });
  for (int i = 0; i < 3; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 100; ++k) s.signal(2);
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(consumed.load(), 600);
  EXPECT_FALSE(s.tryWait());
}

TEST(SystemEvent, AutoResetReleasesOneManualReleasesAll) {
  for (bool autoReset : {true, false}) {
    Synchronization::SystemEvent ev(autoReset, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
      waiters.emplace_back([&] {
        // The limit matters in the auto-reset round, where one waiter is never released and has to
        // time out for its join to return.
        if (!ev.timedWait(300000)) ++released;
      });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(ev.set());
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), autoReset ? 1 : 2) << autoReset;
    // The released waiter used up the auto-reset event, while the manual one stays set until it is
    // reset.
    EXPECT_EQ(ev.isSet(), !autoReset);
  }
}

TEST(SystemEvent, SetAndResetReportChange) {
  // The arguments mean manual reset and initially set, so the first set() changes nothing and
  // returns false.
  Synchronization::SystemEvent ev(false, true);
  EXPECT_FALSE(ev.set());
  EXPECT_TRUE(ev.reset());
  EXPECT_FALSE(ev.reset());
  EXPECT_TRUE(ev.timedWait(10000));
  ev.set();
  // The reset form of the wait clears even a manual-reset event after a successful wait.
  EXPECT_FALSE(ev.timedWaitReset(10000));
  EXPECT_FALSE(ev.isSet());
}

TEST(SimpleSystemEvent, TimedWaitAndSet) {
  Synchronization::SimpleSystemEvent ev(true, false);
  EXPECT_TRUE(ev.timedWait(10000));
  std::thread t([&] { ev.set(); });
  EXPECT_FALSE(ev.timedWait(2000000));
  t.join();
}

TEST(SystemCondVariable, WaitReleasesARecursiveMutexCompletely) {
  Synchronization::SystemMutex m;
  Synchronization::SystemCondVariable cv;
  bool ready = false;
  m.lock();
  // The second level is the point here: if wait released just one, the thread could not take the
  // mutex to set ready and both sides would hang. Afterwards the full count of 2 must be back.
  m.lock();
  std::thread t([&] {
    Synchronization::LockedScope<Synchronization::SystemMutex> scope(m);
    ready = true;
    // Signalled with the mutex held. As ready is also tested under the mutex, the signal cannot
    // fall between that test and the wait.
    cv.signal();
  });
  while (!ready) cv.wait(m);
  EXPECT_EQ(m.getLockCount(), 2);
  EXPECT_EQ(m.getOwner(), Execution::impl::currentThreadId());
  m.unlock();
  m.unlock();
  t.join();
}

TEST(SystemCondVariable, TimedWaitTimesOutHoldingTheMutexAgain) {
  Synchronization::SystemMutex m;
  Synchronization::SystemCondVariable cv;
  m.lock();
  systest::Stopwatch w;
  EXPECT_TRUE(cv.timedWait(m, 20000));
  EXPECT_GE(w.elapsedMs(), 19);
  // A time-out also returns with the mutex locked, so the caller still owes an unlock.
  EXPECT_EQ(m.getLockCount(), 1);
  m.unlock();
}

TEST(SystemCondVariable, WaitWithoutTheMutexIsAnAssertion) {
  systest::ThrowingAsserts asserts;
  Synchronization::SystemMutex m;
  Synchronization::SystemCondVariable cv;
  EXPECT_THROW(cv.wait(m), Diagnose::AssertError);
}

TEST(BinarySemaphore, OpenCloseAndWaitReset) {
  Synchronization::BinarySemaphore b("b", mion::qesa_component(), false);
  EXPECT_FALSE(b.tryWait());
  EXPECT_TRUE(b.timedWait(10000));
  b.open();
  // Plain waits leave the semaphore open, so the timed wait after this one succeeds too; it takes
  // tryWaitReset to close it.
  EXPECT_TRUE(b.tryWait());
  EXPECT_FALSE(b.timedWait(10000));
  EXPECT_TRUE(b.tryWaitReset());
  EXPECT_FALSE(b.tryWait());
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b.open();
  });
  // Blocks until the thread opens the semaphore and closes it again on the way out, which the last
  // check confirms.
  b.waitReset();
  t.join();
  EXPECT_FALSE(b.tryWait());
}

}  // namespace
