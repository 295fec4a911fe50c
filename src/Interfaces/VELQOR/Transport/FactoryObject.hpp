#pragma once
// Construction in memory of a named allocator and the matching destruction:
// the factory's objects are never released with the global delete. Owners keep
// them in mion::auto_ptr, which destroys the same way.

#include <new>
#include <utility>

#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

// Builds T in memory of allocator; a throwing constructor returns the memory.
template <class T, class... Args>
[[nodiscard]] T* createOn(mion::allocator& allocator, Args&&... args) {
  void* memory = allocator.allocate(sizeof(T));
  try {
    return new (memory) T(std::forward<Args>(args)...);
  } catch (...) {
    allocator.deallocate(memory);
    throw;
  }
}

// Destroys through the virtual destructor; the memory starts at the most-derived object.
template <class T>
void destroyOn(mion::allocator& allocator, T* object) noexcept {
  if (object != nullptr) {
    void* memory = dynamic_cast<void*>(object);
    object->~T();
    allocator.deallocate(memory);
  }
}

}  // namespace VELQOR
