/*
 * Gives threads an identity that locks can record and park on. The slot t_instance leads to the
 * current context; getCurrent() fills an empty slot through createSelf(), which takes a system
 * context from the free list, the static room or the heap. A pthread key hands that context back
 * to the free list when its thread ends, so contexts are reused and not freed. The run-once part
 * stands apart: one mutex serves all its flags, and a flag is marked only after its function has
 * returned.
 */
#include "BasisClient/Execution/Context.hpp"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Diagnose/Crash.hpp"
#include "BasisClient/Execution/impl/SystemContext.hpp"
#include "BasisClient/Execution/impl/ThreadId.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/impl/MemoryBarrier.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/host_hooks.hpp"

namespace Execution {

const ContextState ContextState::Unknown("Unknown");
const ContextState ContextState::Initialized("Initialized");
const ContextState ContextState::Starting("Starting");
const ContextState ContextState::Running("Running");
const ContextState ContextState::Suspended("Suspended");
const ContextState ContextState::Terminating("Terminating");
const ContextState ContextState::Terminated("Terminated");
const ContextState ContextState::NetworkRead("Network Read");
const ContextState ContextState::NetworkWrite("Network Write");
const ContextState ContextState::NetworkConnect("Network Connect");

namespace impl {

namespace {
thread_local Context* t_instance = nullptr;
}  // namespace

Context* getTLSInstance() noexcept { return t_instance; }
void setTLSInstance(Context* c) noexcept { t_instance = c; }

// Runs after the body of ~Context(), as this is a base class: the slot holds the destroyed marker
// while Context's members go and becomes null only here. m_resetTLS is set only if the slot held
// this very context, so destroying some other context leaves the caller's slot alone.
ContextTLSresetter::~ContextTLSresetter() {
  if (m_resetTLS) t_instance = nullptr;
}

// ---- system contexts ----

SystemContext* SystemContext::s_pFreelist = nullptr;
pthread_key_t SystemContext::s_DestructorTLS;
bool SystemContext::s_DestructorTLSCreated = false;

namespace {

constexpr unsigned kStaticRoom = 4;
constexpr std::size_t kBlockSize = 1024;
static_assert(sizeof(SystemContext) <= kBlockSize, "a system context must fit its block");
alignas(SystemContext) unsigned char s_ContextSpace[kStaticRoom][sizeof(SystemContext)];
// Static slots handed out so far; it only grows and stops at kStaticRoom, since recycled contexts
// come back through the free list.
std::atomic<unsigned> s_ContextIndex{0};

// Created at load time, like the free-list mutex it depends on.
struct DestructorInitializer {
  DestructorInitializer() { SystemContext::initializeDestructor(); }
} s_destructorInitializer;

}  // namespace

SystemContext::SystemContext() noexcept
    : Context("<SYSTEM>", SystemContextType),
      m_pNext(nullptr),
      m_park(0),
      m_thread(),
      m_hasThread(false),
      m_contextID(nullptr),
      m_creatorThreadID(currentThreadId()) {}

SystemContext::~SystemContext() = default;

Synchronization::SystemMutex& SystemContext::getFreelistMutex() {
  static Synchronization::SystemMutex mutex;
  return mutex;
}

void SystemContext::initializeDestructor() {
  Synchronization::SystemMutex& m = getFreelistMutex();
  m.lock();
  if (!s_DestructorTLSCreated) {
    if (::pthread_key_create(&s_DestructorTLS, &SystemContext::destroyCallback) == 0) s_DestructorTLSCreated = true;
  }
  m.unlock();
}

unsigned SystemContext::staticRoomUsed() noexcept { return s_ContextIndex.load(std::memory_order_relaxed); }

SystemContext* SystemContext::allocate() {
  SystemContext* ctx = nullptr;
  {
    Synchronization::SystemMutex& m = getFreelistMutex();
    mion::exception_scope_helper<true> scope;
    scope.save_state();
    m.lock();
    // Tries again in case the load-time attempt failed or has not run yet. Without the key a
    // context is still handed out, but no callback returns it at thread exit.
    if (!s_DestructorTLSCreated && ::pthread_key_create(&s_DestructorTLS, &SystemContext::destroyCallback) == 0)
      s_DestructorTLSCreated = true;
    ctx = s_pFreelist;
    if (ctx != nullptr) {
      s_pFreelist = ctx->m_pNext;
      ctx->m_pNext = nullptr;
    }
    scope.check_state();
    m.unlock();
  }
  if (ctx != nullptr) {
    ctx->resetSystemContext(ctx->getExecutionContextName(), SystemContextType);
  } else {
    void* space = nullptr;
    unsigned index = s_ContextIndex.load(std::memory_order_relaxed);
    while (index < kStaticRoom) {
      // A failed exchange reloads index, so the loop goes on with the current count. With three
      // slots used, one thread moves 3 to 4 and owns slot 3; a rival then sees 4, leaves the loop
      // and takes a 1024-byte heap block.
      if (s_ContextIndex.compare_exchange_weak(index, index + 1, std::memory_order_acq_rel)) {
        space = s_ContextSpace[index];
        break;
      }
    }
    if (space == nullptr) {
      space = mion::allocator::adaptor_allocator().allocateNoThrow(kBlockSize);
      if (space == nullptr) Diagnose::AssertError::triggerAssert("space", __FILE__, __LINE__);
    }
    ctx = new (space) SystemContext();
  }
  // A non-null value under the key is what makes pthreads call destroyCallback() when this thread
  // exits.
  if (s_DestructorTLSCreated) ::pthread_setspecific(s_DestructorTLS, ctx);
  ctx->m_thread = ::pthread_self();
  ctx->m_hasThread = true;
  return ctx;
}

void SystemContext::destroyCallback(void* context) {
  if (context == nullptr) return;
  SystemContext* ctx = static_cast<SystemContext*>(context);
  // The ending thread must not reach the context once another thread may own it.
  if (t_instance == ctx) t_instance = nullptr;
  ctx->destroySystemContext();
}

void SystemContext::destroySystemContext() {
  setState(ContextState::Terminating);
  Synchronization::SystemMutex& m = getFreelistMutex();
  m.lock();
  setState(ContextState::Terminated);
  // On an explicit recycle the key still points here; left alone, it would push the same context a
  // second time at thread exit and could tie the free list into a loop.
  if (s_DestructorTLSCreated && ::pthread_getspecific(s_DestructorTLS) == this)
    ::pthread_setspecific(s_DestructorTLS, nullptr);
  m_hasThread = false;
  // After the unlock another thread may own the context, so its fields must be settled before
  // that.
  m_pNext = s_pFreelist;
  s_pFreelist = this;
  m.unlock();
}

void SystemContext::resetSystemContext(const char* name, ContextType type) {
  Context::resetSystemContext(name, type);
  // A fresh park semaphore: units signalled for the previous thread must not leak over.
  m_park.~SystemTimedSemaphore();
  new (&m_park) Synchronization::SystemTimedSemaphore(0);
}

// The barrier after the wait pairs with the one before signal() in resumeForSynchronization(), so
// what the waker wrote is visible here. A unit signalled before the wait is kept, so an early wake
// is not lost.
void SystemContext::suspendForSynchronization(bool) {
  m_park.wait();
  Synchronization::impl::fullMemoryBarrier();
}

bool SystemContext::timedSuspendForSynchronization(std::uint64_t timeoutUs, bool) {
  bool timedOut = m_park.timedWait(timeoutUs);
  Synchronization::impl::fullMemoryBarrier();
  return timedOut;
}

void SystemContext::resumeForSynchronization(Context&) {
  Synchronization::impl::fullMemoryBarrier();
  m_park.signal();
}

void SystemContext::resumeForSynchronizationShared(Context& waker) { resumeForSynchronization(waker); }

}  // namespace impl

// ---- Context ----

Context::Context(const char* name, ContextType type) noexcept
    : m_type(type), m_pActiveContext(this), m_pRootContext(this), m_state(&ContextState::Initialized), m_name(name) {}

Context::Context(ContextType type) noexcept : Context(nullptr, type) {}

// Crashes if the slot already holds the marker, and otherwise changes the slot only for the
// thread's own context.
Context::~Context() {
  Context* slot = impl::t_instance;
  if (slot == impl::destroyedMarker()) crashOnInvalidContext();
  if (slot == this) {
    m_resetTLS = true;
    impl::t_instance = impl::destroyedMarker();
  }
}

void Context::resetSystemContext(const char* name, ContextType type) {
  m_name = name;
  m_type = type;
  m_pActiveContext = this;
  m_pRootContext = this;
  setState(ContextState::Initialized);
}

void Context::crashOnInvalidContext() {
  impl::t_instance = nullptr;
  BasisClient::crashImpl(__FILE__, __LINE__, "accessing a destroyed Execution::Context");
}

// The marker goes in first so that code under allocate() asking for the current context crashes
// instead of recursing into createSelf(). The real pointer is stored only once the context is
// built and in Starting.
Context* Context::createSelf() {
  impl::t_instance = impl::destroyedMarker();
  Context* ctx = impl::SystemContext::allocate();
  if (ctx == nullptr) Diagnose::AssertError::triggerAssert("context", __FILE__, __LINE__);
  ctx->setState(ContextState::Starting);
  impl::t_instance = ctx;
  if (ctx->getState() != &ContextState::Starting)
    Diagnose::AssertError::triggerAssert("getState() == ContextState::Starting", __FILE__, __LINE__);
  ctx->setState(ContextState::Running);
  return ctx;
}

Context& Context::getCurrent() {
  Context* slot = impl::t_instance;
  if (slot == impl::destroyedMarker()) crashOnInvalidContext();
  if (slot == nullptr) return *createSelf();
  return *slot->m_pActiveContext;
}

Context* Context::getCurrentIfAny() {
  Context* slot = impl::t_instance;
  if (slot == impl::destroyedMarker()) crashOnInvalidContext();
  return slot == nullptr ? nullptr : slot->m_pActiveContext;
}

// Unlike getCurrent(), it neither crashes on the destroyed marker nor makes a context; both an
// empty and a destroyed slot give false.
bool Context::isCurrentExecutionContext() const noexcept {
  Context* slot = impl::t_instance;
  if (slot == this) return true;
  return slot != nullptr && slot != impl::destroyedMarker() && slot->m_pActiveContext == this;
}

// A context of another kind, such as a Thread, is left alone and the caller's pointer keeps its
// value.
void Context::recycleSystemContext(Context*& context) {
  if (context == nullptr || dynamic_cast<impl::SystemContext*>(context) == nullptr) return;
  context->destroySystemContext();
  context = nullptr;
}

// Makes this context the thread's own. A slot that already holds it, or is tied to it by root,
// stays as it is. Another context first gets destroySystemContext(), which returns a system
// context to the free list before the slot loses its pointer.
void Context::initializeExecutionContext() {
  if (getState() != &ContextState::Starting)
    Diagnose::AssertError::triggerAssert("getState() == ContextState::Starting", __FILE__, __LINE__);
  Context* slot = impl::t_instance;
  if (slot == this) return;
  if (slot != nullptr && slot != impl::destroyedMarker()) {
    if (slot == m_pRootContext || slot->m_pRootContext == this) return;
    slot->destroySystemContext();
  }
  impl::t_instance = this;
}

ContextStateScope::ContextStateScope(Context& context, const ContextState& state)
    : ContextStateScope(context, state, true) {}

ContextStateScope::ContextStateScope(Context& context, const ContextState& state, bool enable)
    : m_context(context), m_previous(context.getState()), m_enabled(enable) {
  if (!m_enabled) return;
  if (!context.isCurrentExecutionContext())
    Diagnose::AssertError::triggerAssert("context.isCurrentExecutionContext()", __FILE__, __LINE__);
  context.setState(state);
}

// The old state comes back whatever was set in between, so nested scopes must end in reverse
// order.
ContextStateScope::~ContextStateScope() {
  if (m_enabled) m_context.setState(*m_previous);
}

// ---- run-once ----

namespace {

std::atomic<Synchronization::SystemMutex*> s_pRunOnceMutex{nullptr};

Synchronization::SystemMutex& runOnceMutex() {
  Synchronization::SystemMutex* m = s_pRunOnceMutex.load(std::memory_order_acquire);
  if (m != nullptr) return *m;
  // Thread-safe static initialisation makes the one instance even for early callers.
  static Synchronization::SystemMutex instance;
  s_pRunOnceMutex.store(&instance, std::memory_order_release);
  return instance;
}

struct Initializer {
  Initializer() {
    Synchronization::SystemMutex& m = runOnceMutex();
    m.lock();
    Synchronization::impl::fullMemoryBarrier();
    m.unlock();
  }
} runOnceInitializer;

// The first load skips the mutex; the second, under it, catches the case where another thread
// finished fn while this one waited. If fn throws, the flag stays false. As the flag is set only
// after fn returns, fn must not call back with its own flag: the recursive mutex would let it in
// and fn would run again.
void runOnceImpl(void (*fn)(void*), void* arg, bool& done, bool checked) {
  std::atomic_ref<bool> flag(done);
  if (flag.load(std::memory_order_acquire)) return;
  Synchronization::SystemMutex& m = runOnceMutex();
  mion::exception_scope_helper<true> scope;
  if (checked) scope.save_state();
  m.lock();
  struct Unlock {
    Synchronization::SystemMutex& m;
    mion::exception_scope_helper<true>& scope;
    bool checked;
    // Runs on return and on unwinding alike. Destructors are noexcept by default, so without
    // noexcept(false) an exception out of check_state() or unlock() would end the process.
    ~Unlock() noexcept(false) {
      if (checked) scope.check_state();
      m.unlock();
    }
  } unlock{m, scope, checked};
  if (!flag.load(std::memory_order_relaxed)) {
    fn(arg);
    Synchronization::impl::fullMemoryBarrier();
    // The release store pairs with the acquire loads, so a caller that sees true also sees what fn
    // wrote.
    flag.store(true, std::memory_order_release);
  }
}

}  // namespace

void runOnce(void (*fn)(void*), void* arg, bool& done) {
  if (std::atomic_ref<bool>(done).load(std::memory_order_acquire)) return;
  runOnceImpl(fn, arg, done, true);
}

void runOnceUnchecked(void (*fn)(void*), void* arg, bool& done) {
  if (std::atomic_ref<bool>(done).load(std::memory_order_acquire)) return;
  runOnceImpl(fn, arg, done, false);
}

// 2500 ms becomes 2 s and 500000000 ns; the split keeps tv_nsec below one full second, as
// nanosleep() demands. After a signal the sleep goes on with the time left; other errors end it
// early.
void milliSleep(std::uint64_t ms) {
  struct timespec req;
  req.tv_sec = static_cast<time_t>(ms / 1000);
  req.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  struct timespec rem;
  while (::nanosleep(&req, &rem) != 0) {
    if (errno != EINTR) return;
    req = rem;
  }
}

void yield() { ::sched_yield(); }

}  // namespace Execution
