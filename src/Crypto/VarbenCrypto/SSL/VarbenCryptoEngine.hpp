/*
 * Runs one TLS connection in memory for the connecting or the accepting side. The caller passes
 * bytes in, gets bytes back through out and outLength, and carries them to and from the peer
 * itself. The two role classes supply initialize() and evaluate(), while the handshake step,
 * encryption, decryption and error handling are shared in their base. An object is constructed,
 * then initialized, then driven through the handshake before application data can flow.
 */
#pragma once

#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/SSL/Engine.hpp"
#include "Crypto/VarbenCrypto/SSL/VarbenCryptoContext.hpp"

namespace Crypto {
namespace SSL {
namespace VarbenCrypto {

// One SSL object of the maker's library over two of its memory BIOs: the read
// BIO takes the peer's records, the write BIO collects the records to send.
class Engine : public SSL::Engine {
 public:
  // Only declared here, because a class deriving from Engine needs Engine to be complete; the
  // definitions follow its body.
  class Initiator;
  class Acceptor;

  // Call initialize() on the finished object: virtual dispatch from this constructor would not
  // reach the role's override.
  Engine(mion::smartptr_handle<Context> const& context, mion::allocator& allocator);
  ~Engine() override;

  // False (traced) when the library's objects cannot be made.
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
  bool getSNIMatch(mion::basic_string<char>& name) const override;
  bool getProtocolVersion(mion::basic_string<char>& version) const override;
  int encrypt(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) override;
  int decrypt(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) override;

  static constexpr std::size_t PACKET_BUFFER_SIZE = 16384;
  // 16384 + 1024 = 17408 bytes, so a full packet buffer still leaves room for growth.
  static constexpr std::size_t OUTPUT_BUFFER_SIZE = PACKET_BUFFER_SIZE + 1024;

 protected:
  // One handshake step with SSL_connect (initiator) or SSL_accept.
  int step(void const* in, std::size_t inLength, void*& out, std::size_t& outLength, bool initiator);
  bool checkForDataToSend(void*& out, std::size_t& outLength);
  int checkEncryptDecryptError(int code, char const* function, char const* subfunction, int rc, void*& out,
                               std::size_t& outLength, std::size_t inLength);
  bool failInitialize(char const* text) const;
  void fillEncInfo();
  void traceHandshakeStart() const;
  void traceHandshakeFinished(char const* result) const;
  // Names the context's type, not the engine's own getType().
  char const* typeName() const { return convertContextTypeToString(m_Context->getContextType()); }

  ZyrSsl* m_Ssl;
  ZyrBio* m_ReadBio;
  ZyrBio* m_WriteBio;
  // Declared before m_Lib, so it is already set when that reference, which cannot be rebound
  // later, is initialized.
  mion::smartptr_handle<Context> m_Context;
  Provider::VarbenCryptoLib& m_Lib;
  Crypto::DynamicBuffer m_Input;
  Crypto::DynamicBuffer m_Output;
  int m_Status;
  Util m_Util;
};

class Engine::Initiator : public Engine {
 public:
  using Engine::Engine;
  bool initialize() override;
  int getType() const override { return INITIATOR; }
  int evaluate(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) override;

 private:
  // SNI travels in the ClientHello, so the name must be set before the first SSL_connect step.
  bool setSNIClientName();
};

class Engine::Acceptor : public Engine {
 public:
  using Engine::Engine;
  bool initialize() override;
  int getType() const override { return ACCEPTOR; }
  int evaluate(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) override;
};

}  // namespace VarbenCrypto
}  // namespace SSL
}  // namespace Crypto
