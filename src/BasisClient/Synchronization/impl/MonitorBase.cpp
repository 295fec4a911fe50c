/*
 * Sets up the mutex and condition variable pair and keeps the first failing code in m_initRc,
 * where users query it instead of catching an exception.
 */
#include "BasisClient/Synchronization/impl/MonitorBase.hpp"

#include <cstring>

namespace Synchronization {
namespace impl {

int initMonotonicCond(pthread_cond_t* cond) noexcept {
  pthread_condattr_t attr;
  int rc = ::pthread_condattr_init(&attr);
  if (rc != 0) return rc;
  // The clock is read from the attributes at pthread_cond_init, so it must be set before.
  rc = ::pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (rc == 0) rc = ::pthread_cond_init(cond, &attr);
  ::pthread_condattr_destroy(&attr);
  return rc;
}

Monitor::Monitor() noexcept {
  std::memset(&m_mutex, 0, sizeof m_mutex);
  std::memset(&m_cond, 0, sizeof m_cond);
  m_initRc = ::pthread_mutex_init(&m_mutex, nullptr);
  if (m_initRc == 0) m_initRc = initMonotonicCond(&m_cond);
}

Monitor::~Monitor() {
  ::pthread_cond_destroy(&m_cond);
  ::pthread_mutex_destroy(&m_mutex);
}

}  // namespace impl
}  // namespace Synchronization
