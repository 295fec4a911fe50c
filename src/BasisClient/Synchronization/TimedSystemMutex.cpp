/*
 * Forwards locking, hand-over and owner bookkeeping to a RecursiveOwner, adding only the
 * conversion of relative time-outs.
 */
#include "BasisClient/Synchronization/TimedSystemMutex.hpp"

#include "BasisClient/Synchronization/impl/Deadline.hpp"

namespace Synchronization {

TimedSystemMutex::TimedSystemMutex() { m_state.checkInit(__FILE__, __LINE__); }

TimedSystemMutex::~TimedSystemMutex() = default;

void TimedSystemMutex::lock() { m_state.lock(__FILE__, __LINE__); }

bool TimedSystemMutex::tryLock() { return m_state.tryLock(); }

bool TimedSystemMutex::timedWaitLock(std::uint64_t timeoutUs) {
  // No limit means the plain lock, which cannot time out, hence false.
  if (timeoutUs == 0) {
    lock();
    return false;
  }
  // The relative limit becomes an absolute monotonic deadline, and the result is passed on
  // unchanged.
  return m_state.lockUntil(impl::deadlineAfter(timeoutUs), __FILE__, __LINE__);
}

void TimedSystemMutex::unlock() { m_state.unlock(__FILE__, __LINE__); }

void TimedSystemMutex::detachFromCurrentContext() { m_state.detach(__FILE__, __LINE__); }

void TimedSystemMutex::attachToCurrentContext() { m_state.attach(__FILE__, __LINE__); }

}  // namespace Synchronization
