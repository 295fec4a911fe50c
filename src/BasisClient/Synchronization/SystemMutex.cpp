#include "BasisClient/Synchronization/SystemMutex.hpp"

#include "BasisClient/Execution/impl/ThreadId.hpp"
#include "BasisClient/Synchronization/impl/Raise.hpp"

namespace Synchronization {

using Execution::impl::currentThreadId;

SystemMutex::SystemMutex() : m_pOwner(0), m_lockCount(0) {
  int rc = m_lock.initResult();
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_INIT(), "!rc", rc);
}

SystemMutex::~SystemMutex() = default;

bool SystemMutex::isLockedBySelf() const noexcept { return getOwner() == currentThreadId(); }

void SystemMutex::lock() {
  std::int64_t id = currentThreadId();
  if (m_pOwner.load(std::memory_order_relaxed) == id) {
    m_lockCount.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  int rc = m_lock.lock();
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_LOCK(), "!rc", rc);
  if (m_pOwner.load(std::memory_order_relaxed) != 0 || m_lockCount.load(std::memory_order_relaxed) != 0)
    Diagnose::AssertError::triggerAssert("m_pOwner == NULL && m_lockCount == 0", __FILE__, __LINE__);
  m_pOwner.store(id, std::memory_order_relaxed);
  m_lockCount.store(1, std::memory_order_relaxed);
}

bool SystemMutex::tryLock() {
  std::int64_t id = currentThreadId();
  if (m_pOwner.load(std::memory_order_relaxed) == id) {
    m_lockCount.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  if (m_lock.tryLock() != 0) return false;
  if (m_pOwner.load(std::memory_order_relaxed) != 0 || m_lockCount.load(std::memory_order_relaxed) != 0)
    Diagnose::AssertError::triggerAssert("m_pOwner == NULL && m_lockCount == 0", __FILE__, __LINE__);
  m_pOwner.store(id, std::memory_order_relaxed);
  m_lockCount.store(1, std::memory_order_relaxed);
  return true;
}

void SystemMutex::unlock() {
  if (m_pOwner.load(std::memory_order_relaxed) != currentThreadId()) {
    Diagnose::AssertError e(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_LOCKED_BY_OTHER(), "false", nullptr);
    e << mion::message_argument<std::int64_t>("m_pOwner", m_pOwner.load(std::memory_order_relaxed))
      << mion::message_argument<std::int32_t>("m_lockCount", m_lockCount.load(std::memory_order_relaxed));
    mion::tThrow(e);
  }
  if (m_lockCount.fetch_sub(1, std::memory_order_relaxed) <= 1) {
    m_pOwner.store(0, std::memory_order_relaxed);
    m_lockCount.store(0, std::memory_order_relaxed);
    int rc = m_lock.unlock();
    if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_UNLOCK(), "!rc", rc);
  }
}

void SystemMutex::detachFromCurrentContext() {
  if (m_pOwner.load(std::memory_order_relaxed) != currentThreadId() || m_lockCount.load(std::memory_order_relaxed) != 1)
    Diagnose::AssertError::triggerAssert("m_pOwner == current && m_lockCount == 1", __FILE__, __LINE__);
  m_pOwner.store(-1, std::memory_order_release);
}

void SystemMutex::attachToCurrentContext() {
  if (m_pOwner.load(std::memory_order_acquire) != -1 || m_lockCount.load(std::memory_order_relaxed) != 1)
    Diagnose::AssertError::triggerAssert("m_pOwner == (void*) -1 && m_lockCount == 1", __FILE__, __LINE__);
  m_pOwner.store(currentThreadId(), std::memory_order_relaxed);
}

}  // namespace Synchronization
