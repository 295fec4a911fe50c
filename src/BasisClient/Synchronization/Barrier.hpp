// One-shot hand-over between two execution contexts: one waits, another
// signals, in either order; the waiter parks through its own context.
#pragma once

#include <atomic>
#include <cstdint>

namespace Execution {
class Context;
}

namespace Synchronization {

class Barrier {
 public:
  static constexpr std::uintptr_t BARRIER_INITIAL = 0;
  static constexpr std::uintptr_t BARRIER_SIGNAL_BEFORE_WAIT = 1;
  static constexpr std::uintptr_t BARRIER_SIGNAL_AND_WAITED = 2;

  Barrier() noexcept : m_word(BARRIER_INITIAL) {}
  Barrier(const Barrier&) = delete;
  Barrier& operator=(const Barrier&) = delete;

  void wait(Execution::Context& context);
  void wait();
  void signal(Execution::Context& waker);
  void signal();
  void resetForReuse();
  [[noreturn]] void reportError(const char* message, std::uintptr_t value);

  std::uintptr_t getState() const noexcept { return m_word.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uintptr_t> m_word;
};

}  // namespace Synchronization
