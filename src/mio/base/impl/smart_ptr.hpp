// Shared owner whose count sits in a header directly in front of the object;
// one allocation per object. Create objects into it with
//   new (mion::smartptr_mem_ref(ptr), alloc) T(args...);
// which ends the object `ptr` held, allocates header and object from alloc and
// stores the object in ptr before the constructor runs (a throwing constructor
// leaves ptr empty and the memory returned).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "mio/base/impl/allocator.hpp"

namespace mion {

namespace impl {
struct smart_ptr_header {
  std::atomic<std::int64_t> count;
  allocator* alloc;
};
static_assert(sizeof(smart_ptr_header) == 16, "objects behind the header keep 16-byte alignment");
}  // namespace impl

// The object must be of type T itself (not a class derived from T).
template <class T>
class smart_ptr {
 public:
  smart_ptr() noexcept : p_(nullptr) {}
  smart_ptr(const smart_ptr& o) noexcept : p_(o.p_) {
    if (p_) header_(p_)->count.fetch_add(1, std::memory_order_relaxed);
  }
  smart_ptr(smart_ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  smart_ptr& operator=(const smart_ptr& o) noexcept {
    smart_ptr copy(o);
    std::swap(p_, copy.p_);
    return *this;
  }
  smart_ptr& operator=(smart_ptr&& o) noexcept {
    smart_ptr moved(static_cast<smart_ptr&&>(o));
    std::swap(p_, moved.p_);
    return *this;
  }
  ~smart_ptr() { reset_c_(this); }

  // Release function of the placement form: takes the target's address.
  static void reset_c_(void* target) noexcept {
    smart_ptr* s = static_cast<smart_ptr*>(target);
    T* p = s->p_;
    s->p_ = nullptr;
    if (p == nullptr) return;
    impl::smart_ptr_header* h = header_(p);
    if (h->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    allocator* a = h->alloc;
    p->~T();
    a->deallocate(h);
  }
  static void store_c_(void* target, void* object) noexcept {
    static_cast<smart_ptr*>(target)->p_ = static_cast<T*>(object);
  }

  void reset() noexcept { reset_c_(this); }
  T* get() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  long use_count() const noexcept {
    return p_ ? static_cast<long>(header_(p_)->count.load(std::memory_order_relaxed)) : 0;
  }

 private:
  static impl::smart_ptr_header* header_(T* p) noexcept {
    return reinterpret_cast<impl::smart_ptr_header*>(reinterpret_cast<char*>(p) - sizeof(impl::smart_ptr_header));
  }
  T* p_;
};

// Placement argument naming the target smart_ptr.
struct smartptr_mem_ref {
  template <class T>
  explicit smartptr_mem_ref(smart_ptr<T>& target) noexcept
      : release(&smart_ptr<T>::reset_c_), store(&smart_ptr<T>::store_c_), target(&target) {}
  void (*release)(void*) noexcept;
  void (*store)(void*, void*) noexcept;
  void* target;
};

}  // namespace mion

void* operator new(std::size_t size, const mion::smartptr_mem_ref& ref, mion::allocator& alloc);
void operator delete(void* object, const mion::smartptr_mem_ref& ref, mion::allocator& alloc) noexcept;
// null in place of mion::bad_alloc
void* operator new(std::size_t size, const mion::smartptr_mem_ref& ref, mion::allocator& alloc,
                   const std::nothrow_t&) noexcept;
void operator delete(void* object, const mion::smartptr_mem_ref& ref, mion::allocator& alloc,
                     const std::nothrow_t&) noexcept;
// the hint goes to the allocator
void* operator new(std::size_t size, const mion::smartptr_mem_ref& ref, mion::allocator& alloc, const void* hint);
void operator delete(void* object, const mion::smartptr_mem_ref& ref, mion::allocator& alloc,
                     const void* hint) noexcept;
// n object bytes behind the header in place of the type's size
void* operator new(std::size_t, const mion::smartptr_mem_ref& ref, mion::allocator& alloc, unsigned long n);
void operator delete(void* object, const mion::smartptr_mem_ref& ref, mion::allocator& alloc, unsigned long n) noexcept;
