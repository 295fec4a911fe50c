/*
 * Keeps a count under a monitor: takers sleep until enough units are there and subtract them in
 * one step, and a signal adds units and wakes sleepers if there are any.
 */
#include "BasisClient/Synchronization/impl/CountingSemaphore.hpp"

#include <cerrno>

namespace Synchronization {
namespace impl {

int CountingSemaphore::take_(std::uint64_t n, const struct timespec* deadline, bool tryOnly) noexcept {
  int rc = m_monitor.enter();
  if (rc != 0) return rc;
  while (m_count < n) {
    if (tryOnly) {
      m_monitor.leave();
      return EAGAIN;
    }
    ++m_waiters;
    int w = deadline == nullptr ? m_monitor.wait() : m_monitor.waitUntil(*deadline);
    --m_waiters;
    // A time-out counts only while units are lacking; if a signal came in just before, they are
    // taken.
    if (w == ETIMEDOUT && m_count < n) {
      m_monitor.leave();
      return ETIMEDOUT;
    }
  }
  m_count -= n;
  return m_monitor.leave();
}

int CountingSemaphore::signal(std::uint64_t n) noexcept {
  int rc = m_monitor.enter();
  if (rc != 0) return rc;
  m_count += n;
  if (m_waiters > 0) {
    // One unit can serve only one waiter.
    if (n == 1)
      m_monitor.signal();
    else
      m_monitor.broadcast();
  }
  return m_monitor.leave();
}

std::uint64_t CountingSemaphore::count() noexcept {
  m_monitor.enter();
  std::uint64_t c = m_count;
  m_monitor.leave();
  return c;
}

}  // namespace impl
}  // namespace Synchronization
