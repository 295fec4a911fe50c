// Application-level semaphores. Names, components and statistics given to the
// constructors are accepted and not kept.
//
// The booleans, alike for both classes: a try answers true when it obtained the
// semaphore; a timed wait answers true when the time ran out (relative
// microseconds, 0 = no limit) and false when it obtained the semaphore.
#pragma once

#include <cstdint>

#include "BasisClient/Synchronization/SystemEvent.hpp"
#include "BasisClient/Synchronization/SystemSemaphore.hpp"
#include "mio/base/impl/allocator.hpp"

namespace Synchronization {

struct SemaphoreStatsSpec {};

class Semaphore {
 public:
  Semaphore(const char* name, const mion::qesa_component& component, std::uint32_t count) : m_sem(count) {}
  Semaphore(const SemaphoreStatsSpec& statistics, std::uint32_t count) : m_sem(count) {}

  void signal(std::uint32_t count = 1);
  void wait(std::uint32_t count = 1);
  // true: timed out, and none of the count units is taken.
  bool timedWait(std::uint32_t count, std::uint64_t timeoutUs);
  // true: one unit taken.
  bool tryWait();

 private:
  SystemTimedSemaphore m_sem;
};

class BinarySemaphore {
 public:
  BinarySemaphore(const char* name, const mion::qesa_component& component, bool open) : m_event(false, open) {}
  BinarySemaphore(const SemaphoreStatsSpec& statistics, bool open) : m_event(false, open) {}

  void open() { m_event.set(); }
  void close() { m_event.reset(); }
  // The waits leave the semaphore open; the ...Reset forms close it behind them.
  void wait() { m_event.wait(); }
  // true: timed out.
  bool timedWait(std::uint64_t timeoutUs);
  void waitReset();
  // true: timed out, the semaphore stays as it was.
  bool timedWaitReset(std::uint64_t timeoutUs);
  // true: the semaphore is open.
  bool tryWait() { return m_event.isSet(); }
  // true: the semaphore was open and is now closed.
  bool tryWaitReset() { return !m_event.timedWaitReset(1); }

 private:
  SystemEvent m_event;  // manual reset; open = set
};

}  // namespace Synchronization
