// Counting semaphores; SystemTimedSemaphore adds relative timed waits
// (microseconds, 0 = no limit, true = the time ran out).
#pragma once

#include <cstdint>

#include "BasisClient/Synchronization/impl/CountingSemaphore.hpp"

namespace Synchronization {

class SystemSemaphore {
 public:
  explicit SystemSemaphore(std::uint32_t count);
  ~SystemSemaphore();
  SystemSemaphore(const SystemSemaphore&) = delete;
  SystemSemaphore& operator=(const SystemSemaphore&) = delete;

  void wait();
  void signal();
  bool tryWait();
  // All or nothing.
  bool tryWait(std::uint32_t count);

 private:
  impl::CountingSemaphore m_sem;
};

class SystemTimedSemaphore {
 public:
  explicit SystemTimedSemaphore(std::uint32_t count);
  ~SystemTimedSemaphore();
  SystemTimedSemaphore(const SystemTimedSemaphore&) = delete;
  SystemTimedSemaphore& operator=(const SystemTimedSemaphore&) = delete;

  void wait();
  void signal();
  void signal(std::uint32_t count);
  bool tryWait();
  bool tryWait(std::uint32_t count);
  // True when the count is 0.
  bool isInUse();
  bool timedWait(std::uint64_t timeoutUs);
  // Obtains count units before one deadline; on a time-out the units already obtained go back.
  bool timedWait(std::uint64_t timeoutUs, std::uint32_t count);

 private:
  impl::CountingSemaphore m_sem;
};

}  // namespace Synchronization
