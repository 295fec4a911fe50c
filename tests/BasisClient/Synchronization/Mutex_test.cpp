/*
 * Tests a recursive mutex whose owner is an execution context and not simply a thread. Ownership
 * can be detached from one context and attached to another, and in between the mutex stays locked
 * for everyone. Further cases check the text and arguments of the errors raised for wrong use,
 * which arrive as exceptions while a ThrowingAsserts object is alive.
 */
#include "BasisClient/Synchronization/Mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/system_test_support.hpp"

namespace {

using Synchronization::Mutex;

TEST(Mutex, RecursiveByContextReleasedAtLastUnlock) {
  Mutex m("m", mion::qesa_component());
  m.lock();
  m.lock();
  EXPECT_EQ(m.getLockCount(), 2);
  EXPECT_TRUE(m.isSelfOwned());
  // Starts as true so that false can come only from a refused tryLock. The attempt needs its own
  // thread, since the owner would succeed by recursion.
  bool other = true;
  std::thread([&] { other = m.tryLock(); }).join();
  EXPECT_FALSE(other);
  m.unlock();
  EXPECT_TRUE(m.isSelfOwned());
  m.unlock();
  EXPECT_FALSE(m.isSelfOwned());
  std::thread([&] {
    other = m.tryLock();
    if (other) m.unlock();
  }).join();
  EXPECT_TRUE(other);
}

TEST(Mutex, UnlockByANonOwnerRaises) {
  systest::ThrowingAsserts asserts;
  Mutex m;
  try {
    m.unlock();
    FAIL();
  } catch (const Diagnose::AssertError& e) {
    std::string text = systest::expanded(e);
    // A result of 0 from rfind with start 0 means that the text begins with this prefix.
    EXPECT_EQ(text.rfind("Mutex at 0x", 0), 0u) << text;
    EXPECT_NE(text.find("not locked when unlocking by context <SYSTEM> at 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("ownerId 0x0000000000000000"), std::string::npos) << text;
  }
}

TEST(Mutex, DetachedOnOneThreadAttachedAndUnlockedOnAnother) {
  Mutex m;
  std::atomic<int> phase{0};
  std::thread first([&] {
    m.lock();
    // Detaching lets this thread end while the mutex stays locked with no context as its owner.
    m.detachFromCurrentContext();
    phase = 1;
  });
  first.join();
  EXPECT_EQ(m.getOwner(), Mutex::s_pDetachedContextPtr);
  EXPECT_FALSE(m.tryLock());  // detached: refused at once, gate stays taken

  std::atomic<bool> secondGot{false};
  std::thread second([&] {
    m.lock();  // blocks at the gate until the mutex is attached and unlocked
    secondGot = true;
    m.unlock();
  });
  // A slow start of the second thread cannot fail the test; the pause just gives a wrongly opened
  // gate time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(secondGot.load());
  std::thread third([&] {
    // Attaching must come first, because unlock raises an error for a caller that is not the
    // owner. The unlock then lets the second thread through.
    m.attachToCurrentContext();
    EXPECT_TRUE(m.isSelfOwned());
    m.unlock();
  });
  third.join();
  second.join();
  EXPECT_TRUE(secondGot.load());
  EXPECT_EQ(m.getOwner(), nullptr);
}

TEST(Mutex, ExcludesAcrossThreads) {
  Mutex m;
  // A plain long on purpose: increments that overlapped would be lost and leave less than 4 *
  // 1000.
  long counter = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 1000; ++k) {
        m.lock();
        ++counter;
        m.unlock();
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 4000);
}

TEST(Mutex, IsSelfOwnedMakesNoContext) {
  Mutex m;
  // A fresh thread has no context yet, whereas the main thread may have got one by locking in an
  // earlier test.
  std::thread([&] {
    EXPECT_FALSE(m.isSelfOwned());
    EXPECT_EQ(Execution::impl::getTLSInstance(), nullptr);
  }).join();
}

TEST(Mutex, DestroyingALockedMutexNamesTheOwner) {
  systest::ThrowingAsserts asserts;
  struct Row {
    bool detach;
    const char* ownerName;
  };
  for (Row r : {Row{false, "unknown owner"}, Row{true, "owner detached"}}) {
    // Raw storage lets the destructor be called by hand inside the try block. Nothing destroys the
    // object a second time at the end of the loop body.
    alignas(Mutex) unsigned char space[sizeof(Mutex)];
    Mutex* m = new (space) Mutex();
    m->lock();
    if (r.detach) m->detachFromCurrentContext();
    try {
      m->~Mutex();
      ADD_FAILURE();
    } catch (const Diagnose::AssertError& e) {
      EXPECT_TRUE(e.is_identified_by(Synchronization__ERR_MUTEX_LOCKED_UNEXPECTED()));
      EXPECT_EQ(systest::argument(e, "ownerName"), r.ownerName);
      EXPECT_EQ(systest::argument(e, "lockCount"), "1");
    }
  }
}

TEST(Mutex, TimedWaitLockIsNotOffered) {
  systest::ThrowingAsserts asserts;
  Mutex m;
  try {
    m.timedWaitLock(10);
    FAIL();
  } catch (const Diagnose::AssertError& e) {
    EXPECT_EQ(e.error_no(), 1000090);
  }
}

}  // namespace
