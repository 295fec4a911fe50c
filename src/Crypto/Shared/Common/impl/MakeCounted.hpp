#pragma once

#include <new>
#include <utility>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/smartptr_handle.hpp"

namespace Crypto {
namespace impl {

// A new counted T on the allocator, held by a handle of Base; the memory goes
// back if the constructor throws.
template <class Base, class T, class... Args>
mion::smartptr_handle<Base> makeCounted(mion::allocator& allocator, Args&&... args) {
  static_assert(std::is_base_of<Base, T>::value, "T must derive from Base");
  void* memory = allocator.allocate(sizeof(T));
  T* object = nullptr;
  try {
    object = new (memory) T(std::forward<Args>(args)...);
  } catch (...) {
    allocator.deallocate(memory);
    throw;
  }
  return mion::smartptr_handle<Base>(object);
}

}  // namespace impl
}  // namespace Crypto
