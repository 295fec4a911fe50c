#include "BasisClient/Synchronization/TimedSystemMutex.hpp"

#include <cerrno>

#include "BasisClient/Execution/impl/ThreadId.hpp"
#include "BasisClient/Synchronization/impl/Deadline.hpp"
#include "BasisClient/Synchronization/impl/Raise.hpp"
#include "BasisClient/Synchronization/impl/RecursiveOwner.hpp"

namespace Synchronization {

using Execution::impl::currentThreadId;

TimedSystemMutex::TimedSystemMutex() : m_pOwner(0), m_lockCount(0) {
  int rc = m_lock.initResult();
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_INIT(), "!rc", rc);
}

TimedSystemMutex::~TimedSystemMutex() = default;

void TimedSystemMutex::take_(std::int64_t id) noexcept {
  m_pOwner.store(id, std::memory_order_relaxed);
  m_lockCount.store(1, std::memory_order_relaxed);
}

void TimedSystemMutex::lock() {
  std::int64_t id = currentThreadId();
  if (m_pOwner.load(std::memory_order_relaxed) == id) {
    m_lockCount.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  int rc = m_lock.lock();
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_LOCK(), "!rc", rc);
  take_(id);
}

bool TimedSystemMutex::tryLock() {
  std::int64_t id = currentThreadId();
  if (m_pOwner.load(std::memory_order_relaxed) == id) {
    m_lockCount.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  if (m_lock.tryLock() != 0) return false;
  take_(id);
  return true;
}

bool TimedSystemMutex::timedWaitLock(std::uint64_t timeoutUs) {
  std::int64_t id = currentThreadId();
  if (m_pOwner.load(std::memory_order_relaxed) == id) {
    m_lockCount.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  if (timeoutUs == 0) {
    lock();
    return false;
  }
  int rc = m_lock.lockUntil(impl::deadlineAfter(timeoutUs));
  if (rc == ETIMEDOUT) return true;
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_TIMEDLOCK(), "rc == ETIMEDOUT", rc);
  take_(id);
  return false;
}

void TimedSystemMutex::unlock() { impl::unlockRecursive(m_pOwner, m_lockCount, m_lock, __FILE__, __LINE__); }

void TimedSystemMutex::detachFromCurrentContext() { impl::detachRecursive(m_pOwner, m_lockCount, __FILE__, __LINE__); }

void TimedSystemMutex::attachToCurrentContext() {
  std::int64_t old = m_pOwner.load(std::memory_order_acquire);
  if (old != -1 || m_lockCount.load(std::memory_order_relaxed) != 1)
    Diagnose::AssertError::triggerAssert("old == (void*) -1 && m_lockCount == 1", __FILE__, __LINE__);
  std::int64_t self = currentThreadId();
  if (!m_pOwner.compare_exchange_strong(old, self, std::memory_order_acq_rel)) {
    Diagnose::AssertError e =
        impl::assertion(__FILE__, __LINE__, "Concurrent attachToCurrentContext $(self) $(owner)", "false");
    e << mion::message_argument<std::int64_t>("self", self) << mion::message_argument<std::int64_t>("owner", old);
    mion::tThrow(e);
  }
}

}  // namespace Synchronization
