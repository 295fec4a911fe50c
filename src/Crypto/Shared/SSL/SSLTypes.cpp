/*
 * Turns SSL enumeration values into text by table lookup, and finds a protocol version by
 * searching the same names.
 */
#include "Crypto/Shared/SSL/SSLTypes.hpp"

#include <strings.h>

namespace Crypto {
namespace SSL {

namespace {
template <int N>
char const* nameOf(char const* const (&names)[N], int value) {
  // The position in the table is the enum value, so both must keep the same order; 5 in a table of
  // five gives "INVALID".
  return value >= 0 && value < N ? names[value] : "INVALID";
}
}  // namespace

char const* convertContextTypeToString(int type) {
  static char const* const names[] = {"EXTERNAL", "INTERNAL", "SYSTEMPKI", "DATABASE_REPLICATION", "HTTPS"};
  return nameOf(names, type);
}

char const* protocolversion_tostring(int version) {
  static char const* const names[] = {"ssl30", "tls10", "tls11", "tls12", "max"};
  return nameOf(names, version);
}

ProtocolVersion protocolversion_fromstring(char const* text) {
  // MAX takes part, so "max" is accepted; null matches nothing.
  for (int v = SSL30; v <= MAX; ++v) {
    if (text != nullptr && strcasecmp(text, protocolversion_tostring(v)) == 0) return static_cast<ProtocolVersion>(v);
  }
  return TLS12;
}

char const* sessioncachemode_tostring(int mode) {
  static char const* const names[] = {"off", "client", "server", "both"};
  return nameOf(names, mode);
}

}  // namespace SSL
}  // namespace Crypto
