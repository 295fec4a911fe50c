// Copy-protection bases, the release/reference-count interfaces and the
// handles that own one reference (allocators, trace handlers).
#pragma once

#include <cstddef>
#include <utility>

namespace mion {

class non_copyconstructible {
 protected:
  non_copyconstructible() = default;
  ~non_copyconstructible() = default;

 public:
  non_copyconstructible(const non_copyconstructible&) = delete;
};

class non_copyable : public non_copyconstructible {
 protected:
  non_copyable() = default;
  ~non_copyable() = default;

 public:
  non_copyable& operator=(const non_copyable&) = delete;
};

// Anchor type for handle debugging; carries nothing.
class handle_debug_anchor : public non_copyable {
 protected:
  handle_debug_anchor() = default;
  ~handle_debug_anchor() = default;
};

class releasable : public handle_debug_anchor {
 public:
  // Ends this holder's share of the object; the last one ends the object.
  virtual void release() = 0;

 protected:
  releasable() = default;
  virtual ~releasable() = default;
};

class refcounted : public releasable {
 public:
  virtual void addReference() = 0;
  virtual void addReferences(unsigned long n) {
    while (n-- != 0) addReference();
  }

 protected:
  refcounted() = default;
  ~refcounted() override = default;
};

// Holds exactly one reference on a refcounted object and releases it at the end.
template <class T>
class refcounted_handle {
 public:
  refcounted_handle() noexcept : p_(nullptr) {}
  // Adopts a reference the caller already owns.
  explicit refcounted_handle(T* p) noexcept : p_(p) {}
  // Takes a reference of its own.
  refcounted_handle(T& obj) noexcept : p_(&obj) { p_->addReference(); }
  refcounted_handle(const refcounted_handle& o) noexcept : p_(o.p_) {
    if (p_) p_->addReference();
  }
  template <class U>
  refcounted_handle(const refcounted_handle<U>& o) noexcept : p_(o.get()) {
    if (p_) p_->addReference();
  }
  refcounted_handle(refcounted_handle&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~refcounted_handle() { reset(); }

  refcounted_handle& operator=(refcounted_handle o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  void reset() noexcept {
    T* p = p_;
    p_ = nullptr;
    if (p) p->release();
  }
  // Gives up ownership of the reference without releasing it.
  T* detach() noexcept {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  T* get() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_;
};

// Owns one releasable object; not copyable.
template <class T>
class releasable_handle {
 public:
  releasable_handle() noexcept : p_(nullptr) {}
  explicit releasable_handle(T* p) noexcept : p_(p) {}
  releasable_handle(releasable_handle&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  releasable_handle(const releasable_handle&) = delete;
  releasable_handle& operator=(const releasable_handle&) = delete;
  releasable_handle& operator=(releasable_handle&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~releasable_handle() { reset(); }

  // Release function of the placement forms: takes the handle's address.
  static void reset_c_(void* handle) noexcept { static_cast<releasable_handle*>(handle)->reset(); }
  void reset() noexcept {
    T* p = p_;
    p_ = nullptr;
    if (p) p->release();
  }
  // Stores a new object without releasing anything (placement forms).
  void set_(T* p) noexcept { p_ = p; }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_;
};

}  // namespace mion
