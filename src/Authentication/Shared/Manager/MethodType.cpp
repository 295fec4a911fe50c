/*
 * Maps authentication method numbers to configuration names and back through one table indexed by
 * the enum value.
 */
#include "Authentication/Shared/Manager/MethodType.hpp"

#include "BasisClient/StringFunctions.hpp"

namespace Authentication {

namespace {
// Entries must follow the enum order, since the value is the index: 3 gives "saml". A new last
// method needs kLast moved too.
char const* const kNames[] = {"<none>", "password", "kerberos", "saml", "zyrlogon", "sessioncookie",
                              "x509",   "spnego",   "jwt",      "ldap", "pbkdf2"};
constexpr int kLast = MethodType_PBKDF2;
}  // namespace

char const* MethodType_tostring(MethodType type) {
  int const value = static_cast<int>(type);
  return value >= 0 && value <= kLast ? kNames[value] : "<unknown>";
}

MethodType MethodType_fromstring(char const* name) {
  if (name == nullptr) return MethodType_NONE;
  for (int value = 1; value <= kLast; ++value)
    if (BasisClient::strcasecmp(name, kNames[value]) == 0) return static_cast<MethodType>(value);
  return MethodType_NONE;
}

}  // namespace Authentication
