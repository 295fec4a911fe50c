// Shared, intent and exclusive locking for the higher layers. An intent holder
// coexists with readers and can be promoted to exclusive without letting
// another writer in; exclusive and intent holds can be demoted to shared.
// Intent and exclusive holders are execution contexts.
#pragma once

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/SystemEvent.hpp"
#include "BasisClient/Synchronization/SystemReadWriteLock.hpp"
#include "BasisClient/Synchronization/TimedSystemMutex.hpp"
#include "mio/base/impl/allocator.hpp"

namespace Execution {
class Context;
}

namespace Synchronization {

namespace impl {
constexpr std::uint64_t RWL_SHRD_MASK = 0x00FFFFFFFFFFFFFFull;
constexpr std::uint64_t RWL_EXCL_LOCK = 0x0400000000000000ull;
constexpr std::uint64_t RWL_INTD_LOCK = 0x0800000000000000ull;
constexpr std::uint64_t RWL_LOCK_MASK = 0x0C00000000000000ull;
}  // namespace impl

class ReadWriteLock {
 public:
  struct StatsSpec {};

  static Execution::Context* const s_pInvalidContextPtr;
  static Execution::Context* const s_pDetachedContextPtr;
  static Execution::Context* const s_pDestroyedContextPtr;

  explicit ReadWriteLock(const StatsSpec& statistics);
  ReadWriteLock(const char* name, const mion::qesa_component& component);
  ReadWriteLock();
  ~ReadWriteLock() noexcept(false);
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;

  // Time-outs: relative microseconds; true when the time ran out. 0 gives up
  // after the first failed try (unlike the lower layers).
  void lockExclusive();
  void lockExclusive(Execution::Context& context);
  bool timedWaitLockExclusive(std::uint64_t timeoutUs);
  bool timedWaitLockExclusive(Execution::Context& context, std::uint64_t timeoutUs);
  void unlockExclusive();
  void unlockExclusive(Execution::Context& context);

  void lockIntent();
  void lockIntent(Execution::Context& context);
  bool timedWaitLockIntent(std::uint64_t timeoutUs);
  bool timedWaitLockIntent(Execution::Context& context, std::uint64_t timeoutUs);
  void unlockIntent();
  void unlockIntent(Execution::Context& context);
  void promoteToExclusive();
  void promoteToExclusive(Execution::Context& context);

  void lockShared(std::uint64_t count = 1);
  void lockShared(Execution::Context& context, std::uint64_t count = 1);
  bool timedWaitLockShared(std::uint64_t timeoutUs, std::uint64_t count = 1);
  bool timedWaitLockShared(Execution::Context& context, std::uint64_t timeoutUs, std::uint64_t count = 1);
  void unlockShared(std::uint64_t count = 1);
  void unlockShared(Execution::Context& context, std::uint64_t count = 1);

  void demoteToShared(std::uint64_t count = 1);
  void demoteToShared(Execution::Context& context, std::uint64_t count = 1);

  bool isLockedExclusive() const noexcept { return (bits() & impl::RWL_EXCL_LOCK) != 0; }
  bool isLockedIntent() const noexcept { return (bits() & impl::RWL_INTD_LOCK) != 0; }
  bool isLockedShared() const noexcept { return (bits() & impl::RWL_SHRD_MASK) != 0; }
  bool isLocked() const noexcept { return (bits() & (impl::RWL_LOCK_MASK | impl::RWL_SHRD_MASK)) != 0; }
  std::uint64_t getLockBits() const noexcept { return bits(); }
  Execution::Context* getOwner() const noexcept { return m_pOwner.load(std::memory_order_acquire); }

  void detachFromCurrentContext();
  void attachToCurrentContext();

  // Building blocks (also used by the handles and scopes below).
  bool tryLockExclusiveLL(Execution::Context* context);
  bool tryLockIntentLL(Execution::Context* context);
  bool tryLockSharedLL(Execution::Context& context, std::uint64_t count);
  void lockSharedLL(Execution::Context& context, std::uint64_t count);
  bool timedWaitLockSharedLL(Execution::Context& context, std::uint64_t timeoutUs, std::uint64_t count, bool isIntent);
  void unlockSharedLL(Execution::Context& context, std::uint64_t count, bool flag);
  void setOwnerPtr(Execution::Context* newOwner, Execution::Context* expected, Execution::Context& context);
  // Adds one shared hold to the bits (the system lock is already held shared).
  void addSharedBit_();
  void lockSharedSystem_() { m_lock.lockShared(); }

 private:
  std::uint64_t bits() const noexcept { return m_LockBits.load(std::memory_order_acquire); }
  void setIntentBit_();
  void clearIntentBit_(Execution::Context& context);

  SystemReadWriteLock m_lock;
  SystemEvent m_LLPromoEvent;
  TimedSystemMutex m_modeMutex;
  std::atomic<std::uint64_t> m_LockBits;
  std::atomic<Execution::Context*> m_pOwner;
};

class SharedLock {
 public:
  explicit SharedLock(ReadWriteLock& l) noexcept : m_lock(l) {}
  ReadWriteLock& m_lock;
};
class IntentLock {
 public:
  explicit IntentLock(ReadWriteLock& l) noexcept : m_lock(l) {}
  ReadWriteLock& m_lock;
};
class ExclusiveLock {
 public:
  explicit ExclusiveLock(ReadWriteLock& l) noexcept : m_lock(l) {}
  ReadWriteLock& m_lock;
};

// Holds one shared hold (adopted from the caller, or added by copy()).
class SharedHandle {
 public:
  SharedHandle() noexcept : m_pLock(nullptr) {}
  explicit SharedHandle(ReadWriteLock& lock) noexcept : m_pLock(&lock) {}
  SharedHandle(SharedHandle&& o) noexcept : m_pLock(o.m_pLock) { o.m_pLock = nullptr; }
  SharedHandle(const SharedHandle&) = delete;
  SharedHandle& operator=(const SharedHandle&) = delete;
  ~SharedHandle();
  SharedHandle copy() const;
  ReadWriteLock* get() const noexcept { return m_pLock; }

 private:
  ReadWriteLock* m_pLock;
};

// Holds the lock in one mode for a scope; unlock() releases early.
class RelockableRWScope {
 public:
  explicit RelockableRWScope(ReadWriteLock& lock) noexcept;
  explicit RelockableRWScope(const SharedLock& view);
  explicit RelockableRWScope(const IntentLock& view);
  explicit RelockableRWScope(const ExclusiveLock& view);
  ~RelockableRWScope();
  RelockableRWScope(const RelockableRWScope&) = delete;
  RelockableRWScope& operator=(const RelockableRWScope&) = delete;
  void unlock();
  int mode() const noexcept { return m_mode; }

 private:
  ReadWriteLock& m_lock;
  int m_mode;  // 0 none, 1 shared, 2 intent, 3 exclusive
  Execution::Context* m_pContext;
};

}  // namespace Synchronization
