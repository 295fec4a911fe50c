/*
 * Declares the concrete provider, whose constructors do the whole set-up and report through the
 * Error argument; an instance is usable just when that error's major status is zero. The function
 * table belongs to the instance, and getFunctions lends it out until releaseLibrary frees it. The
 * assigned mechanisms decide which status codes get a text and whether a delegation context can be
 * made, while the acceptor's principal is cached across calls under a lock.
 */
#pragma once

// The provider over the system GSS-API library: opened with the dynamic
// loader, its entry points bound by name into a table that every GSS object
// calls through; never linked.

#include "Authentication/Shared/GSS/Provider.hpp"
#include "BasisClient/Synchronization/ReadWriteLock.hpp"

namespace Authentication {
namespace GSS {

class ProviderGSSAPI : public Provider {
 public:
  // Serves every mechanism the library implements.
  ProviderGSSAPI(char const* path, Error& error);
  // Serves the mechanism, with SPNEGO in front of any other.
  ProviderGSSAPI(char const* path, Oid const* mechanism, Error& error);
  ~ProviderGSSAPI() noexcept(false) override;

  bool loadLibrary(Error& error);
  bool releaseLibrary(Error& error);
  // Asks the library on each call; gives an empty list while no table is bound.
  OidList getImplementedMechs(Error& error);

  mion::smart_ptr<Name> createNameFromServicePrincipalName(mion::basic_string<char> const& principal,
                                                           Oid const& nameType, Oid const& mechanism,
                                                           Error& error) override;
  // Leaves name empty and nameType null when no principal is found.
  void getNameAndTypeFromCanonicalHostname(OidList const& mechanisms, unsigned int const& usage, Error& error,
                                           mion::basic_string<char>& name, mion::smart_ptr<Oid>& nameType) override;
  mion::smart_ptr<Credential> createCredential(mion::smart_ptr<Name> const& name, unsigned int lifetime,
                                               OidList const& mechanisms, unsigned int const& usage,
                                               Error& error) override;
  // Returns null on failure, with the reason in the error, as does the token variant.
  mion::smart_ptr<Credential> createDelegateCredentialForUser(mion::smart_ptr<Name> const& user, unsigned int lifetime,
                                                              OidList const& mechanisms, unsigned int const& usage,
                                                              Error& error) override;
  mion::smart_ptr<Credential> createDelegateCredentialFromToken(mion::basic_string<char>& token,
                                                                OidList const& mechanisms, unsigned int const& usage,
                                                                Error& error) override;
  mion::smart_ptr<Context> createInitiatorContext(mion::smart_ptr<Name> const& target, Oid const& mechanism,
                                                  unsigned int flags, Error& error) override;
  mion::smart_ptr<Context> createAcceptorContext(mion::smart_ptr<Credential> const& credential, Oid const& mechanism,
                                                 Error& error) override;
  void getDisplayStatusMinor(Oid const* mechanism, unsigned int status, mion::basic_string<char>& out) override;
  void getDisplayStatusMajor(Oid const* mechanism, unsigned int status, mion::basic_string<char>& out) override;
  OidList getAssignedMechs() override;
  // Takes no Error: a failure shows as a null context and a trace entry.
  mion::smart_ptr<Context> getInitDelegationContext(mion::basic_string<char> const& service,
                                                    mion::basic_string<char> const& host) override;
  GssFunctionTable const* getFunctions() const override { return m_Functions; }

  // The canonical name of the host, else the host in capitals; false only
  // when the host does not resolve.
  static bool getCanonicalHostname(mion::basic_string<char> const& host, mion::basic_string<char>& canonical,
                                   mion::allocator& allocator);
  static mion::basic_string<char>& printOIDDesc(gss_OID_desc const* desc, mion::basic_string<char>& out,
                                                mion::allocator& allocator);
  static mion::basic_string<char>& printOIDSetDesc(gss_OID_set_desc const* set, mion::basic_string<char>& out,
                                                   mion::allocator& allocator);

 private:
  void construct(char const* path, Oid const* mechanism, Error& error);
  void displayStatus(Oid const* mechanism, unsigned int status, int type, mion::basic_string<char>& out);

  // Unset if construction failed; otherwise holds at least one mechanism.
  OidList m_AssignedMechs;
  GssFunctionTable* m_Functions;
  // True when loadLibrary opened m_Library itself; releaseLibrary closes the handle just then.
  bool m_LibraryOwned;
  // The principal last found for GSS_C_ACCEPT, null until there is one; changed just while m_Lock
  // is held exclusively.
  mion::smart_ptr<Name> m_AcceptorName;
  // Held exclusively through a whole acceptor lookup, so threads that miss the cache together do
  // not all search the host names.
  Synchronization::ReadWriteLock m_Lock;
  void* m_Library;
  // Set before the load, which opens this path, and emptied again when construction fails.
  mion::basic_string<char> m_Path;
};

}  // namespace GSS
}  // namespace Authentication
