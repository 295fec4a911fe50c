#pragma once
// Objects of the public handles live on an allocator of the library: made
// without throwing (null when memory or the constructor fails) and given back
// to the same allocator.

#include <new>

#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

template <class T, class... Args>
[[nodiscard]] T* newOnAllocator(mion::allocator& allocator, Args&&... args) noexcept {
  void* memory = allocator.allocateNoThrow(sizeof(T));
  if (memory == nullptr) return nullptr;
  try {
    // A cast rather than std::forward: an unoptimised build would emit
    // std::forward<VELQOR_Statement*> with the exported class's visibility.
    return new (memory) T(static_cast<Args&&>(args)...);
  } catch (...) {
    allocator.deallocate(memory);
    return nullptr;
  }
}

template <class T>
void deleteOnAllocator(mion::allocator& allocator, T* object) noexcept {
  if (object == nullptr) return;
  object->~T();
  allocator.deallocate(object);
}

}  // namespace VELQOR
