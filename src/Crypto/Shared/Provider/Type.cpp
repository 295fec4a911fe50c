#include "Crypto/Shared/Provider/Type.hpp"

#include <strings.h>

namespace Crypto {
namespace Provider {

char const* Type_tostring(Type type)
{
    switch (type) {
    case MSCRYPTO:
        return "mscrypto";
    case OPENSSL:
        return "openssl";
    case VARBENCRYPTO:
        return "varbencrypto";
    case NONE:
        return "<none>";
    }
    return "<unknown>";
}

Type Type_fromstring(char const* text)
{
    if (::strcasecmp(text, "mscrypto") == 0)
        return MSCRYPTO;
    if (::strcasecmp(text, "openssl") == 0)
        return OPENSSL;
    if (::strcasecmp(text, "varbencrypto") == 0)
        return VARBENCRYPTO;
    return NONE;
}

} // namespace Provider
} // namespace Crypto
