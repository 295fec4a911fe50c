// The mutex of the higher layers: owned by an execution context, recursive per
// context, and a locked mutex can be detached from its context and attached to
// the context of another thread, which then unlocks it.
#pragma once

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/SystemSemaphore.hpp"
#include "mio/base/impl/allocator.hpp"

namespace Execution {
class Context;
}

namespace Synchronization {

class Mutex {
 public:
  struct StatsSpec {};

  static Execution::Context* const s_pInvalidContextPtr;
  static Execution::Context* const s_pDetachedContextPtr;
  static Execution::Context* const s_pDestroyedContextPtr;

  explicit Mutex(const StatsSpec& statistics);
  Mutex(const char* name, const mion::qesa_component& component);
  Mutex();
  ~Mutex() noexcept(false);
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void lock(Execution::Context& context);
  bool tryLock();
  bool tryLock(Execution::Context& context);
  void unlock();
  void unlock(Execution::Context& context);
  // Not offered: always the unreachable-code assertion.
  bool timedWaitLock(std::uint64_t timeoutUs);
  bool isSelfOwned() const;
  void detachFromCurrentContext();
  void attachToCurrentContext();

  Execution::Context* getOwner() const noexcept { return m_pOwner.load(std::memory_order_acquire); }
  std::int32_t getLockCount() const noexcept { return m_LockCount.load(std::memory_order_relaxed); }

 private:
  void setOwner(Execution::Context& context);
  void setOwnerPtr(Execution::Context* newOwner, Execution::Context* expected, Execution::Context& context);
  void passGate_();
  [[noreturn]] void raiseState_(const char* message, Execution::Context* owner);

  std::atomic<std::int32_t> m_LockCount;
  SystemMutex m_mutex;
  SystemSemaphore m_gate;
  std::atomic<Execution::Context*> m_pOwner;
};

}  // namespace Synchronization
