#include "mio/base/impl/string_add.hpp"

#include <new>

#include "mio/base/impl/refcounted.hpp"

namespace mion {
namespace impl {

namespace {

using AllocatorHandle = refcounted_handle<allocator>;

// Held until process exit and never destroyed, so strings written to streams by other
// exit-time code still find it.
AllocatorHandle& stringAddHandle() {
  alignas(AllocatorHandle) static unsigned char storage[sizeof(AllocatorHandle)];
  static AllocatorHandle* handle = ::new (storage)
      AllocatorHandle(allocator::global_allocator().createSubAllocator("mio::impl::StringAdd", qesa_component()));
  return *handle;
}

// Made while the library loads.
[[maybe_unused]] const bool g_stringAddMade = (stringAddHandle(), true);

}  // namespace

allocator& StringAddAllocator::get_allocator() { return *stringAddHandle(); }

}  // namespace impl
}  // namespace mion
