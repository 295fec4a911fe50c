#pragma once

#include "Crypto/OpenSSL/OpenSSL.hpp"
#include "Crypto/OpenSSL/X509/OpenSSLKeys.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/impl/OwnedMutex.hpp"
#include "Crypto/Shared/X509/CertificateStore.hpp"

namespace Crypto {
namespace X509 {
namespace OpenSSL {

// A PEM store file: the own private key, the own certificate, then its chain.
// Validation and lookup by subject use the trust store of the process-wide
// external TLS context instead of the file.
class CertificateStore : public X509::CertificateStore {
 public:
  CertificateStore(char const* name, mion::allocator& allocator);
  // Reads the PEM entries from `content`, the bytes of the file `name` as its
  // opener read them, instead of reading the file again.
  CertificateStore(char const* name, void const* content, std::size_t length, mion::allocator& allocator);
  ~CertificateStore() override;

  CertificateHandle getOwnCertificate() override;
  bool getCertificateChain(CertificateHandle const& own, CertificateList& chain) override;
  bool getCertificateList(CertificateList& list) override;
  bool createSelfSignedCertificate(char const* subject) override;
  using X509::CertificateStore::importPKCS12;
  bool importPKCS12(void const* data, std::size_t length, mion::basic_string<char> const& password) override;
  bool exportPKCS12(char const* a, char const* b, char const* c) override;
  bool getCertificateAndKeyAsPEM(Crypto::Buffer& out) override;
  bool importCert(void const* data, std::size_t length) override { return false; }
  bool validateCertificate(CertificateHandle& certificate, CertificateList const& untrusted) override;
  CertificateHandle findCertificate(char const* subject) override;
  bool signData(void const* data, std::size_t length, mion::basic_string<char>& signature, Provider::HashType hash,
                Provider::SignType signType) override;
  bool verifySignature(void const* signature, std::size_t signatureLength, char const* data, std::size_t dataLength,
                       mion::basic_string<char> const& text, Provider::HashType hash,
                       Provider::SignType signType) override;
  // ECDSA signatures given as numbers are not checked by this store.
  bool verifyECDSASignature(Crypto::Buffer const&, Crypto::Buffer const&, Crypto::Buffer const&,
                            Provider::HashType) override {
    return false;
  }
  bool cleanup() override;

 private:
  Provider::OpenSSL& getAPI() const;
  void requireStorePath() const;
  // The store's PEM text to read from; null with an Error record when the file cannot be opened.
  BIO* openForReading() const;
  // The file's PEM entries; null with an Error record when it cannot be read.
  STACK_OF(X509_INFO) * readEntries() const;
  void freeEntries(STACK_OF(X509_INFO) * entries) const;
  // The store file opened for writing, readable and writable by its owner only.
  BIO* createStoreFile() const;
  ::X509* issuerAmong(::X509* certificate, STACK_OF(X509_INFO) * entries) const;
  bool isSignedBy(::X509* certificate, ::X509* issuer) const;
  X509_STORE* externalTrustStore() const;

  Provider::OpenSSL& m_Binding;
  Crypto::DynamicBuffer m_Content;  // wiped: it holds the private key
  bool m_HasContent = false;
  CertificateHandle m_OwnCertificate;
  mion::smartptr_handle<PrivateKey> m_OwnKey;
  impl::OwnedMutex m_ValidationMutex;
};

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto
