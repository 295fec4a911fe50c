#pragma once

#include <memory>

#include "BasisClient/Synchronization/ReadWriteLock.hpp"
#include "Crypto/Shared/X509/CertificateStore.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoLib.hpp"

namespace Crypto {
namespace X509 {
namespace VarbenCrypto {

// Operations on an open PSE of the maker's library (given as its profile) and
// the PSE commands on a whole store, shared by the library's stores.
class CertificateStoreImpl {
 public:
  explicit CertificateStoreImpl(mion::allocator& allocator);

  // The loader; throws when the library is not loaded.
  Provider::VarbenCryptoLib& getAPI() const;

  CertificateHandle getOwnCertificate(ZyrProfile* profile);
  bool getCertificateChain(ZyrProfile* profile, CertificateHandle const& certificate, CertificateList& out);
  bool getCertificateList(ZyrProfile* profile, CertificateList& out);
  // Appends the list's certificates and frees the list.
  void getCertificateListFromHandle(ZyrCertificateList* list, CertificateList& out);
  // The library's code, or -1 when the data do not decode.
  int importCert(ZyrProfile* profile, void const* data, std::size_t length);
  CertificateHandle getRootCertificate(ZyrProfile* profile);

  bool createSelfSignedCertificate(X509::CertificateStore& store, char const* subjectName);
  bool createVerifyPSE(X509::CertificateStore& store);
  bool getCertificateAndKeyAsPEM(X509::CertificateStore& store, Crypto::Buffer& out);
  bool importPKCS12(X509::CertificateStore& store, void const* data, std::size_t length,
                    mion::basic_string<char> const& password);

 private:
  Provider::VarbenCryptoLib* m_Lib;
  mion::allocator& m_Allocator;
};

// The store over a PSE file; a relative name lies under the library's SECUDIR.
class FileBasedCertificateStore : public X509::CertificateStore {
 public:
  FileBasedCertificateStore(char const* storeName, mion::allocator& allocator);
  ~FileBasedCertificateStore() override;

  CertificateHandle getOwnCertificate() override;
  bool getCertificateChain(CertificateHandle const& certificate, CertificateList& chain) override;
  bool getCertificateList(CertificateList& list) override;
  bool createSelfSignedCertificate(char const* subjectName) override;
  using X509::CertificateStore::importPKCS12;
  bool importPKCS12(void const* data, std::size_t length, mion::basic_string<char> const& password) override;
  bool exportPKCS12(char const* pin, char const* password, char const* file) override;
  bool getCertificateAndKeyAsPEM(Crypto::Buffer& out) override;
  bool importCert(void const* data, std::size_t length) override;
  bool validateCertificate(CertificateHandle& certificate, CertificateList const& untrusted) override;
  CertificateHandle findCertificate(char const* subject) override;
  CertificateHandle getRootCertificate() override;
  bool signData(void const* data, std::size_t length, mion::basic_string<char>& signature, Provider::HashType hash,
                Provider::SignType signType) override;
  bool verifySignature(void const* signature, std::size_t signatureLength, char const* data, std::size_t dataLength,
                       mion::basic_string<char> const& text, Provider::HashType hash,
                       Provider::SignType signType) override;
  bool cleanup() override;
  bool open() override;
  bool close() override;

  bool isOpen() const { return m_PSE != nullptr; }

 private:
  Provider::VarbenCryptoLib& getAPI() const;

  Provider::VarbenCryptoLib* m_Lib;
  ZyrProfile* m_PSE = nullptr;
  CertificateHandle m_OwnCertificate;
  // held apart: its destructor may throw, the store's may not
  std::unique_ptr<Synchronization::ReadWriteLock> m_CacheLock;
  CertificateStoreImpl m_Impl;
};

}  // namespace VarbenCrypto
}  // namespace X509
}  // namespace Crypto
