// A full memory barrier. ThreadSanitizer does not model stand-alone fences, so
// its builds use a sequentially consistent read-modify-write instead.
#pragma once

#include <atomic>

namespace Synchronization {
namespace impl {

inline void fullMemoryBarrier() noexcept {
#if defined(__SANITIZE_THREAD__)
  static std::atomic<int> word{0};
  word.fetch_add(0, std::memory_order_seq_cst);
#else
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

}  // namespace impl
}  // namespace Synchronization
