/*
 * A recursive mutex owned by an execution context, whose ownership can be detached from one
 * context and attached to another. m_mutex gives the exclusion, m_pOwner names the owner or a
 * special state, and m_LockCount counts nested locks. While detached, m_mutex is free but m_pOwner
 * still marks the mutex as taken, so holding m_mutex alone does not prove ownership. Lockers that
 * meet this state wait at m_gate, which detachFromCurrentContext takes and attachToCurrentContext
 * gives back.
 */
#include "BasisClient/Synchronization/Mutex.hpp"

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/impl/MemoryBarrier.hpp"

namespace Synchronization {

using Execution::Context;

Context* const Mutex::s_pInvalidContextPtr = nullptr;
// These two values are markers that must never be dereferenced; error paths print them as plain
// addresses.
Context* const Mutex::s_pDetachedContextPtr = reinterpret_cast<Context*>(~static_cast<std::uintptr_t>(0));
Context* const Mutex::s_pDestroyedContextPtr = reinterpret_cast<Context*>(~static_cast<std::uintptr_t>(1));

namespace {

const char* contextName(Context& c) {
  const char* n = c.getExecutionContextName();
  return n != nullptr ? n : "";
}

const char* ownerName(Context* owner) {
  if (owner == Mutex::s_pDestroyedContextPtr) return "already destroyed";
  if (owner == Mutex::s_pDetachedContextPtr) return "owner detached";
  if (owner == Mutex::s_pInvalidContextPtr) return "no owner";
  return "unknown owner";
}

}  // namespace

Mutex::Mutex() : m_LockCount(0), m_gate(1), m_pOwner(nullptr) {}
// The arguments of this and the next constructor are ignored.
Mutex::Mutex(const StatsSpec&) : Mutex() {}
Mutex::Mutex(const char*, const mion::qesa_component&) : Mutex() {}

// The destroyed mark is set first, and its exchange yields the last owner for the check. A
// detached mutex counts as locked here. The error can leave the destructor, and during stack
// unwinding that ends the process.
Mutex::~Mutex() noexcept(false) {
  Context* first = m_pOwner.exchange(s_pDestroyedContextPtr, std::memory_order_acq_rel);
  if (first != s_pInvalidContextPtr || m_LockCount.load(std::memory_order_relaxed) != 0) {
    Diagnose::AssertError e(__FILE__, __LINE__, Synchronization__ERR_MUTEX_LOCKED_UNEXPECTED(),
                            "m_LockCount==0 && s_pInvalidContextPtr == firstOwner", nullptr);
    e << mion::message_argument<std::int32_t>("lockCount", m_LockCount.load(std::memory_order_relaxed))
      << mion::msgarg_ptr("owner", first) << mion::msgarg_text("ownerName", ownerName(first));
    mion::tThrow(e);
  }
}

// Takes and returns the gate at once, so its count is unchanged; the only effect is to block while
// the mutex is detached.
void Mutex::passGate_() {
  m_gate.wait();
  m_gate.signal();
}

void Mutex::lock() { lock(Context::getCurrent()); }

void Mutex::lock(Context& ctx) {
  Context* seen = m_pOwner.load(std::memory_order_acquire);
  // Only ctx itself can have stored its address here, so the nested count needs no further
  // protection. Each nested lock needs its own unlock.
  if (seen == &ctx) {
    m_LockCount.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (seen == nullptr && m_mutex.tryLock()) {
    // m_mutex may have been free because the owner detached after seen was read, so the owner is
    // checked again under m_mutex.
    if (m_pOwner.load(std::memory_order_acquire) == nullptr) {
      setOwner(ctx);
      return;
    }
    m_mutex.unlock();
  }
  if (seen == s_pDetachedContextPtr) passGate_();
  for (;;) {
    m_mutex.lock();
    Context* owner = m_pOwner.load(std::memory_order_acquire);
    if (owner == nullptr) {
      setOwner(ctx);
      return;
    }
    m_mutex.unlock();
    // Without the gate this loop would spin on m_mutex for as long as the mutex stays detached.
    if (owner == s_pDetachedContextPtr) passGate_();
  }
}

bool Mutex::tryLock() { return tryLock(Context::getCurrent()); }

bool Mutex::tryLock(Context& ctx) {
  Context* owner = m_pOwner.load(std::memory_order_acquire);
  if (owner == &ctx) {
    m_LockCount.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  if (owner == s_pDetachedContextPtr) {
    // A closed gate means still detached. An open one is handed back at once, and the owner is
    // read again because attaching opens the gate before it stores the new owner.
    if (!m_gate.tryWait(1)) return false;
    m_gate.signal();
    if (m_pOwner.load(std::memory_order_acquire) != nullptr) return false;
  } else if (owner != nullptr) {
    return false;
  }
  if (!m_mutex.tryLock()) return false;
  if (m_pOwner.load(std::memory_order_acquire) == nullptr) {
    setOwner(ctx);
    return true;
  }
  m_mutex.unlock();
  return false;
}

// The caller must hold m_mutex, with no owner set and a count of 0.
void Mutex::setOwner(Context& ctx) {
  Context* check = m_pOwner.load(std::memory_order_acquire);
  if (check != s_pInvalidContextPtr || m_LockCount.load(std::memory_order_relaxed) != 0) {
    Diagnose::AssertError e(__FILE__, __LINE__,
                            "Unexpected error while set owner on mutex at $addr$, $owner$, $lockcount$",
                            "s_pInvalidContextPtr == checkPtr && m_LockCount == 0", nullptr);
    e << mion::msgarg_ptr("addr", this) << mion::msgarg_ptr("owner", check)
      << mion::message_argument<std::int32_t>("lockcount", m_LockCount.load(std::memory_order_relaxed));
    mion::tThrow(e);
  }
  setOwnerPtr(&ctx, nullptr, ctx);
  m_LockCount.store(1, std::memory_order_relaxed);
  Synchronization::impl::fullMemoryBarrier();
}

void Mutex::setOwnerPtr(Context* newOwner, Context* expected, Context& ctx) {
  // The exchange comes before the comparison, so newOwner is already stored when a mismatch is
  // reported.
  Context* previous = m_pOwner.exchange(newOwner, std::memory_order_acq_rel);
  if (previous == expected) return;
  const char* text;
  if (previous == nullptr)
    text = "mutex at $addr$ not locked but expected with $expected$ by context $context$ at $contextaddr$";
  else if (previous == s_pDetachedContextPtr)
    text =
        "mutex at $addr$ locked but in detached state, but expected with $expected$ by context $context$ at "
        "$contextaddr$";
  else
    text =
        "mutex at $addr$ locked by context $owner$ at $owneraddr$, but expected with $expected$ by context "
        "$context$ at $contextaddr$";
  Diagnose::AssertError e(__FILE__, __LINE__, text, "0", nullptr);
  e << mion::msgarg_ptr("addr", this) << mion::msgarg_ptr("expected", expected)
    << mion::msgarg_text("context", contextName(ctx)) << mion::msgarg_ptr("contextaddr", &ctx);
  // The previous owner is shown by address alone; its name is not asked for, since the pointer may
  // be a marker.
  if (previous != nullptr && previous != s_pDetachedContextPtr)
    e << mion::msgarg_text("owner", "unknown context") << mion::msgarg_ptr("owneraddr", previous);
  mion::tThrow(e);
}

void Mutex::unlock() { unlock(Context::getCurrent()); }

void Mutex::unlock(Context& ctx) {
  Context* owner = m_pOwner.load(std::memory_order_acquire);
  if (owner != &ctx) {
    if (owner == s_pDetachedContextPtr) {
      Diagnose::AssertError e(__FILE__, __LINE__,
                              "Mutex at $addr$ locked but in detached state, but unlocking by context $context$ at "
                              "$contextaddr$",
                              "0", nullptr);
      e << mion::msgarg_ptr("addr", this) << mion::msgarg_text("context", contextName(ctx))
        << mion::msgarg_ptr("contextaddr", &ctx);
      mion::tThrow(e);
    }
    Diagnose::AssertError e(__FILE__, __LINE__,
                            "Mutex at $addr$ not locked when unlocking by context $context$ at $contextaddr$ ownerId "
                            "$ownerId$",
                            "0", nullptr);
    e << mion::msgarg_ptr("addr", this) << mion::msgarg_text("context", contextName(ctx))
      << mion::msgarg_ptr("contextaddr", &ctx) << mion::msgarg_ptr("ownerId", owner);
    mion::tThrow(e);
  }
  // fetch_sub answers the count before the decrement. After two locks the first unlock sees 2 and
  // keeps the mutex; the second sees 1 and releases it.
  if (m_LockCount.fetch_sub(1, std::memory_order_relaxed) == 1) {
    // The owner is cleared while m_mutex is still held. The other way round, the next locker could
    // find a stale owner or have its own entry wiped.
    setOwnerPtr(nullptr, &ctx, ctx);
    m_mutex.unlock();
  }
}

bool Mutex::timedWaitLock(std::uint64_t) { Diagnose::AssertError::triggerAssertUnreachable(__FILE__, __LINE__); }

bool Mutex::isSelfOwned() const {
  Context* current = Context::getCurrentIfAny();
  // The null test matters: a free mutex has a null owner, which would otherwise match a thread
  // without a context.
  return current != nullptr && m_pOwner.load(std::memory_order_acquire) == current;
}

void Mutex::detachFromCurrentContext() {
  Context* current = Context::getCurrentIfAny();
  Context* check = m_pOwner.load(std::memory_order_acquire);
  // Nested locks cannot be detached. The count stays at 1 while detached, and
  // attachToCurrentContext checks for that.
  if (current == nullptr || check != current || m_LockCount.load(std::memory_order_relaxed) != 1) {
    Diagnose::AssertError e(__FILE__, __LINE__,
                            "Unexpected error while detach on mutex at $addr$, $owner$, $lockcount$",
                            "currentContext != NULL && checkPtr == currentContext && m_LockCount == 1", nullptr);
    e << mion::msgarg_ptr("addr", this) << mion::msgarg_ptr("owner", check)
      << mion::message_argument<std::int32_t>("lockcount", m_LockCount.load(std::memory_order_relaxed));
    mion::tThrow(e);
  }
  // The order counts: the mark and the closed gate must both be in place before m_mutex is
  // released, so that a locker who then gets m_mutex sees the detached state and blocks at the
  // gate.
  setOwnerPtr(s_pDetachedContextPtr, current, *current);
  m_gate.wait();
  m_mutex.unlock();
}

// The attaching context need not be the one that detached. It takes over the single lock and must
// unlock it once.
void Mutex::attachToCurrentContext() {
  Context* current = &Context::getCurrent();
  Context* check = m_pOwner.load(std::memory_order_acquire);
  if (check != s_pDetachedContextPtr || m_LockCount.load(std::memory_order_relaxed) != 1) {
    Diagnose::AssertError e(__FILE__, __LINE__,
                            "Unexpected error while attach on mutex at $addr$, $owner$, $lockcount$",
                            "currentContext != NULL && s_pDetachedContextPtr == checkPtr && m_LockCount == 1", nullptr);
    e << mion::msgarg_ptr("addr", this) << mion::msgarg_ptr("owner", check)
      << mion::message_argument<std::int32_t>("lockcount", m_LockCount.load(std::memory_order_relaxed));
    mion::tThrow(e);
  }
  // m_mutex is taken before the gate opens, so lockers released from the gate block on m_mutex
  // until the new owner unlocks.
  m_mutex.lock();
  m_gate.signal();
  setOwnerPtr(current, s_pDetachedContextPtr, *current);
}

}  // namespace Synchronization
