/*
 * Ties an object to the allocator its memory came from: construction takes a reference on the
 * allocator and the end of the object gives it back once. A zero count, or a set low address bit,
 * tells the base destructor that the release path returns that reference itself.
 */
#include "mio/base/impl/allocated_refcounted.hpp"

namespace mion {

allocated_refcounted::allocated_refcounted(allocator& alloc) noexcept : alloc_(&alloc), count_(1) {
  alloc.addReference();
}

allocated_refcounted::~allocated_refcounted() {
  if (count_.load(std::memory_order_relaxed) != 0) alloc_->release();
}

void allocated_refcounted::addReference() { count_.fetch_add(1, std::memory_order_relaxed); }

void allocated_refcounted::addReferences(unsigned long n) {
  count_.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
}

void allocated_refcounted::release() {
  std::int64_t c = count_.load(std::memory_order_acquire);
  while (c > 1) {
    if (count_.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel)) return;
  }
  if (c == 1) {
    // Either the only owner, or the others released meanwhile: exactly one caller gets 1 -> 0.
    if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  } else {
    count_.store(0, std::memory_order_relaxed);
  }
  end_();
}

void allocated_refcounted::destroyImp() {
  count_.store(0, std::memory_order_relaxed);
  end_();
}

void allocated_refcounted::end_() {
  // Copied first because the member is gone after the destructor; the allocator is released last,
  // as it must still be alive to take the memory back.
  allocator* a = alloc_;
  void* memory = dynamic_cast<void*>(this);  // most-derived address
  this->~allocated_refcounted();             // virtual: runs the complete object's destructor
  a->deallocateImpl(memory, nullptr);
  a->release();
}

allocated_releasable::allocated_releasable(allocator& alloc) noexcept
    : bits_(reinterpret_cast<std::uintptr_t>(&alloc)) {
  alloc.addReference();
}

allocated_releasable::~allocated_releasable() {
  if ((bits_ & 1) == 0) get_allocator().release();
}

void allocated_releasable::release() {
  allocator& a = get_allocator();
  // The destructor sees this bit and leaves the allocator reference to the last line here.
  bits_ |= 1;
  void* memory = dynamic_cast<void*>(this);
  this->~allocated_releasable();
  a.deallocate(memory);
  a.release();
}

}  // namespace mion
