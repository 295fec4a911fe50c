#pragma once
// The background thread of an environment that runs small periodic work items
// (the heartbeat pings of its sessions). It starts with its first work item,
// sleeps until the earliest item is due or new work arrives, and never takes
// a lock while an item runs. Items are held by shared reference; an item that
// reports done leaves the list on the next pass.

#include <atomic>
#include <cstdint>

#include "BasisClient/Execution/Thread.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/SystemSemaphore.hpp"
#include "mio/base/impl/list.hpp"
#include "mio/base/impl/shared_ptr.hpp"

// One periodic work item. done() and delay() must not throw.
class Work {
 public:
  virtual ~Work() = default;
  virtual void run() = 0;
  [[nodiscard]] virtual bool done() = 0;
  // Microseconds until the item wants to run; 0 is due now.
  [[nodiscard]] virtual std::uint64_t delay() = 0;
};

class WorkerThread {
 public:
  virtual ~WorkerThread() = default;
  virtual void addWork(mion::shared_ptr<Work> work) = 0;
};

class IdleThread : public WorkerThread, public Execution::Thread {
 public:
  using WorkList = mion::list<mion::shared_ptr<Work>>;
  static constexpr std::uint64_t NoWork = ~std::uint64_t{0};

  // Nothing runs until the first addWork.
  explicit IdleThread(mion::allocator& allocator);
  // Stops and joins the thread (an item that runs is finished first), then
  // drops every item.
  ~IdleThread() override;
  IdleThread(const IdleThread&) = delete;
  IdleThread& operator=(const IdleThread&) = delete;

  void addWork(mion::shared_ptr<Work> work) override;
  bool run(void*& result) override;

  // Moves the handed-in items behind the thread's own.
  void acceptNewWork();
  // The smallest delay of the thread's items (at least 1); NoWork without items.
  [[nodiscard]] std::uint64_t determineWaitTime();
  [[nodiscard]] bool isStarted() const noexcept { return m_started.load(std::memory_order_acquire); }

 private:
  void runDueWork_();
  void dropDoneWork_();

  WorkList m_workList;     // the thread's own (and the destructor's)
  WorkList m_pendingList;  // under m_listMutex
  Synchronization::SystemMutex m_listMutex;
  Synchronization::SystemTimedSemaphore m_wakeup;
  std::atomic<int> m_stopRequested{0};
  std::atomic<bool> m_started{false};
};
