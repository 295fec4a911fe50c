#include "BasisClient/Synchronization/impl/RecursiveOwner.hpp"

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Execution/impl/ThreadId.hpp"
#include "BasisClient/Synchronization/impl/Raise.hpp"

namespace Synchronization::impl {

using Execution::impl::currentThreadId;

void unlockRecursive(std::atomic<std::int64_t>& owner, std::atomic<std::int32_t>& count, HandoverLock& lock,
                     const char* file, int line) {
  if (owner.load(std::memory_order_relaxed) != currentThreadId()) {
    Diagnose::AssertError e(file, line, Synchronization__ERR_SYS_MTX_LOCKED_BY_OTHER(), "false", nullptr);
    e << mion::message_argument<std::int64_t>("m_pOwner", owner.load(std::memory_order_relaxed))
      << mion::message_argument<std::int32_t>("m_lockCount", count.load(std::memory_order_relaxed));
    mion::tThrow(e);
  }
  if (count.fetch_sub(1, std::memory_order_relaxed) <= 1) {
    owner.store(0, std::memory_order_relaxed);
    count.store(0, std::memory_order_relaxed);
    int rc = lock.unlock();
    if (rc != 0) raiseSystem(file, line, Synchronization__ERR_SYS_MTX_UNLOCK(), "!rc", rc);
  }
}

void detachRecursive(std::atomic<std::int64_t>& owner, const std::atomic<std::int32_t>& count, const char* file,
                     int line) {
  if (owner.load(std::memory_order_relaxed) != currentThreadId() || count.load(std::memory_order_relaxed) != 1)
    Diagnose::AssertError::triggerAssert("m_pOwner == current && m_lockCount == 1", file, line);
  owner.store(-1, std::memory_order_release);
}

}  // namespace Synchronization::impl
