// The provider's operations on Kerberos principals: canonical host names, the
// principal of the credential a usage would take, and constrained delegation.

#include <netdb.h>
#include <sys/socket.h>

#include <new>

#include "Authentication/Shared/Common/Allocator.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/Context.hpp"
#include "Authentication/Shared/GSS/Credential.hpp"
#include "Authentication/Shared/GSS/Error.hpp"
#include "Authentication/Shared/GSS/Manager.hpp"
#include "Authentication/Shared/GSS/Name.hpp"
#include "Authentication/Shared/GSS/ProviderGSSAPI.hpp"
#include "BasisClient/System/Environment.hpp"
#include "mio/base/impl/set.hpp"

namespace Authentication {
namespace GSS {

// Asks for IPv4 addresses alone, so a host known just by an IPv6 address counts as not resolving.
// On false, canonical is left untouched, and the caller chooses between skipping the host and
// using its name as given.
bool ProviderGSSAPI::getCanonicalHostname(mion::basic_string<char> const& host, mion::basic_string<char>& canonical,
                                          mion::allocator&) {
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return false;
  char const* name = nullptr;
  // The last entry that carries a name wins. The pointer leads into the resolver's list, so the
  // text has to be copied into canonical before freeaddrinfo.
  for (addrinfo* a = list; a != nullptr; a = a->ai_next)
    if (a->ai_canonname != nullptr) name = a->ai_canonname;
  if (name != nullptr) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Info,
               "Kerberos: Retrieved canonical name " << name << " for host " << host);
    canonical.assign(name);
  } else {
    canonical = host;
    // Changes just the letters a to z, whatever the locale: "db1.example" becomes "DB1.EXAMPLE",
    // with digits and dots kept. The const reference selects the reading operator[], so the
    // writable one is used just for characters that change.
    for (std::size_t i = 0; i < canonical.size(); ++i) {
      char const c = static_cast<mion::basic_string<char> const&>(canonical)[i];
      if (c >= 'a' && c <= 'z') canonical[i] = static_cast<char>(c - 'a' + 'A');
    }
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Warning,
               "Kerberos: Could not retrieve canonical name for host " << host);
  }
  freeaddrinfo(list);
  return true;
}

// Finds the principal in stages: the cached acceptor name, then a credential for one of the host
// names, then the credential for an empty name. The first two apply to GSS_C_ACCEPT alone. Both
// outputs are cleared at the start, so a caller recognises a failed search by an empty name and a
// null type.
void ProviderGSSAPI::getNameAndTypeFromCanonicalHostname(OidList const& mechanisms, unsigned int const& usage,
                                                         Error& error, mion::basic_string<char>& name,
                                                         mion::smart_ptr<Oid>& nameType) {
  name.clear();
  nameType.reset();
  mion::allocator& allocator = getAllocator();
  bool const fullTrace = TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::DebugFull;
  if (fullTrace) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
               "Kerberos: Current value of KRB5_CONFIG: " << System::Environment::getenv("KRB5_CONFIG", "unset"));
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
               "Kerberos: Current value of KRB5_KTNAME: " << System::Environment::getenv("KRB5_KTNAME", "unset"));
  }
  // Only the acceptor's principal (the host's keytab entry) is remembered: the
  // user's credential cache can change under a running process (another
  // kinit, a ticket that expired), so the initiator asks it every time.
  bool const cached = usage == static_cast<unsigned int>(GSS_C_ACCEPT);
  if (cached) {
    // Full tracing drops the remembered name, so the whole search runs again and its steps show up
    // in the trace.
    if (fullTrace && m_AcceptorName) {
      m_Lock.lockExclusive();
      m_AcceptorName.reset();
    } else {
      m_Lock.lockShared();
      if (m_AcceptorName) {
        m_AcceptorName->toString(name);
        m_AcceptorName->getNameType(nameType);
        m_Lock.unlockShared();
        return;
      }
      // The shared lock is given up before the exclusive one is taken, and another thread may fill
      // the cache in that gap. That is why the name is tested a second time below; without it the
      // search would be repeated for nothing.
      m_Lock.unlockShared();
      m_Lock.lockExclusive();
    }
    // When this test fails, the exclusive lock stays held through the search and is released at
    // the end of the method. Other usages pass by this block and hold no lock at all.
    if (m_AcceptorName) {
      m_AcceptorName->toString(name);
      m_AcceptorName->getNameType(nameType);
      m_Lock.unlockExclusive();
      return;
    }
  }

  mion::smart_ptr<Credential> credential;
  // Host names matter just to an acceptor, and just when Kerberos 5 or SPNEGO is requested;
  // otherwise the search goes straight to the empty name.
  if (cached &&
      (Oid(OID_KERBEROS5, allocator).containedIn(mechanisms) || Oid(OID_SPNEGO, allocator).containedIn(mechanisms))) {
    HostList const hosts = Manager::getInstance().getHostnames();
    if (!hosts || hosts->empty()) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Warning, "Kerberos: No host names");
    } else {
      // Holds canonical names, so aliases are tried once: if "db1" and "db1.example" both resolve
      // to "db1.example", the second is skipped.
      mion::set<mion::basic_string<char>> seen(allocator);
      Oid const hostBased(OID_NT_HOSTBASED_SERVICE, allocator);
      Oid const kerberos(OID_KERBEROS5, allocator);
      for (mion::basic_string<char> const& host : *hosts) {
        mion::basic_string<char> canonical(allocator);
        if (!getCanonicalHostname(host, canonical, allocator) || seen.count(canonical) != 0) continue;
        mion::basic_string<char> principal("qdx@", allocator);
        principal.append(canonical);
        seen.insert(canonical);
        mion::smart_ptr<Name> const principalName =
            createNameFromServicePrincipalName(principal, hostBased, kerberos, error);
        if (!principalName) continue;
        mion::smart_ptr<Credential> const found =
            createCredential(principalName, GSS_C_INDEFINITE, mechanisms, usage, error);
        // A host without a usable credential is no failure of the search: it is traced and the
        // next host gets its turn.
        if (!found) {
          mion::basic_string<char> prefix("Kerberos: Cannot get keytab entry for host: ", allocator);
          prefix.append(canonical);
          // The first credential found is kept. Later ones are just reported, so the order of the
          // host list decides which principal the acceptor gets.
          error.trace(Diagnose::Info, prefix.c_str(), __FILE__, __LINE__);
        } else if (credential) {
          AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Warning, "Kerberos: Multiple valid keytab entries");
        } else {
          credential = found;
        }
      }
    }
  }
  // Reached by every initiator call, and by an acceptor whose host names gave no credential. The
  // request goes through the Manager, not through this provider's own createCredential.
  if (!credential) {
    mion::smart_ptr<Name> empty;
    new (mion::smartptr_mem_ref(empty), allocator) Name();
    credential = Manager::getInstance().createCredential(empty, GSS_C_INDEFINITE, mechanisms, usage, error);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Kerberos: Using empty service principal name");
  }
  if (credential && m_Functions != nullptr) {
    // The library loses the name it made for an expired credential: the
    // lifetime is asked alone first, and such a credential has no name here.
    OM_uint32 minor = 0;
    OM_uint32 lifetime = 0;
    OM_uint32 const major =
        m_Functions->gss_inquire_cred(&minor, credential->getHandle(), nullptr, &lifetime, nullptr, nullptr);
    // The lifetime value is not read; the status decides. Anything but GSS_S_COMPLETE, expiry
    // included, goes into the error and drops the credential, so no name is asked from it.
    if (major != GSS_S_COMPLETE) {
      error.assign(nullptr, major, minor);
      credential.reset();
    }
  }
  mion::smart_ptr<Name> const principal = credential ? credential->getName(error) : mion::smart_ptr<Name>();
  if (principal) {
    mion::smart_ptr<Name> copy;
    // The name is copied into an object separate from the credential's. The outputs are read from
    // that copy, so this call and later ones served from the cache return the same text and type.
    new (mion::smartptr_mem_ref(copy), allocator) Name(*principal);
    copy->toString(name);
    copy->getNameType(nameType);
    // Reached just when a principal was found: after a failed search the cache stays null, and the
    // next acceptor call searches again.
    if (cached) m_AcceptorName = copy;
  }
  // Counterpart of the exclusive lock taken at the top; it covers the search with and without a
  // result.
  if (cached) m_Lock.unlockExclusive();
}

// Builds three credentials, each needing the one before: the service's own, one for the user
// obtained by the service (S4U2Self), and the delegated one made from both (S4U2Proxy). The
// error's major is checked after each step, and the first failure ends the chain with a null
// result.
mion::smart_ptr<Credential> ProviderGSSAPI::createDelegateCredentialForUser(mion::smart_ptr<Name> const& user,
                                                                            unsigned int lifetime,
                                                                            OidList const& mechanisms,
                                                                            unsigned int const& usage, Error& error) {
  mion::allocator& allocator = getAllocator();
  mion::smart_ptr<Credential> result;
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Using default client credential for the host as impersonator.");
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Info, "Creating credential for service as host.");
  mion::smart_ptr<Name> empty;
  new (mion::smartptr_mem_ref(empty), allocator) Name();
  unsigned int const both = GSS_C_BOTH;
  mion::smart_ptr<Credential> service;
  // Acquired for GSS_C_BOTH whatever usage the caller asked for, because this credential acts as
  // the impersonator in both later steps. The caller's usage and lifetime apply to the two
  // credentials built on it.
  new (mion::smartptr_mem_ref(service), allocator) CredentialGSSAPI(empty, GSS_C_INDEFINITE, mechanisms, both, error);
  mion::basic_string<char> text(allocator);
  if (error.getMajor() != 0) {
    error.toString(text);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not create default service credential:" << text);
    return result;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Info, "Creating credential for user S4U2Self.");
  mion::smart_ptr<Credential> userCredential;
  // The type of the second argument picks the constructor: a Name here, a Credential in the
  // delegation step below.
  new (mion::smartptr_mem_ref(userCredential), allocator)
      CredentialGSSAPI(service, user, lifetime, mechanisms, usage, error);
  if (error.getMajor() != 0) {
    error.toString(text);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not create user credential:" << text);
    return result;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Info, "Creating delegated credential for user S4U2Proxy.");
  new (mion::smartptr_mem_ref(result), allocator)
      CredentialGSSAPI(service, userCredential, lifetime, mechanisms, usage, error);
  if (error.getMajor() != 0) {
    error.toString(text);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Credential impersonate delegation failed:" << text);
    // The last step builds straight into result, so a failed object has to be dropped here; the
    // earlier steps return while result is still null.
    result.reset();
  }
  return result;
}

// Asks for an indefinite lifetime, as the caller has no parameter for one. The object exists
// before its status is known, so it is dropped again when the error holds a major status.
mion::smart_ptr<Credential> ProviderGSSAPI::createDelegateCredentialFromToken(mion::basic_string<char>& token,
                                                                              OidList const& mechanisms,
                                                                              unsigned int const& usage, Error& error) {
  mion::allocator& allocator = getAllocator();
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Info, "Creating credential for token.");
  mion::smart_ptr<Credential> result;
  new (mion::smartptr_mem_ref(result), allocator) CredentialGSSAPI(token, GSS_C_INDEFINITE, mechanisms, usage, error);
  if (error.getMajor() != 0) {
    mion::basic_string<char> text(allocator);
    error.toString(text);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Could not create credential from token:" << text);
    result.reset();
  }
  return result;
}

mion::smart_ptr<Context> ProviderGSSAPI::getInitDelegationContext(mion::basic_string<char> const& service,
                                                                  mion::basic_string<char> const& host) {
  mion::allocator& allocator = getAllocator();
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
             "getInitDelegationContext(): service=" << service << ", host=" << host);
  mion::basic_string<char> principal(service, allocator);
  principal.append("@");
  mion::basic_string<char> canonical(allocator);
  principal.append(getCanonicalHostname(host, canonical, allocator) ? canonical : host);
  // Local to this call: the caller sees a null context on failure, and the reason appears just in
  // the debug trace.
  Error error(allocator);
  OidList const assigned = getAssignedMechs();
  if (!assigned || assigned->empty()) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
               "ERROR::getInitDelegationContext(): Not able to obtain list of the available authentication "
               "mechanisms.");
    return mion::smart_ptr<Context>();
  }
  for (Oid const& mechanism : *assigned) {
    // A provider made for Kerberos 5 lists SPNEGO first, so that entry is passed over. The first
    // Kerberos 5 entry settles the result, and the loop does not go on to another one after a
    // failure.
    if (!mechanism.equals(OID_KERBEROS5)) continue;
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
               "getInitDelegationContext(): Used servicePrincipalName =" << principal);
    Oid const hostBased(OID_NT_HOSTBASED_SERVICE, allocator);
    mion::smart_ptr<Name> const name = createNameFromServicePrincipalName(principal, hostBased, mechanism, error);
    // No context flags are requested. On failure the returned pointer is null, which the final
    // return passes on unchanged.
    mion::smart_ptr<Context> context = createInitiatorContext(name, mechanism, 0, error);
    if (error.getMajor() != 0) {
      mion::basic_string<char> text(allocator);
      error.toString(text);
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
                 "ERROR::getInitDelegationContext(): createInitiatorContext() failed: " << text);
    }
    return context;
  }
  // Reached when the served list has no Kerberos 5, for example in a provider created for SPNEGO
  // alone.
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
             "ERROR::getInitDelegationContext(): Assigned authentication mechanisms do not contain Kerberos 5. "
             "Service Token generation is available only for Kerberos 5 mechanism.");
  return mion::smart_ptr<Context>();
}

}  // namespace GSS
}  // namespace Authentication
