/*
 * Checks how threads obtain, return and reuse execution contexts, and how runOnce and milliSleep
 * behave. A plain thread gets a system context on first need, and when it ends the context goes
 * back to a free list for the next thread. Most context tests therefore do their work in
 * short-lived threads and join them before looking at the outcome. The runOnce tests cover a
 * throwing initialiser, nesting and concurrent callers.
 */
#include "BasisClient/Execution/Context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BasisClient/Execution/impl/SystemContext.hpp"
#include "BasisClient/Synchronization/Mutex.hpp"
#include "BasisClient/system_test_support.hpp"

namespace {

using Execution::Context;
using Execution::ContextState;

TEST(Context, FirstLockGivesTheThreadASystemContext) {
  // Uses a new thread because the test's own thread may have been given a context earlier, and the
  // first check needs one without.
  std::thread([] {
    EXPECT_EQ(Execution::impl::getTLSInstance(), nullptr);
    Synchronization::Mutex m;
    m.lock();
    Context* c = Execution::impl::getTLSInstance();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->getExecutionContextName(), "<SYSTEM>");
    EXPECT_EQ(c->getState(), &ContextState::Running);
    EXPECT_EQ(c->getType(), Context::SystemContextType);
    EXPECT_EQ(m.getOwner(), c);
    m.unlock();
  }).join();
}

TEST(Context, EndedThreadsReturnTheirContextsForReuse) {
  // Five threads alive at once, then a new one gets the context returned last.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<Context*> seen(5, nullptr);
  std::vector<std::thread> ts;
  for (int i = 0; i < 5; ++i)
    ts.emplace_back([&, i] {
      seen[i] = &Context::getCurrent();
      // Keeps the five threads alive until each has its context. If one ended sooner, its context
      // could be handed to another and the pairwise comparison would fail.
      ++ready;
      while (!go) std::this_thread::yield();
    });
  while (ready < 5) std::this_thread::yield();
  for (int i = 0; i < 5; ++i)
    for (int j = i + 1; j < 5; ++j) EXPECT_NE(seen[i], seen[j]);
  // Four places are used although five contexts are live, so at least one of them lies outside the
  // static room.
  EXPECT_EQ(Execution::impl::SystemContext::staticRoomUsed(), 4u);
  go = true;
  for (auto& t : ts) t.join();
  // Read after the joins, when the ended threads have put their contexts back; the head is what
  // the next thread takes.
  Context* head = Execution::impl::SystemContext::s_pFreelist;
  ASSERT_NE(head, nullptr);
  Context* reused = nullptr;
  std::thread([&] { reused = &Context::getCurrent(); }).join();
  EXPECT_EQ(reused, head);
  EXPECT_EQ(reused->getState(), &ContextState::Terminated);  // back on the list after that thread
}

// Leaves a resume pending in a context that is then recycled. If the new owner inherited it, its
// suspend would return at once instead of timing out.
TEST(Context, RecycledContextStartsWithAnEmptyParkSemaphore) {
  Context* c = nullptr;
  std::thread([&] {
    c = &Context::getCurrent();
    c->resumeForSynchronization(*c);  // a unit left behind
  }).join();
  bool timedOut = false;
  std::thread([&] {
    Context& mine = Context::getCurrent();
    // A failed check leaves just the lambda, but the flag then stays false and the expectation
    // after the join fails as well.
    ASSERT_EQ(&mine, c);
    timedOut = mine.timedSuspendForSynchronization(20000, true);
  }).join();
  EXPECT_TRUE(timedOut);
}

// Recycling applies to system contexts. Another type is ignored and the caller's pointer stays as
// it was, and a null pointer is accepted.
TEST(Context, RecycleLeavesNonSystemContextsAlone) {
  struct Fake : Context {
    Fake() : Context("fake", ThreadContextType) {}
    const void* getContextID() const override { return nullptr; }
    void suspendForSynchronization(bool) override {}
    bool timedSuspendForSynchronization(std::uint64_t, bool) override { return false; }
    void resumeForSynchronization(Context&) override {}
    void resumeForSynchronizationShared(Context&) override {}
  } fake;
  Context* p = &fake;
  Context::recycleSystemContext(p);
  EXPECT_EQ(p, &fake);
  Context* none = nullptr;
  Context::recycleSystemContext(none);
  EXPECT_EQ(none, nullptr);
}

struct OnceState {
  int calls = 0;
  bool fail = false;
};

// Counts before it throws, so a failed attempt is included in the number of calls.
void initialise(void* arg) {
  OnceState* s = static_cast<OnceState*>(arg);
  ++s->calls;
  if (s->fail) throw std::runtime_error("init failed");
}

// The flag is set after the initialiser succeeds, so the failed first call is repeated by the
// second. The third finds the flag set and skips the function, which leaves 2 calls.
TEST(RunOnce, UncheckedIsRetriedAfterAThrowingInitialiser) {
  bool done = false;
  OnceState s;
  s.fail = true;
  EXPECT_THROW(Execution::runOnceUnchecked(&initialise, &s, done), std::runtime_error);
  EXPECT_FALSE(done);
  s.fail = false;
  Execution::runOnceUnchecked(&initialise, &s, done);
  EXPECT_TRUE(done);
  Execution::runOnceUnchecked(&initialise, &s, done);
  EXPECT_EQ(s.calls, 2);
  // The mutex was released as the exception passed: another thread gets through.
  bool other = false;
  OnceState s2;
  std::thread([&] { Execution::runOnceUnchecked(&initialise, &s2, other); }).join();
  EXPECT_EQ(s2.calls, 1);
}

bool g_inner = false;
int g_innerCalls = 0;
void innerInit(void*) { ++g_innerCalls; }
void outerInit(void*) { Execution::runOnce(&innerInit, nullptr, g_inner); }

// The outer initialiser calls runOnce again on the same thread. A lock that its holder could not
// enter twice would make this test hang rather than fail.
TEST(RunOnce, NestedOnTheSameThreadCompletes) {
  bool outer = false;
  Execution::runOnce(&outerInit, nullptr, outer);
  EXPECT_TRUE(outer);
  EXPECT_TRUE(g_inner);
  EXPECT_EQ(g_innerCalls, 1);
}

// Eight threads share one plain bool, so guarding it is up to runOnce. The lambda captures nothing
// and gets its counter through the argument, which lets it serve as a plain function pointer.
TEST(RunOnce, ConcurrentCallersRunTheFunctionOnce) {
  bool done = false;
  std::atomic<int> calls{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&] { Execution::runOnce([](void* a) { ++*static_cast<std::atomic<int>*>(a); }, &calls, done); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(calls.load(), 1);
}

TEST(MilliSleep, SleepsAndZeroReturns) {
  systest::Stopwatch w;
  Execution::milliSleep(0);
  EXPECT_LT(w.elapsedMs(), 50);
  Execution::milliSleep(30);
  // Allows one millisecond of rounding below the 30 requested.
  EXPECT_GE(w.elapsedMs(), 29);
}

}  // namespace
