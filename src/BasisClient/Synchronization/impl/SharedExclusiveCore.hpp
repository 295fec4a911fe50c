// A read-write lock that any thread may release (needed for the hand-over of
// an exclusive hold between threads). Readers are not held back by waiting
// writers, as with the default glibc read-write lock.
#pragma once

#include <cstdint>

#include "BasisClient/Synchronization/impl/MonitorBase.hpp"

namespace Synchronization {
namespace impl {

class SharedExclusiveCore {
 public:
  SharedExclusiveCore() noexcept : m_state(0) {}
  int initResult() const noexcept { return m_monitor.initResult(); }

  // POSIX-style results: 0, EBUSY for the try forms, ETIMEDOUT for the timed forms.
  int lockExclusive() noexcept { return acquire_(true, nullptr, false); }
  int tryLockExclusive() noexcept { return acquire_(true, nullptr, true); }
  int lockExclusiveUntil(const struct timespec& d) noexcept { return acquire_(true, &d, false); }
  int lockShared() noexcept { return acquire_(false, nullptr, false); }
  int tryLockShared() noexcept { return acquire_(false, nullptr, true); }
  int lockSharedUntil(const struct timespec& d) noexcept { return acquire_(false, &d, false); }
  int unlock() noexcept;

 private:
  int acquire_(bool exclusive, const struct timespec* deadline, bool tryOnly) noexcept;
  Monitor m_monitor;
  std::int64_t m_state;  // -1 exclusive, n > 0 shared holds, 0 free
};

}  // namespace impl
}  // namespace Synchronization
