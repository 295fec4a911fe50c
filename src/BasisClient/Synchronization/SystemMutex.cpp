#include "BasisClient/Synchronization/SystemMutex.hpp"

#include "BasisClient/Execution/impl/ThreadId.hpp"
#include "BasisClient/Synchronization/impl/Raise.hpp"
#include "BasisClient/Synchronization/impl/RecursiveOwner.hpp"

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

void SystemMutex::unlock() { impl::unlockRecursive(m_pOwner, m_lockCount, m_lock, __FILE__, __LINE__); }

void SystemMutex::detachFromCurrentContext() { impl::detachRecursive(m_pOwner, m_lockCount, __FILE__, __LINE__); }

void SystemMutex::attachToCurrentContext() {
  if (m_pOwner.load(std::memory_order_acquire) != -1 || m_lockCount.load(std::memory_order_relaxed) != 1)
    Diagnose::AssertError::triggerAssert("m_pOwner == (void*) -1 && m_lockCount == 1", __FILE__, __LINE__);
  m_pOwner.store(currentThreadId(), std::memory_order_relaxed);
}

}  // namespace Synchronization
