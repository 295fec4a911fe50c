#pragma once
// The abort of a socket's waits, given from any thread: a pipe that every wait
// polls beside the socket, and a flag that spares a read with bytes at hand any
// look at the pipe. Normally each receive drops what came before it, so only an
// abort while it runs counts; held (for the whole of a connect), an abort stays
// until the hold ends, so that one at any moment of the connect ends it.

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
  // The waiting thread: empties the pipe, unless held. Inline: run before every
  // receive, mostly with nothing to empty.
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
