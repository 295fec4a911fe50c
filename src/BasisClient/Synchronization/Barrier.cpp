/*
 * Keeps the whole barrier state in one atomic word: one of three constants or the address of the
 * waiting context. The first of wait and signal to arrive leaves its mark, and the second moves
 * the word to BARRIER_SIGNAL_AND_WAITED. Another round needs resetForReuse first. This relies on
 * no context having an address equal to one of the constants.
 */
#include "BasisClient/Synchronization/Barrier.hpp"

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Execution/Context.hpp"

namespace Synchronization {

void Barrier::reportError(const char* message, std::uintptr_t value) {
  const char* name;
  switch (value) {
    case BARRIER_INITIAL:
      name = "<null>";
      break;
    case BARRIER_SIGNAL_BEFORE_WAIT:
      name = "<signal_before_wait>";
      break;
    case BARRIER_SIGNAL_AND_WAITED:
      name = "<signal_and_waited>";
      break;
    // Any other value is taken as a context address and dereferenced, so that context must still
    // exist.
    default: {
      const char* n = reinterpret_cast<Execution::Context*>(value)->getExecutionContextName();
      name = n != nullptr ? n : "";
    }
  }
  Diagnose::AssertError e(__FILE__, __LINE__, "Invalid use of barrier: $msg$, context $ctx$ ($name$)", "0", nullptr);
  e << mion::msgarg_text("msg", message != nullptr ? message : "signal without wait or use in wrong thread")
    << mion::msgarg_ptr("ctx", reinterpret_cast<const void*>(value)) << mion::msgarg_text("name", name);
  mion::tThrow(e);
}

void Barrier::wait(Execution::Context& context) {
  std::uintptr_t self = reinterpret_cast<std::uintptr_t>(&context);
  bool registered = false;
  std::uintptr_t v = m_word.load(std::memory_order_acquire);
  for (;;) {
    if (v == BARRIER_INITIAL) {
      // A failed exchange reloads v, and the loop then judges the new state. The address is
      // published before suspending, so a signal can already resume this context before it has
      // suspended.
      if (m_word.compare_exchange_weak(v, self, std::memory_order_acq_rel)) {
        registered = true;
        break;
      }
    } else if (v == BARRIER_SIGNAL_BEFORE_WAIT) {
      if (m_word.compare_exchange_weak(v, BARRIER_SIGNAL_AND_WAITED, std::memory_order_acq_rel)) break;
    } else {
      // The loop has no exit of its own here; it depends on reportError not returning.
      reportError("already waited", v);
    }
  }
  if (registered) {
    context.suspendForSynchronization(true);
  }
  v = m_word.load(std::memory_order_acquire);
  if (v != BARRIER_SIGNAL_AND_WAITED) reportError("not signaled and waited", v);
}

void Barrier::wait() { wait(Execution::Context::getCurrent()); }

void Barrier::signal(Execution::Context& waker) {
  std::uintptr_t v = m_word.load(std::memory_order_acquire);
  for (;;) {
    if (v == BARRIER_INITIAL) {
      if (m_word.compare_exchange_weak(v, BARRIER_SIGNAL_BEFORE_WAIT, std::memory_order_acq_rel)) return;
    } else if (v == BARRIER_SIGNAL_BEFORE_WAIT || v == BARRIER_SIGNAL_AND_WAITED) {
      reportError("signaled twice", v);
    } else if (m_word.compare_exchange_weak(v, BARRIER_SIGNAL_AND_WAITED, std::memory_order_acq_rel)) {
      // v still holds the waiter's address after the successful exchange. The word must change
      // before the resume, since the woken waiter checks it; the barrier is not touched
      // afterwards.
      reinterpret_cast<Execution::Context*>(v)->resumeForSynchronization(waker);
      return;
    }
  }
}

void Barrier::signal() { signal(Execution::Context::getCurrent()); }

void Barrier::resetForReuse() {
  std::uintptr_t v = m_word.load(std::memory_order_acquire);
  for (;;) {
    // An unconsumed signal or a registered waiter would be lost by a reset, so both are reported.
    if (v != BARRIER_INITIAL && v != BARRIER_SIGNAL_AND_WAITED) reportError("cannot be reset while being used", v);
    if (m_word.compare_exchange_weak(v, BARRIER_INITIAL, std::memory_order_acq_rel)) return;
  }
}

}  // namespace Synchronization
