/*
 * Wraps one OpenSSL X509 object behind the library-neutral certificate interface. The two
 * factories parse PEM or DER through a memory BIO and hand the raw pointer to a counted
 * Certificate, which frees it in its destructor unless yieldOwnerShip has given it away. After
 * that the object stays usable but empty, so the methods that read the certificate test m_X509
 * first. Subject, issuer and public key are returned as objects with their own OpenSSL reference
 * or copy, so they may outlive the certificate.
 */
#include "Crypto/OpenSSL/X509/OpenSSLCertificate.hpp"

#include <cstring>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "Crypto/OpenSSL/X509/OpenSSLKeys.hpp"
#include "Crypto/OpenSSL/X509/OpenSSLPrincipal.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "Crypto/Shared/Primitive/Base64.hpp"
#include "Crypto/Shared/SSL/HostName.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Crypto {
namespace X509 {
namespace OpenSSL {

namespace {

// Nobody owns the raw X509 until the counted object exists, so a throw while building it must free
// the pointer here. Callers must not touch x509 after the call, whether it returns or throws.
CertificateHandle adopt(::X509* x509, Provider::OpenSSL& binding, mion::allocator& allocator) {
  try {
    return impl::makeCounted<X509::Certificate, Certificate>(allocator, x509, binding, allocator);
  } catch (...) {
    binding.fn().X509_free(x509);
    throw;
  }
}

// Copies the undecoded characters of the date, for example 250101000000Z for a UTCTime at the
// start of 2025. The length is taken from the ASN.1 string instead of relying on a terminator. A
// null time gives an empty string.
void rawTime(Provider::OpenSSL const& binding, ASN1_TIME const* time, mion::basic_string<char>& out) {
  out.clear();
  if (time == nullptr) return;
  auto const& f = binding.fn();
  out.assign(reinterpret_cast<char const*>(f.ASN1_STRING_get0_data(time)),
             static_cast<std::size_t>(f.ASN1_STRING_length(time)));
}

}  // namespace

Certificate::Certificate(::X509* x509, Provider::OpenSSL& binding, mion::allocator& allocator)
    : X509::Certificate(allocator), m_X509(x509), m_Binding(binding) {}

Certificate::~Certificate() {
  if (m_X509 != nullptr) m_Binding.fn().X509_free(m_X509);
}

CertificateHandle Certificate::createCertficateFromPEM(char const* text, std::size_t length, Provider::OpenSSL& binding,
                                                       mion::allocator& allocator) {
  // Empty input is not treated as a parse error: it gives an empty handle and writes no trace
  // record.
  if (text == nullptr || length == 0) return CertificateHandle();
  Provider::OpenSSL::BIOWrapper bio(binding.createReadBIO(text, length), binding);
  ::X509* x509 = binding.fn().PEM_read_bio_X509(bio.get(), nullptr, &Provider::OpenSSL::noPassphrase, nullptr);
  if (x509 == nullptr) {
    mion::basic_string<char> description(allocator);
    unsigned long const code = binding.getErrorDescription(description);
    // Gets the first chance to throw for this error code. Only when it returns is the failure
    // reported as a bad certificate with an empty handle.
    binding.throwForBadAlloc(code, __FILE__, __LINE__);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during certificate parsing: " << description.c_str());
    return CertificateHandle();
  }
  return adopt(x509, binding, allocator);
}

CertificateHandle Certificate::createCertificateFromDER(void const* data, std::size_t length,
                                                        Provider::OpenSSL& binding, mion::allocator& allocator) {
  Provider::OpenSSL::BIOWrapper bio(binding.createReadBIO(data, length), binding);
  ::X509* x509 = nullptr;
  if (binding.fn().d2i_X509_bio(bio.get(), &x509) == nullptr) {
    // The OpenSSL error queue belongs to the thread and outlives this call, so a leftover entry
    // could be mistaken for the failure of a later, unrelated operation.
    binding.fn().ERR_clear_error();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "Error during certificate parsing");
    return CertificateHandle();
  }
  return adopt(x509, binding, allocator);
}

// The name pointer belongs to the X509, so it is duplicated before a Principal takes it over. A
// missing name throws a runtime_error with missingText and a failed copy throws bad_alloc, so
// callers never get an empty handle from here. If the Principal cannot be built, the copy is
// freed.
mion::smartptr_handle<X509::Principal> Certificate::principalOf(X509_NAME* name, char const* missingText) const {
  if (name == nullptr) {
    mion::runtime_error e(__FILE__, __LINE__, missingText);
    mion::tThrow(e);
  }
  X509_NAME* copy = m_Binding.fn().X509_NAME_dup(name);
  if (copy == nullptr) {
    mion::bad_alloc e(__FILE__, __LINE__);
    mion::tThrow(e);
  }
  try {
    return impl::makeCounted<X509::Principal, Principal>(get_allocator(), copy, m_Binding, get_allocator());
  } catch (...) {
    m_Binding.fn().X509_NAME_free(copy);
    throw;
  }
}

mion::smartptr_handle<X509::Principal> Certificate::getSubject() const {
  if (m_X509 == nullptr) return mion::smartptr_handle<X509::Principal>();
  return principalOf(m_Binding.fn().X509_get_subject_name(m_X509), "Unable to retreive certificate subject");
}

mion::smartptr_handle<X509::Principal> Certificate::getIssuer() const {
  if (m_X509 == nullptr) return mion::smartptr_handle<X509::Principal>();
  return principalOf(m_Binding.fn().X509_get_issuer_name(m_X509), "Unable to retreive certificate issuer");
}

// X509_get_pubkey already returns a reference of its own, so no copy is needed as for the names,
// but it must be freed if the wrapper cannot be built. The handle is empty only after ownership
// was yielded; a key that cannot be had throws.
mion::smartptr_handle<X509::PublicKey> Certificate::getPublicKey() const {
  if (m_X509 == nullptr) return mion::smartptr_handle<X509::PublicKey>();
  EVP_PKEY* key = m_Binding.fn().X509_get_pubkey(m_X509);
  if (key == nullptr) {
    mion::bad_alloc e(__FILE__, __LINE__);
    mion::tThrow(e);
  }
  try {
    return impl::makeCounted<X509::PublicKey, PublicKey>(get_allocator(), key, m_Binding, get_allocator());
  } catch (...) {
    m_Binding.fn().EVP_PKEY_free(key);
    throw;
  }
}

void Certificate::getSerialNo(mion::basic_string<char>&) const {
  Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}
void Certificate::getAlgorithm(mion::basic_string<char>&) const {
  Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}
void Certificate::getFingerprint(mion::basic_string<char>&) const {
  Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}

// Builds one line with both dates, each printed readably and then raw in brackets, such as
// NotBefore: Jan  1 00:00:00 2025 GMT (250101000000Z). Index 0 of the arrays is the start and
// index 1 the end. A missing date leaves its two places empty, and a date that cannot be printed
// is traced but still shown raw. Without an X509 the text is left as it was.
void Certificate::getValidity(mion::basic_string<char>& text) const {
  if (m_X509 == nullptr) return;
  mion::basic_string<char> printed[2] = {mion::basic_string<char>(get_allocator()),
                                         mion::basic_string<char>(get_allocator())};
  mion::basic_string<char> raw[2] = {mion::basic_string<char>(get_allocator()),
                                     mion::basic_string<char>(get_allocator())};
  ASN1_TIME const* times[2] = {m_Binding.getX509NotBefore(m_X509), m_Binding.getX509NotAfter(m_X509)};
  for (int i = 0; i < 2; ++i) {
    if (times[i] == nullptr) continue;
    Provider::OpenSSL::BIOWrapper bio(m_Binding.createWriteBIO(), m_Binding);
    if (m_Binding.fn().ASN1_TIME_print(bio.get(), times[i]) == 1)
      bio.readPending(printed[i]);
    else
      m_Binding.traceLibError("ASN1_TIME_print", __FILE__, __LINE__);
    rawTime(m_Binding, times[i], raw[i]);
  }
  text.assign("NotBefore: ");
  text.append(printed[0]);
  text.append(" (");
  text.append(raw[0]);
  text.append(") - NotAfter: ");
  text.append(printed[1]);
  text.append(" (");
  text.append(raw[1]);
  text.append(")");
}

// Zero stands for both an empty certificate and a missing start date, so callers cannot tell these
// apart by the value.
std::int64_t Certificate::getValidFrom() const {
  if (m_X509 == nullptr) return 0;
  ASN1_TIME const* time = m_Binding.getX509NotBefore(m_X509);
  if (time == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Can't get validFrom: 'notBefore' not found");
    return 0;
  }
  mion::basic_string<char> raw(get_allocator());
  rawTime(m_Binding, time, raw);
  return CryptoUtil::convertGeneralizedTime(raw);
}

// Works like getValidFrom on the end date, with zero again standing for a missing value.
std::int64_t Certificate::getValidTo() const {
  if (m_X509 == nullptr) return 0;
  ASN1_TIME const* time = m_Binding.getX509NotAfter(m_X509);
  if (time == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Can't get validTo: 'notAfter' not found");
    return 0;
  }
  mion::basic_string<char> raw(get_allocator());
  rawTime(m_Binding, time, raw);
  return CryptoUtil::convertGeneralizedTime(raw);
}

// Compares both dates with the current time, for which ASN1_TIME_diff takes a null argument. A
// date it cannot interpret makes the certificate invalid.
bool Certificate::isValidNow() const {
  if (m_X509 == nullptr) return false;
  auto const& f = m_Binding.fn();
  int days = 0;
  int seconds = 0;
  ASN1_TIME const* notBefore = m_Binding.getX509NotBefore(m_X509);
  if (notBefore == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Can't check certificate validity: 'notBefore' not found");
  } else {
    // Measures from now to notBefore, so a positive part means the start lies ahead. A start 90
    // seconds away gives 0 days and 90 seconds, and the certificate is refused.
    if (f.ASN1_TIME_diff(&days, &seconds, nullptr, notBefore) != 1) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "Can't compare time, invalid time format (notBefore)");
      return false;
    }
    if (days > 0 || seconds > 0) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Certificate not yet valid | days:" << days << " seconds:" << seconds);
      return false;
    }
  }
  ASN1_TIME const* notAfter = m_Binding.getX509NotAfter(m_X509);
  if (notAfter == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Can't check certificate validity: 'notAfter' not found");
    return true;
  }
  // The arguments are the other way round here, from notAfter to now, so positive parts mean the
  // end has passed. One day and 5 seconds after the end gives 1 and 5, which is expired.
  if (f.ASN1_TIME_diff(&days, &seconds, notAfter, nullptr) != 1) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "Can't compare time, invalid time format (notAfter)");
    return false;
  }
  // Both parts carry the same sign or are zero, so the exact end second, with 0 and 0, still
  // counts as valid.
  if (days < 1 && seconds < 1) return true;
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Certificate expired | days:" << days << " seconds:" << seconds);
  return false;
}

void Certificate::getDNSNames(StringList& names) const {
  names.clear();
  if (m_X509 == nullptr) return;
  auto const& f = m_Binding.fn();
  int critical = -1;
  // A null result has several causes, which critical tells apart: -1 means the extension is absent
  // and leaves the list empty, -2 means it occurs more than once, and a positive value means it is
  // there and marked critical but could not be decoded.
  auto* general = static_cast<GENERAL_NAMES*>(f.X509_get_ext_d2i(m_X509, NID_subject_alt_name, &critical, nullptr));
  if (general == nullptr) {
    if (critical > 0) {
      mion::bad_alloc e(__FILE__, __LINE__);
      mion::tThrow(e);
    }
    if (critical == -2) {
      mion::runtime_error e(__FILE__, __LINE__, "multiple subject_alt_name found in certificate");
      mion::tThrow(e);
    }
    return;
  }
  try {
    int const count = f.OPENSSL_sk_num(reinterpret_cast<OPENSSL_STACK const*>(general));
    for (int i = 0; i < count; ++i) {
      auto const* entry =
          static_cast<GENERAL_NAME const*>(f.OPENSSL_sk_value(reinterpret_cast<OPENSSL_STACK const*>(general), i));
      // Alternative names also hold addresses, mail entries and others; the d union may be read as
      // dNSName only for GEN_DNS.
      if (entry == nullptr || entry->type != GEN_DNS) continue;
      ASN1_IA5STRING const* dns = entry->d.dNSName;
      mion::basic_string<char> name(reinterpret_cast<char const*>(f.ASN1_STRING_get0_data(dns)),
                                    static_cast<std::size_t>(f.ASN1_STRING_length(dns)), get_allocator());
      names.push_back(name);
    }
  } catch (...) {
    // The decoded list is a separate allocation owned by this method, so it is freed on the error
    // path as well as at the end.
    f.GENERAL_NAMES_free(general);
    throw;
  }
  f.GENERAL_NAMES_free(general);
}

void Certificate::getASN1Encoded(Crypto::Buffer& der) const {
  if (m_X509 == nullptr) return;
  Provider::OpenSSL::BIOWrapper bio(m_Binding.createWriteBIO(), m_Binding);
  if (m_Binding.fn().i2d_X509_bio(bio.get(), m_X509) == 0) m_Binding.throwLibError("i2d_X509_bio", __FILE__, __LINE__);
  bio.readPending(der);
}

// Encodes the DER bytes from getASN1Encoded, so the PEM header and footer lines are not part of
// the text.
void Certificate::getB64Encoded(mion::basic_string<char>& text) const {
  Crypto::DynamicBuffer der(get_allocator(), 0);
  getASN1Encoded(der);
  Primitive::Base64::encodeInternal(der.get(), der.size_used(), text, false);
}

void Certificate::getPEMEncoded(mion::basic_string<char>& text) const {
  if (m_X509 == nullptr) return;
  Provider::OpenSSL::BIOWrapper bio(m_Binding.createWriteBIO(), m_Binding);
  if (m_Binding.fn().PEM_write_bio_X509(bio.get(), m_X509) == 0)
    m_Binding.throwLibError("PEM_write_bio_X509", __FILE__, __LINE__);
  bio.readPending(text);
}

// The caller must free the returned X509. Clearing the member keeps the destructor from freeing it
// a second time, and later getters then act as on an empty certificate.
void* Certificate::yieldOwnerShip() {
  ::X509* x509 = m_X509;
  m_X509 = nullptr;
  return x509;
}

bool Certificate::matchesHostName(char const* hostName) const {
  if (m_X509 == nullptr || hostName == nullptr || *hostName == '\0') return false;
  auto const& f = m_Binding.fn();
  // Addresses and names need different checks, since an address must not match a DNS entry. The
  // flag lets *.example.com match a whole label but refuses patterns such as www*.example.com.
  int const rc = SSL::isIpAddress(hostName) ? f.X509_check_ip_asc(m_X509, hostName, 0)
                                            : f.X509_check_host(m_X509, hostName, std::strlen(hostName),
                                                                X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr);
  if (rc < 0) f.ERR_clear_error();
  // Only 1 is a match. Zero is a mismatch and negative values are errors, so a failed check
  // refuses the host.
  return rc == 1;
}

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto
