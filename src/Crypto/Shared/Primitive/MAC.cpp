#include "Crypto/Shared/Primitive/MAC.hpp"

#include "Crypto/Shared/Common/TraceHook.hpp"
#include "Crypto/Shared/Primitive/MD5.hpp"
#include "Crypto/Shared/Primitive/SHA1.hpp"
#include "Crypto/Shared/Primitive/SHA256.hpp"

#include <cstdio>

namespace Crypto {
namespace Primitive {

void MAC::traceNullParameters(void const* data, std::size_t length)
{
    if (!TraceHook::active(TraceHook::LevelDebug))
        return;
    char text[96];
    std::snprintf(text, sizeof text, "Null parameters! input=%p, length=%zu", data, length);
    TraceHook::write(TraceHook::LevelDebug, __FILE__, __LINE__, text);
}

mion::auto_ptr<MAC> MAC::create(Type type, mion::allocator& allocator)
{
    switch (type) {
    case TYPE_MD5:
        return Crypto::impl::makeOwned<MAC, MD5>(allocator);
    case TYPE_SHA1:
        return Crypto::impl::makeOwned<MAC, SHA1>(allocator);
    case TYPE_SHA256:
        return Crypto::impl::makeOwned<MAC, SHA256>(allocator);
    }
    return mion::auto_ptr<MAC>();
}

} // namespace Primitive
} // namespace Crypto
