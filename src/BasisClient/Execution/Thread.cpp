/*
 * Runs an object on its own pthread, with the object serving as that thread's execution context.
 * start() creates the thread and waits until it has published its id; the new thread goes through
 * staticMainImp(), which fills the thread slot, calls run() and finishes in endSequence_().
 * m_detached and m_ended decide who calls destroy(): the ending thread if it is detached,
 * otherwise join() or forget(). A started thread needs one of these outcomes before its object is
 * destructed.
 */
#include "BasisClient/Execution/Thread.hpp"

#include <cxxabi.h>
#include <signal.h>

#include <cstring>
#include <exception>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Diagnose/Crash.hpp"
#include "BasisClient/Execution/impl/ThreadId.hpp"
#include "BasisClient/Execution/impl/ThreadTrace.hpp"
#include "BasisClient/Synchronization/impl/MemoryBarrier.hpp"
#include "mio/base/impl/host_hooks.hpp"

namespace Execution {

namespace {
void* allOnes() { return reinterpret_cast<void*>(~static_cast<std::uintptr_t>(0)); }
constexpr int kError = 1;
constexpr int kWarning = 2;
}  // namespace

// The name is copied, cut to NameSize - 1 characters, and the base is then pointed at the copy, so
// the argument need not outlive the call.
Thread::Thread(const char* name)
    : Context(name, ThreadContextType),
      m_thrHnd(),
      m_hasHandle(false),
      m_ended(false),
      m_startSuspended(false),
      m_suspended(false),
      m_detached(0),
      m_threadID(0),
      m_park(0) {
  const char* source = name != nullptr ? name : "unnamed-Thread";
  std::strncpy(m_name, source, NameSize);
  m_name[NameSize - 1] = '\0';
  Thread::setExecutionContextName(m_name);
}

Thread::~Thread() {
  if (m_hasHandle) {
    Diagnose::AssertError e(__FILE__, __LINE__, "Thread handle is not null $(hnd)", "m_thrHnd == 0", nullptr);
    e << mion::msgarg_ptr("hnd", reinterpret_cast<const void*>(m_thrHnd));
    mion::tThrow(e);
  }
  contextTerminates();
}

// The constructor passes m_name itself; the pointer test then skips strncpy(), which must not copy
// a buffer onto itself. Null gives an empty name.
void Thread::setExecutionContextName(const char* name) {
  if (name != m_name && (name == nullptr || std::strncmp(name, m_name, NameSize) != 0)) {
    std::strncpy(m_name, name != nullptr ? name : "", NameSize);
    m_name[NameSize - 1] = '\0';
  }
  Context::setExecutionContextName(m_name);
}

void Thread::suspendForSynchronization(bool) {
  m_park.wait();
  Synchronization::impl::fullMemoryBarrier();
}

bool Thread::timedSuspendForSynchronization(std::uint64_t timeoutUs, bool) {
  bool timedOut = m_park.timedWait(timeoutUs);
  Synchronization::impl::fullMemoryBarrier();
  return timedOut;
}

void Thread::resumeForSynchronization(Context&) {
  Synchronization::impl::fullMemoryBarrier();
  m_park.signal();
}

void Thread::resumeForSynchronizationShared(Context& waker) { resumeForSynchronization(waker); }

std::int64_t Thread::getCurrentThreadID() noexcept { return impl::currentThreadId(); }

// On a thread not started by this class, getCurrent() may make a system context as a side effect
// and the result is null. selfFast() only reads the slot and makes nothing.
Thread* Thread::selfPtr() {
  Context& c = Context::getCurrent();
  return c.getType() == ThreadContextType ? static_cast<Thread*>(&c) : nullptr;
}

Thread* Thread::selfFast() {
  Context* c = impl::getTLSInstance();
  if (c == impl::destroyedMarker()) crashOnInvalidContext();
  return c != nullptr && c->getType() == ThreadContextType ? static_cast<Thread*>(c) : nullptr;
}

bool Thread::start(std::uint32_t flags) {
  if (m_hasHandle) {
    impl::traceThread(kError, "Thread '", m_name, "' already running", -1);
    return false;
  }
  if (!prepareExecutionContext()) {
    impl::traceThread(kError, "Thread '", m_name, "' cannot prepare context for execution", -1);
    return false;
  }
  m_startSuspended = (flags & StartSuspended) != 0;
  m_suspended.store(m_startSuspended, std::memory_order_release);
  m_detached.store((flags & Detached) != 0 ? 1 : 0, std::memory_order_release);
  m_ended.store(false, std::memory_order_release);
  const ContextState* state = getState();
  if (state == &ContextState::Suspended) return false;
  // Only Initialized may start. A failed start leaves Terminated, so another start() raises this
  // error unless the state has been reset.
  if (state != &ContextState::Initialized) {
    Diagnose::AssertError e(__FILE__, __LINE__, "Context state should be initialized or terminated but is $state$.",
                            "state == ContextState::Initialized", nullptr);
    e << mion::msgarg_text("state", state->getName());
    mion::tThrow(e);
  }
  setState(ContextState::Starting);
  pthread_attr_t attr;
  int rc = ::pthread_attr_init(&attr);
  if (rc != 0) {
    setState(ContextState::Terminated);
    impl::traceThread(kError, "Thread: ", m_name, " creation error: ", rc);
    return false;
  }
  if ((flags & ProcessScope) != 0) {
    rc = ::pthread_attr_setscope(&attr, PTHREAD_SCOPE_PROCESS);
    if (rc != 0) impl::traceThread(kWarning, "Thread: ", m_name, " pthread_attr_setscope error: ", rc);
  }
  if ((flags & Detached) != 0) {
    rc = ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (rc != 0) {
      setState(ContextState::Terminated);
      impl::traceThread(kWarning, "Thread: ", m_name, " cannot set detached state: ", rc);
      ::pthread_attr_destroy(&attr);
      return false;
    }
    m_detached.store(1, std::memory_order_release);
  }
  // Cleared before the thread exists: the loop at the end waits for a non-zero id, and a stale one
  // would end it at once.
  m_threadID.store(0, std::memory_order_release);
  m_mutex.lock();
  rc = ::pthread_create(&m_thrHnd, &attr, &Thread::staticMain, this);
  m_hasHandle = rc == 0;
  m_mutex.unlock();
  if (rc != 0) {
    setState(ContextState::Terminated);
    impl::traceThread(kError, "Thread: ", m_name, " thread creation error: ", rc);
    ::pthread_attr_destroy(&attr);
    return false;
  }
  rc = ::pthread_attr_destroy(&attr);
  if (rc != 0) impl::traceThread(kWarning, "Thread: ", m_name, " attr_destroy error: ", rc);
  while (m_threadID.load(std::memory_order_acquire) == 0) yield();
  return true;
}

void* Thread::staticMain(void* arg) {
  if (arg == nullptr) return allOnes();
  static_cast<Thread*>(arg)->staticMainImp();
}

void Thread::staticMainImp() {
  void* exitValue = allOnes();
  try {
    m_threadID.store(impl::currentThreadId(), std::memory_order_release);
    // start() stores the handle under the thread mutex: wait for it, so a
    // self-join or a forget from run() sees the thread as started.
    m_mutex.lock();
    m_mutex.unlock();
    Context* me = impl::getTLSInstance();
    if (me == impl::destroyedMarker()) crashOnInvalidContext();
    const ContextState* prevState = getState();
    // A new thread's slot has to be empty. An earlier getCurrent() on this thread would have put a
    // system context there, and two contexts would then stand for one thread.
    if (me != nullptr || (prevState != &ContextState::Starting && prevState != &ContextState::Suspended)) {
      Diagnose::AssertError e(__FILE__, __LINE__,
                              "Context self should be NULL but is $self$ for thread $thread$ state: $state$ ",
                              "me == NULL && (prevState == &ContextState::Starting || prevState == "
                              "&ContextState::Suspended)",
                              nullptr);
      e << mion::msgarg_ptr("self", me) << mion::msgarg_ptr("thread", this)
        << mion::msgarg_text("state", prevState->getName());
      mion::tThrow(e);
    }
    // Set before initializeExecutionContext(), which then finds this object in the slot, checks
    // for Starting and returns.
    impl::setTLSInstance(this);
    initializeExecutionContext();
    if (m_startSuspended) {
      m_park.wait();
      m_suspended.store(false, std::memory_order_release);
    }
    if (!isCurrentExecutionContext())
      Diagnose::AssertError::triggerAssert("pThis->isCurrentExecutionContext() == true", __FILE__, __LINE__);
    // Swaps only if the state is still Starting, so a state set meanwhile by other code stays.
    changeState(ContextState::Starting, ContextState::Running);
    // True gives a null exit value; false passes on exitValue as it stands, which is all ones to
    // begin with.
    if (run(exitValue)) exitValue = nullptr;
    m_mutex.lock();
    setState(ContextState::Terminating);
    m_mutex.unlock();
  } catch (abi::__forced_unwind&) {
    // glibc aborts the process if a handler swallows the forced unwind, so this clause must
    // rethrow and must come before catch (...).
    throw;  // endThread(): the thread is being ended on purpose
  } catch (const mion::bad_alloc& e) {
    mion::uncaught_exception_check(true);
    BasisClient::crashImpl(__FILE__, __LINE__, "Unhandled bad_alloc", e);
  } catch (const mion::exception& e) {
    mion::uncaught_exception_check(true);
    BasisClient::crashImpl(__FILE__, __LINE__, e);
  } catch (const std::exception& e) {
    mion::uncaught_exception_check(true);
    BasisClient::crashImpl(__FILE__, __LINE__, e);
  } catch (...) {
    mion::uncaught_exception_check(true);
    BasisClient::crashImpl(__FILE__, __LINE__, "Unhandled unknown exception");
  }
  // Outside the try block, so the unwinding that pthread_exit() starts from here does not pass
  // through the handlers above.
  endSequence_(exitValue);
}

// Settles under the mutex who disposes of the object. If m_detached is 1, this thread does.
// Otherwise it sets m_ended, which tells a later forget() to call destroy() itself. Both sides
// decide while holding the mutex, so they cannot both take the job.
void Thread::endSequence_(void* result) {
  m_mutex.lock();
  if (m_detached.load(std::memory_order_acquire) == 1) {
    m_hasHandle = false;
    m_mutex.unlock();
    setState(ContextState::Terminated);
    destroy();  // a detached object disposes of itself; touch nothing afterwards
  } else {
    m_ended.store(true, std::memory_order_release);
    m_mutex.unlock();
    setState(ContextState::Terminated);
  }
  ::pthread_exit(result);
}

void Thread::endThread(void* result) { endSequence_(result); }

// A thread without a handle counts as joined: result is null, destroy() is called and true
// returned. Joining a detached thread or oneself is raised as an error, since a thread waiting for
// its own end would never finish. Once destroy() has been called the object may be gone.
bool Thread::join(void*& result) {
  result = nullptr;
  if (!m_hasHandle) {
    destroy();
    return true;
  }
  if (m_detached.load(std::memory_order_acquire) != 0) {
    Diagnose::AssertError e(__FILE__, __LINE__, Execution__ERR_EXEC_THREAD_JOIN_ERR(), "m_detached == 0", nullptr);
    e << mion::msgarg_text("reason", "thread is detached");
    mion::tThrow(e);
  }
  if (getCurrentThreadID() == m_threadID.load(std::memory_order_acquire)) {
    Diagnose::AssertError e(__FILE__, __LINE__, Execution__ERR_EXEC_THREAD_JOIN_ERR(),
                            "getCurrentThreadID() != m_threadID", nullptr);
    e << mion::msgarg_text("reason", "possible deadlock");
    mion::tThrow(e);
  }
  int rc = ::pthread_join(m_thrHnd, &result);
  if (rc == 0) {
    m_hasHandle = false;
    destroy();
    return true;
  }
  // Falls back to detaching. If the thread has already set m_ended, the object is destroyed here;
  // otherwise endSequence_() will find m_detached at 1 and do it.
  m_hasHandle = false;
  impl::traceThread(kError, "Thread: ", m_name, " pthread_join error: ", rc);
  impl::traceThread(kError, "Thread: ", m_name, " error terminating thread - make it detached", -1);
  m_mutex.lock();
  bool ended = markDetachedLocked();
  m_mutex.unlock();
  if (ended) destroy();
  return false;
}

// The caller must hold m_mutex. The exchange lets one caller move 0 to 1; a second gets the error,
// with the mutex unlocked first because the callers have no guard to do it. Returns whether the
// thread has already ended.
bool Thread::markDetachedLocked() {
  std::int32_t expected = 0;
  if (!m_detached.compare_exchange_strong(expected, 1)) {
    m_mutex.unlock();
    Diagnose::AssertError e(__FILE__, __LINE__, "Thread $name$ was already detached, probably parallel forget calls",
                            "rc", nullptr);
    e << mion::msgarg_text("name", m_name);
    mion::tThrow(e);
  }
  return m_ended.load(std::memory_order_acquire);
}

void Thread::forget() {
  if (m_detached.load(std::memory_order_acquire) != 0) return;
  m_mutex.lock();
  bool ended = markDetachedLocked();
  // Worked out under the mutex and kept in a local, because a running thread may destroy the
  // object right after the unlock. Never started: no handle, so gone is true and destroy() happens
  // here. Still running: gone is false and endSequence_() does it.
  bool gone = !m_hasHandle || ended;
  if (m_hasHandle) {
    int rc = ::pthread_detach(m_thrHnd);
    if (rc != 0) impl::traceThread(kError, "Thread: ", m_name, " pthread_detach error: ", rc);
  }
  m_mutex.unlock();
  if (gone) {
    m_hasHandle = false;
    destroy();
  }
}

// Signal 0 delivers nothing and only tests the handle; an ended thread gives false before pthreads
// is asked.
bool Thread::isAlive() {
  if (!m_hasHandle || m_ended.load(std::memory_order_acquire)) return false;
  return ::pthread_kill(m_thrHnd, 0) == 0;
}

// A deferred call is accepted only for a detached object, as otherwise a join() could still be
// due.
void Thread::destroyObjectImpl(bool deferred) {
  if (deferred && m_detached.load(std::memory_order_acquire) != 1)
    Diagnose::AssertError::triggerAssert("!deferred || m_detached == 1", __FILE__, __LINE__);
  m_hasHandle = false;
  destroy();
}

}  // namespace Execution
