/*
 * Exercises critical sections, recursive mutexes, semaphores, read-write locks and events, both
 * under contention and at their limits. The fixture brings the thread layer up before each of its
 * tests; one test takes it down in between and brings it up again. The contention tests run one
 * body in four threads over plain counters, whose totals come out right only if the lock keeps the
 * threads apart. A time limit of 0 tries once, while -1 waits until the lock or event is had.
 */
#include "krn/thr/thrcsuxi.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "krn/thr/thrxx.hpp"

namespace {

class KernelLocks : public ::testing::Test {
 protected:
  // Also runs when an earlier test left the layer up, so a repeated ThrProcInit has to answer 0.
  void SetUp() override { ASSERT_EQ(0, ThrProcInit()); }

  // Returns only after all threads are joined, so locals that the body captures by reference
  // outlive them and can be read without a lock afterwards. A failed ASSERT in the body ends just
  // that thread's body.
  template <typename Body>
  static void inThreads(int count, Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) threads.emplace_back(body);
    for (auto& t : threads) t.join();
  }
};

constexpr int kThreads = 4;
constexpr int kRounds = 2000;

// Gets no init call before the threads race for it, so the first ThrCSLock has to set it up once
// even if several arrive together.
THR_CRITICAL_SECTION zeroedSection = THR_CRITICAL_SECTION_INITIALIZER;

TEST_F(KernelLocks, StaticSectionIsSetUpByItsFirstLockAndCountsUnderContention) {
  long counter = 0;
  inThreads(kThreads, [&counter] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(0, ThrCSLock(&zeroedSection));
      ASSERT_EQ(0, ThrCSLock(&zeroedSection));  // recursive
      // The thread holds the section twice here, and only the second unlock lets another thread
      // in.
      ++counter;
      ASSERT_EQ(0, ThrCSUnlock(&zeroedSection));
      ASSERT_EQ(0, ThrCSUnlock(&zeroedSection));
    }
  });
  EXPECT_EQ(kThreads * kRounds, counter);
  // Set-up by the first lock counts like an explicit init, hence EXISTS. After the delete the
  // section is uninitialised again.
  EXPECT_EQ(THR_ERR_EXISTS, ThrCSInit2(&zeroedSection, "again"));
  EXPECT_EQ(0, ThrCSDelete(&zeroedSection));
  EXPECT_EQ(THR_ERR_NOT_INITIALIZED, ThrCSDelete(&zeroedSection));
}

TEST_F(KernelLocks, RecursiveMutexAndSemaphoreUnderContention) {
  THR_REC_MUTEX mutex;
  ASSERT_EQ(0, ThrRecMtxInit(&mutex, "counter"));
  THR_SEMAPHORE semaphore;
  // With a single unit the semaphore admits one thread at a time, like a mutex.
  ASSERT_EQ(0, ThrSemInit(&semaphore, 1));
  long byMutex = 0;
  long bySemaphore = 0;
  inThreads(kThreads, [&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(0, ThrRecMtxLock(&mutex));
      ++byMutex;
      ASSERT_EQ(0, ThrRecMtxUnlock(&mutex));
      ASSERT_EQ(0, ThrSemDown(&semaphore, 1));
      ++bySemaphore;
      ASSERT_EQ(0, ThrSemUp(&semaphore, 1));
    }
  });
  EXPECT_EQ(kThreads * kRounds, byMutex);
  EXPECT_EQ(kThreads * kRounds, bySemaphore);
  // Two units in one call are refused outright instead of being waited for.
  EXPECT_EQ(THR_ERR_NOT_SUPPORTED, ThrSemDown(&semaphore, 2));
  EXPECT_EQ(0, ThrSemDelete(&semaphore));
  EXPECT_EQ(0, ThrRecMtxDelete(&mutex));
}

// Writers see no reader inside, readers see no half-done write.
TEST_F(KernelLocks, ReadWriteLockUnderContention) {
  THR_RWLOCK lock;
  ASSERT_EQ(0, ThrRwlInit(&lock));
  long a = 0;
  long b = 0;
  std::atomic<int> readersInside{0};
  std::atomic<bool> broken{false};
  inThreads(kThreads, [&] {
    // Each thread does 2000 / 4 = 500 writes, so four threads bring a to 2000.
    for (int i = 0; i < kRounds / 4; ++i) {
      ASSERT_EQ(0, ThrRwlExclusiveLock(&lock, -1));
      if (readersInside.load() != 0) broken = true;
      ++a;
      ++b;
      ASSERT_EQ(0, ThrRwlUnlock(&lock));
      ASSERT_EQ(0, ThrRwlSharedLock(&lock, -1));
      ++readersInside;
      // Writers raise both counters under the exclusive lock, so a reader seeing them differ has
      // overlapped a write.
      if (a != b) broken = true;
      --readersInside;
      ASSERT_EQ(0, ThrRwlUnlock(&lock));
    }
  });
  EXPECT_FALSE(broken);
  EXPECT_EQ(kThreads * kRounds / 4, a);
  EXPECT_EQ(0, ThrRwlDelete(&lock));
}

TEST_F(KernelLocks, WritersGoFirstAndZeroLimitsDoNotWait) {
  THR_RWLOCK lock;
  ASSERT_EQ(0, ThrRwlInit(&lock));
  ASSERT_EQ(0, ThrRwlSharedLock(&lock, 0));
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrRwlExclusiveLock(&lock, 0));
  // A writer that gives up must take itself off the count, because a waiting writer keeps new
  // readers out.
  EXPECT_EQ(0, lock.waitingWriters);
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrRwlExclusiveLock(&lock, 20));
  EXPECT_EQ(0, lock.waitingWriters);

  std::thread writer([&lock] {
    EXPECT_EQ(0, ThrRwlExclusiveLock(&lock, -1));
    EXPECT_EQ(0, ThrRwlUnlock(&lock));
  });
  // Reads the count under the lock's own mutex, since the writer thread changes it. The loop below
  // must see the writer queued before the shared lock is tried, or that try could succeed.
  auto writerWaits = [&lock] {
    pthread_mutex_lock(&lock.mutex);
    bool const waits = lock.waitingWriters != 0;
    pthread_mutex_unlock(&lock.mutex);
    return waits;
  };
  while (!writerWaits()) std::this_thread::yield();
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrRwlSharedLock(&lock, 0));  // a writer waits
  // Must come before the join: the writer waits for this shared lock to go.
  EXPECT_EQ(0, ThrRwlUnlock(&lock));
  writer.join();
  EXPECT_EQ(0, ThrRwlSharedLock(&lock, 0));
  EXPECT_EQ(0, ThrRwlUnlock(&lock));
  EXPECT_EQ(0, ThrRwlDelete(&lock));
}

TEST_F(KernelLocks, EventsResetByHandOrOnWake) {
  THR_EVENT event;
  ASSERT_EQ(0, ThrEvtInit(&event));
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrEvtWaitReset(&event, 0));
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrEvtWait(&event, 10));
  ASSERT_EQ(0, ThrEvtSet(&event));
  EXPECT_EQ(0, ThrEvtWait(&event, 0));
  EXPECT_EQ(0, ThrEvtWait(&event, 0));  // manual reset: still set
  EXPECT_EQ(0, ThrEvtWaitReset(&event, 0));
  EXPECT_EQ(THR_ERR_TIMEOUT, ThrEvtWaitReset(&event, 0));

  std::thread setter([&event] { EXPECT_EQ(0, ThrEvtSet(&event)); });
  // Either thread may come first, since an event set early stays set until a wait takes it.
  EXPECT_EQ(0, ThrEvtWaitReset(&event, -1));
  setter.join();
  EXPECT_EQ(0, ThrEvtDelete(&event));
}

TEST_F(KernelLocks, UnthreadedLayerDoesNotWaitForever) {
  THR_SEMAPHORE semaphore;
  ASSERT_EQ(0, ThrSemInit(&semaphore, 0));
  ThrProcExit();
  EXPECT_EQ(0, ThrIsThreaded());
  // No unit is left and no other thread is expected to add one, so the call reports a deadlock
  // instead of blocking.
  EXPECT_EQ(THR_ERR_DEADLOCK, ThrSemDown(&semaphore, 1));
  THR_CRITICAL_SECTION section = THR_CRITICAL_SECTION_INITIALIZER;
  EXPECT_EQ(0, ThrCSLock(&section));  // does nothing
  EXPECT_EQ(0u, section.marker);
  // Restores the layer for the delete and for tests that run later in this process.
  ASSERT_EQ(0, ThrProcInit());
  EXPECT_EQ(0, ThrSemDelete(&semaphore));
}

TEST(KernelThreadCodes, Texts) {
  EXPECT_STREQ("Operation timed out.", ThrErrToStr(15));
  EXPECT_STREQ("Thread library not yet initialized.", ThrErrToStr(8));
  EXPECT_STREQ("Error code not defined by the thread library.", ThrErrToStr(16));
  EXPECT_STREQ("Error code not defined by the thread library.", ThrErrToStr(-1));
}

TEST(KernelLocksDeathTest, OneUnlockTooManyIsFatal) {
  ASSERT_EQ(0, ThrProcInit());
  THR_CRITICAL_SECTION section = THR_CRITICAL_SECTION_INITIALIZER;
  ASSERT_EQ(0, ThrCSInit2(&section, nullptr));
  ASSERT_EQ(0, ThrCSLock(&section));
  ASSERT_EQ(0, ThrCSUnlock(&section));
  // The statement runs in a child process, so the panic leaves this process's section balanced and
  // the delete below still succeeds. The null tag given at init shows as "not set".
  EXPECT_DEATH(ThrCSUnlock(&section), "ThrCSUnlock: PANIC: #unlock > #lock, tag: \"not set\"");
  THR_REC_MUTEX mutex;
  ASSERT_EQ(0, ThrRecMtxInit(&mutex, "store"));
  EXPECT_DEATH(ThrRecMtxUnlock(&mutex), "ThrRecMtxUnlock: PANIC: #unlock > #lock, tag: \"store\"");
  EXPECT_EQ(0, ThrRecMtxDelete(&mutex));
  EXPECT_EQ(0, ThrCSDelete(&section));
}

}  // namespace
