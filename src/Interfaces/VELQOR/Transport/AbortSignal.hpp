#pragma once
// The abort of a socket's waits, given from any thread: a pipe that every wait
// polls beside the socket, and a flag that spares a send or read any look at
// the pipe while no abort came. An abort stays until the owner resets it, as a
// request starts, so that one at any moment of the request (between two
// receives of its reply too) ends it; held (for the whole of a connect), not
// even a reset drops it, so that one at any moment of the connect ends it.

#include <atomic>

#include "Interfaces/VELQOR/Transport/Pipe.hpp"

namespace Network {

class AbortSignal {
 public:
  AbortSignal() = default;  // raises when the pipe cannot be made
  AbortSignal(const AbortSignal&) = delete;
  AbortSignal& operator=(const AbortSignal&) = delete;

  // Any thread.
  void signal();
  // The waiting thread: empties the pipe, unless held. Inline: run as every
  // request starts, mostly with nothing to empty.
  void reset() {
    if (m_pending.load(std::memory_order_relaxed) && !m_held.load(std::memory_order_relaxed)) {
      drain_();
    }
  }
  void hold(bool held) noexcept { m_held.store(held, std::memory_order_relaxed); }
  [[nodiscard]] bool pending() const noexcept { return m_pending.load(std::memory_order_acquire); }
  [[nodiscard]] const FileDescriptor& descriptor() const noexcept { return m_pipe; }

 private:
  void drain_();

  Pipe m_pipe;
  // Set after each write to the pipe: whoever sees it finds the signal there.
  std::atomic<bool> m_pending{false};
  // Atomic: a WebSocket's receive thread resets while its connect ends the hold.
  std::atomic<bool> m_held{false};
};

}  // namespace Network
