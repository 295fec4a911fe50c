#pragma once

// The GSS provider: the one object through which the layer reaches the system
// GSS-API library, and the factory of names, credentials and contexts.

#include "Authentication/Shared/GSS/Oid.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/smart_ptr.hpp"

namespace Authentication {
namespace GSS {

class Error;
class Name;
class Credential;
class Context;

// The library opened by the default provider (the platform's GSS-API library
// with the Kerberos 5 mechanism).
constexpr char const* DEFAULT_GSS_LIBRARY = "libgssapi_krb5.so.2";

class Provider {
 public:
  Provider() = default;
  Provider(Provider const&) = delete;
  Provider& operator=(Provider const&) = delete;
  virtual ~Provider() noexcept(false) = default;

  virtual mion::smart_ptr<Name> createNameFromServicePrincipalName(mion::basic_string<char> const& principal,
                                                                   Oid const& nameType, Oid const& mechanism,
                                                                   Error& error) = 0;
  virtual void getNameAndTypeFromCanonicalHostname(OidList const& mechanisms, unsigned int const& usage, Error& error,
                                                   mion::basic_string<char>& name, mion::smart_ptr<Oid>& nameType) = 0;
  virtual mion::smart_ptr<Credential> createCredential(mion::smart_ptr<Name> const& name, unsigned int lifetime,
                                                       OidList const& mechanisms, unsigned int const& usage,
                                                       Error& error) = 0;
  virtual mion::smart_ptr<Credential> createDelegateCredentialForUser(mion::smart_ptr<Name> const& user,
                                                                      unsigned int lifetime, OidList const& mechanisms,
                                                                      unsigned int const& usage, Error& error) = 0;
  virtual mion::smart_ptr<Credential> createDelegateCredentialFromToken(mion::basic_string<char>& token,
                                                                        OidList const& mechanisms,
                                                                        unsigned int const& usage, Error& error) = 0;
  virtual mion::smart_ptr<Context> createInitiatorContext(mion::smart_ptr<Name> const& target, Oid const& mechanism,
                                                          unsigned int flags, Error& error) = 0;
  virtual mion::smart_ptr<Context> createAcceptorContext(mion::smart_ptr<Credential> const& credential,
                                                         Oid const& mechanism, Error& error) = 0;
  virtual void getDisplayStatusMinor(Oid const* mechanism, unsigned int status, mion::basic_string<char>& out) = 0;
  virtual void getDisplayStatusMajor(Oid const* mechanism, unsigned int status, mion::basic_string<char>& out) = 0;
  virtual OidList getAssignedMechs() = 0;
  virtual mion::smart_ptr<Context> getInitDelegationContext(mion::basic_string<char> const& service,
                                                            mion::basic_string<char> const& host) = 0;

  // The bound entry points; null while no library is bound.
  virtual GssFunctionTable const* getFunctions() const = 0;

  // A provider over the library at path serving the mechanism (and SPNEGO),
  // or every mechanism the library implements when none is given; null on
  // failure with the error set.
  static mion::smart_ptr<Provider> createProvider(char const* path, Oid const* mechanism, Error& error);
  // The system library with Kerberos 5; on success the error is cleared.
  static mion::smart_ptr<Provider> createDefaultProvider(Error& error);
};

}  // namespace GSS
}  // namespace Authentication
