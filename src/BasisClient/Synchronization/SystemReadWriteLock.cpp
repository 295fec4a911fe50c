/*
 * Adds owner and holder bookkeeping to a shared/exclusive core lock. The counter is 0 when free,
 * -1 for an exclusive hold and otherwise the number of shared holds; the owner is set only for an
 * exclusive hold, and is -1 while that hold is detached. Lock calls obtain the core first and
 * record the hold afterwards, while unlock calls check and clear the record before they release
 * the core. A hand-over changes the owner alone and leaves the core held.
 */
#include "BasisClient/Synchronization/SystemReadWriteLock.hpp"

#include <cerrno>

#include "BasisClient/Execution/impl/ThreadId.hpp"
#include "BasisClient/Synchronization/impl/Deadline.hpp"
#include "BasisClient/Synchronization/impl/MemoryBarrier.hpp"
#include "BasisClient/Synchronization/impl/Raise.hpp"

namespace Synchronization {

using Execution::impl::currentThreadId;

SystemReadWriteLock::SystemReadWriteLock() : m_pOwner(0), m_Counter(0) {}

void SystemReadWriteLock::raiseUnexpected_(const char* file, int line, const char* condition, std::int64_t counter) {
  Diagnose::AssertError e(file, line, Synchronization__ERR_SYS_RW_LOCKED_UNEXPECTED(), condition, nullptr);
  e << mion::message_argument<std::int64_t>("m_pOwner", m_pOwner.load(std::memory_order_relaxed))
    << mion::message_argument<std::int64_t>("m_Counter", counter);
  mion::tThrow(e);
}

SystemReadWriteLock::~SystemReadWriteLock() {
  if (m_pOwner.load(std::memory_order_relaxed) != 0 || m_Counter.load(std::memory_order_relaxed) != 0)
    raiseUnexpected_(__FILE__, __LINE__, "m_pOwner == NULL && m_Counter == 0", m_Counter.load());
}

// Runs with the core held exclusively, so no other holder may be on record; anything but 0 and 0
// means the bookkeeping and the core disagree.
void SystemReadWriteLock::afterExclusive_() {
  if (m_pOwner.load(std::memory_order_relaxed) != 0 || m_Counter.load(std::memory_order_relaxed) != 0)
    raiseUnexpected_(__FILE__, __LINE__, "m_pOwner == NULL && m_Counter == 0", m_Counter.load());
  m_Counter.store(-1, std::memory_order_relaxed);
  m_pOwner.store(currentThreadId(), std::memory_order_relaxed);
}

void SystemReadWriteLock::afterShared_() {
  std::int64_t old = m_Counter.load(std::memory_order_relaxed);
  // Shared holders can arrive together, so the count is raised atomically. A failed exchange
  // reloads old, which ends as the value that was replaced: with two holders, old is 2 and the
  // counter becomes 3.
  while (!m_Counter.compare_exchange_weak(old, old + 1, std::memory_order_acq_rel)) {
  }
  if (old < 0 || m_pOwner.load(std::memory_order_relaxed) != 0)
    raiseUnexpected_(__FILE__, __LINE__, "m_pOwner == NULL && count > 0", old + 1);
}

void SystemReadWriteLock::lockExclusive() {
  int rc = m_lock.lockExclusive();
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_RW_LOCK(), "rc == 0", rc);
  afterExclusive_();
}

bool SystemReadWriteLock::tryLockExclusive() {
  if (m_lock.tryLockExclusive() != 0) return false;
  afterExclusive_();
  return true;
}

bool SystemReadWriteLock::timedWaitLockExclusive(std::uint64_t timeoutUs) {
  if (timeoutUs == 0) {
    lockExclusive();
    return false;
  }
  if (m_lock.lockExclusiveUntil(impl::deadlineAfter(timeoutUs)) != 0) return true;
  afterExclusive_();
  return false;
}

int SystemReadWriteLock::unlockExclusive() {
  // A detached hold has owner -1 and fails this check, so it must be attached before it can be
  // unlocked.
  if (m_pOwner.load(std::memory_order_relaxed) != currentThreadId() || m_Counter.load(std::memory_order_relaxed) != -1)
    raiseUnexpected_(__FILE__, __LINE__, "m_pOwner == CURRENT_THREAD && m_Counter == -1", m_Counter.load());
  // The record is cleared while the core is still held, because the next holder checks it as soon
  // as it gets in and would raise on a leftover -1.
  m_Counter.store(0, std::memory_order_relaxed);
  m_pOwner.store(0, std::memory_order_relaxed);
  Synchronization::impl::fullMemoryBarrier();
  return m_lock.unlock();
}

void SystemReadWriteLock::lockShared() {
  int rc = m_lock.lockShared();
  if (rc != 0) impl::raiseSystem(__FILE__, __LINE__, Synchronization__ERR_SYS_RW_LOCK(), "rc == 0", rc);
  afterShared_();
}

bool SystemReadWriteLock::tryLockShared() {
  if (m_lock.tryLockShared() != 0) return false;
  afterShared_();
  return true;
}

bool SystemReadWriteLock::timedWaitLockShared(std::uint64_t timeoutUs) {
  if (timeoutUs == 0) {
    lockShared();
    return false;
  }
  if (m_lock.lockSharedUntil(impl::deadlineAfter(timeoutUs)) != 0) return true;
  afterShared_();
  return false;
}

int SystemReadWriteLock::unlockShared() {
  if (m_pOwner.load(std::memory_order_relaxed) != 0 || m_Counter.load(std::memory_order_relaxed) <= 0)
    raiseUnexpected_(__FILE__, __LINE__, "m_pOwner == NULL && m_Counter > 0", m_Counter.load());
  // Counted down before the core is released, since an exclusive locker let in by that release
  // expects 0. Other shared holders may be counting at the same time, hence the atomic step.
  m_Counter.fetch_sub(1, std::memory_order_acq_rel);
  return m_lock.unlock();
}

void SystemReadWriteLock::detachFromCurrentContext() {
  // Without an exclusive hold there is no owner to hand over, so the call does nothing for a
  // shared or free lock.
  if (m_Counter.load(std::memory_order_relaxed) != -1) return;
  if (m_pOwner.load(std::memory_order_relaxed) != currentThreadId())
    Diagnose::AssertError::triggerAssert("m_pOwner == current", __FILE__, __LINE__);
  // The release store pairs with the acquire load in attachToCurrentContext, so the attaching
  // thread sees what this thread wrote under the lock.
  m_pOwner.store(-1, std::memory_order_release);
}

void SystemReadWriteLock::attachToCurrentContext() {
  if (m_Counter.load(std::memory_order_relaxed) != -1) return;
  if (m_pOwner.load(std::memory_order_acquire) != -1)
    Diagnose::AssertError::triggerAssert("m_pOwner == (void*) -1", __FILE__, __LINE__);
  m_pOwner.store(currentThreadId(), std::memory_order_relaxed);
}

SystemUncheckedSharedHandle::~SystemUncheckedSharedHandle() {
  // The value is 0 for a default-constructed or moved-from handle, which has no hold to give back.
  if (m_tagged != 0) lock()->unlockShared();
}

SystemUncheckedSharedHandle SystemUncheckedSharedHandle::copy() const {
  SystemUncheckedSharedHandle h;
  if (m_tagged == 0) return h;
  SystemReadWriteLock& rwlock = *lock();
  if (!rwlock.isLockedShared()) Diagnose::AssertError::triggerAssert("rwlock.isLockedShared()", __FILE__, __LINE__);
  if (!rwlock.tryLockShared()) Diagnose::AssertError::triggerAssert("rwlock.tryLockShared()", __FILE__, __LINE__);
  // Set only once the extra hold is taken; until then the destructor of h must find 0, or it would
  // release a hold it does not own.
  h.m_tagged = m_tagged;
  return h;
}

}  // namespace Synchronization
