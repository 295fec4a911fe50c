// The mutex used throughout the system: recursive per OS thread, detects an
// unlock by the wrong thread, and can be detached from its thread while locked
// and attached to (and unlocked by) another thread.
//
// One POSIX mutex guards it; the owner id and count only add the recursion and
// the wrong-thread check. A detached lock leaves the POSIX mutex free (glibc
// mutexes must be released by the thread that locked them): its owner -1 holds
// the lock, and a thread that takes the POSIX mutex meanwhile waits for the
// attaching thread's unlock on a condition variable.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "BasisClient/Execution/impl/ThreadId.hpp"

namespace Synchronization {

class SystemCondVariable;

class SystemMutex {
 public:
  SystemMutex();
  ~SystemMutex();
  SystemMutex(const SystemMutex&) = delete;
  SystemMutex& operator=(const SystemMutex&) = delete;

  void lock();
  bool tryLock();
  void unlock();
  // Hand-over: the owner (count 1) detaches, another thread attaches and later unlocks.
  void attachToCurrentContext();
  void detachFromCurrentContext();

  std::int64_t getOwner() const noexcept { return m_pOwner.load(std::memory_order_relaxed); }
  std::int32_t getLockCount() const noexcept { return m_lockCount.load(std::memory_order_relaxed); }
  // Only the owner can find its own id here: a relaxed load is enough.
  bool isLockedBySelf() const noexcept { return getOwner() == Execution::impl::currentThreadId(); }

 private:
  friend class SystemCondVariable;
  static constexpr std::int64_t Detached = -1;

  // With the POSIX mutex held: owner and count must be free; they become self, 1.
  void take(std::int64_t self, const char* file, int line);
  // The unusual case of take: a detached hold is waited out, anything else is an assertion.
  void checkFree(const char* file, int line);
  // With the POSIX mutex held: waits until a detached hold has been attached and released.
  void waitWhileDetached() noexcept;
  // With the POSIX mutex held, before releasing it while not detached: wakes
  // the threads waiting for a detached hold to end.
  void wakeDetachedWaiters() noexcept {
    if (m_detachedWaiters != 0) ::pthread_cond_broadcast(&m_attachedReleased);
  }

  // Written only by the thread holding the lock; compared by others with their own id.
  std::atomic<std::int64_t> m_pOwner;
  std::atomic<std::int32_t> m_lockCount;
  pthread_mutex_t m_mutex;
  // Threads waiting for a detached hold to end (under m_mutex).
  std::int32_t m_detachedWaiters;
  pthread_cond_t m_attachedReleased;
};

}  // namespace Synchronization
