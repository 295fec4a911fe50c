/*
 * Runs work items on one background thread, which in each pass runs what is due, drops what is
 * done, takes over newly added items and sleeps for the shortest delay. Callers touch only the
 * pending list, under the mutex; the work list belongs to the thread until the destructor has
 * joined it, so items run without the lock.
 */
#include "Interfaces/VELQOR/Transport/IdleThread.hpp"

#include <pthread.h>

#include "mio/base/impl/exception.hpp"

namespace {

class ListLock {
 public:
  explicit ListLock(Synchronization::SystemMutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~ListLock() { m_mutex.unlock(); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  Synchronization::SystemMutex& m_mutex;
};

}  // namespace

IdleThread::IdleThread(mion::allocator& allocator)
    : Execution::Thread("IdleThread"), m_workList(allocator), m_pendingList(allocator), m_wakeup(0) {}

IdleThread::~IdleThread() {
  // The stop is set before the signal so that the woken thread sees it, and the lists are cleared
  // only after the join because the thread still uses them.
  m_stopRequested.store(1, std::memory_order_release);
  m_wakeup.signal();
  if (m_started.load(std::memory_order_acquire)) {
    void* result = nullptr;
    (void)join(result);
  }
  m_pendingList.clear();
  m_workList.clear();
}

void IdleThread::addWork(mion::shared_ptr<Work> work) {
  ListLock hold(m_listMutex);
  m_pendingList.push_back(std::move(work));
  // Under the lock, so two callers cannot both start the thread. If the start fails, the item
  // stays pending and the next addWork tries again.
  if (!m_started.load(std::memory_order_acquire)) {
    // Joinable, so the destructor can wait for a running item.
    if (start(0)) m_started.store(true, std::memory_order_release);
  } else {
    m_wakeup.signal();
  }
}

void IdleThread::acceptNewWork() {
  ListLock hold(m_listMutex);
  m_workList.splice(m_workList.end(), m_pendingList);
}

std::uint64_t IdleThread::determineWaitTime() {
  std::uint64_t wait = NoWork;
  for (const auto& work : m_workList) {
    const std::uint64_t delay = work->delay();
    if (delay < wait) wait = delay;
  }
  // An item due now gives 1 rather than 0; delays of 500 and 200 give 200.
  return wait == 0 ? 1 : wait;
}

void IdleThread::runDueWork_() {
  for (const auto& work : m_workList) {
    try {
      // A done item is neither asked for its delay nor run again.
      if (work->done() || work->delay() != 0) continue;
      work->run();
    } catch (const mion::exception&) {
      // The item is asked again on the next pass.
    }
  }
}

void IdleThread::dropDoneWork_() {
  for (auto it = m_workList.begin(); it != m_workList.end();) {
    it = (*it)->done() ? m_workList.erase(it) : std::next(it);
  }
}

bool IdleThread::run(void*& result) {
  // Linux keeps at most 15 characters of a thread name.
  (void)::pthread_setname_np(::pthread_self(), "IdleThread");
  while (m_stopRequested.load(std::memory_order_acquire) == 0) {
    runDueWork_();
    dropDoneWork_();
    acceptNewWork();
    const std::uint64_t wait = determineWaitTime();
    if (m_stopRequested.load(std::memory_order_acquire) != 0) break;
    // Without items the thread waits for new work or the stop, with no time limit.
    if (wait == NoWork) {
      m_wakeup.wait();
    } else {
      (void)m_wakeup.timedWait(wait);
    }
  }
  result = nullptr;
  return true;
}
