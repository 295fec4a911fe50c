/*
 * Supplies the default behaviour shared by the client's logon methods, the factory that turns a
 * method type into an object, and the iterator that yields a policy's types in offering order. The
 * driver's initialize walks the iterator, passes each type the configuration allows to the factory
 * and keeps the resulting objects until it ends them with destroy. Each object holds a reference
 * to the allocator it was made on, which therefore has to outlive it.
 */
#include "Authentication/Client/Manager/Method.hpp"

#include <cstring>
#include <new>

#include "Authentication/Client/Manager/MethodExternal.hpp"
#include "Authentication/Client/Manager/MethodGSS.hpp"
#include "Authentication/Client/Manager/MethodLDAP.hpp"
#include "Authentication/Client/Manager/MethodSCRAMPBKDF2SHA256.hpp"
#include "Authentication/Client/Manager/MethodSCRAMSHA256.hpp"
#include "Authentication/Client/Manager/MethodX509.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/Manager.hpp"
#include "Authentication/Shared/GSS/Oid.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"

namespace Authentication {
namespace Client {

namespace {
// The object on the allocator, constructed from the arguments and the allocator.
template <class T, class... Arguments>
Method* make(mion::allocator& allocator, Arguments... arguments) {
  void* memory = allocator.allocate(sizeof(T));
  try {
    // The allocator goes last, so a class built through make needs a constructor with that
    // parameter order.
    return new (memory) T(arguments..., allocator);
  } catch (...) {
    // Placement new does not give back the memory when the constructor throws, so the block is
    // returned here.
    allocator.deallocate(memory);
    throw;
  }
}

// Text of a logon name for a trace record; names are not secrets.
struct Name {
  void const* data;
  std::size_t length;
};
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               Name const& name) {
  // Written by length, because the bytes need not end with a null character.
  for (std::size_t i = 0; i < name.length; ++i) os << static_cast<char const*>(name.data)[i];
  return os;
}
}  // namespace

Method::Method(mion::allocator& allocator, MethodType type, char const* methodName)
    : m_Allocator(allocator), m_Type(type), m_MethodName(methodName), m_LogonName(allocator), m_Provider(nullptr) {}

Method::~Method() = default;

void Method::setKeyStore(char const*) {}

// True by default, so a method that uses no password does not make the driver's setPlainVerifier
// fail.
bool Method::setPlainVerifier(void const*, std::size_t) { return true; }

bool Method::setMechanism(GSS::Oid const&) { return false; }

// Leaves the text as it is; the driver passes an empty string and records an error only if it
// comes back filled.
void Method::getError(mion::basic_string<char>&) const {}

bool Method::setLogonName(void const* data, std::size_t length) {
  if (data == nullptr || length == 0) return false;
  if (m_LogonName.empty()) {
    m_LogonName.assign(static_cast<char const*>(data), length);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "set logon name=" << m_LogonName);
    return true;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
             "comparing logon name=" << Name{data, length} << " with existing logon name=" << m_LogonName);
  // Compares exact bytes: after USER1 was stored, user1 returns false and USER1 stays.
  return m_LogonName.size() == length && std::memcmp(m_LogonName.data(), data, length) == 0;
}

bool Method::setLogonName(char const* text) { return setLogonName(text, text != nullptr ? std::strlen(text) : 0); }

Crypto::Provider::Provider* Method::getProvider() {
  // Looked up on first use only if the driver set no provider, then kept for later calls.
  if (m_Provider == nullptr) m_Provider = Crypto::Provider::Provider::getInstance();
  return m_Provider;
}

Method* Method::createInitiator(MethodType type, void const* logonName, std::size_t length,
                                mion::allocator& allocator) {
  // The LDAP, PBKDF2 and PASSWORD cases give null without a logon name, while Kerberos is built
  // with or without one. The types below them are constructed without the name; they can receive
  // it later through setLogonName, which the driver calls before handing over the password.
  switch (type) {
    case MethodType_PASSWORD:
      return logonName != nullptr ? make<MethodSCRAMSHA256::Initiator>(allocator, logonName, length) : nullptr;
    case MethodType_PBKDF2:
      return logonName != nullptr ? make<MethodSCRAMPBKDF2SHA256::Initiator>(allocator, logonName, length) : nullptr;
    case MethodType_KERBEROS:
      return make<MethodGSS::Initiator>(allocator, logonName, length);
    case MethodType_LDAP:
      return logonName != nullptr ? make<MethodLDAP::Initiator>(allocator, logonName, length) : nullptr;
    case MethodType_X509:
      return make<MethodX509>(allocator);
    case MethodType_JWT:
      return make<MethodJWT>(allocator);
    case MethodType_SAML:
      return make<MethodSAML>(allocator);
    case MethodType_ZYRLOGON:
      return make<MethodZYRLogon::Initiator>(allocator);
    case MethodType_SESSIONCOOKIE:
      return make<MethodSessionCookie::Initiator>(allocator);
    case MethodType_SPNEGO:
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Warning,
                 "Cannot create authentication method: SPNEGO not supported in client");
      return nullptr;
    default:
      // Methods this client does not build are simply not offered.
      return nullptr;
  }
}

Method* Method::createInitiator(MethodType type, char const* logonName, mion::allocator& allocator) {
  std::size_t const length = logonName != nullptr ? std::strlen(logonName) : 0;
  // An empty string is turned into null, because the other overload tests only the pointer to
  // decide whether there is a name.
  return createInitiator(type, length != 0 ? logonName : nullptr, length, allocator);
}

void Method::destroy(Method* method) {
  if (method == nullptr) return;
  // The reference is a member, so it is fetched before the destructor ends the object; likewise
  // the block's start, which the cast finds even if Method is not at the beginning of the derived
  // object.
  mion::allocator& allocator = method->m_Allocator;
  void* memory = dynamic_cast<void*>(method);
  method->~Method();
  allocator.deallocate(memory);
}

bool Method::Iter::getNext() {
  // MethodType_NONE is both the starting position and the end mark: a current type with no
  // successor in the policy leaves next at NONE and ends the walk, with m_Current staying on the
  // last type.
  MethodType next = MethodType_NONE;
  switch (m_Policy) {
    case AuthenticationPolicy_ONE_CREDENTIAL:
      switch (m_Current) {
        case MethodType_NONE:
          next = MethodType_X509;
          break;
        case MethodType_X509:
          // Without Kerberos 5 the walk passes straight from X509 to SAML, so the types behind it
          // are still offered.
          next = initMethodKerberos() ? MethodType_KERBEROS : MethodType_SAML;
          break;
        case MethodType_KERBEROS:
          next = MethodType_SAML;
          break;
        case MethodType_SAML:
          next = MethodType_ZYRLOGON;
          break;
        case MethodType_ZYRLOGON:
          next = MethodType_JWT;
          break;
        default:
          break;
      }
      break;
    case AuthenticationPolicy_SESSIONCOOKIE:
      // A list of one: the first call yields the type, the second finds it current and ends.
      if (m_Current != MethodType_SESSIONCOOKIE) next = MethodType_SESSIONCOOKIE;
      break;
    case AuthenticationPolicy_NO_CREDENTIAL:
      if (m_Current == MethodType_NONE)
        next = MethodType_X509;
      else if (m_Current == MethodType_X509 && initMethodKerberos())
        next = MethodType_KERBEROS;
      break;
    default:
      // Also serves policy values without a case of their own. The walk is LDAP, PBKDF2, PASSWORD,
      // then false.
      switch (m_Current) {
        case MethodType_NONE:
          next = MethodType_LDAP;
          break;
        case MethodType_LDAP:
          next = MethodType_PBKDF2;
          break;
        case MethodType_PBKDF2:
          next = MethodType_PASSWORD;
          break;
        default:
          break;
      }
      break;
  }
  if (next == MethodType_NONE) return false;
  m_Current = next;
  return true;
}

bool Method::Iter::initMethodKerberos() {
  GSS::OidList const mechanisms = GSS::Manager::getInstance().getProvidedMechanisms(m_Allocator);
  // No mechanisms at all is an ordinary result and goes untraced here; the error record below is
  // for a library that offers mechanisms but not Kerberos 5.
  if (!mechanisms || mechanisms->empty()) return false;
  if (GSS::Oid(GSS::OID_KERBEROS5, m_Allocator).containedIn(mechanisms)) return true;
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
             "Kerberos initialization failed - Kerberos 5 not provided by the lib");
  return false;
}

}  // namespace Client
}  // namespace Authentication
