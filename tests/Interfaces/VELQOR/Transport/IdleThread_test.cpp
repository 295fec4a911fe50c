// The idle thread: started by its first item, runs due items, keeps items that
// throw, drops finished ones, and stops from any state.

#include "Interfaces/VELQOR/Transport/IdleThread.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>

#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using qesa::test::alloc;

// Waits for a condition the idle thread brings about; false after 10 s.
bool eventuallyHolds(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(2000);
  }
  return true;
}

// Due again 1 ms after each run; done after `runsUntilDone` runs (0: never).
class CountingWork : public Work {
 public:
  explicit CountingWork(int runsUntilDone = 0, bool throws = false) : m_until(runsUntilDone), m_throws(throws) {}
  void run() override {
    m_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    ++runs;
    if (m_throws) throw mion::exception(__FILE__, __LINE__, 1, "work failed");
  }
  bool done() override { return m_until != 0 && runs.load() >= m_until; }
  std::uint64_t delay() override {
    const auto now = std::chrono::steady_clock::now();
    return now >= m_due
               ? 0
               : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(m_due - now).count());
  }
  std::atomic<int> runs{0};

 private:
  int m_until;
  bool m_throws;
  std::chrono::steady_clock::time_point m_due = std::chrono::steady_clock::now();
};

template <class T, class... Args>
mion::shared_ptr<T> make(Args&&... args) {
  mion::shared_ptr<T> out;
  new (mion::sharedptr_mem_ref(out), alloc()) T(std::forward<Args>(args)...);
  return out;
}

TEST(IdleThread, WithoutWorkNoThreadIsStarted) {
  IdleThread thread(alloc());
  EXPECT_FALSE(thread.isStarted());
  EXPECT_EQ(thread.determineWaitTime(), IdleThread::NoWork);
}

TEST(IdleThread, ItemsRunUntilDoneAndThenLeaveTheList) {
  IdleThread thread(alloc());
  auto finite = make<CountingWork>(3);
  auto endless = make<CountingWork>();
  thread.addWork(finite);
  EXPECT_TRUE(thread.isStarted());
  // Work handed in while the thread sleeps wakes it.
  thread.addWork(endless);
  EXPECT_TRUE(eventuallyHolds([&] { return endless->runs.load() >= 5; }));
  EXPECT_EQ(finite->runs.load(), 3);
  // The thread let go of the finished item; the endless one it still holds.
  EXPECT_TRUE(eventuallyHolds([&] { return finite.use_count() == 1; }));
  EXPECT_EQ(endless.use_count(), 2);
}

TEST(IdleThread, AnItemThatThrowsIsAskedAgain) {
  IdleThread thread(alloc());
  auto failing = make<CountingWork>(0, true);
  auto healthy = make<CountingWork>();
  thread.addWork(failing);
  thread.addWork(healthy);
  EXPECT_TRUE(eventuallyHolds([&] { return failing->runs.load() >= 3 && healthy->runs.load() >= 3; }));
}

TEST(IdleThread, StopsFromAnEmptyListAndReleasesItsItems) {
  auto item = make<CountingWork>(1);
  {
    IdleThread thread(alloc());
    thread.addWork(item);
    EXPECT_TRUE(eventuallyHolds([&] { return item.use_count() == 1; }));
    // The list is empty now: the thread waits without a limit until the destructor wakes it.
  }
  auto kept = make<CountingWork>();
  {
    IdleThread thread(alloc());
    thread.addWork(kept);
    EXPECT_TRUE(eventuallyHolds([&] { return kept->runs.load() >= 1; }));
  }
  EXPECT_EQ(kept.use_count(), 1);
}

}  // namespace
