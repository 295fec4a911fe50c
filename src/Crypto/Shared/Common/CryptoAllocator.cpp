#include "Crypto/Shared/Common/CryptoAllocator.hpp"

#include "BasisClient/Execution/Context.hpp"
#include "mio/base/impl/allocator.hpp"

namespace Crypto {

namespace {
constexpr unsigned int CRYPTO_COMPONENT = 6;

mion::allocator* s_cryptoAllocator = nullptr;
bool s_cryptoAllocatorMade = false;

void createCryptoAllocator(void*) {
  mion::refcounted_handle<mion::allocator> sub =
      mion::allocator::global_allocator().createSubAllocator("Crypto", mion::qesa_component(CRYPTO_COMPONENT));
  // Kept on purpose: buffers may still be released while the process ends.
  s_cryptoAllocator = sub.detach();
}
}  // namespace

mion::allocator& getAllocator() {
  Execution::runOnceUnchecked(&createCryptoAllocator, nullptr, s_cryptoAllocatorMade);
  return *s_cryptoAllocator;
}

}  // namespace Crypto
