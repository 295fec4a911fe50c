/*
 * Wraps a pthread condition variable for use with SystemMutex, which keeps its own owner and lock
 * count beside the pthread mutex. Both kinds of wait go through wait_, which clears that
 * bookkeeping before the pthread call releases the mutex and restores it afterwards.
 */
#include "BasisClient/Synchronization/SystemCondVariable.hpp"

#include <cerrno>
#include <cstring>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Execution/impl/ThreadId.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/impl/Deadline.hpp"
#include "BasisClient/Synchronization/impl/MonitorBase.hpp"
#include "BasisClient/Synchronization/impl/Raise.hpp"

namespace Synchronization {

SystemCondVariable::SystemCondVariable() {
  std::memset(&m_cond, 0, sizeof m_cond);
  int rc = impl::initMonotonicCond(&m_cond);
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_CONDVAR_INIT(), "!rc", rc);
}

SystemCondVariable::~SystemCondVariable() {
  int rc = ::pthread_cond_destroy(&m_cond);
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_CONDVAR_DESTROY(), "!rc", rc);
}

void SystemCondVariable::signal() {
  int rc = ::pthread_cond_signal(&m_cond);
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_CONDVAR_SIGNAL(), "!rc", rc);
}

void SystemCondVariable::broadcast() {
  int rc = ::pthread_cond_broadcast(&m_cond);
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_CONDVAR_SIGNAL(), "!rc", rc);
}

bool SystemCondVariable::wait_(SystemMutex& mutex, const struct timespec* deadline) {
  const std::int64_t self = Execution::impl::currentThreadId();
  const std::int32_t count = mutex.m_lockCount.load(std::memory_order_relaxed);
  if (count == 0 || mutex.m_pOwner.load(std::memory_order_relaxed) != self)
    Diagnose::AssertError::triggerAssert(
        "mutex.m_lockCount != 0 && mutex.m_pOwner == (reinterpret_cast<void*>(size_t(syscall(372))))", __FILE__,
        __LINE__);
  // Another thread may lock the mutex during the wait and must find it unowned. A count of 3 is
  // saved, set to 0 and put back after the wake.
  mutex.m_pOwner.store(0, std::memory_order_relaxed);
  mutex.m_lockCount.store(0, std::memory_order_relaxed);
  mutex.wakeDetachedWaiters();
  const int rc = deadline != nullptr ? ::pthread_cond_timedwait(&m_cond, &mutex.m_mutex, deadline)
                                     : ::pthread_cond_wait(&m_cond, &mutex.m_mutex);
  // Another thread may have left the mutex detached meanwhile; ownership can be restored only once
  // that state has ended.
  if (mutex.m_pOwner.load(std::memory_order_relaxed) == SystemMutex::Detached) mutex.waitWhileDetached();
  if (mutex.m_lockCount.load(std::memory_order_relaxed) != 0 || mutex.m_pOwner.load(std::memory_order_relaxed) != 0)
    Diagnose::AssertError::triggerAssert("mutex.m_lockCount == 0 && mutex.m_pOwner == __null", __FILE__, __LINE__);
  mutex.m_lockCount.store(count, std::memory_order_relaxed);
  mutex.m_pOwner.store(self, std::memory_order_relaxed);
  // Checked after the restore, so the caller owns the mutex again on a time-out too.
  if (rc == ETIMEDOUT) return true;
  // Interruptions count as ordinary wakes. A false result therefore does not prove the awaited
  // condition, and callers must test it again.
  if (rc != 0 && rc != EINTR && rc != EAGAIN)
    impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_CONDVAR_WAIT(), deadline ? "0" : "!rc", rc);
  return false;
}

void SystemCondVariable::wait(SystemMutex& mutex) { wait_(mutex, nullptr); }

bool SystemCondVariable::timedWait(SystemMutex& mutex, std::uint64_t timeoutUs) {
  // Zero means no limit, so no deadline is computed.
  if (timeoutUs == 0) {
    wait_(mutex, nullptr);
    return false;
  }
  struct timespec deadline = impl::deadlineAfter(timeoutUs);
  return wait_(mutex, &deadline);
}

}  // namespace Synchronization
