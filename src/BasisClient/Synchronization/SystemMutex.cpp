/*
 * Holds the less common paths of a recursive mutex made of a POSIX mutex, an owner id and a count.
 * Owner 0 with count 0 means free, owner -1 with count 1 means detached, and otherwise the owner
 * is the id of the holding thread. For a hand-over the holder detaches, the new thread attaches,
 * and its last unlock wakes the threads parked in waitWhileDetached. Once constructed, owner and
 * count change only while the POSIX mutex is held.
 */
#include "BasisClient/Synchronization/SystemMutex.hpp"

#include <cstring>

#include "BasisClient/Execution/impl/ThreadId.hpp"
#include "BasisClient/Synchronization/impl/Raise.hpp"

namespace Synchronization {

using Execution::impl::currentThreadId;

SystemMutex::SystemMutex() : m_pOwner(0), m_lockCount(0), m_detachedWaiters(0) {
  std::memset(&m_mutex, 0, sizeof m_mutex);
  std::memset(&m_attachedReleased, 0, sizeof m_attachedReleased);
  int rc = ::pthread_mutex_init(&m_mutex, nullptr);
  // Runs only if the mutex was created, so rc keeps the first failure and one check covers both
  // calls.
  if (rc == 0) rc = ::pthread_cond_init(&m_attachedReleased, nullptr);
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_INIT(), "!rc", rc);
}

SystemMutex::~SystemMutex() {
  // Destroying a locked POSIX mutex is undefined: the destroying thread's own hold goes back first.
  if (m_pOwner.load(std::memory_order_relaxed) == currentThreadId()) ::pthread_mutex_unlock(&m_mutex);
  ::pthread_cond_destroy(&m_attachedReleased);
  ::pthread_mutex_destroy(&m_mutex);
}

void SystemMutex::checkFree(const char* file, int line) {
  if (m_pOwner.load(std::memory_order_relaxed) == Detached) waitWhileDetached();
  // Read again after a possible wait: both must be 0 before the caller may enter itself as the
  // owner.
  if (m_pOwner.load(std::memory_order_relaxed) != 0 || m_lockCount.load(std::memory_order_relaxed) != 0)
    Diagnose::AssertError::triggerAssert("m_pOwner == NULL && m_lockCount == 0", file, line);
}

inline void SystemMutex::take(std::int64_t self, const char* file, int line) {
  if (m_pOwner.load(std::memory_order_relaxed) != 0 || m_lockCount.load(std::memory_order_relaxed) != 0) [[unlikely]]
    checkFree(file, line);
  m_pOwner.store(self, std::memory_order_relaxed);
  m_lockCount.store(1, std::memory_order_relaxed);
}

// The wait gives up m_mutex while asleep, which lets the attaching thread in. That thread keeps
// m_mutex until its last unlock, so a waiter that sees the owner change finds the lock released
// and not merely attached.
void SystemMutex::waitWhileDetached() noexcept {
  // Lets an unlock skip the broadcast when nobody waits; a plain integer will do because m_mutex
  // is held here.
  ++m_detachedWaiters;
  while (m_pOwner.load(std::memory_order_relaxed) == Detached) ::pthread_cond_wait(&m_attachedReleased, &m_mutex);
  --m_detachedWaiters;
}

void SystemMutex::failLock_(int rc) {
  impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_LOCK(), "!rc", rc);
}

void SystemMutex::checkFreeAtLock_() { checkFree(__FILE__, __LINE__); }

void SystemMutex::failUnlock_(int rc) {
  impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_UNLOCK(), "!rc", rc);
}

// Takes the values that unlock tested, so the message shows what failed the check even if the lock
// has changed hands since.
void SystemMutex::failUnlockByOther_(std::int64_t owner, std::int32_t count) {
  Diagnose::AssertError e(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_LOCKED_BY_OTHER(), "false", nullptr);
  e << mion::message_argument<std::int64_t>("m_pOwner", owner)
    << mion::message_argument<std::int32_t>("m_lockCount", count);
  mion::tThrow(e);
}

bool SystemMutex::tryLock() {
  const std::int64_t self = currentThreadId();
  if (m_pOwner.load(std::memory_order_relaxed) == self) {
    m_lockCount.store(m_lockCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
  }
  if (::pthread_mutex_trylock(&m_mutex) != 0) return false;
  // A detached hold leaves the POSIX mutex free, so getting it does not prove that the lock is
  // free. This must be tested before take, which would wait for the hold to end.
  if (m_pOwner.load(std::memory_order_relaxed) == Detached) {
    ::pthread_mutex_unlock(&m_mutex);
    return false;
  }
  take(self, __FILE__, __LINE__);
  return true;
}

void SystemMutex::detachFromCurrentContext() {
  if (m_pOwner.load(std::memory_order_relaxed) != currentThreadId() || m_lockCount.load(std::memory_order_relaxed) != 1)
    Diagnose::AssertError::triggerAssert("m_pOwner == current && m_lockCount == 1", __FILE__, __LINE__);
  // Stored before the POSIX mutex is released, so the next thread to get that mutex sees -1 and
  // waits.
  m_pOwner.store(Detached, std::memory_order_relaxed);
  // The hold stays, marked by the owner -1; the POSIX mutex goes back with
  // the thread that locked it.
  const int rc = ::pthread_mutex_unlock(&m_mutex);
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_UNLOCK(), "!rc", rc);
}

void SystemMutex::attachToCurrentContext() {
  constexpr const char* Condition = "m_pOwner == (void*) -1 && m_lockCount == 1";
  if (m_pOwner.load(std::memory_order_relaxed) != Detached || m_lockCount.load(std::memory_order_relaxed) != 1)
    Diagnose::AssertError::triggerAssert(Condition, __FILE__, __LINE__);
  const int rc = ::pthread_mutex_lock(&m_mutex);
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_LOCK(), "!rc", rc);
  // Another thread may have attached in between.
  if (m_pOwner.load(std::memory_order_relaxed) != Detached) {
    ::pthread_mutex_unlock(&m_mutex);
    Diagnose::AssertError::triggerAssert(Condition, __FILE__, __LINE__);
  }
  // The count stayed 1 through the hand-over, so only the owner changes. The POSIX mutex remains
  // held until this thread's last unlock.
  m_pOwner.store(currentThreadId(), std::memory_order_relaxed);
}

}  // namespace Synchronization
