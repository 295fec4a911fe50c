/*
 * Signalling writes to the pipe and then raises the flag; draining lowers the flag first, then
 * reads until a read returns a negative value.
 */
#include "Interfaces/VELQOR/Transport/AbortSignal.hpp"

#include <cstdint>

namespace Network {

void AbortSignal::signal() {
  const std::uint64_t one = 1;
  (void)m_pipe.write(&one, sizeof one);
  m_pending.store(true, std::memory_order_release);
}

void AbortSignal::drain_() {
  if (!m_pending.exchange(false, std::memory_order_acq_rel)) {
    return;
  }
  std::uint64_t signal;
  while (m_pipe.read(&signal, sizeof signal) >= 0) {
  }
}

}  // namespace Network
