#pragma once
// The mark of a write transaction that a lost session took with it, rows the
// application had not ended included. Every commit of the transaction fails
// with -10806 and commits nothing, what ran since the loss included, naming
// the loss that set the mark; a later loss keeps the mark and its cause.

#include "mio/base/impl/basic_string.hpp"

namespace VELQOR {

class LostTransaction {
 public:
  // Whether a mark stands, and whether rows written since it went with a
  // later session too (so that no session shows them any longer).
  struct State {
    bool lost = false;
    bool writtenSince = false;
  };

  explicit LostTransaction(mion::allocator& allocator) : m_cause(allocator) {}

  [[nodiscard]] bool isSet() const noexcept { return m_state.lost; }
  [[nodiscard]] bool writtenSince() const noexcept { return m_state.writtenSince; }
  // The communication error of the loss that set the mark.
  [[nodiscard]] const mion::string& cause() const noexcept { return m_cause; }

  // A session was lost; rowsWritten: rows of the transaction, not ended by the
  // application, went with it. cause: that loss's communication error.
  void onSessionLost(bool rowsWritten, const mion::string& cause) {
    if (!rowsWritten) return;
    if (m_state.lost) {
      m_state.writtenSince = true;
      return;
    }
    m_cause.assign(cause.c_str());
    m_state.lost = true;
  }

  // The application's end of the transaction (or a connect, or a close).
  void clear() noexcept { m_state = State(); }

  // A close forgets the mark: a reset after a loss keeps it across its close.
  [[nodiscard]] State state() const noexcept { return m_state; }
  void restore(State state) noexcept { m_state = state; }

 private:
  State m_state;
  mion::string m_cause;
};

}  // namespace VELQOR
