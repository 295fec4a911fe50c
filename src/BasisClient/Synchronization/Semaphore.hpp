// Application-level semaphores. Names, components and statistics given to the
// constructors are accepted and not kept.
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
  bool timedWait(std::uint32_t count, std::uint64_t timeoutUs);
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
  void wait() { m_event.wait(); }
  bool timedWait(std::uint64_t timeoutUs);
  void waitReset();
  bool timedWaitReset(std::uint64_t timeoutUs);
  bool tryWait() { return m_event.isSet(); }
  bool tryWaitReset() { return !m_event.timedWaitReset(1); }

 private:
  SystemEvent m_event;  // manual reset; open = set
};

}  // namespace Synchronization
