// The system mutex with a timed lock; owner bookkeeping as SystemMutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/impl/RecursiveOwner.hpp"

namespace Synchronization {

class TimedSystemMutex {
 public:
  TimedSystemMutex();
  ~TimedSystemMutex();
  TimedSystemMutex(const TimedSystemMutex&) = delete;
  TimedSystemMutex& operator=(const TimedSystemMutex&) = delete;

  void lock();
  bool tryLock();
  void unlock();
  // Relative microseconds, 0 = no limit; true when the time ran out.
  bool timedWaitLock(std::uint64_t timeoutUs);
  void attachToCurrentContext();
  void detachFromCurrentContext();

  std::int64_t getOwner() const noexcept { return m_state.owner(); }
  std::int32_t getLockCount() const noexcept { return m_state.count(); }

 private:
  impl::RecursiveOwner m_state;
};

}  // namespace Synchronization
