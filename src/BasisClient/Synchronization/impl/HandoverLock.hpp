// A binary lock that any thread may release: the hand-over of locked locks
// between threads (detach on one, attach and unlock on another) needs that.
#pragma once

#include "BasisClient/Synchronization/impl/MonitorBase.hpp"

namespace Synchronization {
namespace impl {

class HandoverLock {
 public:
  HandoverLock() noexcept : m_held(false) {}
  int initResult() const noexcept { return m_monitor.initResult(); }

  int lock() noexcept;
  // EBUSY when held.
  int tryLock() noexcept;
  // ETIMEDOUT when the monotonic deadline passed first.
  int lockUntil(const struct timespec& deadline) noexcept;
  int unlock() noexcept;

 private:
  Monitor m_monitor;
  bool m_held;
};

}  // namespace impl
}  // namespace Synchronization
