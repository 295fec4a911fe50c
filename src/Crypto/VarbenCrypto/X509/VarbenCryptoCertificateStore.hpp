#pragma once

#include <memory>

#include "BasisClient/Synchronization/ReadWriteLock.hpp"
#include "Crypto/Shared/Common/impl/OwnedMutex.hpp"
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

  // The certificate of the PSE whose subject is the name (UTF-8); null when none.
  CertificateHandle findCertificate(ZyrProfile* profile, char const* name);
  bool validateCertificate(ZyrProfile* profile, CertificateHandle const& certificate, CertificateList const& chain);

  // Signatures with the key of the PSE named, checked against its certificates.
  bool signData(char const* pseName, void const* data, std::size_t length, mion::basic_string<char>& out,
                Provider::HashType hash, Provider::SignType signType);
  bool verifySignature(char const* pseName, void const* data, std::size_t length, void const* signature,
                       std::size_t signatureLength, mion::basic_string<char> const& text, Provider::HashType hash,
                       Provider::SignType signType);
  bool verifyECDSASignature(ZyrProfile* profile, Crypto::Buffer const& r, Crypto::Buffer const& s,
                            Crypto::Buffer const& data, Provider::HashType hash);
  // The own certificate of `toSign` issued anew by the own certificate of `signer`.
  bool signCertificate(X509::CertificateStore& signer, X509::CertificateStore& toSign, char const* validUntil,
                       mion::vector<mion::basic_string<char>> const& subjectAltNames);
  // Error 300006 for a store without name; errno survives.
  [[noreturn]] static void throwStoreNameUnknown();
  // The end of validity signCertificate gives when none is named.
  static char const* const DEFAULT_VALID_UNTIL;

 private:
  Provider::VarbenCryptoLib* m_Lib;
  mion::allocator& m_Allocator;
  impl::OwnedMutex m_VerifyMutex;
};

// Checks one certificate against a chain and the trusted certificates of a PSE.
class CertificateValidator {
 public:
  CertificateValidator(mion::allocator& allocator, ZyrProfile* profile, Synchronization::Mutex& mutex,
                       Provider::VarbenCryptoLib& lib)
      : m_Allocator(allocator), m_Profile(profile), m_Mutex(mutex), m_Lib(lib) {}
  bool validate(CertificateHandle const& certificate, CertificateList const& chain);

 private:
  mion::allocator& m_Allocator;
  ZyrProfile* m_Profile;
  Synchronization::Mutex& m_Mutex;
  Provider::VarbenCryptoLib& m_Lib;
};

// The store over a PSE file; a relative name lies under the library's SECUDIR.
class FileBasedCertificateStore : public X509::CertificateStore {
 public:
  FileBasedCertificateStore(char const* storeName, mion::allocator& allocator);
  ~FileBasedCertificateStore() override;

  // The PSE name the library opens for a store name: a name that is neither an
  // absolute path nor a memory PSE ("#...") lies under SECUDIR.
  static void pseName(char const* storeName, mion::basic_string<char>& name);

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
  bool verifyECDSASignature(Crypto::Buffer const& r, Crypto::Buffer const& s, Crypto::Buffer const& data,
                            Provider::HashType hash) override;
  using X509::CertificateStore::signCertificate;
  bool signCertificate(X509::CertificateStore& toSign) override;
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
