// The kernel-semaphore stand-in: a counter under a monitor. Waits measure
// time on the monotonic clock and are not cut short by signals.
#pragma once

#include <cstdint>

#include "BasisClient/Synchronization/impl/MonitorBase.hpp"

namespace Synchronization {
namespace impl {

class CountingSemaphore {
 public:
  explicit CountingSemaphore(std::uint64_t count) noexcept : m_count(count), m_waiters(0) {}
  int initResult() const noexcept { return m_monitor.initResult(); }

  // POSIX-style results: 0 obtained, EAGAIN none available (try), ETIMEDOUT.
  int wait() noexcept { return take_(1, nullptr, false); }
  int tryWait(std::uint64_t n) noexcept { return take_(n, nullptr, true); }
  int waitUntil(const struct timespec& deadline) noexcept { return take_(1, &deadline, false); }
  int signal(std::uint64_t n) noexcept;
  std::uint64_t count() noexcept;

 private:
  int take_(std::uint64_t n, const struct timespec* deadline, bool tryOnly) noexcept;
  Monitor m_monitor;
  std::uint64_t m_count;
  std::uint64_t m_waiters;
};

}  // namespace impl
}  // namespace Synchronization
