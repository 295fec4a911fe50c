#pragma once

// The process-wide entry to the GSS-API layer: holds the provider, checks each
// request's mechanism against what the provider offers, creates names,
// credentials and contexts, keeps per thread the delegated credential a
// Kerberos logon uses in place of the default one, and the host names from
// which the acceptor side forms its service principal names.

#include "Authentication/Shared/GSS/Oid.hpp"
#include "Authentication/Shared/GSS/Provider.hpp"
#include "BasisClient/Synchronization/Mutex.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/smart_ptr.hpp"
#include "mio/base/impl/vector.hpp"

namespace Authentication {
namespace GSS {

class Context;
class Credential;
class DelegatedCredentialHandle;
class Error;
class Name;

using HostList = mion::smart_ptr<mion::vector<mion::basic_string<char>>>;

// The calling thread's delegated credential; not owned (its handle clears it).
extern thread_local DelegatedCredentialHandle* delegatedCredential;

class Manager {
 public:
  Manager();
  Manager(Manager const&) = delete;
  Manager& operator=(Manager const&) = delete;
  virtual ~Manager() noexcept(false);

  // Created and initialised on first use.
  static Manager& getInstance();
  // Creates the provider once per process, also when that fails.
  void initialize();
  // Gives the provider (and the GSS library it loaded) back once the last user
  // of the client is gone; the next use creates it again.
  static void release();

  mion::smart_ptr<Provider> getProvider() const { return m_Provider; }
  // The provider's own list, null without a provider.
  OidList getProvidedMechanisms(mion::allocator& allocator);

  mion::smart_ptr<Name> createNameFromServicePrincipalName(mion::basic_string<char> const& principal,
                                                           Oid const& nameType, Oid const& mechanism, Error& error);
  void getNameAndTypeFromCanonicalHostname(OidList const& mechanisms, unsigned int const& usage, Error& error,
                                           mion::basic_string<char>& name, mion::smart_ptr<Oid>& nameType);
  mion::smart_ptr<Credential> createCredential(mion::smart_ptr<Name> const& name, unsigned int lifetime,
                                               OidList const& mechanisms, unsigned int const& usage, Error& error);
  mion::smart_ptr<Credential> createDelegateCredentialForUser(mion::smart_ptr<Name> const& user, unsigned int lifetime,
                                                              OidList const& mechanisms, unsigned int const& usage,
                                                              Error& error);
  mion::smart_ptr<Context> createInitiatorContext(mion::smart_ptr<Name> const& target, Oid const& mechanism,
                                                  unsigned int flags, Error& error);
  mion::smart_ptr<Context> createAcceptorContext(mion::smart_ptr<Credential> const& credential, Oid const& mechanism,
                                                 Error& error);

  mion::smart_ptr<DelegatedCredentialHandle> setupDelegationForUser(mion::basic_string<char> const& user, Error& error);
  mion::smart_ptr<DelegatedCredentialHandle> setDelegatedCredential(OidList const& mechanisms,
                                                                    unsigned int const& usage, Error& error,
                                                                    mion::basic_string<char>& token);
  void cleanupDelegation();
  mion::smart_ptr<Credential> getDelegatedCredential();
  void exportDelegatedCredential(mion::basic_string<char>& out, Error& error);

  void setHostnames(HostList hosts);
  HostList getHostnames();
  mion::smart_ptr<Context> getInitDelegationContext(mion::basic_string<char> const& service,
                                                    mion::basic_string<char> const& host);

 private:
  bool isOffered(Oid const& mechanism) const;
  Oid const* firstOffered(OidList const& mechanisms) const;

  mion::smart_ptr<Provider> m_Provider;
  HostList m_pHostnames;
  bool m_Initialized;
  Synchronization::Mutex m_Mutex;
};

}  // namespace GSS
}  // namespace Authentication
