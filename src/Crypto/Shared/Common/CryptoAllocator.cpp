#include "Crypto/Shared/Common/CryptoAllocator.hpp"

#include "mio/base/impl/allocator.hpp"

namespace Crypto {

namespace {
constexpr unsigned int CRYPTO_COMPONENT = 6;

mion::allocator* createCryptoAllocator()
{
    mion::refcounted_handle<mion::allocator> sub =
        mion::allocator::global_allocator().createSubAllocator("Crypto", mion::qesa_component(CRYPTO_COMPONENT));
    // Kept on purpose: buffers may still be released while the process ends.
    return sub.detach();
}
} // namespace

mion::allocator& getAllocator()
{
    static mion::allocator* const instance = createCryptoAllocator();
    return *instance;
}

} // namespace Crypto
