#pragma once

#include <cstddef>

#include "Crypto/Shared/Provider/Type.hpp"
#include "Crypto/Shared/X509/Certificate.hpp"
#include "mio/base/impl/allocated_refcounted.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/smartptr_handle.hpp"

namespace Crypto {
class Buffer;

namespace X509 {

// A key or trust store of one back-end, named by a file name or PEM text.
class CertificateStore : public mion::allocated_refcounted {
 public:
  CertificateStore(char const* name, mion::allocator& allocator);

  virtual CertificateHandle getOwnCertificate() = 0;
  virtual bool getCertificateChain(CertificateHandle const& own, CertificateList& chain) = 0;
  virtual bool getCertificateList(CertificateList& list) = 0;
  virtual bool createSelfSignedCertificate(char const* subject) = 0;
  virtual bool importPKCS12(void const* data, std::size_t length);
  virtual bool importPKCS12(void const* data, std::size_t length, mion::basic_string<char> const& password) = 0;
  virtual bool exportPKCS12(char const* a, char const* b, char const* c) = 0;
  virtual bool getCertificateAndKeyAsPEM(Crypto::Buffer& out) = 0;
  virtual bool importCert(void const* data, std::size_t length) = 0;
  virtual bool validateCertificate(CertificateHandle& certificate, CertificateList const& untrusted) = 0;
  virtual CertificateHandle findCertificate(char const* subject) = 0;
  virtual CertificateHandle getRootCertificate();
  virtual bool signData(void const* data, std::size_t length, mion::basic_string<char>& signature,
                        Provider::HashType hash, Provider::SignType signType) = 0;
  virtual bool verifySignature(void const* signature, std::size_t signatureLength, char const* data,
                               std::size_t dataLength, mion::basic_string<char> const& text, Provider::HashType hash,
                               Provider::SignType signType) = 0;
  // An ECDSA signature given as its two numbers (big-endian).
  virtual bool verifyECDSASignature(Crypto::Buffer const& r, Crypto::Buffer const& s, Crypto::Buffer const& data,
                                    Provider::HashType hash) = 0;
  // The own certificate of `toSign` issued anew by this store's own certificate.
  virtual bool signCertificate(CertificateStore& toSign);
  virtual bool signCertificate(CertificateStore& toSign, mion::basic_string<char> const& validUntil,
                               mion::vector<mion::basic_string<char>> const& subjectAltNames);
  virtual bool cleanup() = 0;
  virtual bool open();
  virtual bool close();

  // Length of a DER SEQUENCE from its header (0 when it cannot be told).
  static std::size_t derLength(unsigned char const* data);

  // The text the store was made from.
  char const* getName() const { return m_Name.c_str(); }

  // A store of the back-end over the name; empty for a type without stores here.
  static mion::smartptr_handle<CertificateStore> createInstance(Provider::Type type, char const* name,
                                                                mion::allocator& allocator);
  // The file the back-end reads for the store name; false when the name is no
  // file (a memory PSE of the maker's library, or a type without stores here).
  static bool filePath(Provider::Type type, char const* name, mion::basic_string<char>& path);
  // A store of the back-end over the bytes of its file `path` as the caller
  // read them, so that the store holds what the caller checked; throws when
  // the back-end refuses them.
  static mion::smartptr_handle<CertificateStore> createInstanceFromFile(Provider::Type type, char const* path,
                                                                        void const* content, std::size_t length,
                                                                        mion::allocator& allocator);

 protected:
  mion::basic_string<char> m_Name;
  mion::basic_string<char> m_StorePath;
};

}  // namespace X509
}  // namespace Crypto
