// Every thread that takes a context-owned lock or waits on a barrier is
// represented by an execution context: the lock owner identity, a name, a state,
// and a way to park and wake the thread. Threads started through
// Execution::Thread are their own context; any other thread receives a system
// context from a process-wide free list on first use.
#pragma once

#include <atomic>
#include <cstdint>

#include "BasisClient/Execution/ContextState.hpp"
#include "mio/base/impl/refcounted.hpp"

namespace Execution {

class Context;

namespace impl {

// Resets the thread slot to null after a context that was the thread's own is gone.
class ContextTLSresetter {
 protected:
  ContextTLSresetter() noexcept : m_resetTLS(false) {}
  ~ContextTLSresetter();
  bool m_resetTLS;
};

// The thread slot: null none yet, all ones destroyed (or being made), else the context.
Context* getTLSInstance() noexcept;
void setTLSInstance(Context* c) noexcept;
inline Context* destroyedMarker() noexcept { return reinterpret_cast<Context*>(~static_cast<std::uintptr_t>(0)); }

}  // namespace impl

class Context : private mion::non_copyable, private impl::ContextTLSresetter {
 public:
  enum ContextType : std::int32_t { SystemContextType = 0, ThreadContextType = 1 };

  Context(const char* name, ContextType type) noexcept;
  explicit Context(ContextType type) noexcept;

  virtual const void* getContextID() const = 0;
  virtual void enterWait(void*) {}
  virtual void returnFromWait() {}
  virtual ~Context();
  virtual void destroySystemContext() {}
  virtual void resetSystemContext(const char* name, ContextType type);
  virtual void suspendForSynchronization(bool) = 0;
  // Relative microseconds, 0 = no limit; true when the time ran out.
  virtual bool timedSuspendForSynchronization(std::uint64_t timeoutUs, bool) = 0;
  virtual void resumeForSynchronization(Context& waker) = 0;
  virtual void resumeForSynchronizationShared(Context& waker) = 0;
  virtual void rescheduleForSynchronization() {}

  // The calling thread's context, made on demand; a destroyed slot crashes.
  static Context& getCurrent();
  // The slot's context without making one (null when none); a destroyed slot crashes.
  static Context* getCurrentIfAny();
  static Context* createSelf();
  [[noreturn]] static void crashOnInvalidContext();
  // A system context goes back to the free list and the pointer becomes null.
  static void recycleSystemContext(Context*& context);

  void initializeExecutionContext();
  bool prepareExecutionContext() { return true; }
  void contextTerminates() {}
  bool isCurrentExecutionContext() const noexcept;

  const char* getExecutionContextName() const noexcept { return m_name; }
  void setExecutionContextName(const char* name) noexcept { m_name = name; }
  const ContextState* getState() const noexcept { return m_state.load(std::memory_order_acquire); }
  void setState(const ContextState& s) noexcept { m_state.store(&s, std::memory_order_release); }
  bool changeState(const ContextState& from, const ContextState& to) noexcept {
    const ContextState* expected = &from;
    return m_state.compare_exchange_strong(expected, &to, std::memory_order_acq_rel);
  }
  ContextType getType() const noexcept { return m_type; }
  Context* getActiveContext() const noexcept { return m_pActiveContext; }

 private:
  ContextType m_type;
  Context* m_pActiveContext;
  Context* m_pRootContext;
  std::atomic<const ContextState*> m_state;
  const char* m_name;
};

// Sets a state on the current context for a scope and puts the old one back.
class ContextStateScope {
 public:
  ContextStateScope(Context& context, const ContextState& state);
  ContextStateScope(Context& context, const ContextState& state, bool enable);
  ~ContextStateScope();

 private:
  Context& m_context;
  const ContextState* m_previous;
  bool m_enabled;
};

// Runs fn(arg) once per flag, under one process-wide recursive mutex. The checked
// form reports an exception leaving fn as unhandled; the unchecked form lets it pass
// and a later call runs fn again.
void runOnce(void (*fn)(void*), void* arg, bool& done);
void runOnceUnchecked(void (*fn)(void*), void* arg, bool& done);

void milliSleep(std::uint64_t ms);
void yield();

}  // namespace Execution
