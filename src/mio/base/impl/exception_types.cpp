#include "mio/base/impl/exception_types.hpp"

#include "mio/base/impl/host_hooks.hpp"

namespace mion {

namespace {
// Written during load-time registration only, read afterwards without a lock.
exception_creator registeredTypes[65536];
}  // namespace

void register_exception_type(unsigned short id, exception_creator creator) noexcept {
  exception_creator& slot = registeredTypes[id];
  if (slot == nullptr) {
    slot = creator;
    return;
  }
  if (slot == creator) return;
  mion_extern::import::abort(__FILE__, __LINE__, "Exception type is already registered", static_cast<long>(id));
}

exception_creator exception_by_type(unsigned short id) noexcept { return registeredTypes[id]; }

}  // namespace mion
