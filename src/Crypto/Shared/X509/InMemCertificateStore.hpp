#pragma once

#include <cstddef>

#include "Crypto/Shared/X509/CertificateStore.hpp"
#include "mio/base/impl/set.hpp"

namespace Crypto {
namespace X509 {

// A store held in the process rather than in a file. Only the maker's crypto
// library has such stores; the factories stop the process for any other
// default provider.
class InMemCertificateStore : public CertificateStore {
 public:
  using NameSet = mion::set<mion::basic_string<char>>;

  InMemCertificateStore(char const* name, mion::allocator& allocator);

  bool createSelfSignedCertificate(char const* subject) override;
  using CertificateStore::importPKCS12;
  bool importPKCS12(void const* data, std::size_t length, mion::basic_string<char> const& password) override;
  bool exportPKCS12(char const* a, char const* b, char const* c) override;

  virtual void addPurposeObjectName(mion::basic_string<char> const& name);
  virtual NameSet const& getPurposeObjectNames() const;
  // The store as the bytes of a PSE file.
  virtual bool getAsBlob(Crypto::Buffer& out) = 0;

  // The own certificate, its chain and private key of PEM text; the name may be null.
  static mion::smartptr_handle<CertificateStore> createInstanceFromPEM(char const* name, char const* pem,
                                                                       mion::allocator& allocator);
  // An empty store for trusted certificates.
  static mion::smartptr_handle<CertificateStore> createInstance(char const* name, mion::allocator& allocator);
  static mion::smartptr_handle<CertificateStore> createInstanceFromPseBlob(char const* name, unsigned char const* data,
                                                                           std::size_t length,
                                                                           mion::allocator& allocator);

 private:
  NameSet m_PurposeObjectNames;
};

}  // namespace X509
}  // namespace Crypto
