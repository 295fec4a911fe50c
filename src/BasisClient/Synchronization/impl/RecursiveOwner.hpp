// Owner state of TimedSystemMutex: the owning thread id (0 none, -1 detached),
// the recursion count and the hand-over lock they guard, which any thread may
// release and which waits with a deadline.
#pragma once

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/impl/HandoverLock.hpp"

struct timespec;

namespace Synchronization::impl {

class RecursiveOwner {
 public:
  RecursiveOwner() noexcept : m_owner(0), m_count(0) {}
  RecursiveOwner(const RecursiveOwner&) = delete;
  RecursiveOwner& operator=(const RecursiveOwner&) = delete;

  // Raises when the lock could not be set up.
  void checkInit(const char* file, int line) const;

  void lock(const char* file, int line);
  // true when the lock is held now.
  bool tryLock();
  // true when the deadline passed before the lock was free.
  bool lockUntil(const struct timespec& deadline, const char* file, int line);
  // Unlock by the owner; the last unlock releases the lock.
  void unlock(const char* file, int line);
  // The owner holding exactly one level marks the mutex detached for another thread to attach.
  void detach(const char* file, int line);
  // Takes over a detached mutex; two threads attaching at once is an error.
  void attach(const char* file, int line);

  std::int64_t owner() const noexcept { return m_owner.load(std::memory_order_relaxed); }
  std::int32_t count() const noexcept { return m_count.load(std::memory_order_relaxed); }

 private:
  // A recursive entry by the owner.
  bool reenter(std::int64_t self) noexcept;
  void take(std::int64_t self, const char* file, int line);

  std::atomic<std::int64_t> m_owner;
  std::atomic<std::int32_t> m_count;
  HandoverLock m_lock;
};

}  // namespace Synchronization::impl
