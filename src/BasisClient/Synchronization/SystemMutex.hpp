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

  // Every request takes a few of these: the usual paths are inline, the
  // unusual ones (contention aside) and every failure out of line.
  void lock() {
    const std::int64_t self = Execution::impl::currentThreadId();
    if (m_pOwner.load(std::memory_order_relaxed) == self) {
      m_lockCount.store(m_lockCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      return;
    }
    const int rc = ::pthread_mutex_lock(&m_mutex);
    if (rc != 0) [[unlikely]]
      failLock_(rc);
    if (m_pOwner.load(std::memory_order_relaxed) != 0 || m_lockCount.load(std::memory_order_relaxed) != 0) [[unlikely]]
      checkFreeAtLock_();
    m_pOwner.store(self, std::memory_order_relaxed);
    m_lockCount.store(1, std::memory_order_relaxed);
  }
  bool tryLock();
  void unlock() {
    const std::int64_t owner = m_pOwner.load(std::memory_order_relaxed);
    const std::int32_t count = m_lockCount.load(std::memory_order_relaxed);
    if (owner != Execution::impl::currentThreadId()) [[unlikely]]
      failUnlockByOther_(owner, count);
    if (count > 1) {
      m_lockCount.store(count - 1, std::memory_order_relaxed);
      return;
    }
    m_pOwner.store(0, std::memory_order_relaxed);
    m_lockCount.store(0, std::memory_order_relaxed);
    wakeDetachedWaiters();
    const int rc = ::pthread_mutex_unlock(&m_mutex);
    if (rc != 0) [[unlikely]]
      failUnlock_(rc);
  }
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

  [[noreturn]] static void failLock_(int rc);
  void checkFreeAtLock_();
  [[noreturn]] static void failUnlock_(int rc);
  [[noreturn]] static void failUnlockByOther_(std::int64_t owner, std::int32_t count);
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
