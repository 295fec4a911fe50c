// Shared owner with a separate control block (128 bytes from the object's
// allocator). Create into it with
//   new (mion::sharedptr_mem_ref(sp), alloc) T(args...);
// The object memory is requested first (sp unchanged when that fails); a
// replaced sole owner's control block is reused when the allocator matches.
// A weak_ptr observes the object without keeping it alive: it holds the
// control block (weak count) and lock() turns it into an owner only while the
// object still lives.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/auto_ptr.hpp"

namespace mion {

struct RefCountFastImp {};

namespace impl {

struct shared_block {
  allocator* alloc;
  std::atomic<std::int64_t> weak;  // the strong owners together hold one
  void* object;                    // the object as created (its own type)
  std::atomic<std::int64_t> strong;
  void (*destroy)(void* object, allocator* alloc) noexcept;  // ends the object and frees its memory
};
constexpr unsigned long SHARED_BLOCK_SIZE = 128;
static_assert(sizeof(shared_block) <= SHARED_BLOCK_SIZE, "control block fits its allocation");

template <class T>
void destroyShared(void* object, allocator* alloc) noexcept {
  T* t = static_cast<T*>(object);
  void* memory;
  if constexpr (std::is_polymorphic<T>::value)
    memory = dynamic_cast<void*>(t);
  else
    memory = t;
  t->~T();
  alloc->deallocate(memory);
}

// Drops one weak reference; the last one frees the block.
inline void releaseWeak(shared_block* b) noexcept {
  if (b != nullptr && b->weak.fetch_sub(1, std::memory_order_acq_rel) == 1) b->alloc->deallocate(b);
}

// Drops one strong reference; ends object and block as the counts reach 0.
inline void releaseShared(shared_block* b) noexcept {
  if (b == nullptr) return;
  if (b->strong.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  b->destroy(b->object, b->alloc);
  b->object = nullptr;
  releaseWeak(b);
}

// Adds a strong reference unless the object has already ended: a count that
// reached 0 never rises again.
inline bool acquireStrongIfAlive(shared_block* b) noexcept {
  std::int64_t n = b->strong.load(std::memory_order_relaxed);
  while (n > 0) {
    if (b->strong.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return true;
  }
  return false;
}

}  // namespace impl

template <class T, class Deleter, class RefCount>
class weak_ptr;

template <class T, class Deleter = default_deleter, class RefCount = RefCountFastImp>
class shared_ptr {
  template <class U, class D, class R>
  friend class shared_ptr;
  template <class U, class D, class R>
  friend class weak_ptr;

 public:
  shared_ptr() noexcept : b_(nullptr), p_(nullptr) {}
  shared_ptr(const shared_ptr& o) noexcept : b_(nullptr), p_(nullptr) { reset_(o); }
  template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
  shared_ptr(const shared_ptr<U, Deleter, RefCount>& o) noexcept : b_(nullptr), p_(nullptr) {
    reset_(o);
  }
  shared_ptr(shared_ptr&& o) noexcept : b_(o.b_), p_(o.p_) {
    o.b_ = nullptr;
    o.p_ = nullptr;
  }
  shared_ptr& operator=(const shared_ptr& o) noexcept {
    if (this != &o) reset_(o);
    return *this;
  }
  template <class U>
  shared_ptr& operator=(const shared_ptr<U, Deleter, RefCount>& o) noexcept {
    reset_(o);
    return *this;
  }
  ~shared_ptr() { impl::releaseShared(b_); }

  // Adopts other's object when it is alive; otherwise becomes empty.
  template <class U>
  void reset_(const shared_ptr<U, Deleter, RefCount>& o) noexcept {
    impl::shared_block* nb = o.b_;
    T* np = o.p_;
    if (nb != nullptr && nb->strong.load(std::memory_order_acquire) > 0) {
      nb->strong.fetch_add(1, std::memory_order_relaxed);
    } else {
      nb = nullptr;
      np = nullptr;
    }
    impl::shared_block* old = b_;
    b_ = nb;
    p_ = np;
    impl::releaseShared(old);
  }
  void reset() noexcept {
    impl::shared_block* old = b_;
    b_ = nullptr;
    p_ = nullptr;
    impl::releaseShared(old);
  }

  // Set-up of the placement form: gives the target a control block for `memory`.
  static bool reconstruct_c_(void* target, void* memory, allocator& alloc) noexcept {
    shared_ptr* s = static_cast<shared_ptr*>(target);
    impl::shared_block* b = s->b_;
    s->b_ = nullptr;
    s->p_ = nullptr;
    if (b != nullptr && b->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      b->destroy(b->object, b->alloc);
      b->object = nullptr;
      if (b->weak.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (b->alloc == &alloc) {
          fill_(s, b, memory, alloc);  // reuse the sole owner's block
          return true;
        }
        b->alloc->deallocate(b);
      }
    }
    void* mem = alloc.allocateNoThrow(impl::SHARED_BLOCK_SIZE);
    if (mem == nullptr) return false;
    fill_(s, static_cast<impl::shared_block*>(mem), memory, alloc);
    return true;
  }
  // Undo of a set-up whose constructor threw: frees block and object memory, clears the target.
  static void unconstruct_c_(void* target, void* memory) noexcept {
    shared_ptr* s = static_cast<shared_ptr*>(target);
    impl::shared_block* b = s->b_;
    s->b_ = nullptr;
    s->p_ = nullptr;
    if (b == nullptr) return;
    allocator* a = b->alloc;
    a->deallocate(b);
    a->deallocate(memory);
  }

  T* get() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  long use_count() const noexcept { return b_ ? static_cast<long>(b_->strong.load(std::memory_order_relaxed)) : 0; }

 private:
  // Takes over a strong reference already counted for it.
  shared_ptr(impl::shared_block* b, T* p) noexcept : b_(b), p_(p) {}

  static void fill_(shared_ptr* s, impl::shared_block* b, void* memory, allocator& alloc) noexcept {
    b->alloc = &alloc;
    new (&b->weak) std::atomic<std::int64_t>(1);
    b->object = memory;
    new (&b->strong) std::atomic<std::int64_t>(1);
    b->destroy = &impl::destroyShared<T>;
    s->b_ = b;
    s->p_ = static_cast<T*>(memory);
  }

  impl::shared_block* b_;
  T* p_;  // the object as this pointer's type
};

// Observer of a shared_ptr's object. Its weak reference keeps only the control
// block; lock() yields an owner, empty once the last owner has let go.
template <class T, class Deleter = default_deleter, class RefCount = RefCountFastImp>
class weak_ptr {
 public:
  weak_ptr() noexcept : b_(nullptr), p_(nullptr) {}
  template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
  weak_ptr(const shared_ptr<U, Deleter, RefCount>& s) noexcept : b_(s.b_), p_(s.p_) {
    addWeak_();
  }
  weak_ptr(const weak_ptr& o) noexcept : b_(o.b_), p_(o.p_) { addWeak_(); }
  weak_ptr(weak_ptr&& o) noexcept : b_(o.b_), p_(o.p_) {
    o.b_ = nullptr;
    o.p_ = nullptr;
  }
  weak_ptr& operator=(const weak_ptr& o) noexcept {
    weak_ptr copy(o);
    swap_(copy);
    return *this;
  }
  weak_ptr& operator=(weak_ptr&& o) noexcept {
    weak_ptr taken(std::move(o));
    swap_(taken);
    return *this;
  }
  template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
  weak_ptr& operator=(const shared_ptr<U, Deleter, RefCount>& s) noexcept {
    weak_ptr copy(s);
    swap_(copy);
    return *this;
  }
  ~weak_ptr() { impl::releaseWeak(b_); }

  // An owner of the object, or an empty one when the object has ended.
  [[nodiscard]] shared_ptr<T, Deleter, RefCount> lock() const noexcept {
    if (b_ == nullptr || !impl::acquireStrongIfAlive(b_)) return shared_ptr<T, Deleter, RefCount>();
    return shared_ptr<T, Deleter, RefCount>(b_, p_);
  }
  [[nodiscard]] bool expired() const noexcept {
    return b_ == nullptr || b_->strong.load(std::memory_order_acquire) == 0;
  }
  long use_count() const noexcept { return b_ ? static_cast<long>(b_->strong.load(std::memory_order_relaxed)) : 0; }
  void reset() noexcept {
    impl::shared_block* old = b_;
    b_ = nullptr;
    p_ = nullptr;
    impl::releaseWeak(old);
  }

 private:
  // The block is alive: the source holds a strong or weak reference to it.
  void addWeak_() noexcept {
    if (b_ != nullptr) b_->weak.fetch_add(1, std::memory_order_relaxed);
  }
  void swap_(weak_ptr& o) noexcept {
    std::swap(b_, o.b_);
    std::swap(p_, o.p_);
  }

  impl::shared_block* b_;
  T* p_;  // valid only while lock() succeeds
};

// Placement argument naming the target shared_ptr.
struct sharedptr_mem_ref {
  template <class T, class D, class R>
  explicit sharedptr_mem_ref(shared_ptr<T, D, R>& target) noexcept
      : setup(&shared_ptr<T, D, R>::reconstruct_c_),
        undo(&shared_ptr<T, D, R>::unconstruct_c_),
        target(&target),
        reserved(nullptr) {}
  bool (*setup)(void*, void*, allocator&) noexcept;
  void (*undo)(void*, void*) noexcept;
  void* target;
  void* reserved;  // set to null by the creating code
};

}  // namespace mion

void* operator new(std::size_t size, const mion::sharedptr_mem_ref& ref, mion::allocator& alloc);
void operator delete(void* object, const mion::sharedptr_mem_ref& ref, mion::allocator& alloc) noexcept;
// null in place of mion::bad_alloc
void* operator new(std::size_t size, const mion::sharedptr_mem_ref& ref, mion::allocator& alloc,
                   const std::nothrow_t&) noexcept;
void operator delete(void* object, const mion::sharedptr_mem_ref& ref, mion::allocator& alloc,
                     const std::nothrow_t&) noexcept;
// the hint goes to the allocator for the object's memory
void* operator new(std::size_t size, const mion::sharedptr_mem_ref& ref, mion::allocator& alloc, const void* hint);
void operator delete(void* object, const mion::sharedptr_mem_ref& ref, mion::allocator& alloc,
                     const void* hint) noexcept;
