/*
 * Forwards to the system semaphore and event, trying without a wait first and translating
 * time-outs, where 0 means no limit.
 */
#include "BasisClient/Synchronization/Semaphore.hpp"

#include "BasisClient/Diagnose/AssertError.hpp"

namespace Synchronization {

void Semaphore::signal(std::uint32_t count) {
  if (count == 0) Diagnose::AssertError::triggerAssert("count > 0", __FILE__, __LINE__);
  m_sem.signal(count);
}

void Semaphore::wait(std::uint32_t count) {
  if (m_sem.tryWait(count)) return;
  // After the joint try fails, units are taken singly, and those already obtained are kept while
  // waiting for the rest.
  for (std::uint32_t i = 0; i < count; ++i) m_sem.wait();
}

bool Semaphore::timedWait(std::uint32_t count, std::uint64_t timeoutUs) {
  if (m_sem.tryWait(count)) return false;
  if (timeoutUs == 0) {
    for (std::uint32_t i = 0; i < count; ++i) m_sem.wait();
    return false;
  }
  return m_sem.timedWait(timeoutUs, count);
}

bool Semaphore::tryWait() { return m_sem.tryWait(); }

bool BinarySemaphore::timedWait(std::uint64_t timeoutUs) {
  if (m_event.isSet()) return false;
  return m_event.timedWait(timeoutUs);
}

void BinarySemaphore::waitReset() {
  // One microsecond stands in for a try, since 0 would wait without limit.
  if (m_event.timedWaitReset(1)) m_event.timedWaitReset(0);
}

bool BinarySemaphore::timedWaitReset(std::uint64_t timeoutUs) {
  if (!m_event.timedWaitReset(1)) return false;
  return m_event.timedWaitReset(timeoutUs);
}

}  // namespace Synchronization
