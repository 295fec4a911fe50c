#pragma once

// One authentication method of the client: the base of every method object,
// the status one evaluation step reports, the families of methods offered by
// policy, and the factory that creates a method from its type.

#include <cstddef>

#include "Authentication/Shared/Common/CodecParameterReference.hpp"
#include "Authentication/Shared/Manager/MethodType.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/vector.hpp"

namespace Crypto {
class ReferenceBuffer;
namespace Provider {
class Provider;
}
}  // namespace Crypto

namespace Authentication {

namespace GSS {
class Oid;
}

namespace Client {

// The result of one evaluation step.
enum EvalStatus : int {
  EvalStatus_NONE = 0,                // nothing produced yet
  EvalStatus_CREDENTIAL_MISSING = 1,  // no password to go on with; no output
  EvalStatus_CONTINUE = 2,            // send the output in another AUTHENTICATE
  EvalStatus_FINAL = 3,               // the last message (sent with CONNECT), or none
  EvalStatus_AUTHENTICATED = 4,       // nothing more to send
  EvalStatus_FAILED = 5               // the reason is in getError
};

// Which family of methods is offered, and in which order.
enum AuthenticationPolicy : int {
  AuthenticationPolicy_PASSWORD = 0,        // logon name and password: ldap, pbkdf2, password
  AuthenticationPolicy_ONE_CREDENTIAL = 2,  // one of the two: x509, kerberos, saml, zyrlogon, jwt
  AuthenticationPolicy_SESSIONCOOKIE = 3,   // reconnect with a session cookie
  AuthenticationPolicy_NO_CREDENTIAL = 4    // neither: x509, kerberos
};

using ParameterList = mion::vector<CodecParameterReference>;

class Method {
 public:
  Method(mion::allocator& allocator, MethodType type, char const* methodName);
  Method(Method const&) = delete;
  Method& operator=(Method const&) = delete;
  virtual ~Method();

  virtual MethodType getType() const { return m_Type; }
  virtual char const* getMethodName() const { return m_MethodName; }
  // Whether a server message is meant for this method.
  virtual bool isApplicableToken(ParameterList const& parameters) const = 0;
  // One step of the exchange: the output becomes a view on the method's own
  // message (valid until its next step), the status says what to do with it;
  // false when the step failed.
  virtual bool evaluate(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) = 0;
  virtual bool isAuthenticated() const = 0;
  virtual void setKeyStore(char const* name);
  virtual bool setPlainVerifier(void const* data, std::size_t length);
  virtual bool setMechanism(GSS::Oid const& mechanism);
  // Whether the user's credentials may be handed to the server (Kerberos).
  virtual void setCredentialDelegation(bool) {}
  virtual void getError(mion::basic_string<char>& out) const;
  virtual char const* getSessionCookieStr() const { return nullptr; }
  virtual bool verifyTicketPrefix() const { return true; }
  virtual bool needsCryptoProvider() const { return false; }

  // The first name given sticks; later calls only tell whether they name the
  // same bytes. Null or empty is refused.
  bool setLogonName(void const* data, std::size_t length);
  bool setLogonName(char const* text);
  bool setLogonName(mion::basic_string<char> const& name) { return setLogonName(name.data(), name.size()); }
  mion::basic_string<char> const& getLogonName() const { return m_LogonName; }

  // The provider given by the driver, else the default configuration's, kept.
  Crypto::Provider::Provider* getProvider();
  void setProvider(Crypto::Provider::Provider* provider) { m_Provider = provider; }
  mion::allocator& getAllocator() const { return m_Allocator; }

  // A new method object on the allocator, or null for a type the client does
  // not offer or a password method without a logon name.
  static Method* createInitiator(MethodType type, void const* logonName, std::size_t length,
                                 mion::allocator& allocator);
  static Method* createInitiator(MethodType type, char const* logonName, mion::allocator& allocator);
  // Ends a method made by createInitiator and returns its memory.
  static void destroy(Method* method);

  // Walks the method types of a policy in offering order.
  class Iter {
   public:
    Iter(mion::allocator& allocator, AuthenticationPolicy policy)
        : m_Policy(policy), m_Allocator(allocator), m_Current(MethodType_NONE) {}
    // Moves to the next type; false at the end of the policy's list.
    bool getNext();
    MethodType getMethodType() const { return m_Current; }
    // Whether Kerberos 5 can be offered.
    bool initMethodKerberos();
    static bool isInternalPasswordMethodType(MethodType type) {
      return type == MethodType_PASSWORD || type == MethodType_PBKDF2;
    }

   private:
    AuthenticationPolicy m_Policy;
    mion::allocator& m_Allocator;
    MethodType m_Current;
  };

 protected:
  mion::allocator& m_Allocator;
  MethodType m_Type;
  char const* m_MethodName;
  mion::basic_string<char> m_LogonName;
  Crypto::Provider::Provider* m_Provider;
};

}  // namespace Client
}  // namespace Authentication
