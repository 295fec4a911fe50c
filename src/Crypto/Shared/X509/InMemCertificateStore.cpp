/*
 * Supplies the common part of in-memory stores: a set of purpose object names and the factories,
 * which pass construction on to the VarbenCrypto implementation. Each factory checks the
 * configured provider before it touches that implementation. Creating a self-signed certificate
 * and PKCS#12 import and export end in an assert unless a derived store overrides them.
 */
#include "Crypto/Shared/X509/InMemCertificateStore.hpp"

#include "BasisClient/Diagnose/AssertError.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoInMemCertificateStore.hpp"

namespace Crypto {
namespace X509 {

namespace {

// In-memory stores exist only over the maker's library.
void requireMakerProvider() {
  // The process-wide configuration is tested, since the factories take no provider type of their
  // own.
  if (Configuration::getConfiguration()->getProviderType() != Provider::VARBENCRYPTO)
    Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}

}  // namespace

InMemCertificateStore::InMemCertificateStore(char const* name, mion::allocator& allocator)
    : CertificateStore(name, allocator), m_PurposeObjectNames(allocator) {}

bool InMemCertificateStore::createSelfSignedCertificate(char const*) {
  Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}

// The overload without a password, inherited from the base, calls this one and so ends in the same
// assert.
bool InMemCertificateStore::importPKCS12(void const*, std::size_t, mion::basic_string<char> const&) {
  Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}

bool InMemCertificateStore::exportPKCS12(char const*, char const*, char const*) {
  Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}

void InMemCertificateStore::addPurposeObjectName(mion::basic_string<char> const& name) {
  // The names form a set, so adding one twice keeps a single entry.
  m_PurposeObjectNames.insert(name);
}

// The reference points into the store: it shows names added later and must not be used after the
// store is gone.
InMemCertificateStore::NameSet const& InMemCertificateStore::getPurposeObjectNames() const {
  return m_PurposeObjectNames;
}

mion::smartptr_handle<CertificateStore> InMemCertificateStore::createInstanceFromPEM(char const* name, char const* pem,
                                                                                     mion::allocator& allocator) {
  requireMakerProvider();
  return VarbenCrypto::InMemCertificateStore::createInstanceFromPEM(name, pem, allocator);
}

mion::smartptr_handle<CertificateStore> InMemCertificateStore::createInstance(char const* name,
                                                                              mion::allocator& allocator) {
  requireMakerProvider();
  return VarbenCrypto::InMemCertificateStore::createInstance(name, allocator);
}

mion::smartptr_handle<CertificateStore> InMemCertificateStore::createInstanceFromPseBlob(char const* name,
                                                                                         unsigned char const* data,
                                                                                         std::size_t length,
                                                                                         mion::allocator& allocator) {
  // A call made directly to the VarbenCrypto class does not pass this check.
  requireMakerProvider();
  return VarbenCrypto::InMemCertificateStore::createInstanceFromPseBlob(name, data, length, allocator);
}

}  // namespace X509
}  // namespace Crypto
