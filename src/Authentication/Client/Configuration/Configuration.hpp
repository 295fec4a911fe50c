#pragma once

#include "Authentication/Shared/Manager/MethodType.hpp"
#include "Crypto/Shared/Provider/Type.hpp"
#include "mio/base/impl/set.hpp"

namespace Authentication {
namespace Client {

// The per-connection restrictions of the logon: which method types may be
// offered, and which crypto back-end the methods that need one use. The order
// of offering comes from the policy, never from here.
class Configuration {
 public:
  // Connect property with the comma-separated method list.
  static char const* const cAuthenticationMethods;
  // Connect property naming the key store of the certificate logon.
  static char const* const cAuthenticationX509;
  // Connect property: true lets a Kerberos logon delegate the user's
  // credentials to the server (default false).
  static char const* const cKerberosDelegation;
  // Connect property that lets the LDAP logon, which hands the password to
  // the server, run without TLS that verified the server's certificate.
  static char const* const cAuthenticationLDAPWithoutVerifiedTLS;
  static MethodType const defaultAuthenticationMethods[9];

  explicit Configuration(mion::allocator& allocator);

  void setDefaultAuthenticationMethods();
  // Replaces the active set by the listed names (case-insensitive, split at
  // every comma, not trimmed); null or empty restores the defaults. An unknown,
  // empty or refused name raises mion::invalid_argument and keeps the old set.
  void setAuthenticationMethods(char const* list);
  bool isAuthenticationMethodActive(MethodType type) const { return m_Active.count(type) != 0; }
  void deactivateAuthenticationMethod(MethodType type) { (void)m_Active.erase(type); }

  void setCryptoProviderType(Crypto::Provider::Type type);
  Crypto::Provider::Type getCryptoProviderType() const { return m_CryptoProviderType; }

 private:
  mion::set<MethodType> m_Active;
  Crypto::Provider::Type m_CryptoProviderType;
};

}  // namespace Client
}  // namespace Authentication
