#pragma once

// The Kerberos logon over GSS-API, method name "GSS". Every message is
// [name, [mechanism OID as dotted text, request type (one byte), ...]]:
//   client: 1 client principal's name type and name
//   server: 2 service principal's name type and name (and the logon name)
//   client: 3 context token          server: 4 next token, or 6 last token
//   client: 5 (context established, with the last token when there is one)
//   server: 7 session cookie, in the CONNECT reply
// The context asks for mutual authentication and the logon fails when the
// server did not prove itself; credentials are delegated only on request.

#include <initializer_list>

#include "Authentication/Client/Manager/Method.hpp"
#include "Authentication/Shared/GSS/Error.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/smart_ptr.hpp"

namespace Authentication {

namespace GSS {
class Context;
class DelegatedCredentialHandle;
class Name;
class Oid;

namespace Token {
// The request type byte of every message; 8 and above are refused.
enum Type : unsigned char {
  ServicePrincipalNameRequest = 1,
  ServicePrincipalNameReply = 2,
  UnestablishedRequest = 3,
  UnestablishedReply = 4,
  EstablishedRequest = 5,
  EstablishedReply = 6,
  ConnectReply = 7
};
}  // namespace Token
}  // namespace GSS

namespace Client {

class MethodGSS : public Method {
 public:
  enum InternalStatus : int {
    INITIAL = 0,
    REJECTED = 1,
    SERVICE_PRINCIPAL_NAME_REQUESTED = 2,
    CONTINUE = 3,
    COMPLETE = 4,  // not used by the initiator
    ESTABLISHED = 5,
    AUTHENTICATED = 6,  // never entered by the initiator
    ERROR = 7
  };
  static char const* const internalStatusText[8];

  class AbstractGSSInitiator;
  class Initiator;

  ~MethodGSS() override;

  // ["GSS", [mechanism, ...]] with this method's mechanism.
  bool isApplicableToken(ParameterList const& parameters) const override;
  bool isAuthenticated() const override { return m_internalStatus == AUTHENTICATED; }
  bool setMechanism(GSS::Oid const& mechanism) override;
  // The status of the last GSS-API call that reported one, else why the
  // exchange refused the logon.
  void getError(mion::basic_string<char>& out) const override;

  InternalStatus getInternalStatus() const { return m_internalStatus; }

 protected:
  explicit MethodGSS(mion::allocator& allocator);
  // Ends the exchange: ERROR (REJECTED stays), status failed; false.
  bool setErrorStatus(EvalStatus& status);

  InternalStatus m_internalStatus;
  Crypto::DynamicBuffer m_Output;
  mutable GSS::Error m_GssError;
  mion::smart_ptr<GSS::Context> m_Context;
  mion::smart_ptr<GSS::Oid> m_Mechanism;
  mion::basic_string<char> m_Refusal;
};

class MethodGSS::AbstractGSSInitiator : public MethodGSS {
 protected:
  explicit AbstractGSSInitiator(mion::allocator& allocator);
  // Creates the initiator context for the service principal once.
  bool establishContext(GSS::Oid const& nameType, mion::basic_string<char> const& servicePrincipalName);

  mion::smart_ptr<GSS::Name> m_TargetName;
  bool m_Delegation;
};

class MethodGSS::Initiator : public MethodGSS::AbstractGSSInitiator {
 public:
  Initiator(void const* logonName, std::size_t length, mion::allocator& allocator);
  ~Initiator() override;

  bool evaluate(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) override;
  // An exported credential in Base16 to log on with in place of the default credential.
  bool setPlainVerifier(void const* data, std::size_t length) override;
  void setCredentialDelegation(bool requested) override { m_Delegation = requested; }
  char const* getSessionCookieStr() const override;

 private:
  bool initTokenCredential();
  void getClientName(mion::basic_string<char>& name, mion::smart_ptr<GSS::Oid>& nameType);
  bool parseInput(ParameterList const& input, ParameterList& token, unsigned char& requestType);
  bool createServicePrincipalNameRequest(Crypto::ReferenceBuffer& output, EvalStatus& status);
  bool parseServicePrincipalNameReply(ParameterList const& token, CodecParameterReference& logonName);
  bool createUnestablishedRequest(Crypto::ReferenceBuffer& output, EvalStatus& status);
  bool processGssToken(ParameterList const& token, unsigned char requestType, Crypto::ReferenceBuffer& output,
                       EvalStatus& status);
  bool processEstablishedRequest(ParameterList const& token, unsigned char requestType, Crypto::ReferenceBuffer& output,
                                 EvalStatus& status);
  struct Value {
    void const* data;
    std::size_t length;
  };
  // [name, [mechanism, type, values...]] into the output buffer; false after a trace.
  bool writeMessage(unsigned char requestType, std::initializer_list<Value> values, Crypto::ReferenceBuffer& output);

  mion::basic_string<char> m_SessionCookie;
  mion::basic_string<char> m_CredentialToken;
  mion::smart_ptr<GSS::DelegatedCredentialHandle> m_DelegatedCredential;
};

}  // namespace Client
}  // namespace Authentication
