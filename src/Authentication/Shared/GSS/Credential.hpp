#pragma once

// Credentials of the library: acquired for a name, obtained for a user a
// service acts for (S4U2Self, S4U2Proxy), or imported from and exported to a
// Base16 text; and the owner of the thread's delegated credential.

#include "Authentication/Shared/GSS/Oid.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/smart_ptr.hpp"

namespace Authentication {
namespace GSS {

class Error;
class Name;

class Credential {
 public:
  Credential() = default;
  Credential(Credential const&) = delete;
  Credential& operator=(Credential const&) = delete;
  virtual ~Credential() = default;
  virtual mion::smart_ptr<Name> getName(Error& error) = 0;
  virtual void exportCredential(mion::basic_string<char>& out, Error& error) = 0;
  // The library handle; null when none was obtained.
  virtual gss_cred_id_t getHandle() const = 0;
};

class CredentialGSSAPI : public Credential {
 public:
  // Acquires the credential of the name (the default one for a name without handle).
  CredentialGSSAPI(mion::smart_ptr<Name> const& name, unsigned int lifetime, OidList const& mechanisms,
                   unsigned int const& usage, Error& error);
  // S4U2Self: a credential for the user, obtained with the service's credential.
  CredentialGSSAPI(mion::smart_ptr<Credential> const& impersonator, mion::smart_ptr<Name> const& user,
                   unsigned int lifetime, OidList const& mechanisms, unsigned int const& usage, Error& error);
  // S4U2Proxy: the user's delegated credential from a local context exchange.
  CredentialGSSAPI(mion::smart_ptr<Credential> const& service, mion::smart_ptr<Credential> const& user,
                   unsigned int lifetime, OidList const& mechanisms, unsigned int const& usage, Error& error);
  // Imports an exported credential text.
  CredentialGSSAPI(mion::basic_string<char>& token, unsigned int lifetime, OidList const& mechanisms,
                   unsigned int const& usage, Error& error);
  ~CredentialGSSAPI() override;

  mion::smart_ptr<Name> getName(Error& error) override;
  void exportCredential(mion::basic_string<char>& out, Error& error) override;
  gss_cred_id_t getHandle() const override { return m_Handle; }

  static void encodeBase16(mion::basic_string<char>& out, unsigned char const* bytes, unsigned long length);
  // Appends the bytes to out; false for an odd length or a non-digit.
  static bool decodeBase16(mion::basic_string<char>& in, mion::basic_string<char>& out);
  static bool decodeBase16Char(char c, unsigned char& value);
  static void gssBufferToString(mion::basic_string<char>& out, gss_buffer_desc* buffer);

 private:
  gss_cred_id_t m_Handle;
};

// Overwrites the text of a credential before it is released.
void wipe(mion::basic_string<char>& secret);

// Owns the credential that serves as the calling thread's delegated credential.
class DelegatedCredentialHandle {
 public:
  explicit DelegatedCredentialHandle(mion::smart_ptr<Credential> const& credential);
  DelegatedCredentialHandle(DelegatedCredentialHandle const&) = delete;
  DelegatedCredentialHandle& operator=(DelegatedCredentialHandle const&) = delete;
  virtual ~DelegatedCredentialHandle();

  // A successful export hands the credential over and ends the delegation.
  void exportCredential(mion::basic_string<char>& out, Error& error);
  // The thread's delegated credential ends; the reference is released.
  void cleanup();
  mion::smart_ptr<Credential> const& getCredential() const { return m_Credential; }

 private:
  mion::smart_ptr<Credential> m_Credential;
};

}  // namespace GSS
}  // namespace Authentication
