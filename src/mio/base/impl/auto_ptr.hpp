// Sole owner that carries the allocator of its object. Create into it with
//   new (mion::auto_ptr_mem_ref(ap), alloc, sizeof(T)) T(args...);
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "mio/base/impl/allocator.hpp"

namespace mion {

// Empty tag for the Deleter parameter, which is never called: objects always end through their
// allocator.
struct default_deleter {};

// Destroys its object and gives the memory back to the allocator stored beside it. That allocator
// is held by plain pointer without a reference, so it must outlive the object.
template <class T, class Deleter = default_deleter>
class auto_ptr {
 public:
  auto_ptr() noexcept : p_(nullptr), alloc_(nullptr) {}
  // Takes an object allocated from alloc.
  auto_ptr(T* p, allocator& alloc) noexcept : p_(p), alloc_(&alloc) {}
  auto_ptr(auto_ptr&& o) noexcept : p_(o.p_), alloc_(o.alloc_) { o.p_ = nullptr; }
  auto_ptr(const auto_ptr&) = delete;
  auto_ptr& operator=(const auto_ptr&) = delete;
  auto_ptr& operator=(auto_ptr&& o) noexcept {
    if (this != &o) {
      // The old object must go while alloc_ still names its own allocator; otherwise its memory
      // would be returned to the wrong one.
      reset();
      p_ = o.p_;
      alloc_ = o.alloc_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~auto_ptr() { reset_c_(this); }

  static void reset_c_(void* target) noexcept {
    auto_ptr* a = static_cast<auto_ptr*>(target);
    T* p = a->p_;
    // Cleared before the destructor runs, so code that gets back here from it finds an empty
    // pointer and does not end the object twice.
    a->p_ = nullptr;
    if (p == nullptr) return;
    void* memory;
    // p may point to a base inside a larger object, while the allocator needs the start. This must
    // be found before the destructor, while the dynamic type is intact.
    if constexpr (std::is_polymorphic<T>::value)
      memory = dynamic_cast<void*>(p);  // most-derived address
    else
      memory = p;
    p->~T();
    a->alloc_->deallocate(memory);
  }
  // Overwrites without ending a held object, so reset_c_ has to run first; object must be the
  // address of a T itself.
  static void store_c_(void* target, void* object, allocator* alloc) noexcept {
    auto_ptr* a = static_cast<auto_ptr*>(target);
    a->p_ = static_cast<T*>(object);
    a->alloc_ = alloc;
  }

  void reset() noexcept { reset_c_(this); }
  T* get() const noexcept { return p_; }
  allocator* get_allocator() const noexcept { return alloc_; }
  T& operator*() const noexcept { return *p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_;
  allocator* alloc_;
};

// Placement argument naming the target auto_ptr.
struct auto_ptr_mem_ref {
  // Keeps two plain function pointers in place of T and D, so operator new can empty and fill the
  // target without being a template.
  template <class T, class D>
  explicit auto_ptr_mem_ref(auto_ptr<T, D>& target) noexcept
      : release(&auto_ptr<T, D>::reset_c_), store(&auto_ptr<T, D>::store_c_), target(&target) {}
  void (*release)(void*) noexcept;
  void (*store)(void*, void*, allocator*) noexcept;
  void* target;
};

}  // namespace mion

void* operator new(std::size_t, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long n);
// Runs only when the constructor started by the matching new throws; a delete expression does not
// use it.
void operator delete(void* object, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long n) noexcept;
// null in place of mion::bad_alloc
void* operator new(std::size_t, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long n,
                   const std::nothrow_t&) noexcept;
void operator delete(void* object, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long n,
                     const std::nothrow_t&) noexcept;
// the hint goes to the allocator
void* operator new(std::size_t, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long n,
                   const void* hint);
void operator delete(void* object, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long n,
                     const void* hint) noexcept;
