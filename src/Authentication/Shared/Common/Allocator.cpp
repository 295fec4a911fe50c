/*
 * Hands out the layer's one allocator, which the first call of getAllocator creates.
 */
#include "Authentication/Shared/Common/Allocator.hpp"

#include "BasisClient/Execution/Context.hpp"
#include "mio/base/impl/allocator.hpp"

namespace Authentication {

namespace {
constexpr unsigned int AUTHENTICATION_COMPONENT = 6;

mion::allocator* s_authenticationAllocator = nullptr;
bool s_authenticationAllocatorMade = false;

void createAuthenticationAllocator(void*) {
  // detach takes the pointer out of the counted handle; otherwise the handle would give up its
  // reference at the end of this function.
  mion::refcounted_handle<mion::allocator> sub = mion::allocator::global_allocator().createSubAllocator(
      "Authentication", mion::qesa_component(AUTHENTICATION_COMPONENT));
  // Kept on purpose: process-wide objects of the layer live until the end.
  s_authenticationAllocator = sub.detach();
}
}  // namespace

mion::allocator& getAllocator() {
  // Has to precede the dereference, as the pointer is null until the creating function has run.
  Execution::runOnceUnchecked(&createAuthenticationAllocator, nullptr, s_authenticationAllocatorMade);
  return *s_authenticationAllocator;
}

}  // namespace Authentication
