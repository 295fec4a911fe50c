// A lock on one 32-bit word for critical sections of a few instructions:
// it never sleeps in the kernel and yields once per 1024 failed attempts.
#pragma once

#include <atomic>
#include <cstdint>

namespace Synchronization {
namespace impl {

class SpinLock {
 public:
  SpinLock() noexcept : m_word(0) {}
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  // The first try inline: a request takes a few of these, nearly always free.
  void lock() noexcept {
    std::uint32_t expected = 0;
    if (!m_word.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) [[unlikely]]
      swapWithRetry(0, 1);
  }
  bool tryLock() noexcept {
    std::uint32_t expected = 0;
    return m_word.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
  }
  void unlock() noexcept {
    std::uint32_t expected = 1;
    if (!m_word.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) [[unlikely]]
      swapWithRetry(1, 0);
  }
  bool isLocked() const noexcept { return m_word.load(std::memory_order_relaxed) != 0; }

 private:
  void swapWithRetry(std::uint32_t from, std::uint32_t to) noexcept;
  std::atomic<std::uint32_t> m_word;
};

}  // namespace impl
}  // namespace Synchronization
