/*
 * Runs all lock forms through one loop that waits until m_state admits the request, then records
 * the hold in that counter. Readers and writers wait on the same condition variable.
 */
#include "BasisClient/Synchronization/impl/SharedExclusiveCore.hpp"

#include <cerrno>

namespace Synchronization {
namespace impl {

int SharedExclusiveCore::acquire_(bool exclusive, const struct timespec* deadline, bool tryOnly) noexcept {
  int rc = m_monitor.enter();
  if (rc != 0) return rc;
  for (;;) {
    bool free = exclusive ? m_state == 0 : m_state >= 0;
    if (free) break;
    if (tryOnly) {
      m_monitor.leave();
      return EBUSY;
    }
    if (deadline == nullptr) {
      m_monitor.wait();
    } else if (m_monitor.waitUntil(*deadline) == ETIMEDOUT) {
      // A lock that became free at the deadline is still granted.
      bool nowFree = exclusive ? m_state == 0 : m_state >= 0;
      if (!nowFree) {
        m_monitor.leave();
        return ETIMEDOUT;
      }
    }
  }
  m_state = exclusive ? -1 : m_state + 1;
  return m_monitor.leave();
}

int SharedExclusiveCore::unlock() noexcept {
  int rc = m_monitor.enter();
  if (rc != 0) return rc;
  if (m_state == 0) {
    m_monitor.leave();
    return EPERM;
  }
  m_state = m_state < 0 ? 0 : m_state - 1;
  // Going from 3 readers to 2 wakes nobody; reaching 0 wakes all, since several readers may enter
  // together.
  if (m_state == 0) m_monitor.broadcast();
  return m_monitor.leave();
}

}  // namespace impl
}  // namespace Synchronization
