// The mutex used throughout the system: recursive per OS thread, detects an
// unlock by the wrong thread, and can be detached from its thread while locked
// and attached to (and unlocked by) another thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/impl/HandoverLock.hpp"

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
  bool isLockedBySelf() const noexcept;

 private:
  friend class SystemCondVariable;
  std::atomic<std::int64_t> m_pOwner;  // 0 none, -1 detached
  std::atomic<std::int32_t> m_lockCount;
  impl::HandoverLock m_lock;
};

}  // namespace Synchronization
