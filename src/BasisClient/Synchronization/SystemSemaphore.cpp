/*
 * Turns the POSIX-style results of CountingSemaphore into booleans and raised errors. A try maps
 * EAGAIN to false, a timed wait maps ETIMEDOUT to true, and the check helpers raise on other
 * nonzero results passed to them.
 */
#include "BasisClient/Synchronization/SystemSemaphore.hpp"

#include <cerrno>

#include "BasisClient/Synchronization/impl/Deadline.hpp"
#include "BasisClient/Synchronization/impl/Raise.hpp"

namespace Synchronization {

namespace {

// The counting semaphore's constructor is noexcept and keeps its result, so both constructors here
// ask for it at once.
void checkInit(const impl::CountingSemaphore& s) {
  if (s.initResult() != 0)
    impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_SEM_INIT(), "0", s.initResult());
}

void checkWait(int rc) {
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_SEM_WAIT(), "0", rc);
}

void checkSignal(int rc) {
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_SEM_SIGNAL(), "0", rc);
}

// One unit: true obtained, false none; failures raise.
bool tryOne(impl::CountingSemaphore& s) {
  int rc = s.tryWait(1);
  if (rc == EAGAIN) return false;
  checkWait(rc);
  return true;
}

}  // namespace

SystemSemaphore::SystemSemaphore(std::uint32_t count) : m_sem(count) { checkInit(m_sem); }
SystemSemaphore::~SystemSemaphore() = default;
void SystemSemaphore::wait() { checkWait(m_sem.wait()); }
void SystemSemaphore::signal() { checkSignal(m_sem.signal(1)); }
bool SystemSemaphore::tryWait() { return tryOne(m_sem); }
bool SystemSemaphore::tryWait(std::uint32_t count) {
  if (count == 0) return true;
  // All units are requested in one call: with 2 available and 3 wanted, the result is false and
  // the 2 stay.
  int rc = m_sem.tryWait(count);
  if (rc == EAGAIN) return false;
  checkWait(rc);
  return true;
}

SystemTimedSemaphore::SystemTimedSemaphore(std::uint32_t count) : m_sem(count) { checkInit(m_sem); }
SystemTimedSemaphore::~SystemTimedSemaphore() = default;
void SystemTimedSemaphore::wait() { checkWait(m_sem.wait()); }
void SystemTimedSemaphore::signal() { checkSignal(m_sem.signal(1)); }
void SystemTimedSemaphore::signal(std::uint32_t count) {
  if (count > 0) m_sem.signal(count);
}
bool SystemTimedSemaphore::tryWait() { return tryOne(m_sem); }
bool SystemTimedSemaphore::tryWait(std::uint32_t count) {
  if (count == 0) return true;
  int rc = m_sem.tryWait(count);
  if (rc == EAGAIN) return false;
  checkWait(rc);
  return true;
}

bool SystemTimedSemaphore::isInUse() {
  // Probes by taking one unit, which goes back below, so the count is one lower for a moment.
  if (!tryOne(m_sem)) return true;
  m_sem.signal(1);
  return false;
}

bool SystemTimedSemaphore::timedWait(std::uint64_t timeoutUs) {
  if (timeoutUs == 0) {
    wait();
    return false;
  }
  int rc = m_sem.waitUntil(impl::deadlineAfter(timeoutUs));
  if (rc == ETIMEDOUT) return true;
  checkWait(rc);
  return false;
}

bool SystemTimedSemaphore::timedWait(std::uint64_t timeoutUs, std::uint32_t count) {
  if (timeoutUs == 0) {
    for (std::uint32_t i = 0; i < count; ++i) wait();
    return false;
  }
  // Computed once, so all units share the same limit instead of getting a fresh one each.
  struct timespec deadline = impl::deadlineAfter(timeoutUs);
  for (std::uint32_t got = 0; got < count; ++got) {
    int rc = m_sem.waitUntil(deadline);
    if (rc == ETIMEDOUT) {
      // With 3 wanted and 2 obtained when the time runs out, got is 2 and both are returned.
      if (got > 0) m_sem.signal(got);
      return true;
    }
    checkWait(rc);
  }
  return false;
}

}  // namespace Synchronization
