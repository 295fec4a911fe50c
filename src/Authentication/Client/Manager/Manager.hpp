#pragma once

// The client side of the logon dialogue as a whole: prepares the methods that
// may be offered, builds the initial request from every method's first message,
// hands each server reply to the one method that recognises it and wraps that
// method's answer for the next request. It knows nothing of packets: the logon
// handshake carries the messages in AUTHENTICATION parts.

#include <cstddef>

#include "Authentication/Client/Manager/Method.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/smart_ptr.hpp"
#include "mio/base/impl/vector.hpp"

namespace Authentication {
namespace Client {

class Configuration;

class Manager {
 public:
  class Initiator;

  Manager(Manager const&) = delete;
  Manager& operator=(Manager const&) = delete;
  virtual ~Manager();
  virtual bool initialize(bool havePassword, Configuration const* configuration) = 0;
  virtual bool initializeWithMethod(MethodType type) = 0;

  static Initiator* createInitiator(mion::allocator& allocator);
  static mion::smart_ptr<Initiator> createInitiatorSmartPtr(mion::allocator& allocator);
  // Ends a driver made by createInitiator and returns its memory.
  static void destroy(Manager* manager);

  // Null or empty leaves the name empty; always true.
  bool setLogonName(void const* data, std::size_t length);
  bool setLogonName(char const* text);
  bool setLogonName(mion::basic_string<char> const& name) { return setLogonName(name.data(), name.size()); }
  // False when there is no name; the pointer stays valid until the name changes.
  bool getLogonName(void*& data, std::size_t& length) const;
  bool getLogonName(mion::basic_string<char>& out) const;

  bool isAuthenticated() const { return m_ActualMethod != nullptr && m_ActualMethod->isAuthenticated(); }
  MethodType getActualAuthMethodType() const {
    return m_ActualMethod != nullptr ? m_ActualMethod->getType() : MethodType_NONE;
  }
  char const* getActualAuthMethodName() const {
    return m_ActualMethod != nullptr ? m_ActualMethod->getMethodName() : "";
  }
  bool hasMethod(MethodType type) const;

 protected:
  explicit Manager(mion::allocator& allocator);

  enum ExchangeState : int { STATE_CREATED = 0, STATE_PREPARED = 2, STATE_REQUESTED = 4 };

  int m_State;
  mion::vector<Method*> m_Methods;
  Crypto::DynamicBuffer m_Output;
  mion::allocator& m_Allocator;
  mion::basic_string<char> m_LogonName;
  Method* m_ActualMethod;
};

class Manager::Initiator : public Manager {
 public:
  explicit Initiator(mion::allocator& allocator);
  ~Initiator() override;

  // Prepares the methods of the policy that the configuration allows; once. Without memory for
  // one of them it throws the bad_alloc.
  bool initialize(bool havePassword, Configuration const* configuration) override;
  // Prepares exactly one method, whatever policy and configuration say.
  bool initializeWithMethod(MethodType type) override;
  // Raises mion::runtime_error before preparation.
  virtual void setKeyStore(char const* name);
  // Lets the prepared methods hand the user's credentials on to the server
  // (Kerberos delegation); off unless the application asks for it.
  void setCredentialDelegation(bool requested);
  virtual bool setPlainVerifier(char const* text);
  // Hands the password to every prepared method; true only when all took it
  // (and agree on the logon name).
  virtual bool setPlainVerifier(void const* data, std::size_t length);

  // One step: the initial request (no input), or the answer to a server reply.
  // The output points into the driver and stays valid until the next step.
  bool evaluate(void const* input, std::size_t inputLength, void*& output, std::size_t& outputLength,
                EvalStatus& status);
  // All error texts, joined with "\n".
  void getError(mion::basic_string<char>& out) const;
  char const* getSessionCookieStr() const {
    return m_ActualMethod != nullptr ? m_ActualMethod->getSessionCookieStr() : nullptr;
  }

  // Which family of methods to offer; set before initialize (3 for a session
  // cookie reconnect), otherwise chosen from the credentials.
  AuthenticationPolicy policy;

 private:
  bool sendInitialRequest(void*& output, std::size_t& outputLength, EvalStatus& status);
  bool evaluateFollowUpRequest(void const* input, std::size_t inputLength, void*& output, std::size_t& outputLength,
                               EvalStatus& status);
  void addError(mion::basic_string<char> const& text);
  void addError(char const* text);

  mion::vector<mion::basic_string<char>> m_Errors;
};

}  // namespace Client
}  // namespace Authentication
