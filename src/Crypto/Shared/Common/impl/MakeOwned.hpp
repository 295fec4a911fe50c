#pragma once

#include <utility>

#include "mio/base/impl/auto_ptr.hpp"

namespace Crypto {
namespace impl {

// A new T on the allocator, owned by an auto pointer of Base; the memory goes
// back if the constructor throws.
template <class Base, class T, class... Args>
mion::auto_ptr<Base> makeOwned(mion::allocator& allocator, Args&&... args) {
  static_assert(std::is_base_of<Base, T>::value, "T must derive from Base");
  mion::auto_ptr<Base> owner;
  new (mion::auto_ptr_mem_ref(owner), allocator, sizeof(T)) T(std::forward<Args>(args)...);
  return owner;
}

}  // namespace impl
}  // namespace Crypto
