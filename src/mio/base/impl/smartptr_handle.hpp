// Owners of objects that keep their own count (mion::allocated_refcounted and
// other releasable objects). Create into a handle with
//   new (mion::handle_mem_ref(h), alloc, sizeof(T)) T(alloc, args...);
// which ends the object h held, allocates from alloc and stores the object in h
// before the constructor runs.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "mio/base/impl/allocated_refcounted.hpp"
#include "mio/base/impl/refcounted.hpp"

namespace mion {

// Shared owner of an object derived from allocated_refcounted.
template <class T>
class smartptr_handle {
 public:
  smartptr_handle() noexcept : p_(nullptr) {}
  // Adopts the reference the object was created with.
  explicit smartptr_handle(T* p) noexcept : p_(p) {}
  smartptr_handle(const smartptr_handle& o) noexcept : p_(o.p_) {
    if (p_) p_->addReference();
  }
  smartptr_handle(smartptr_handle&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  smartptr_handle& operator=(smartptr_handle o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~smartptr_handle() { reset_c_(this); }

  static void reset_c_(void* target) noexcept {
    smartptr_handle* h = static_cast<smartptr_handle*>(target);
    T* p = h->p_;
    h->p_ = nullptr;
    if (p) p->release();
  }
  static void store_c_(void* target, void* object) noexcept {
    static_cast<smartptr_handle*>(target)->p_ = static_cast<T*>(object);
  }

  void reset() noexcept { reset_c_(this); }
  T* get() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_;
};

// Placement argument naming the target handle (smartptr_handle or releasable_handle).
struct handle_mem_ref {
  template <class T>
  explicit handle_mem_ref(smartptr_handle<T>& target) noexcept
      : release(&smartptr_handle<T>::reset_c_), store(&smartptr_handle<T>::store_c_), target(&target) {}
  template <class T>
  explicit handle_mem_ref(releasable_handle<T>& target) noexcept
      : release(&releasable_handle<T>::reset_c_), store(&store_releasable_<T>), target(&target) {}
  void (*release)(void*) noexcept;
  void (*store)(void*, void*) noexcept;
  void* target;

 private:
  template <class T>
  static void store_releasable_(void* target, void* object) noexcept {
    static_cast<releasable_handle<T>*>(target)->set_(static_cast<T*>(object));
  }
};

}  // namespace mion

void* operator new(std::size_t, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long n);
void operator delete(void* object, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long n) noexcept;
// null in place of mion::bad_alloc
void* operator new(std::size_t, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long n,
                   const std::nothrow_t&) noexcept;
void operator delete(void* object, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long n,
                     const std::nothrow_t&) noexcept;
// the hint goes to the allocator
void* operator new(std::size_t, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long n,
                   const void* hint);
void operator delete(void* object, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long n,
                     const void* hint) noexcept;
