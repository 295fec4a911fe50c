#pragma once

// The certificate logon: the client proves it holds the private key of its
// certificate by signing the server's nonce together with the certificate and
// its chain; the server maps the certificate to a user and names it.
//   client: [X509, empty]
//   server: [X509, server nonce (at least 64 bytes)]
//   client: [X509, [own certificate (DER), [chain certificates (DER)], signature]]
//   server: [X509, [database user name, ...]]              in the CONNECT reply
// The signature is RSA with SHA-256 over own DER || chain DERs || nonce. The
// key store is a PEM file of the crypto back-end (private key, own
// certificate, chain); one that others may read or write is refused, and the
// key is used only inside the store.

#include "Authentication/Client/Manager/Method.hpp"
#include "Authentication/Client/Manager/MethodSteps.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/X509/CertificateStore.hpp"

namespace Authentication {
class CodecParameterCollection;
namespace Client {

extern char const* const METHOD_NAME_X509;

class MethodX509 : public Method {
 public:
  enum InternalStatus : int {
    INITIALIZED = 0,
    AUTHENTICATION_REQUEST_SENT = 1,
    COMPLETED = 2,
    AUTHENTICATED = 3,
    ERROR = 4
  };
  static char const* const internalStatusText[5];
  static constexpr std::size_t MIN_SERVER_NONCE_LENGTH = 64;

  explicit MethodX509(mion::allocator& allocator);
  ~MethodX509() override;

  bool isApplicableToken(ParameterList const& parameters) const override;
  bool evaluate(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) override;
  bool isAuthenticated() const override { return m_State == AUTHENTICATED; }
  // A copy of the store name or PEM text; null keeps the earlier one.
  void setKeyStore(char const* name) override;
  void getError(mion::basic_string<char>& out) const override { m_Failure.get(out); }
  bool needsCryptoProvider() const override { return true; }

  InternalStatus getInternalStatus() const { return m_State; }

 private:
  bool sendAuthenticationRequest(Crypto::ReferenceBuffer& output, EvalStatus& status);
  bool setUpStore();
  // The store file's bytes, read where the back-end opens it; false (failed)
  // when it cannot be read or others may read or write it.
  bool readStoreFile(mion::basic_string<char> const& path, Crypto::DynamicBuffer& content);
  bool answerNonce(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status);
  bool readConnectReply(ParameterList const& input, EvalStatus& status);
  bool writeMessage(CodecParameterCollection const& message, Crypto::ReferenceBuffer& output);
  bool fail(char const* text, Diagnose::TraceLevel level = Diagnose::Error);
  bool fail(char const* text, unsigned long number, char const* suffix);

  InternalStatus m_State;
  Crypto::DynamicBuffer m_Output;
  mion::smartptr_handle<Crypto::X509::CertificateStore> m_Store;
  Crypto::DynamicBuffer m_KeyStore;
  StepFailure m_Failure;
};

}  // namespace Client
}  // namespace Authentication
