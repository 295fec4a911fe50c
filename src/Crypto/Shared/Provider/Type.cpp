/*
 * Converts provider types to names and back; a new type needs an entry in both functions.
 */
#include "Crypto/Shared/Provider/Type.hpp"

#include "BasisClient/StringFunctions.hpp"

namespace Crypto {
namespace Provider {

char const* Type_tostring(Type type) {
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

Type Type_fromstring(char const* text) {
  if (BasisClient::strcasecmp(text, "mscrypto") == 0) return MSCRYPTO;
  if (BasisClient::strcasecmp(text, "openssl") == 0) return OPENSSL;
  if (BasisClient::strcasecmp(text, "varbencrypto") == 0) return VARBENCRYPTO;
  return NONE;
}

}  // namespace Provider
}  // namespace Crypto
