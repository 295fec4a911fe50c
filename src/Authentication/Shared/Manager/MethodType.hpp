#pragma once

namespace Authentication {

// The authentication methods the client knows. The configuration names are
// what the "authenticationMethods" connect property lists.
enum MethodType : int {
  MethodType_NONE = 0,
  MethodType_PASSWORD = 1,
  MethodType_KERBEROS = 2,
  MethodType_SAML = 3,
  MethodType_ZYRLOGON = 4,
  MethodType_SESSIONCOOKIE = 5,
  MethodType_X509 = 6,
  MethodType_SPNEGO = 7,
  MethodType_JWT = 8,
  MethodType_LDAP = 9,
  MethodType_PBKDF2 = 10
};

// The configuration name; "<unknown>" above 10.
char const* MethodType_tostring(MethodType type);
// Case-insensitive over the names of 1 to 10; anything else, "<none>" too, is 0.
MethodType MethodType_fromstring(char const* name);

}  // namespace Authentication
