/*
 * Holds what the certificate stores of both back-ends share: the name, default methods, a DER
 * length reader and the factories. The factories choose the implementation from the provider type
 * and return an empty handle for a type they do not handle, so callers must test the result. One
 * factory starts from a store name, the other from file bytes the caller has already read.
 */
#include "Crypto/Shared/X509/CertificateStore.hpp"

#include "BasisClient/Diagnose/AssertError.hpp"
#include "Crypto/OpenSSL/X509/OpenSSLCertificateStore.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoCertificateStore.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoInMemCertificateStore.hpp"

namespace Crypto {
namespace X509 {

CertificateStore::CertificateStore(char const* name, mion::allocator& allocator)
    : mion::allocated_refcounted(allocator), m_Name(allocator), m_StorePath(allocator) {
  if (name != nullptr) {
    m_Name.assign(name);
    m_StorePath.assign(name);
  }
}

bool CertificateStore::importPKCS12(void const* data, std::size_t length) {
  mion::basic_string<char> password(get_allocator());
  return importPKCS12(data, length, password);
}

// Only a pointer comes in, so the caller must make sure the whole header is readable, which is up
// to six bytes: tag, length byte and four length bytes. The result includes the header and is not
// compared with the data at hand.
std::size_t CertificateStore::derLength(unsigned char const* data) {
  if (data == nullptr || data[0] != 0x30) return 0;
  unsigned char const b = data[1];
  // Short form: the byte is the content length itself, so 30 05 gives 5 + 2 = 7.
  if ((b & 0x80) == 0) return static_cast<std::size_t>(b) + 2;
  int const count = b & 0x7F;
  // A count of 0 would be the indefinite form, which DER does not allow.
  if (count < 1 || count > 4) return 0;
  std::size_t length = 0;
  // Big-endian length bytes: 30 82 01 0A has count 2 and length 266, so the result is 266 + 2 + 2
  // = 270.
  for (int i = 0; i < count; ++i) length = length << 8 | data[2 + i];
  return length + 2 + static_cast<std::size_t>(count);
}

// This default and the ones below have no return statement, so they rely on the assert call not
// coming back.
CertificateHandle CertificateStore::getRootCertificate() {
  Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}
bool CertificateStore::signCertificate(CertificateStore&) {
  Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}
bool CertificateStore::signCertificate(CertificateStore&, mion::basic_string<char> const&,
                                       mion::vector<mion::basic_string<char>> const&) {
  Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}
bool CertificateStore::open() { Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__); }
bool CertificateStore::close() { Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__); }

mion::smartptr_handle<CertificateStore> CertificateStore::createInstance(Provider::Type type, char const* name,
                                                                         mion::allocator& allocator) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
               "ENTER CertificateStore::createInstance (type=" << Provider::Type_tostring(type) << ", store="
                                                               << CryptoUtil::storeNameForTrace(name) << ")");
  mion::smartptr_handle<CertificateStore> store;
  if (type == Provider::OPENSSL) {
    store = impl::makeCounted<CertificateStore, OpenSSL::CertificateStore>(allocator, name, allocator);
  } else if (type == Provider::VARBENCRYPTO) {
    store = impl::makeCounted<CertificateStore, VarbenCrypto::FileBasedCertificateStore>(allocator, name, allocator);
  }
  return store;
}

bool CertificateStore::filePath(Provider::Type type, char const* name, mion::basic_string<char>& path) {
  if (type == Provider::OPENSSL) {
    path.assign(name);
    return true;
  }
  // The first character is read without a null check, so a name is required; on false, path is
  // left as it was.
  if (type != Provider::VARBENCRYPTO || name[0] == '#') return false;
  VarbenCrypto::FileBasedCertificateStore::pseName(name, path);
  return true;
}

mion::smartptr_handle<CertificateStore> CertificateStore::createInstanceFromFile(Provider::Type type, char const* path,
                                                                                 void const* content,
                                                                                 std::size_t length,
                                                                                 mion::allocator& allocator) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
               "ENTER CertificateStore::createInstanceFromFile (type=" << Provider::Type_tostring(type)
                                                                       << ", store=" << path << ")");
  mion::smartptr_handle<CertificateStore> store;
  if (type == Provider::OPENSSL) {
    store = impl::makeCounted<CertificateStore, OpenSSL::CertificateStore>(allocator, path, content, length, allocator);
  } else if (type == Provider::VARBENCRYPTO) {
    // The bytes go to the in-memory store, as the file-based one takes only a name. The given type
    // decides here, not the configured provider.
    store = VarbenCrypto::InMemCertificateStore::createInstanceFromPseBlob(
        path, static_cast<unsigned char const*>(content), length, allocator);
  }
  return store;
}

}  // namespace X509
}  // namespace Crypto
