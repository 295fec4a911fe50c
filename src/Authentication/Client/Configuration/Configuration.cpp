/*
 * Holds which authentication methods a client may use and which crypto provider type is set.
 * Construction fills the active set with the defaults. A comma-separated list then replaces that
 * set as a whole, while a null or empty list brings the defaults back. An unknown name ends in an
 * exception and leaves the active set as it was.
 */
#include "Authentication/Client/Configuration/Configuration.hpp"

#include <cstring>

#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Authentication {
namespace Client {

char const* const Configuration::cAuthenticationMethods = "authenticationMethods";
char const* const Configuration::cAuthenticationX509 = "authenticationX509";
char const* const Configuration::cKerberosDelegation = "kerberosDelegation";
char const* const Configuration::cAuthenticationLDAPWithoutVerifiedTLS = "authenticationLDAPWithoutVerifiedTLS";
// The order carries no preference into m_Active, because the entries are inserted into a set.
MethodType const Configuration::defaultAuthenticationMethods[9] = {
    MethodType_PASSWORD, MethodType_PBKDF2, MethodType_LDAP,     MethodType_SAML,         MethodType_JWT,
    MethodType_ZYRLOGON, MethodType_X509,   MethodType_KERBEROS, MethodType_SESSIONCOOKIE};

namespace {
// Never returns, so the parsing loop can insert the type right after its check. The name replaces
// $method$ in the message.
[[noreturn]] void throwUnknownMethod(char const* name) {
  mion::invalid_argument e(__FILE__, __LINE__,
                           "Unknown authentication method: $method$ => supported values: "
                           "password,pbkdf2,ldap,saml,jwt,zyrlogon,x509,kerberos,sessioncookie (spaces are not "
                           "allowed) e.g. password,saml,jwt");
  e << mion::msgarg_text("method", name);
  mion::tThrow(e);
}
}  // namespace

Configuration::Configuration(mion::allocator& allocator)
    : m_Active(allocator), m_CryptoProviderType(Crypto::Provider::NONE) {
  setDefaultAuthenticationMethods();
}

void Configuration::setDefaultAuthenticationMethods() {
  m_Active.clear();
  for (MethodType type : defaultAuthenticationMethods) m_Active.insert(type);
}

void Configuration::setAuthenticationMethods(char const* list) {
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Set authentication methods: " << (list != nullptr ? list : ""));
  if (list == nullptr || *list == '\0') {
    setDefaultAuthenticationMethods();
    return;
  }
  mion::allocator& allocator = m_Active.get_allocator();
  // Names are collected here first, so a throw halfway through the list cannot leave m_Active
  // partly changed. A repeated name has no further effect.
  mion::set<MethodType> chosen(allocator);
  mion::basic_string<char> name(allocator);
  for (char const* start = list;;) {
    char const* comma = std::strchr(start, ',');
    // For "saml,jwt" the first pass takes 4 characters and moves start to offset 5; the second
    // finds no comma, takes the remaining 3 and ends the loop. Blanks are not trimmed.
    std::size_t const length = comma != nullptr ? static_cast<std::size_t>(comma - start) : std::strlen(start);
    name.assign(start, length);
    MethodType const type = MethodType_fromstring(name.c_str());
    // SPNEGO is refused like an unknown name, although it has its own method type.
    if (type == MethodType_NONE || type == MethodType_SPNEGO) throwUnknownMethod(name.c_str());
    chosen.insert(type);
    if (comma == nullptr) break;
    start = comma + 1;
  }
  m_Active.swap(chosen);
}

void Configuration::setCryptoProviderType(Crypto::Provider::Type type) {
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
             "Set crypto provider type: " << Crypto::Provider::Type_tostring(type));
  m_CryptoProviderType = type;
}

}  // namespace Client
}  // namespace Authentication
