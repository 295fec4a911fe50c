// Bases of objects that remember the allocator they came from and go back to
// it when they end.
#pragma once

#include <atomic>
#include <cstdint>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/refcounted.hpp"

namespace mion {

// Counted object allocated from `alloc`; holds a reference on the allocator.
class allocated_refcounted : public refcounted {
 public:
  explicit allocated_refcounted(allocator& alloc) noexcept;
  // Ended by other means than release() (member, local): gives back the allocator reference.
  ~allocated_refcounted() override;

  void release() override;
  void addReference() override;
  void addReferences(unsigned long n) override;
  // Ends the object now, whatever its count.
  void destroyImp();

  allocator& get_allocator() const noexcept { return *alloc_; }
  long getRefCount() const noexcept { return static_cast<long>(count_.load(std::memory_order_relaxed)); }

 private:
  void end_();

  allocator* alloc_;
  std::atomic<std::int64_t> count_;
};

// Singly owned object allocated from `alloc`; release() ends it and returns its memory.
class allocated_releasable : public releasable {
 public:
  explicit allocated_releasable(allocator& alloc) noexcept;
  ~allocated_releasable() override;
  void release() override;
  allocator& get_allocator() const noexcept {
    return *reinterpret_cast<allocator*>(bits_ & ~static_cast<std::uintptr_t>(1));
  }

 private:
  std::uintptr_t bits_;  // allocator address; lowest bit: already released
};

}  // namespace mion
