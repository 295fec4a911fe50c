// The mutex used throughout the system: recursive per OS thread, detects an
// unlock by the wrong thread, and can be detached from its thread while locked
// and attached to (and unlocked by) another thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/impl/RecursiveOwner.hpp"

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

  std::int64_t getOwner() const noexcept { return m_state.owner(); }
  std::int32_t getLockCount() const noexcept { return m_state.count(); }
  bool isLockedBySelf() const noexcept;

 private:
  friend class SystemCondVariable;
  impl::RecursiveOwner m_state;
};

}  // namespace Synchronization
