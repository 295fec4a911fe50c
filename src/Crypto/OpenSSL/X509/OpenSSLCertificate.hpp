#pragma once

#include "Crypto/OpenSSL/OpenSSL.hpp"
#include "Crypto/Shared/X509/Certificate.hpp"

namespace Crypto {
namespace X509 {
namespace OpenSSL {

// An X.509 certificate over an owned X509 (null after yieldOwnerShip).
class Certificate : public X509::Certificate {
 public:
  // Takes over the X509.
  Certificate(::X509* x509, Provider::OpenSSL& binding, mion::allocator& allocator);
  ~Certificate() override;

  // The first certificate of the PEM text; empty (with an Error record) when none parses.
  static CertificateHandle createCertficateFromPEM(char const* text, std::size_t length, Provider::OpenSSL& binding,
                                                   mion::allocator& allocator);
  // From DER bytes; empty (with a Warning record) when they do not parse.
  static CertificateHandle createCertificateFromDER(void const* data, std::size_t length, Provider::OpenSSL& binding,
                                                    mion::allocator& allocator);

  Provider::Type getType() const override { return Provider::OPENSSL; }
  mion::smartptr_handle<X509::Principal> getSubject() const override;
  mion::smartptr_handle<X509::Principal> getIssuer() const override;
  mion::smartptr_handle<X509::PublicKey> getPublicKey() const override;
  void getSerialNo(mion::basic_string<char>& serial) const override;
  void getValidity(mion::basic_string<char>& text) const override;
  std::int64_t getValidFrom() const override;
  std::int64_t getValidTo() const override;
  bool isValidNow() const override;
  void getAlgorithm(mion::basic_string<char>& algorithm) const override;
  void getFingerprint(mion::basic_string<char>& fingerprint) const override;
  void getDNSNames(StringList& names) const override;
  void getASN1Encoded(Crypto::Buffer& der) const override;
  void getB64Encoded(mion::basic_string<char>& text) const override;
  void getPEMEncoded(mion::basic_string<char>& text) const override;
  void* getHandle() const override { return m_X509; }
  void* yieldOwnerShip() override;
  // OpenSSL's own RFC 6125 check: no partial wildcards; addresses against the address entries.
  bool matchesHostName(char const* hostName) const override;

 private:
  mion::smartptr_handle<X509::Principal> principalOf(X509_NAME* name, char const* missingText) const;

  ::X509* m_X509;
  Provider::OpenSSL& m_Binding;
};

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto
