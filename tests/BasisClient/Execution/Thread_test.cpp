/*
 * Runs Execution::Thread through start, suspend, join, detach and disposal, and checks the values
 * and errors that come out. Test threads are local objects, so Worker replaces destroyObject with
 * a counter, and the tests see to it that a thread has ended before its object goes out of scope.
 * Starting suspended holds a thread at a known point until resumeForSynchronization lets it run.
 * Fatal cases run as death tests.
 */
#include "BasisClient/Execution/Thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/system_test_support.hpp"

namespace {

// A thread whose run is steered by flags. Set them before start, since the plain members are not
// synchronised with the running thread, and read the recorded error after join.
class Worker : public Execution::Thread {
 public:
  explicit Worker(const char* name, bool result = true) : Thread(name), m_result(result) {}
  bool run(void*& result) override {
    ++m_runs;
    if (m_join) {
      // Turns the failed assertion of joining oneself into an exception. It is caught inside run
      // because an exception that leaves run brings the process down.
      systest::ThrowingAsserts asserts;
      void* r;
      try {
        join(r);
      } catch (const Diagnose::AssertError& e) {
        m_joinError = systest::argument(e, "reason");
      }
    }
    // Left untouched unless asked for, so a test can see the value the thread starts out with.
    if (m_setValue) result = reinterpret_cast<void*>(0x1234);
    return m_result;
  }
  // Just counts, because the workers live on the stack and must not be deleted.
  void destroyObject() override { ++m_destroyed; }

  std::atomic<int> m_runs{0};
  std::atomic<int> m_destroyed{0};
  bool m_result;
  bool m_setValue = false;
  bool m_join = false;
  std::string m_joinError;
};

// The name of 40 characters is cut after 31, and a null name is replaced by a default.
TEST(Thread, NamesAreCutToThirtyOneCharacters) {
  Worker a("0123456789012345678901234567890123456789");
  EXPECT_EQ(std::strlen(a.getExecutionContextName()), 31u);
  EXPECT_EQ(std::string(a.getExecutionContextName()), "0123456789012345678901234567890");
  Worker b(nullptr);
  EXPECT_STREQ(b.getExecutionContextName(), "unnamed-Thread");
}

// When run returns true, join delivers null even if a value was set. When it returns false, join
// delivers the value that run stored, or a pointer with all bits set if it stored none. In each
// case join also disposes of the thread, once.
TEST(Thread, ExitValueFollowsTheResultOfRun) {
  struct Row {
    bool result;
    bool setValue;
    void* expected;
  };
  const Row rows[] = {{true, true, nullptr},
                      {false, false, reinterpret_cast<void*>(~std::uintptr_t(0))},
                      {false, true, reinterpret_cast<void*>(0x1234)}};
  for (const Row& r : rows) {
    Worker w("exit", r.result);
    w.m_setValue = r.setValue;
    ASSERT_TRUE(w.start());
    EXPECT_NE(w.getThreadID(), 0);
    void* value = nullptr;
    EXPECT_TRUE(w.join(value));
    EXPECT_EQ(value, r.expected);
    EXPECT_EQ(w.m_destroyed.load(), 1);
    EXPECT_EQ(w.getState(), &Execution::ContextState::Terminated);
  }
}

TEST(Thread, StartSuspendedRunsOnlyAfterResume) {
  Worker w("suspended");
  ASSERT_TRUE(w.start(Execution::Thread::StartSuspended));
  // Gives a thread that wrongly ignored the suspend flag time to run and be noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(w.m_runs.load(), 0);
  EXPECT_TRUE(w.isSuspended());
  w.resumeForSynchronization(w);
  void* v;
  EXPECT_TRUE(w.join(v));
  EXPECT_EQ(w.m_runs.load(), 1);
}

TEST(Thread, StartOnARunningThreadFails) {
  Worker w("twice");
  ASSERT_TRUE(w.start(Execution::Thread::StartSuspended));
  EXPECT_FALSE(w.start());
  // The refused second start leaves the first one intact. The thread still has to be resumed and
  // joined, since destroying the object while it exists is fatal.
  w.resumeForSynchronization(w);
  void* v;
  w.join(v);
}

TEST(Thread, JoinErrors) {
  systest::ThrowingAsserts asserts;
  Worker d("detached");
  // Suspended as well as detached, so the thread is certain to exist still when the join is tried.
  ASSERT_TRUE(d.start(Execution::Thread::Detached | Execution::Thread::StartSuspended));
  void* v;
  try {
    d.join(v);
    ADD_FAILURE();
  } catch (const Diagnose::AssertError& e) {
    EXPECT_TRUE(e.is_identified_by(Execution__ERR_EXEC_THREAD_JOIN_ERR()));
    EXPECT_EQ(systest::expanded(e), "Thread join error: thread is detached; m_detached == 0");
  }
  // Lets the detached thread end and dispose of itself before its object leaves the scope.
  d.resumeForSynchronization(d);
  while (d.m_destroyed.load() == 0) std::this_thread::yield();  // a detached thread disposes of itself

  Worker self("self");
  self.m_join = true;
  ASSERT_TRUE(self.start());
  // The join from outside succeeds, since run dealt with its own failed join and returned
  // normally.
  EXPECT_TRUE(self.join(v));
  EXPECT_EQ(self.m_joinError, "possible deadlock");
}

TEST(Thread, NeverStartedJoinDestroys) {
  Worker w("idle");
  // Starts as a non-null value to show that join overwrites it even for a thread that was not
  // started.
  void* v = reinterpret_cast<void*>(1);
  EXPECT_TRUE(w.join(v));
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(w.m_destroyed.load(), 1);
}

TEST(Thread, ForgetHandsDisposalToTheEndingThreadOnce) {
  Worker w("forget");
  ASSERT_TRUE(w.start(Execution::Thread::StartSuspended));
  w.forget();
  w.forget();  // already detached: returns at once
  // Forgetting a suspended thread disposes of nothing yet; that waits until the thread has ended.
  EXPECT_EQ(w.m_destroyed.load(), 0);
  w.resumeForSynchronization(w);
  while (w.m_destroyed.load() == 0) std::this_thread::yield();
  // Leaves time for a wrong second disposal to show up in the counter.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(w.m_destroyed.load(), 1);
}

// The test's own thread is not an Execution::Thread, so selfFast gives null there. Inside run,
// both ways must give the object itself, and the results are read after join.
TEST(Thread, SelfPointers) {
  EXPECT_EQ(Execution::Thread::selfFast(), nullptr);
  struct Probe : Execution::Thread {
    Probe() : Thread("probe") {}
    bool run(void*&) override {
      fast = selfFast();
      slow = selfPtr();
      return true;
    }
    Execution::Thread* fast = nullptr;
    Execution::Thread* slow = nullptr;
  } p;
  ASSERT_TRUE(p.start());
  void* v;
  p.join(v);
  EXPECT_EQ(p.fast, &p);
  EXPECT_EQ(p.slow, &p);
}

using ThreadDeathTest = ::testing::Test;

// The worker is still suspended when the block ends, so its destructor meets a live thread handle
// and aborts the child process.
TEST_F(ThreadDeathTest, DestroyingARunningThreadObjectIsFatal) {
  EXPECT_DEATH(
      {
        Worker w("alive");
        w.start(Execution::Thread::StartSuspended);
      },
      "Thread handle is not null");
}

// The pattern requires a crash report that names a place and carries the text of the exception.
TEST_F(ThreadDeathTest, ExceptionEscapingRunCrashes) {
  struct Thrower : Execution::Thread {
    Thrower() : Thread("thrower") {}
    bool run(void*&) override { throw std::runtime_error("escaped from run"); }
  };
  EXPECT_DEATH(
      {
        Thrower t;
        t.start();
        void* v;
        t.join(v);
      },
      "Crash at .*\nReason:\n.*escaped from run");
}

}  // namespace
