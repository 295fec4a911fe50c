/*
 * Adds recursion and ownership on top of a lock that knows no owner. A thread first compares its
 * id with m_owner: a match only raises the count, otherwise it acquires m_lock and records itself.
 * A detached mutex keeps m_lock held and the count at 1 while only the owner value changes hands.
 */
#include "BasisClient/Synchronization/impl/RecursiveOwner.hpp"

#include <cerrno>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Execution/impl/ThreadId.hpp"
#include "BasisClient/Synchronization/impl/Raise.hpp"

namespace Synchronization::impl {

using Execution::impl::currentThreadId;

void RecursiveOwner::checkInit(const char* file, int line) const {
  int rc = m_lock.initResult();
  if (rc != 0) raiseSystem(file, line, Synchronization__ERR_SYS_MTX_INIT(), "!rc", rc);
}

// Relaxed order is enough: m_owner equals self only if this very thread stored it, and a thread
// sees its own writes. Thread ids must differ from 0 and -1 for this to hold.
bool RecursiveOwner::reenter(std::int64_t self) noexcept {
  if (m_owner.load(std::memory_order_relaxed) != self) return false;
  m_count.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// Runs only with m_lock freshly acquired, when the previous holder must have left both fields at
// 0.
void RecursiveOwner::take(std::int64_t self, const char* file, int line) {
  if (m_owner.load(std::memory_order_relaxed) != 0 || m_count.load(std::memory_order_relaxed) != 0)
    Diagnose::AssertError::triggerAssert("m_pOwner == NULL && m_lockCount == 0", file, line);
  m_owner.store(self, std::memory_order_relaxed);
  m_count.store(1, std::memory_order_relaxed);
}

void RecursiveOwner::lock(const char* file, int line) {
  std::int64_t self = currentThreadId();
  if (reenter(self)) return;
  int rc = m_lock.lock();
  if (rc != 0) raiseSystem(file, line, Synchronization__ERR_SYS_MTX_LOCK(), "!rc", rc);
  take(self, file, line);
}

bool RecursiveOwner::tryLock() {
  std::int64_t self = currentThreadId();
  if (reenter(self)) return true;
  if (m_lock.tryLock() != 0) return false;
  take(self, __FILE__, __LINE__);
  return true;
}

bool RecursiveOwner::lockUntil(const struct timespec& deadline, const char* file, int line) {
  std::int64_t self = currentThreadId();
  // The result means "timed out", so a successful recursive entry gives false.
  if (reenter(self)) return false;
  int rc = m_lock.lockUntil(deadline);
  if (rc == ETIMEDOUT) return true;
  if (rc != 0) raiseSystem(file, line, Synchronization__ERR_SYS_MTX_TIMEDLOCK(), "rc == ETIMEDOUT", rc);
  take(self, file, line);
  return false;
}

void RecursiveOwner::unlock(const char* file, int line) {
  if (m_owner.load(std::memory_order_relaxed) != currentThreadId()) {
    Diagnose::AssertError e(file, line, Synchronization__ERR_SYS_MTX_LOCKED_BY_OTHER(), "false", nullptr);
    e << mion::message_argument<std::int64_t>("m_pOwner", m_owner.load(std::memory_order_relaxed))
      << mion::message_argument<std::int32_t>("m_lockCount", m_count.load(std::memory_order_relaxed));
    mion::tThrow(e);
  }
  // fetch_sub returns the old count: after two locks the first unlock sees 2 and keeps the lock,
  // the second sees 1 and releases it.
  if (m_count.fetch_sub(1, std::memory_order_relaxed) <= 1) {
    // Both fields are cleared before m_lock is released; afterwards the next holder may already be
    // in take, which checks for zeros, and a late store would wipe out its ownership.
    m_owner.store(0, std::memory_order_relaxed);
    m_count.store(0, std::memory_order_relaxed);
    int rc = m_lock.unlock();
    if (rc != 0) raiseSystem(file, line, Synchronization__ERR_SYS_MTX_UNLOCK(), "!rc", rc);
  }
}

void RecursiveOwner::detach(const char* file, int line) {
  if (m_owner.load(std::memory_order_relaxed) != currentThreadId() || m_count.load(std::memory_order_relaxed) != 1)
    Diagnose::AssertError::triggerAssert("m_pOwner == current && m_lockCount == 1", file, line);
  // With -1 stored no thread passes the test in reenter, so even the former owner would wait on
  // m_lock. The release store pairs with the acquire load in attach and makes the data written
  // under the lock visible there.
  m_owner.store(-1, std::memory_order_release);
}

void RecursiveOwner::attach(const char* file, int line) {
  std::int64_t old = m_owner.load(std::memory_order_acquire);
  if (old != -1 || m_count.load(std::memory_order_relaxed) != 1)
    Diagnose::AssertError::triggerAssert("old == (void*) -1 && m_lockCount == 1", file, line);
  std::int64_t self = currentThreadId();
  // Of two threads that both read -1, one wins the exchange; for the other, old now holds the
  // winner's id, which goes into the message.
  if (!m_owner.compare_exchange_strong(old, self, std::memory_order_acq_rel)) {
    Diagnose::AssertError e = assertion(file, line, "Concurrent attachToCurrentContext $(self) $(owner)", "false");
    e << mion::message_argument<std::int64_t>("self", self) << mion::message_argument<std::int64_t>("owner", old);
    mion::tThrow(e);
  }
}

}  // namespace Synchronization::impl
