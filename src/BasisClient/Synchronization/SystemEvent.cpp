/*
 * Implements both events as a state of 0 or 1 guarded by a mutex and a condition variable. A set
 * stores 1 and wakes waiters; a waiter that finds 1 stores its after-wait value before the mutex
 * is released. Because waiters test the state and not the wake-up, a set with nobody waiting is
 * kept for the next wait.
 */
#include "BasisClient/Synchronization/SystemEvent.hpp"

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/impl/Deadline.hpp"

namespace Synchronization {

using Scope = LockedScope<SystemMutex, true>;

SystemEvent::SystemEvent(bool autoReset, bool initiallySet)
    : m_state(initiallySet ? 1 : 0), m_valueAfterWait(autoReset ? 0 : 1) {}

SystemEvent::~SystemEvent() = default;

bool SystemEvent::set() {
  Scope scope(m_mutex);
  if (m_state == 1) return false;
  m_state = 1;
  // With an after-wait value of 0 the first waiter through closes the event again, so waking one
  // is enough; otherwise all can pass.
  if (m_valueAfterWait == 0)
    m_cond.signal();
  else
    m_cond.broadcast();
  return true;
}

bool SystemEvent::reset() {
  Scope scope(m_mutex);
  if (m_state == 0) return false;
  m_state = 0;
  return true;
}

void SystemEvent::wait() {
  Scope scope(m_mutex);
  while (m_state == 0) m_cond.wait(m_mutex);
  m_state = m_valueAfterWait;
}

bool SystemEvent::timedWait_(std::uint64_t timeoutUs, std::int32_t after) {
  Scope scope(m_mutex);
  if (timeoutUs == 0) {
    while (m_state == 0) m_cond.wait(m_mutex);
    m_state = after;
    return false;
  }
  // One end time covers the whole wait, so a wake-up that finds state 0 does not extend it: with a
  // limit of 500 and such a wake-up after 200, the next wait gets 300.
  std::uint64_t end = impl::monotonicMicros() + timeoutUs;
  for (;;) {
    // The state is tested before the clock, so an event that is already set succeeds even when the
    // time is up.
    if (m_state == 1) {
      m_state = after;
      return false;
    }
    std::uint64_t now = impl::monotonicMicros();
    if (now >= end) return true;
    if (m_cond.timedWait(m_mutex, end - now)) return true;
  }
}

bool SystemEvent::timedWait(std::uint64_t timeoutUs) { return timedWait_(timeoutUs, m_valueAfterWait); }

// A limit of 0 cannot time out, so the result is dropped.
void SystemEvent::waitReset() { timedWait_(0, 0); }

bool SystemEvent::timedWaitReset(std::uint64_t timeoutUs) { return timedWait_(timeoutUs, 0); }

bool SystemEvent::isSet() {
  Scope scope(m_mutex);
  return m_state == 1;
}

SimpleSystemEvent::SimpleSystemEvent(bool autoReset, bool initiallySet)
    : m_state(initiallySet ? 1 : 0), m_valueAfterWait(autoReset ? 0 : 1) {}

SimpleSystemEvent::~SimpleSystemEvent() = default;

void SimpleSystemEvent::set() {
  Scope scope(m_mutex);
  if (m_state == 1) return;
  m_state = 1;
  if (m_valueAfterWait == 0)
    m_cond.signal();
  else
    m_cond.broadcast();
}

void SimpleSystemEvent::reset() {
  Scope scope(m_mutex);
  m_state = 0;
}

void SimpleSystemEvent::wait() {
  Scope scope(m_mutex);
  while (m_state == 0) m_cond.wait(m_mutex);
  m_state = m_valueAfterWait;
}

bool SimpleSystemEvent::timedWait(std::uint64_t timeoutUs) {
  if (timeoutUs == 0) {
    wait();
    return false;
  }
  // Taken before the mutex, so time spent getting the mutex counts towards the limit.
  std::uint64_t end = impl::monotonicMicros() + timeoutUs;
  for (;;) {
    Scope scope(m_mutex);
    if (m_state == 1) {
      m_state = m_valueAfterWait;
      return false;
    }
    std::uint64_t now = impl::monotonicMicros();
    if (now >= end) return true;
    if (m_cond.timedWait(m_mutex, end - now)) return true;
  }
}

}  // namespace Synchronization
