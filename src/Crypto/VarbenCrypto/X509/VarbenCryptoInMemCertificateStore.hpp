/*
 * Declares a certificate store whose PSE lives in the library's memory. A static creator returns a
 * store already filled; the member functions of the same name, which take no allocator, do the
 * filling. The store reaches its PSE in two ways, by the inherited name and by the open profile
 * m_PSE, and operations differ in which of the two they need.
 */
#pragma once

#include "Crypto/Shared/X509/InMemCertificateStore.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoCertificateStore.hpp"

namespace Crypto {
namespace X509 {
namespace VarbenCrypto {

// A PSE of the maker's library held in memory under the store's name: empty
// for trusted certificates, from PEM text, or from the bytes of a PSE file.
// Nothing of it is written to disk.
class InMemCertificateStore : public X509::InMemCertificateStore {
 public:
  // Creates no PSE; one of the create methods has to follow.
  InMemCertificateStore(char const* name, mion::allocator& allocator);
  ~InMemCertificateStore() override;

  static mion::smartptr_handle<X509::CertificateStore> createInstance(char const* name, mion::allocator& allocator);
  static mion::smartptr_handle<X509::CertificateStore> createInstanceFromPEM(char const* name, char const* pem,
                                                                             mion::allocator& allocator);
  static mion::smartptr_handle<X509::CertificateStore> createInstanceFromPseBlob(char const* name,
                                                                                 unsigned char const* data,
                                                                                 std::size_t length,
                                                                                 mion::allocator& allocator);

  void createVerifyPSE();
  void createInstanceFromPEM(char const* pemText);
  // named chooses between the given name and one generated by the library.
  void createInstanceFromPseBlob(char const* name, unsigned char const* data, std::size_t length, bool named);
  // A new empty memory PSE in place of the old one, left closed.
  bool scratchPSE(bool named);

  CertificateHandle getOwnCertificate() override;
  bool getCertificateChain(CertificateHandle const& certificate, CertificateList& chain) override;
  bool getCertificateList(CertificateList& list) override;
  bool createSelfSignedCertificate(char const* subjectName) override;
  using X509::InMemCertificateStore::importPKCS12;
  bool importPKCS12(void const* data, std::size_t length, mion::basic_string<char> const& password) override;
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
  bool signCertificate(X509::CertificateStore& toSign) override;
  // validUntil has the form of DEFAULT_VALID_UNTIL. A name that contains a comma makes the call
  // return false.
  bool signCertificate(X509::CertificateStore& toSign, mion::basic_string<char> const& validUntil,
                       mion::vector<mion::basic_string<char>> const& subjectAltNames) override;
  // Nothing is done here; the memory PSE goes with the destructor or scratchPSE().
  bool cleanup() override { return false; }
  bool open() override;
  bool close() override;
  bool getAsBlob(Crypto::Buffer& out) override;

  bool isOpen() const { return m_PSE != nullptr; }

 private:
  Provider::VarbenCryptoLib& getAPI() const;
  void requireName() const;
  void deleteMemoryPSE();

  // Not owned. Null if there was no library at construction, which getAPI() turns into an
  // exception.
  Provider::VarbenCryptoLib* m_Lib;
  // Owned: set by KvwOpenProfile, given back by close(), null while closed.
  ZyrProfile* m_PSE = nullptr;
  // Also holds the mutex that lets validations through this store run only one at a time.
  CertificateStoreImpl m_Impl;
};

}  // namespace VarbenCrypto
}  // namespace X509
}  // namespace Crypto
