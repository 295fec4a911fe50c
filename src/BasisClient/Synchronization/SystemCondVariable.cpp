#include "BasisClient/Synchronization/SystemCondVariable.hpp"

#include <cerrno>
#include <cstring>

#include "BasisClient/Execution/impl/ThreadId.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/impl/Deadline.hpp"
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
  std::int64_t self = Execution::impl::currentThreadId();
  std::int32_t count = mutex.m_state.releaseForWait(self, __FILE__, __LINE__);
  int rc = mutex.m_state.handover().releaseAndWait(&m_cond, deadline);
  mutex.m_state.resumeAfterWait(self, count, __FILE__, __LINE__);
  if (rc == ETIMEDOUT) return true;
  if (rc != 0 && rc != EINTR && rc != EAGAIN)
    impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_CONDVAR_WAIT(), deadline ? "0" : "!rc", rc);
  return false;
}

void SystemCondVariable::wait(SystemMutex& mutex) { wait_(mutex, nullptr); }

bool SystemCondVariable::timedWait(SystemMutex& mutex, std::uint64_t timeoutUs) {
  if (timeoutUs == 0) {
    wait_(mutex, nullptr);
    return false;
  }
  struct timespec deadline = impl::deadlineAfter(timeoutUs);
  return wait_(mutex, &deadline);
}

}  // namespace Synchronization
