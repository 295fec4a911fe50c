// A pointer that many threads read through counted references and one thread
// can reset; the reset waits until the last reader has let go.
#pragma once

#include <atomic>
#include <cstdint>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Synchronization/Barrier.hpp"
#include "BasisClient/Synchronization/impl/MemoryBarrier.hpp"

namespace Container {

// m_RefCount packs the state: the low 31 bits count readers, bit 31 marks a reset under way, and
// one fixed pattern marks a destroyed holder. In m_pBarrier the resetting thread and the last
// reader meet: 0 means neither has arrived, 1 that the reader came first, another value is the
// address of the resetting thread's barrier. The holder does not delete the object.
template <class T>
class SafePointerHolder {
 public:
  static constexpr std::uint64_t RESET_BIT = 0x80000000u;
  // Has bit 31 set as well, so compare with this pattern before testing RESET_BIT; otherwise a
  // destroyed holder would look like one being reset.
  static constexpr std::uint64_t INVALID_PATTERN = 0xd00fbeefu;
  static constexpr std::uint64_t COUNT_MASK = 0x7fffffffu;

  // A reader's reference; empty (object null) when none could be taken.
  class Reference {
   public:
    Reference() noexcept : m_holder(nullptr), m_object(nullptr) {}
    Reference(SafePointerHolder* h, T* o) noexcept : m_holder(h), m_object(o) {}
    // Emptying the source keeps one count with one owner. Its m_holder may stay, because drop()
    // decides by m_object alone.
    Reference(Reference&& o) noexcept : m_holder(o.m_holder), m_object(o.m_object) { o.m_object = nullptr; }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;
    ~Reference() { drop(); }
    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }
    void drop() {
      if (m_object != nullptr) {
        // Cleared first, so a second drop() or the destructor cannot give the same count back
        // twice.
        m_object = nullptr;
        m_holder->dropReference();
      }
    }

   private:
    SafePointerHolder* m_holder;
    T* m_object;
  };

  SafePointerHolder() noexcept : m_reserved(nullptr), m_pObject(nullptr), m_RefCount(0), m_pBarrier(0) {}
  explicit SafePointerHolder(T* object) noexcept
      : m_reserved(nullptr), m_pObject(object), m_RefCount(0), m_pBarrier(0) {}
  SafePointerHolder(const SafePointerHolder&) = delete;
  SafePointerHolder& operator=(const SafePointerHolder&) = delete;

  // The pointer reset() returns is discarded here, so whoever owns the object must fetch or know
  // it beforehand. Exchanging 0 for the pattern both detects a reader still counted and makes
  // later use of the holder assert.
  ~SafePointerHolder() {
    reset();
    std::uint64_t expected = 0;
    if (!m_RefCount.compare_exchange_strong(expected, INVALID_PATTERN, std::memory_order_acq_rel)) {
      Diagnose::AssertError e(__FILE__, __LINE__,
                              "destroying SafePointerHolder, but reference counter is non-zero: ", "oldRefCount == 0",
                              nullptr);
      e << mion::message_argument<std::uint64_t>("ref_count", expected);
      mion::tThrow(e);
    }
  }

  Reference acquire() {
    std::uint64_t old = m_RefCount.load(std::memory_order_acquire);
    for (;;) {
      if (old == INVALID_PATTERN)
        Diagnose::AssertError::triggerAssert("oldValue != INVALID_PATTERN", __FILE__, __LINE__);
      if ((old & RESET_BIT) != 0 || m_pObject.load(std::memory_order_acquire) == nullptr) return Reference();
      if (m_RefCount.compare_exchange_weak(old, old + 1, std::memory_order_acq_rel)) break;
    }
    // Read again now that the count is held: a complete reset() may have run between the check
    // above and the exchange and brought the count back to 0, so the pointer can now be null or a
    // newly assigned object.
    T* object = m_pObject.load(std::memory_order_acquire);
    if (object == nullptr) {
      dropReference();
      return Reference();
    }
    return Reference(this, object);
  }

  void dropReference() {
    std::uint64_t old = m_RefCount.load(std::memory_order_acquire);
    for (;;) {
      if (old == 0) Diagnose::AssertError::triggerAssert("oldRefCount > 0", __FILE__, __LINE__);
      if (old == INVALID_PATTERN)
        Diagnose::AssertError::triggerAssert("oldRefCount != INVALID_PATTERN", __FILE__, __LINE__);
      if (m_RefCount.compare_exchange_weak(old, old - 1, std::memory_order_acq_rel)) break;
    }
    // True for the last reader during a reset: with two readers the count goes 0x80000002,
    // 0x80000001, 0x80000000, and the second drop sees 0x80000001 as old. Storing 1 tells a
    // resetting thread that has not yet published its barrier not to wait.
    if (old == RESET_BIT + 1) {
      std::uintptr_t found = 0;
      if (m_pBarrier.compare_exchange_strong(found, 1, std::memory_order_acq_rel)) return;
      if (found == 1)
        Diagnose::AssertError::triggerAssert("oldBarrier != (Synchronization::Barrier*)0x01", __FILE__, __LINE__);
      // Nobody else writes the pointer now; leave it for the resetting thread to clear.
      reinterpret_cast<Synchronization::Barrier*>(found)->signal();
    }
  }

  // Refuses new readers, waits for the counted ones, empties the holder.
  T* reset() {
    if (m_pObject.load(std::memory_order_acquire) == nullptr) {
      if (m_RefCount.load(std::memory_order_acquire) == INVALID_PATTERN)
        destroyedAssert_("m_RefCount != INVALID_PATTERN");
      return nullptr;
    }
    std::uint64_t old = m_RefCount.load(std::memory_order_acquire);
    for (;;) {
      if (old == INVALID_PATTERN) destroyedAssert_("oldValue != INVALID_PATTERN");
      if ((old & RESET_BIT) != 0)
        Diagnose::AssertError::triggerAssert("(oldValue & RESET_BIT) == 0", __FILE__, __LINE__);
      // From here acquire() hands out only empty references, so the count can only fall.
      if (m_RefCount.compare_exchange_weak(old, old | RESET_BIT, std::memory_order_acq_rel)) break;
    }
    // The calling thread must not hold a Reference itself, or it would wait for its own drop.
    if ((old & COUNT_MASK) != 0) {
      Synchronization::Barrier barrier;
      std::uintptr_t found = 0;
      if (m_pBarrier.compare_exchange_strong(found, reinterpret_cast<std::uintptr_t>(&barrier),
                                             std::memory_order_acq_rel)) {
        barrier.wait();
      } else if (found != 1) {
        Diagnose::AssertError e(__FILE__, __LINE__,
                                "this: $this$, oldPtr: $oldPtr$, m_RefCount: $m_RefCount$,  m_pObject: $m_pObject$ ",
                                "oldPtr == 0", nullptr);
        e << mion::msgarg_ptr("this", this) << mion::msgarg_ptr("oldPtr", reinterpret_cast<const void*>(found))
          << mion::message_argument<std::uint64_t>("m_RefCount", m_RefCount.load())
          << mion::msgarg_ptr("m_pObject", m_pObject.load());
        mion::tThrow(e);
      }
      // The barrier is a local variable, so its address must go before the block ends, and the
      // next reset() has to start from 0.
      m_pBarrier.store(0, std::memory_order_release);
      std::uintptr_t state = barrier.getState();
      if (state != Synchronization::Barrier::BARRIER_INITIAL &&
          state != Synchronization::Barrier::BARRIER_SIGNAL_AND_WAITED)
        barrier.reportError("not signaled and waited in destructor", state);
    }
    // The pointer is emptied before the reset bit is cleared. In the other order a reader could
    // count itself in and get the object being handed back.
    T* object = m_pObject.exchange(nullptr, std::memory_order_acq_rel);
    Synchronization::impl::fullMemoryBarrier();
    m_RefCount.store(0, std::memory_order_release);
    return object;
  }

  // Writers are serialised by the holder's owner.
  SafePointerHolder& operator=(T* object) {
    // Until the store below, readers get empty references. The old object's pointer is dropped
    // here, so call reset() first if it is still needed.
    reset();
    m_pObject.store(object, std::memory_order_release);
    return *this;
  }

  // Takes no count, so a reset() does not wait for the user of this pointer.
  T* peek() const noexcept { return m_pObject.load(std::memory_order_acquire); }
  std::uint64_t refCount() const noexcept { return m_RefCount.load(std::memory_order_acquire); }

 private:
  [[noreturn]] static void destroyedAssert_(const char* condition) {
    Diagnose::AssertError e(__FILE__, __LINE__, "trying to access already destroyed SafePointerHolder", condition,
                            nullptr);
    mion::tThrow(e);
  }

  void* m_reserved;
  std::atomic<T*> m_pObject;
  std::atomic<std::uint64_t> m_RefCount;
  std::atomic<std::uintptr_t> m_pBarrier;
};

}  // namespace Container
