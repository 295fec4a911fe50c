/*
 * Slow path of the spin lock, retrying the exchange until the word holds the wanted old value.
 */
#include "BasisClient/Synchronization/SpinLock.hpp"

#include <sched.h>

namespace Synchronization {
namespace impl {

void SpinLock::swapWithRetry(std::uint32_t from, std::uint32_t to) noexcept {
  std::uint32_t expected = from;
  if (m_word.compare_exchange_strong(expected, to, std::memory_order_acq_rel)) return;
  for (unsigned long retry = 1;; ++retry) {
    if (retry % 1024 == 0) ::sched_yield();
    // A failed exchange overwrites expected with the value it found.
    expected = from;
    if (m_word.compare_exchange_weak(expected, to, std::memory_order_acq_rel)) return;
  }
}

}  // namespace impl
}  // namespace Synchronization
