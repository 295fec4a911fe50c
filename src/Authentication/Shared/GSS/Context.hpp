#pragma once

// A security context of the library: the initiator side produces the tokens
// of the Kerberos logon, the acceptor side consumes them.

#include "Authentication/Shared/GSS/GssApi.hpp"
#include "mio/base/impl/smart_ptr.hpp"

namespace Authentication {
namespace GSS {

class Credential;
class Error;
class Name;
class Oid;

class Context {
 public:
  Context() = default;
  Context(Context const&) = delete;
  Context& operator=(Context const&) = delete;
  virtual ~Context() = default;

  // One step; the output token is allocated from the authentication allocator
  // and belongs to the caller (null and 0 when there is none).
  virtual bool initSecContext(void const* input, unsigned long inputLength, void*& output, unsigned long& outputLength,
                              Error& error) = 0;
  virtual bool acceptSecContext(void const* input, unsigned long inputLength, void*& output,
                                unsigned long& outputLength, Error& error) = 0;
  virtual bool isEstablished(Error& error) = 0;
  virtual mion::smart_ptr<Name> getSrcName(Error& error) = 0;
  virtual gss_ctx_id_t getContextHandle() = 0;

  // Request flags, open to the owner until the first step.
  OM_uint32 getRequestFlags() const { return m_RequestFlags; }
  void addRequestFlags(OM_uint32 flags) { m_RequestFlags |= flags; }
  // The flags the library granted at the last step.
  OM_uint32 getReturnedFlags() const { return m_ReturnedFlags; }

 protected:
  OM_uint32 m_RequestFlags = 0;
  OM_uint32 m_ReturnedFlags = 0;
};

class ContextGSSAPI : public Context {
 public:
  // An initiator context towards the target; Kerberos 5 takes the thread's
  // delegated credential, if any, else the default credential.
  ContextGSSAPI(mion::smart_ptr<Name> const& target, Oid const& mechanism, unsigned int flags, Error& error);
  // An acceptor context with the credential.
  ContextGSSAPI(mion::smart_ptr<Credential> const& credential, Oid const& mechanism, Error& error);
  ~ContextGSSAPI() override;

  bool initSecContext(void const* input, unsigned long inputLength, void*& output, unsigned long& outputLength,
                      Error& error) override;
  bool acceptSecContext(void const* input, unsigned long inputLength, void*& output, unsigned long& outputLength,
                        Error& error) override;
  bool isEstablished(Error& error) override;
  mion::smart_ptr<Name> getSrcName(Error& error) override;
  gss_ctx_id_t getContextHandle() override { return m_Handle; }

 private:
  // The library's table when there is a provider and a library context; else
  // null with GSS_S_CALL_INACCESSIBLE_READ in the error.
  GssFunctionTable const* established(Error& error) const;
  bool copyToken(gss_buffer_desc& token, GssFunctionTable const& gss, void*& output, unsigned long& outputLength,
                 bool always);

  Oid const* m_Mechanism;
  mion::smart_ptr<Name> m_Target;
  mion::smart_ptr<Credential> m_Credential;
  gss_ctx_id_t m_Handle;
  bool m_Spnego;
};

}  // namespace GSS
}  // namespace Authentication
