// Exclusive and shared locking with owner tracking of the exclusive holder;
// an exclusive hold can be detached from its thread and attached to another.
#pragma once

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/impl/SharedExclusiveCore.hpp"

namespace Synchronization {

class SystemReadWriteLock {
 public:
  SystemReadWriteLock();
  ~SystemReadWriteLock();
  SystemReadWriteLock(const SystemReadWriteLock&) = delete;
  SystemReadWriteLock& operator=(const SystemReadWriteLock&) = delete;

  void lockExclusive();
  bool tryLockExclusive();
  // Relative microseconds, 0 = no limit; true when the time ran out.
  bool timedWaitLockExclusive(std::uint64_t timeoutUs);
  int unlockExclusive();
  void lockShared();
  bool tryLockShared();
  bool timedWaitLockShared(std::uint64_t timeoutUs);
  int unlockShared();
  void attachToCurrentContext();
  void detachFromCurrentContext();

  bool isLockedShared() const noexcept { return m_Counter.load(std::memory_order_relaxed) > 0; }
  bool isLockedExclusive() const noexcept { return m_Counter.load(std::memory_order_relaxed) == -1; }
  std::int64_t getCounter() const noexcept { return m_Counter.load(std::memory_order_relaxed); }
  std::int64_t getOwner() const noexcept { return m_pOwner.load(std::memory_order_relaxed); }

 private:
  [[noreturn]] void raiseUnexpected_(const char* file, int line, const char* condition, std::int64_t counter);
  void afterExclusive_();
  void afterShared_();
  std::atomic<std::int64_t> m_pOwner;
  std::atomic<std::int64_t> m_Counter;
  impl::SharedExclusiveCore m_lock;
};

// Owns one shared hold of a SystemReadWriteLock (the address tagged with bit 0).
class SystemUncheckedSharedHandle {
 public:
  SystemUncheckedSharedHandle() noexcept : m_tagged(0) {}
  // Adopts a shared hold the caller already took.
  explicit SystemUncheckedSharedHandle(SystemReadWriteLock& rwlock) noexcept
      : m_tagged(reinterpret_cast<std::uintptr_t>(&rwlock) | 1u) {}
  ~SystemUncheckedSharedHandle();
  SystemUncheckedSharedHandle(const SystemUncheckedSharedHandle&) = delete;
  SystemUncheckedSharedHandle& operator=(const SystemUncheckedSharedHandle&) = delete;
  SystemUncheckedSharedHandle(SystemUncheckedSharedHandle&& o) noexcept : m_tagged(o.m_tagged) { o.m_tagged = 0; }

  SystemUncheckedSharedHandle copy() const;
  SystemReadWriteLock* lock() const noexcept {
    return reinterpret_cast<SystemReadWriteLock*>(m_tagged & ~static_cast<std::uintptr_t>(1));
  }

 private:
  std::uintptr_t m_tagged;
};

}  // namespace Synchronization
