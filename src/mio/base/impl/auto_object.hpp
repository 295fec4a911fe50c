// Holder of at most one object built in its own storage.
#pragma once

#include <new>

namespace mion {

template <class T>
class auto_object {
 public:
  auto_object() noexcept : p_(nullptr) {}
  auto_object(const auto_object&) = delete;
  auto_object& operator=(const auto_object&) = delete;
  ~auto_object() { reset(); }

  void reset() noexcept {
    T* p = p_;
    p_ = nullptr;
    if (p) p->~T();
  }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // For the code that constructs into the storage.
  void* storage_() noexcept { return storage_bytes_; }
  void set_(T* p) noexcept { p_ = p; }

 private:
  T* p_;
  alignas(T) unsigned char storage_bytes_[sizeof(T)];
};

}  // namespace mion
