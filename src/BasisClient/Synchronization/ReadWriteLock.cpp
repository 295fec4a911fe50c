/*
 * Shared, intent and exclusive holds are built from three layers: m_modeMutex admits one intent or
 * exclusive holder at a time, m_lock does the blocking between readers and writer, and m_LockBits
 * with m_pOwner record the holds so that misuse raises an error. Intent and exclusive requests
 * take the mode mutex, then the system lock, then set the bits and the owner; a release undoes
 * this in reverse. Readers skip the mode mutex but first look at m_LLPromoEvent, which a promotion
 * resets to hold new ones back. The handle and scope classes wrap these calls.
 */
#include "BasisClient/Synchronization/ReadWriteLock.hpp"

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/impl/Deadline.hpp"
#include "BasisClient/Synchronization/impl/MemoryBarrier.hpp"

namespace Synchronization {

using Execution::Context;
using namespace impl;

Context* const ReadWriteLock::s_pInvalidContextPtr = nullptr;
// Sentinels at the top of the address range: all bits set for detached, all but the lowest for
// destroyed. They are compared and never dereferenced.
Context* const ReadWriteLock::s_pDetachedContextPtr = reinterpret_cast<Context*>(~static_cast<std::uintptr_t>(0));
Context* const ReadWriteLock::s_pDestroyedContextPtr = reinterpret_cast<Context*>(~static_cast<std::uintptr_t>(1));

namespace {

const char* contextName(Context& c) {
  const char* n = c.getExecutionContextName();
  return n != nullptr ? n : "";
}

// Compares the pointer without dereferencing it, since it may be one of the sentinels.
const char* ownerName(Context* owner) {
  if (owner == ReadWriteLock::s_pDestroyedContextPtr) return "already destroyed";
  if (owner == ReadWriteLock::s_pDetachedContextPtr) return "owner detached";
  if (owner == ReadWriteLock::s_pInvalidContextPtr) return "no owner";
  return "unknown owner";
}

[[noreturn]] void raiseOldBits(const char* file, int line, const char* condition, std::uint64_t old) {
  Diagnose::AssertError e(file, line, "oldLockBits = $old$", condition, nullptr);
  e << mion::message_argument<std::uint64_t>("old", old, true);
  mion::tThrow(e);
}

[[noreturn]] void raiseWithBits(const char* file, int line, const mion::error_code& def, const char* condition,
                                Context& ctx, std::uint64_t bits) {
  Diagnose::AssertError e(file, line, def, condition, nullptr);
  e << mion::msgarg_text("context", contextName(ctx)) << mion::message_argument<std::uint64_t>("LockBits", bits, true);
  mion::tThrow(e);
}

}  // namespace

// The event is manual reset and starts set, meaning that no promotion is running and readers may
// pass.
ReadWriteLock::ReadWriteLock() : m_LLPromoEvent(false, true), m_LockBits(0), m_pOwner(nullptr) {}
ReadWriteLock::ReadWriteLock(const StatsSpec&) : ReadWriteLock() {}
ReadWriteLock::ReadWriteLock(const char*, const mion::qesa_component&) : ReadWriteLock() {}

ReadWriteLock::~ReadWriteLock() noexcept(false) {
  // Swapping in the destroyed mark yields the last owner in the same atomic step. The bits are
  // checked as well because shared holds record no owner.
  Context* first = m_pOwner.exchange(s_pDestroyedContextPtr, std::memory_order_acq_rel);
  std::uint64_t b = bits();
  if (first != s_pInvalidContextPtr || b != 0) {
    Diagnose::AssertError e(__FILE__, __LINE__, Synchronization__ERR_RWLOCK_LOCKED_UNEXPECTED(),
                            "m_LockBits==0 && s_pInvalidContextPtr == firstOwner", nullptr);
    e << mion::msgarg_text("context", ownerName(first)) << mion::msgarg_ptr("m_pOwner", first)
      << mion::message_argument<std::uint64_t>("m_LockBits", b, true);
    mion::tThrow(e);
  }
  // An unset event here would mean that a promotion has not run to its end.
  if (!m_LLPromoEvent.isSet())
    Diagnose::AssertError::triggerAssert("m_LLPromoEvent.isSet() == true", __FILE__, __LINE__);
}

// Each change of owner names the owner it expects to replace: nullptr when acquiring, the context
// itself when releasing, the detached mark when attaching. Any other previous value raises an
// error whose text depends on what was found.
void ReadWriteLock::setOwnerPtr(Context* newOwner, Context* expected, Context& ctx) {
  Context* previous = m_pOwner.exchange(newOwner, std::memory_order_acq_rel);
  if (previous == expected) return;
  const char* text;
  if (previous == s_pDestroyedContextPtr)
    text = "rwlock at $addr$ in destroyed state, but expected with $expected$ by context $context$ at $contextaddr$";
  else if (previous == s_pDetachedContextPtr)
    text =
        "rwlock at $addr$ locked but in detached state, but expected with $expected$ by context $context$ at "
        "$contextaddr$";
  else if (previous != nullptr)
    text =
        "rwlock at $addr$ locked by context $owner$ at $owneraddr$, but expected with $expected$ by context "
        "$context$ at $contextaddr$";
  else
    text = "rwlock at $addr$ not locked but expected with $expected$ by context $context$ at $contextaddr$";
  Diagnose::AssertError e(__FILE__, __LINE__, text, "0", nullptr);
  e << mion::msgarg_ptr("addr", this) << mion::msgarg_ptr("expected", expected)
    << mion::msgarg_text("context", contextName(ctx)) << mion::msgarg_ptr("contextaddr", &ctx);
  // A real owner is reported by address and a fixed text; its context is not dereferenced, as it
  // belongs to someone else.
  if (previous != nullptr && previous != s_pDetachedContextPtr && previous != s_pDestroyedContextPtr)
    e << mion::msgarg_text("owner", "unkown context") << mion::msgarg_ptr("owneraddr", previous);
  mion::tThrow(e);
}

// Counts one more reader in the low 56 bits and keeps the intent flag, so intent plus 2 readers
// becomes intent plus 3. The caller must already have the system lock held shared.
void ReadWriteLock::addSharedBit_() {
  std::uint64_t old = bits();
  for (;;) {
    std::uint64_t newCount = (old & RWL_SHRD_MASK) + 1;
    // A full count of 0x00FFFFFFFFFFFFFF plus one gives 0x0100000000000000, which the mask turns
    // into 0; the mismatch is caught before the count can spill into the flag bits.
    if (newCount != (newCount & RWL_SHRD_MASK)) {
      Diagnose::AssertError e(__FILE__, __LINE__, Synchronization__ERR_RWLOCK_TOOMANY_SHARED(),
                              "new_LockCount == (new_LockCount & impl::RWL_SHRD_MASK)", nullptr);
      e << mion::message_argument<std::uint64_t>("LockBits", old, true)
        << mion::message_argument<std::uint64_t>("new_LockCount", newCount)
        << mion::message_argument<std::uint64_t>("lockCount", 1);
      mion::tThrow(e);
    }
    // The exclusive flag is stripped from the expected value, so the exchange cannot succeed while
    // that flag is set. The failed exchange then loads the real bits and the check below raises.
    std::uint64_t expected = old & ~RWL_EXCL_LOCK;
    std::uint64_t desired = newCount | (old & RWL_INTD_LOCK);
    if (m_LockBits.compare_exchange_weak(expected, desired, std::memory_order_acq_rel)) break;
    if (expected != (expected & (RWL_SHRD_MASK | RWL_INTD_LOCK)))
      raiseOldBits(__FILE__, __LINE__, "old_LockBits == (old_LockBits & (impl::RWL_SHRD_MASK | impl::RWL_INTD_LOCK))",
                   expected);
    old = expected;
  }
  Synchronization::impl::fullMemoryBarrier();
}

// Readers may be present, but either flag already set is an error. A failed exchange reloads old,
// so the check is repeated on the fresh value.
void ReadWriteLock::setIntentBit_() {
  std::uint64_t old = bits();
  for (;;) {
    if (old != (old & RWL_SHRD_MASK))
      raiseOldBits(__FILE__, __LINE__, "old_LockBits == (old_LockBits & impl::RWL_SHRD_MASK)", old);
    if (m_LockBits.compare_exchange_weak(old, old | RWL_INTD_LOCK, std::memory_order_acq_rel)) return;
  }
}

void ReadWriteLock::clearIntentBit_(Context& ctx) {
  std::uint64_t old = bits();
  for (;;) {
    if ((old & RWL_INTD_LOCK) == 0)
      raiseWithBits(__FILE__, __LINE__, Synchronization__ERR_RWLOCK_NOTINTEND(), "old_LockBits & impl::RWL_INTD_LOCK",
                    ctx, old);
    if (m_LockBits.compare_exchange_weak(old, old & ~RWL_INTD_LOCK, std::memory_order_acq_rel)) return;
  }
}

// ---- shared ----

bool ReadWriteLock::tryLockSharedLL(Context& ctx, std::uint64_t count) {
  if (count != 1) Diagnose::AssertError::triggerAssert("lockCount == 1", __FILE__, __LINE__);
  // While a promotion has the event reset, this fails even if the system lock could be had shared,
  // so that new readers do not prolong the promotion.
  if (m_LLPromoEvent.isSet() && m_lock.tryLockShared()) {
    addSharedBit_();
    return true;
  }
  return false;
}

void ReadWriteLock::lockSharedLL(Context& ctx, std::uint64_t count) {
  if (count != 1) Diagnose::AssertError::triggerAssert("lockCount == 1", __FILE__, __LINE__);
  // Waits out a running promotion before queueing on the system lock. A promotion that starts
  // after this point is still kept apart by m_lock itself.
  if (!m_LLPromoEvent.isSet()) m_LLPromoEvent.wait();
  m_lock.lockShared();
  addSharedBit_();
}

void ReadWriteLock::lockShared(std::uint64_t count) { lockShared(Context::getCurrent(), count); }
void ReadWriteLock::lockShared(Context& ctx, std::uint64_t count) {
  if (!tryLockSharedLL(ctx, count)) lockSharedLL(ctx, count);
}

// Returns true on time-out, the opposite sense of the try it starts with. The time spent waiting
// for the event is deducted from what remains for the system lock: with 1000 microseconds given
// and 300 used, 700 are left.
bool ReadWriteLock::timedWaitLockSharedLL(Context& ctx, std::uint64_t timeoutUs, std::uint64_t count, bool isIntent) {
  if (count != 1 || isIntent)
    Diagnose::AssertError::triggerAssert("lockCount == 1 && isIntent == false", __FILE__, __LINE__);
  if (tryLockSharedLL(ctx, count)) return false;
  std::uint64_t start = monotonicMicros();
  if (!m_LLPromoEvent.isSet() && m_LLPromoEvent.timedWait(timeoutUs)) return true;
  std::uint64_t elapsed = monotonicMicros() - start;
  // The comparison also keeps the remainder above zero, because the lower layers do not treat a
  // time-out of 0 as giving up.
  if (elapsed < timeoutUs && !m_lock.timedWaitLockShared(timeoutUs - elapsed)) {
    addSharedBit_();
    return false;
  }
  return true;
}

bool ReadWriteLock::timedWaitLockShared(std::uint64_t timeoutUs, std::uint64_t count) {
  return timedWaitLockSharedLL(Context::getCurrent(), timeoutUs, count, false);
}
bool ReadWriteLock::timedWaitLockShared(Context& ctx, std::uint64_t timeoutUs, std::uint64_t count) {
  return timedWaitLockSharedLL(ctx, timeoutUs, count, false);
}

// Releases count holds at once, although the lock calls accept just one at a time: 3 readers and a
// count of 2 leave 1, with two releases of the system lock. The context serves the error text
// alone, so another context may release a shared hold.
void ReadWriteLock::unlockSharedLL(Context& ctx, std::uint64_t count, bool) {
  std::uint64_t old = bits();
  for (;;) {
    if ((old & RWL_SHRD_MASK) < count) {
      Diagnose::AssertError e(__FILE__, __LINE__, Synchronization__ERR_RWLOCK_NOTENOUGH_SHARED(),
                              "old_SharedCount >= lockCount", nullptr);
      e << mion::msgarg_text("context", contextName(ctx))
        << mion::message_argument<std::uint64_t>("LockBits", old, true)
        << mion::message_argument<std::uint64_t>("unlock_count", count);
      mion::tThrow(e);
    }
    // The count is known to fit into the shared part, so the subtraction cannot borrow from the
    // flags. The bits go down before the system lock is released because a writer asserts that
    // they are 0 as soon as it gets in.
    if (m_LockBits.compare_exchange_weak(old, old - count, std::memory_order_acq_rel)) break;
  }
  for (std::uint64_t i = 0; i < count; ++i) m_lock.unlockShared();
}

void ReadWriteLock::unlockShared(std::uint64_t count) { unlockSharedLL(Context::getCurrent(), count, false); }
void ReadWriteLock::unlockShared(Context& ctx, std::uint64_t count) { unlockSharedLL(ctx, count, false); }

// ---- intent ----

void ReadWriteLock::lockIntent() { lockIntent(Context::getCurrent()); }
void ReadWriteLock::lockIntent(Context& ctx) {
  // m_pOwner is set for intent as well as exclusive holds, so this refuses a second request from a
  // holder of either kind before it reaches the mode mutex.
  if (m_pOwner.load(std::memory_order_acquire) == &ctx) {
    Diagnose::AssertError e(__FILE__, __LINE__, "Try to lock intend but is already lock exclusive by this context.",
                            "m_pOwner != &context", nullptr);
    mion::tThrow(e);
  }
  m_modeMutex.lock();
  // An intent holder has the system lock shared, which is what lets readers in beside it; the mode
  // mutex keeps out other intent and exclusive requests.
  m_lock.lockShared();
  setIntentBit_();
  Synchronization::impl::fullMemoryBarrier();
  setOwnerPtr(&ctx, nullptr, ctx);
}

bool ReadWriteLock::tryLockIntentLL(Context* ctx) {
  if (!m_modeMutex.tryLock()) return false;
  if (!m_lock.tryLockShared()) {
    // The mode mutex must be given back on failure, or later intent and exclusive requests would
    // stay blocked.
    m_modeMutex.unlock();
    return false;
  }
  setIntentBit_();
  // The current context is looked up only once both locks are held, so a failed try does without
  // it.
  if (ctx == nullptr) ctx = &Context::getCurrent();
  Synchronization::impl::fullMemoryBarrier();
  setOwnerPtr(ctx, nullptr, *ctx);
  return true;
}

bool ReadWriteLock::timedWaitLockIntent(std::uint64_t timeoutUs) {
  return timedWaitLockIntent(Context::getCurrent(), timeoutUs);
}
// Returns true on time-out. One time budget covers both the mode mutex and the system lock, and
// when the second step fails the mode mutex is released again.
bool ReadWriteLock::timedWaitLockIntent(Context& ctx, std::uint64_t timeoutUs) {
  if (tryLockIntentLL(&ctx)) return false;
  std::uint64_t start = monotonicMicros();
  if (m_modeMutex.timedWaitLock(timeoutUs)) return true;
  std::uint64_t elapsed = monotonicMicros() - start;
  if (elapsed < timeoutUs && !m_lock.timedWaitLockShared(timeoutUs - elapsed)) {
    Context* check = m_pOwner.load(std::memory_order_acquire);
    if (check == &ctx) {
      Diagnose::AssertError e(__FILE__, __LINE__, "own context unexpected, $owner$", "checkPtr != &context", nullptr);
      e << mion::msgarg_ptr("owner", check);
      mion::tThrow(e);
    }
    setIntentBit_();
    Synchronization::impl::fullMemoryBarrier();
    setOwnerPtr(&ctx, nullptr, ctx);
    return false;
  }
  m_modeMutex.unlock();
  return true;
}

void ReadWriteLock::unlockIntent() { unlockIntent(Context::getCurrent()); }
void ReadWriteLock::unlockIntent(Context& ctx) {
  if ((bits() & RWL_INTD_LOCK) == 0)
    Diagnose::AssertError::triggerAssert("m_LockBits & impl::RWL_INTD_LOCK", __FILE__, __LINE__);
  // The owner is checked and cleared first, while the locks are still held: the next holder
  // expects to find nullptr there and no intent flag in the bits.
  setOwnerPtr(nullptr, &ctx, ctx);
  clearIntentBit_(ctx);
  m_lock.unlockShared();
  m_modeMutex.unlock();
}

// ---- exclusive ----

void ReadWriteLock::lockExclusive() { lockExclusive(Context::getCurrent()); }
void ReadWriteLock::lockExclusive(Context& ctx) {
  // The mode mutex comes before the system lock in each acquiring path; taking them in the other
  // order could deadlock against those paths.
  m_modeMutex.lock();
  m_lock.lockExclusive();
  // Readers and intent holders remove their bits before they release the system lock, so nothing
  // may be left once it is held exclusively.
  if (bits() != 0) Diagnose::AssertError::triggerAssert("m_LockBits == 0", __FILE__, __LINE__);
  m_LockBits.store(RWL_EXCL_LOCK, std::memory_order_release);
  Synchronization::impl::fullMemoryBarrier();
  setOwnerPtr(&ctx, nullptr, ctx);
}

bool ReadWriteLock::tryLockExclusiveLL(Context* ctx) {
  if (!m_modeMutex.tryLock()) return false;
  if (!m_lock.tryLockExclusive()) {
    m_modeMutex.unlock();
    return false;
  }
  if (ctx == nullptr) ctx = &Context::getCurrent();
  std::uint64_t b = bits();
  if (b != 0) {
    Diagnose::AssertError e(__FILE__, __LINE__, "m_LockBits != 0 $bits$", "m_LockBits == 0", nullptr);
    e << mion::message_argument<std::uint64_t>("bits", b, true);
    mion::tThrow(e);
  }
  m_LockBits.store(RWL_EXCL_LOCK, std::memory_order_release);
  Synchronization::impl::fullMemoryBarrier();
  setOwnerPtr(ctx, nullptr, *ctx);
  return true;
}

bool ReadWriteLock::timedWaitLockExclusive(std::uint64_t timeoutUs) {
  return timedWaitLockExclusive(Context::getCurrent(), timeoutUs);
}
bool ReadWriteLock::timedWaitLockExclusive(Context& ctx, std::uint64_t timeoutUs) {
  if (tryLockExclusiveLL(&ctx)) return false;
  std::uint64_t start = monotonicMicros();
  if (m_modeMutex.timedWaitLock(timeoutUs)) return true;
  std::uint64_t elapsed = monotonicMicros() - start;
  // Gives up when the mode mutex has used the whole budget or the system lock does not come free
  // in the rest of it.
  if (elapsed >= timeoutUs || m_lock.timedWaitLockExclusive(timeoutUs - elapsed)) {
    m_modeMutex.unlock();
    return true;
  }
  if (bits() != 0) Diagnose::AssertError::triggerAssert("m_LockBits == 0", __FILE__, __LINE__);
  m_LockBits.store(RWL_EXCL_LOCK, std::memory_order_release);
  Synchronization::impl::fullMemoryBarrier();
  setOwnerPtr(&ctx, nullptr, ctx);
  return false;
}

void ReadWriteLock::unlockExclusive() { unlockExclusive(Context::getCurrent()); }
void ReadWriteLock::unlockExclusive(Context& ctx) {
  if ((bits() & RWL_EXCL_LOCK) == 0)
    Diagnose::AssertError::triggerAssert("m_LockBits & impl::RWL_EXCL_LOCK", __FILE__, __LINE__);
  setOwnerPtr(nullptr, &ctx, ctx);
  m_LockBits.store(0, std::memory_order_release);
  m_lock.unlockExclusive();
  m_modeMutex.unlock();
}

// ---- promotion and demotion ----

void ReadWriteLock::promoteToExclusive() { promoteToExclusive(Context::getCurrent()); }
// Turns an intent hold into an exclusive one. The mode mutex stays held throughout, so no other
// writer can get in while the system lock is briefly released, and what the holder read under
// intent remains valid.
void ReadWriteLock::promoteToExclusive(Context& ctx) {
  if ((bits() & RWL_INTD_LOCK) == 0)
    Diagnose::AssertError::triggerAssert("m_LockBits & impl::RWL_INTD_LOCK", __FILE__, __LINE__);
  // Must precede the release below: from here on new readers wait at the event, and the promotion
  // has just the existing ones to wait for.
  m_LLPromoEvent.reset();
  setOwnerPtr(nullptr, &ctx, ctx);
  clearIntentBit_(ctx);
  // The intent hold's own share has to go first, since the exclusive request would otherwise wait
  // for it forever.
  m_lock.unlockShared();
  m_lock.lockExclusive();
  if (bits() != 0) Diagnose::AssertError::triggerAssert("m_LockBits == 0", __FILE__, __LINE__);
  m_LockBits.store(RWL_EXCL_LOCK, std::memory_order_release);
  Synchronization::impl::fullMemoryBarrier();
  setOwnerPtr(&ctx, nullptr, ctx);
  // Wakes the readers held at the event; they now queue on the system lock until the exclusive
  // hold ends.
  m_LLPromoEvent.set();
}

void ReadWriteLock::demoteToShared(std::uint64_t count) { demoteToShared(Context::getCurrent(), count); }
// Turns an intent or exclusive hold into one shared hold. The system lock is released and taken
// again as shared, with the mode mutex held until the end so that no other writer can change the
// data in between.
void ReadWriteLock::demoteToShared(Context& ctx, std::uint64_t count) {
  if (count == 0 || (bits() & RWL_LOCK_MASK) == 0)
    Diagnose::AssertError::triggerAssert("lockCount>0 && m_LockBits & impl::RWL_LOCK_MASK", __FILE__, __LINE__);
  if (count != 1) Diagnose::AssertError::triggerAssert("lockCount == 1", __FILE__, __LINE__);
  setOwnerPtr(nullptr, &ctx, ctx);
  // Remembered now, because the flags are gone by the time the matching kind of system lock
  // release is chosen.
  bool wasExclusive = (bits() & RWL_EXCL_LOCK) != 0;
  for (;;) {
    std::uint64_t old = bits();
    if ((old & RWL_LOCK_MASK) == 0)
      raiseWithBits(__FILE__, __LINE__, Synchronization__ERR_RWLOCK_NOTEXCLUSIVE(),
                    "old_LockBits & impl::RWL_LOCK_MASK", ctx, old);
    if (wasExclusive) {
      std::uint64_t expected = RWL_EXCL_LOCK;
      if (m_LockBits.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) break;
      old = expected;
    }
    // For an intent hold the reader count is kept: intent plus 2 readers becomes 2, and
    // lockSharedLL below adds this context as the third.
    if (m_LockBits.compare_exchange_strong(old, old & ~RWL_INTD_LOCK, std::memory_order_acq_rel)) break;
  }
  if (wasExclusive)
    m_lock.unlockExclusive();
  else
    m_lock.unlockShared();
  if (!m_LLPromoEvent.isSet()) Diagnose::AssertError::triggerAssert("m_LLPromoEvent.isSet()", __FILE__, __LINE__);
  lockSharedLL(ctx, 1);
  m_modeMutex.unlock();
}

// ---- hand-over ----

void ReadWriteLock::detachFromCurrentContext() {
  // With neither flag set there is no owner to hand over, so plain shared holds are left alone.
  if ((bits() & RWL_LOCK_MASK) == 0) return;
  Context& cur = Context::getCurrent();
  setOwnerPtr(s_pDetachedContextPtr, &cur, cur);
  m_lock.detachFromCurrentContext();
  m_modeMutex.detachFromCurrentContext();
}

void ReadWriteLock::attachToCurrentContext() {
  if ((bits() & RWL_LOCK_MASK) == 0) return;
  Context& cur = Context::getCurrent();
  // Raises unless the lock was detached before, so a lock still owned by another context cannot be
  // taken over.
  setOwnerPtr(&cur, s_pDetachedContextPtr, cur);
  m_lock.attachToCurrentContext();
  m_modeMutex.attachToCurrentContext();
}

// ---- handles and scopes ----

SharedHandle::~SharedHandle() {
  if (m_pLock != nullptr) m_pLock->unlockSharedLL(Context::getCurrent(), 1, false);
}

SharedHandle SharedHandle::copy() const {
  if (m_pLock == nullptr) return SharedHandle();
  if (!m_pLock->isLockedShared()) Diagnose::AssertError::triggerAssert("rwlock.isLockedShared()", __FILE__, __LINE__);
  if ((m_pLock->getLockBits() & RWL_SHRD_MASK) == 0)
    Diagnose::AssertError::triggerAssert("old_LockCount>0", __FILE__, __LINE__);
  // Skips the event on purpose of progress: a promotion waits for this handle's existing hold, so
  // waiting for that promotion here would block both.
  m_pLock->addSharedBit_();
  // The hold this handle already owns keeps the system lock shared, so this cannot block a writer out.
  m_pLock->lockSharedSystem_();
  return SharedHandle(*m_pLock);
}

RelockableRWScope::RelockableRWScope(ReadWriteLock& lock) noexcept : m_lock(lock), m_mode(0), m_pContext(nullptr) {}

// The context is stored so that unlock() releases with the one that acquired, without looking up
// the current context again.
RelockableRWScope::RelockableRWScope(const SharedLock& view)
    : m_lock(view.m_lock), m_mode(1), m_pContext(&Context::getCurrent()) {
  if (!m_lock.tryLockSharedLL(*m_pContext, 1)) m_lock.lockSharedLL(*m_pContext, 1);
}

RelockableRWScope::RelockableRWScope(const IntentLock& view)
    : m_lock(view.m_lock), m_mode(2), m_pContext(&Context::getCurrent()) {
  m_lock.lockIntent(*m_pContext);
}

RelockableRWScope::RelockableRWScope(const ExclusiveLock& view)
    : m_lock(view.m_lock), m_mode(3), m_pContext(&Context::getCurrent()) {
  m_lock.lockExclusive(*m_pContext);
}

RelockableRWScope::~RelockableRWScope() { unlock(); }

void RelockableRWScope::unlock() {
  switch (m_mode) {
    case 0:
      return;
    case 1:
      m_lock.unlockSharedLL(*m_pContext, 1, false);
      break;
    case 2:
      m_lock.unlockIntent(*m_pContext);
      break;
    case 3:
      m_lock.unlockExclusive(*m_pContext);
      break;
    default:
      Diagnose::AssertError::triggerAssertUnreachable(__FILE__, __LINE__);
  }
  // Makes a second call harmless, such as the destructor running after an early unlock().
  m_mode = 0;
}

}  // namespace Synchronization
