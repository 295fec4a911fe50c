#pragma once

#include <cstddef>

#include "Crypto/Shared/SSL/Context.hpp"
#include "Crypto/Shared/SSL/SSLTypes.hpp"
#include "Crypto/Shared/X509/Certificate.hpp"
#include "mio/base/impl/allocated_refcounted.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/smartptr_handle.hpp"

namespace Crypto {
class Configuration;

namespace SSL {

// A TLS engine turns bytes into bytes and never touches a socket; the filter
// moves its records. Output handed back belongs to the engine and stays valid
// until its next step.
class Engine : public mion::allocated_refcounted {
 public:
  enum Type : int { INITIATOR = 0, ACCEPTOR = 1 };

  struct EncryptionInfo {
    explicit EncryptionInfo(mion::allocator& allocator)
        : protocolVersion(allocator), cipherSuite(allocator), peerCertificatePresent(false) {}
    mion::basic_string<char> protocolVersion;
    mion::basic_string<char> cipherSuite;
    bool peerCertificatePresent;
  };

  explicit Engine(mion::allocator& allocator) : mion::allocated_refcounted(allocator), m_EncryptionInfo(allocator) {}

  virtual int getHandshakeStatus() const = 0;
  virtual std::size_t getPacketBufferSize() const = 0;
  virtual mion::smartptr_handle<Context> getContext() const = 0;
  virtual Configuration* getConfiguration() const = 0;
  virtual X509::CertificateHandle getPeerCertificate() const = 0;
  virtual bool getCipherSuite(mion::basic_string<char>& name) const = 0;
  virtual int getType() const = 0;
  virtual void getErrorDescription(mion::basic_string<char>& text) const = 0;
  virtual void cleanErrorStack() = 0;
  virtual void shutdown(void*& out, std::size_t& outLength) = 0;
  virtual bool getSNIMatch(mion::basic_string<char>& name) const = 0;
  virtual bool getProtocolVersion(mion::basic_string<char>& version) const = 0;
  virtual EncryptionInfo const& getEncryptionInfo() const { return m_EncryptionInfo; }
  virtual int evaluate(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) = 0;
  virtual int encrypt(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) = 0;
  virtual int decrypt(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) = 0;

  // Handshake steps before the handshake is over, encrypt / decrypt after it.
  int wrap(void const* in, std::size_t inLength, void*& out, std::size_t& outLength);
  int unwrap(void const* in, std::size_t inLength, void*& out, std::size_t& outLength);

  // Checks the peer certificate against the target principal name, or the
  // host name when that is empty; throws error 300015 when it does not match.
  // The target "*" switches the check off (traced as a warning).
  void validateHostName();

 protected:
  // The server name a client sends: the SNI name, else the target principal
  // name unless it is "*", else the host name. False (traced) when none is
  // to be sent: SNI not requested, no name, or an address literal.
  bool chooseSNIName(mion::basic_string<char>& chosen) const;

  EncryptionInfo m_EncryptionInfo;
};

}  // namespace SSL
}  // namespace Crypto
