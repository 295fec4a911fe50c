#pragma once

#include "Crypto/OpenSSL/OpenSSL.hpp"
#include "Crypto/OpenSSL/SSL/OpenSSLContext.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/SSL/Engine.hpp"

namespace Crypto {
namespace SSL {
namespace OpenSSL {

// One SSL object over two memory BIOs: the read BIO takes what came from the
// peer, the write BIO collects the records to send.
class Engine : public SSL::Engine {
 public:
  class Initiator;
  class Acceptor;

  Engine(mion::smartptr_handle<Context> const& context, mion::allocator& allocator);
  ~Engine() override;

  // False when OpenSSL objects cannot be made.
  virtual bool initialize();

  int getHandshakeStatus() const override { return m_Status; }
  std::size_t getPacketBufferSize() const override { return PACKET_BUFFER_SIZE; }
  mion::smartptr_handle<SSL::Context> getContext() const override;
  Configuration* getConfiguration() const override { return m_Context->getConfiguration(); }
  X509::CertificateHandle getPeerCertificate() const override;
  bool getCipherSuite(mion::basic_string<char>& name) const override;
  void getErrorDescription(mion::basic_string<char>& text) const override;
  void cleanErrorStack() override;
  void shutdown(void*& out, std::size_t& outLength) override;
  bool getSNIMatch(mion::basic_string<char>&) const override { return false; }
  bool getProtocolVersion(mion::basic_string<char>&) const override { return false; }
  int encrypt(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) override;
  // 0 with the plaintext (possibly none), 7 for more input, 2 when the peer closed.
  int decrypt(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) override;

  static constexpr std::size_t PACKET_BUFFER_SIZE = 16384;
  static constexpr std::size_t OUTPUT_BUFFER_SIZE = PACKET_BUFFER_SIZE + 1024;

 protected:
  // One handshake step with SSL_connect or SSL_accept.
  int step(void const* in, std::size_t inLength, void*& out, std::size_t& outLength, bool initiator);
  void collectOutput(void*& out, std::size_t& outLength);
  void traceError(char const* function, char const* subfunction) const;
  // Names the trust store file that could not be read, after a failed certificate check.
  void appendUnreadableTrustStore(mion::basic_string<char>& text) const;
  char const* roleName() const { return getType() == INITIATOR ? "Initiator" : "Acceptor"; }

  ::SSL* m_Ssl;
  BIO* m_ReadBio;
  BIO* m_WriteBio;
  mion::smartptr_handle<Context> m_Context;
  Provider::OpenSSL& m_Binding;
  Crypto::DynamicBuffer m_Input;
  Crypto::DynamicBuffer m_Output;
  int m_Status;
};

class Engine::Initiator : public Engine {
 public:
  using Engine::Engine;
  bool initialize() override;
  int getType() const override { return INITIATOR; }
  int evaluate(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) override;

 private:
  bool setSNIClientName();
};

class Engine::Acceptor : public Engine {
 public:
  using Engine::Engine;
  bool initialize() override;
  int getType() const override { return ACCEPTOR; }
  int evaluate(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) override;
};

}  // namespace OpenSSL
}  // namespace SSL
}  // namespace Crypto
