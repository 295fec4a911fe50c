/*
 * Keeps the lock as a plain flag, m_held, that is read and changed only inside the monitor. The
 * monitor is left again before a caller gets the lock, so no owner is recorded and unlocking works
 * from another thread.
 */
#include "BasisClient/Synchronization/impl/HandoverLock.hpp"

#include <cerrno>

namespace Synchronization {
namespace impl {

int HandoverLock::lock() noexcept {
  int rc = m_monitor.enter();
  if (rc != 0) return rc;
  while (m_held) m_monitor.wait();
  m_held = true;
  return m_monitor.leave();
}

int HandoverLock::tryLock() noexcept {
  int rc = m_monitor.enter();
  if (rc != 0) return rc;
  bool got = !m_held;
  // Storing true is harmless on failure, since the flag was then already true.
  m_held = true;
  m_monitor.leave();
  return got ? 0 : EBUSY;
}

int HandoverLock::lockUntil(const struct timespec& deadline) noexcept {
  int rc = m_monitor.enter();
  if (rc != 0) return rc;
  while (m_held) {
    // A lock freed just as the deadline passes is still taken.
    if (m_monitor.waitUntil(deadline) == ETIMEDOUT && m_held) {
      m_monitor.leave();
      return ETIMEDOUT;
    }
  }
  m_held = true;
  return m_monitor.leave();
}

int HandoverLock::unlock() noexcept {
  int rc = m_monitor.enter();
  if (rc != 0) return rc;
  if (!m_held) {
    m_monitor.leave();
    return EPERM;
  }
  m_held = false;
  m_monitor.signal();
  return m_monitor.leave();
}

}  // namespace impl
}  // namespace Synchronization
