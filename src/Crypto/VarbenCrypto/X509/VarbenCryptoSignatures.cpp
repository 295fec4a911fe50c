// Signatures, certificate validation and lookup by name over a PSE of the
// maker's library, shared by its stores.
#include <cstring>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/DerInteger.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/X509/Key.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoCertificate.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoCertificateStore.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Crypto {
namespace X509 {
namespace VarbenCrypto {

namespace {

// Return code that is thrown as bad_alloc. RC_SIGNER_OK, in contrast, is compared with the result
// of a signer and not with a return code.
constexpr int RC_NO_MEMORY = 4;
constexpr int RC_SIGNER_OK = 0;
// Longest r or s in bytes. In DER such an integer takes at most 2 + 1 + 66 = 69 bytes and two take
// 138; a length over 127 needs a header of three bytes, 30 81 8A.
constexpr std::size_t MAX_ECDSA_NUMBER = 66;
// Bytes for the converted name without its closing null.
constexpr std::size_t NAME_CAPACITY = 1024;

[[noreturn]] void badAlloc() {
  mion::bad_alloc e(__FILE__, __LINE__);
  mion::tThrow(e);
}

// A value without a case of its own ends as SHA1, so a new hash type needs a case here.
char const* hashName(Provider::HashType hash) {
  switch (hash) {
    case Provider::HASH_SHA256:
      return "SHA256";
    case Provider::HASH_SHA384:
      return "SHA384";
    case Provider::HASH_SHA512:
      return "SHA512";
    default:
      return "SHA1";
  }
}

// Types other than SIGN_RSA share the DSA format.
char const* formatName(Provider::SignType signType) { return signType == Provider::SIGN_RSA ? "PKCS1-V1.5" : "DSA"; }

// Gives the length in the type the library's functions take; text must not be null.
unsigned int length32(char const* text) { return static_cast<unsigned int>(std::strlen(text)); }

// Picks the trace text for signData's code and sets the level on each path, since the caller
// traces with it. RC_NO_MEMORY has no case: it is traced as "Creation failed" and thrown
// afterwards by signData.
char const* signCodeText(int rc, Diagnose::TraceLevel& level) {
  switch (rc) {
    case 0:
      level = Diagnose::Info;
      return "Signature creation successful";
    case 2:
      level = Diagnose::Warning;
      return "invalid or unknown format";
    case 3:
      level = Diagnose::Warning;
      return "no data";
    case 5:
      level = Diagnose::Warning;
      return "signer error";
    case 10:
      level = Diagnose::Error;
      return "Invalid or unknown signature algorithm";
    case 11:
      level = Diagnose::Error;
      return "encode failed";
    case 12:
      level = Diagnose::Error;
      return "decode failed";
    case 13:
      level = Diagnose::Error;
      return "unknown sectk error";
    case 27:
      level = Diagnose::Info;
      return "Signature creation failed";
    default:
      level = Diagnose::Warning;
      return "Creation failed";
  }
}

// Null for a result without a text, which makes the caller trace the number: 26 gives "No
// Certificate", 5 gives "Undefined error: 5".
char const* signerResultText(int result) {
  switch (result) {
    case 22:
      return "Unknown Signer";
    case 26:
      return "No Certificate";
    case 27:
      return "Signer not OK";
    case 28:
      return "Undefined result";
    default:
      return nullptr;
  }
}

}  // namespace

// GeneralizedTime: four digits for the year, two each for month, day, hour, minute and second,
// then Z for UTC.
char const* const CertificateStoreImpl::DEFAULT_VALID_UNTIL = "20380101020001Z";

// Converts the name to Latin-1, has the library parse it as a distinguished name and asks the PSE
// for the certificate of that subject. A null name is treated as empty. A failed conversion or
// parse, a null profile and a missing certificate all lead to a null handle, while lack of memory
// in the conversion throws.
CertificateHandle CertificateStoreImpl::findCertificate(ZyrProfile* profile, char const* name) {
  Provider::VarbenCryptoLib& lib = getAPI();
  CertificateHandle found;
  if (name == nullptr) name = "";
  // One byte more than the capacity told to the library, so that the null fits at buffer[length]
  // even for a name of 1024 bytes.
  char buffer[NAME_CAPACITY + 1];
  unsigned int length = NAME_CAPACITY;
  int rc = lib.fn().KvwConvertCodePage("UTF-8", 5, name, length32(name), "Latin-1", 7, buffer, &length);
  if (rc == RC_NO_MEMORY) badAlloc();
  // Stays null when the conversion or the parse fails, and the lookup is then skipped. The lookup
  // itself uses the text in buffer; dname only shows that the name could be parsed.
  void* dname = nullptr;
  if (rc == 0) {
    buffer[length] = '\0';
    dname = lib.fn().aux_Name2DName(buffer);
  }
  if (profile != nullptr && dname != nullptr) {
    ZyrNameRecord const record = {buffer, length, nullptr, 0, nullptr, 0};
    ZyrCertificate* handle = nullptr;
    rc = lib.fn().KvwGetCertificate(profile, &record, &handle);
    if (rc == 0 && handle != nullptr) {
      try {
        found = Certificate::create(handle, lib, m_Allocator);
      } catch (mion::bad_alloc const& e) {
        // create has freed the handle
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Out of memory: " << e.what());
      }
    }
  }
  if (!found) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "could not find certificate");
  lib.fn().aux_free_DName(&dname);
  return found;
}

// The validator lives for one call; m_VerifyMutex lasts and is shared with the validations made by
// verifyECDSASignature.
bool CertificateStoreImpl::validateCertificate(ZyrProfile* profile, CertificateHandle const& certificate,
                                               CertificateList const& chain) {
  Provider::VarbenCryptoLib& lib = getAPI();
  return CertificateValidator(m_Allocator, profile, m_VerifyMutex.get(), lib).validate(certificate, chain);
}

// True only if the certificate is valid at this time, the library's check runs without error and
// its verdict is 1. Lack of memory throws, other errors are traced and give false.
bool CertificateValidator::validate(CertificateHandle const& certificate, CertificateList const& chain) {
  if (!certificate) return false;
  if (m_Profile == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "PSE is NULL");
    return false;
  }
  // Borrowed handles: the certificates in chain keep them and must live through the call, and
  // chain must hold no null entry.
  mion::vector<ZyrCertificate*> handles(m_Allocator);
  handles.reserve(chain.size());
  for (CertificateHandle const& c : chain) handles.push_back(static_cast<ZyrCertificate*>(c->getHandle()));
  // Held until the method returns. The guard declared below is destroyed first, so the
  // verification result is freed while the lock is still held.
  Synchronization::LockedScope<Synchronization::Mutex, false> locked(m_Mutex);
  if (!certificate->isValidNow()) return false;
  int verdict = 0;
  ZyrVerificationResult* result = nullptr;
  int const rc =
      m_Lib.fn().KvwCheckCertificate(m_Profile, static_cast<ZyrCertificate*>(certificate->getHandle()), nullptr,
                                     handles.empty() ? nullptr : handles.data(),
                                     static_cast<unsigned int>(handles.size()), 0, nullptr, &verdict, &result);
  // Refers to result itself and so sees what the call stored there; it frees it on the early
  // return and when badAlloc() throws.
  struct ResultGuard {
    Provider::VarbenCryptoLib& lib;
    ZyrVerificationResult*& result;
    ~ResultGuard() {
      if (result != nullptr) lib.fn().KvwDelCertificateVerificationResult(&result);
    }
  } guard{m_Lib, result};
  if (rc == RC_NO_MEMORY) badAlloc();
  if (rc != 0) {
    mion::basic_string<char> text(m_Allocator);
    m_Lib.getLastErrorText(text);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during validation of Certificate: " << text.c_str());
    return false;
  }
  // rc 0 says only that the check was carried out. With rc 0 and verdict 0 the certificate is
  // rejected.
  bool const valid = verdict == 1;
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
               (valid ? "Certificate verification succeeded" : "Certificate verification failed"));
  // The text serves the trace alone, so the library is not asked for it when Info is off.
  if (TRACE_CRYPTO.isActive(Diagnose::Info) && result != nullptr) {
    char* text = nullptr;
    unsigned int length = 0;
    int const detail = TRACE_CRYPTO.isActive(Diagnose::DebugFull) ? 2 : 0;
    if (m_Lib.fn().KvwCertificateVerificationResultGetResultText(result, detail, &text, &length) == 0)
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Certificate verification result: " << (text ? text : ""));
    // Freed whenever it was set, even if the call returned a code other than 0.
    if (text != nullptr) m_Lib.fn().aux_free_String(&text);
  }
  return valid;
}

// Makes a signer list with one entry for the named PSE and has KvwSignEx sign the data. Once a
// step fails the later ones are skipped, and the failing code is what gets traced and decides the
// result. out is emptied first and stays empty on failure.
bool CertificateStoreImpl::signData(char const* pseName, void const* data, std::size_t length,
                                    mion::basic_string<char>& out, Provider::HashType hash,
                                    Provider::SignType signType) {
  Provider::VarbenCryptoLib& lib = getAPI();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface,
               "ENTER CertificateStoreImpl::signData (this=" << this << ", pseName.c_str()=" << pseName << ")");
  out.clear();
  char const* const format = formatName(signType);
  char const* const md = hashName(hash);
  ZyrSignerInfo* info = nullptr;
  ZyrSignerList* list = nullptr;
  unsigned char* output = nullptr;
  unsigned int outputLength = 0;
  int rc =
      lib.fn().KvwNEWSigRcpKvwInfo("<implicit>", 10, nullptr, 0, pseName, length32(pseName), nullptr, 0, 28, &info);
  if (rc == 0) rc = lib.fn().KvwINSSigRcpKvwInfo(info, &list);
  if (rc == 0)
    rc = lib.fn().KvwSignEx(format, length32(format), md, length32(md), nullptr, 1, data,
                            static_cast<unsigned int>(length), list, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, &output, &outputLength);
  Diagnose::TraceLevel level = Diagnose::Info;
  char const* const text = signCodeText(rc, level);
  CRYPTO_TRACE(TRACE_CRYPTO, level, text);
  // Copied now, because the library's buffer is freed just below.
  if (rc == 0 && output != nullptr) out.assign(reinterpret_cast<char const*>(output), outputLength);
  if (list != nullptr) lib.fn().KvwDELSigRcpKvwInfoList(&list);
  if (output != nullptr) lib.fn().KvwDELKvwOctetstring(reinterpret_cast<void**>(&output), &outputLength);
  // Thrown only here, after the list and the output have been freed.
  if (rc == RC_NO_MEMORY) badAlloc();
  return rc == 0;
}

bool CertificateStoreImpl::verifySignature(char const* pseName, void const* data, std::size_t length,
                                           void const* signature, std::size_t signatureLength,
                                           mion::basic_string<char> const& text, Provider::HashType hash,
                                           Provider::SignType signType) {
  Provider::VarbenCryptoLib& lib = getAPI();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface,
               "ENTER CertificateStoreImpl::verifySignature (this=" << this << ", pseName.c_str()=" << pseName << ")");
  static char const* const prefix = "verifySignature: ";
  char const* const format = formatName(signType);
  char const* const md = hashName(hash);
  ZyrSignerList* signers = nullptr;
  unsigned char* output = nullptr;
  unsigned int outputLength = 0;
  int const rc =
      lib.fn().KvwVerifyEx(format, length32(format), md, length32(md), 0, data, static_cast<unsigned int>(length),
                           signature, static_cast<unsigned int>(signatureLength), pseName, length32(pseName), nullptr,
                           0, text.empty() ? nullptr : text.c_str(), static_cast<unsigned int>(text.size()), nullptr, 0,
                           nullptr, 0, nullptr, 0, &signers, &output, &outputLength);
  // Frees the signer list and the output on each way out, the throw of badAlloc() included.
  struct Guard {
    Provider::VarbenCryptoLib& lib;
    ZyrSignerList*& signers;
    unsigned char*& output;
    unsigned int& outputLength;
    ~Guard() {
      if (signers != nullptr) lib.fn().KvwDELSigRcpKvwInfoList(&signers);
      if (output != nullptr) lib.fn().KvwDELKvwOctetstring(reinterpret_cast<void**>(&output), &outputLength);
    }
  } guard{lib, signers, output, outputLength};
  if (rc == RC_NO_MEMORY) badAlloc();
  if (rc != 0) {
    mion::basic_string<char> error(m_Allocator);
    lib.getLastErrorText(error);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning,
                 prefix << "an error occurred (" << error.c_str() << ") while verifying signature (rc=" << rc << ")");
  }
  // Without a signer entry there is no result to read, so the signature counts as not verified.
  if (signers == nullptr || signers->first == nullptr) return false;
  int const result = signers->first->result;
  if (result == RC_SIGNER_OK) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, prefix << "Signature is valid");
    return true;
  }
  if (char const* reason = signerResultText(result))
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, prefix << reason);
  else
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, prefix << "Undefined error: " << result);
  return false;
}

// Packs the two plain numbers into a DER signature and tries it with the key of each candidate
// certificate. A match alone is not enough: the certificate must also pass validation against the
// PSE, otherwise the next candidate is tried.
bool CertificateStoreImpl::verifyECDSASignature(ZyrProfile* profile, Crypto::Buffer const& r, Crypto::Buffer const& s,
                                                Crypto::Buffer const& data, Provider::HashType hash) {
  Provider::VarbenCryptoLib& lib = getAPI();
  std::size_t const lr = r.size_used();
  std::size_t const ls = s.size_used();
  // Both numbers are expected at the same fixed width, so unequal lengths are refused before
  // anything is encoded.
  if (lr != ls) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning,
                 "wrong ECDSA signature: len(r) != len(s) [" << lr << "!=" << ls << "]");
    return false;
  }
  if (lr == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "wrong ECDSA signature: len(r) = 0");
    return false;
  }
  if (lr > MAX_ECDSA_NUMBER) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "wrong ECDSA signature: len(r) > 66 [" << lr << "]");
    return false;
  }
  CertificateList candidates(m_Allocator);
  try {
    (void)getCertificateList(profile, candidates);
  } catch (mion::bad_alloc const&) {
    // Lack of memory must reach the caller and not look like an empty list.
    throw;
  } catch (...) {
    // The list may be partly filled when the exception comes, so it is emptied; the own
    // certificate can still serve as a candidate.
    candidates.clear();
  }
  if (CertificateHandle own = getOwnCertificate(profile)) candidates.push_back(own);
  if (candidates.empty()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "no certificates found to verify the signature");
    return false;
  }
  // SEQUENCE { INTEGER r, INTEGER s }
  std::size_t const ir = Der::integerSize(r.get(), lr);
  std::size_t const is = Der::integerSize(s.get(), ls);
  // Room for both integers and the longest header. Two 32-byte numbers with the top bit set take 2
  // + 1 + 32 = 35 bytes each, so the content is 70 bytes and its header only 2.
  Crypto::DynamicBuffer der(m_Allocator, ir + is + 3);
  // The header carries the length of the content, which is why both sizes are worked out before
  // anything is written; r has to come before s.
  Der::appendSequenceHeader(der, ir + is);
  Der::appendInteger(der, r.get(), lr);
  Der::appendInteger(der, s.get(), ls);
  for (CertificateHandle const& candidate : candidates) {
    mion::smartptr_handle<X509::PublicKey> key = candidate->getPublicKey();
    // A certificate that yields no public key is passed over, not treated as a failure.
    if (!key) continue;
    void* context = nullptr;
    // Sets up the context for one candidate. It is freed on both paths below, also when update or
    // final throws, and before the certificate is validated.
    key->verifyInit(context, hash);
    bool verified = false;
    try {
      key->verifyUpdate(context, data.get(), data.size_used());
      verified = key->verifyFinal(context, der.get(), static_cast<unsigned int>(der.size_used()));
    } catch (...) {
      key->verifyFree(context);
      throw;
    }
    key->verifyFree(context);
    if (!verified) continue;
    // The returned flag is dropped, so the chain may be empty; validate() then decides with what
    // the PSE holds.
    CertificateList chain(m_Allocator);
    (void)getCertificateChain(profile, candidate, chain);
    if (CertificateValidator(m_Allocator, profile, m_VerifyMutex.get(), lib).validate(candidate, chain)) return true;
  }
  return false;
}

// Has the library sign the PSE of toSign with that of signer, both given by name. signer must have
// an own certificate, and validUntil must not be null.
bool CertificateStoreImpl::signCertificate(X509::CertificateStore& signer, X509::CertificateStore& toSign,
                                           char const* validUntil,
                                           mion::vector<mion::basic_string<char>> const& subjectAltNames) {
  Provider::VarbenCryptoLib& lib = getAPI();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface,
               "ENTER CertificateStoreImpl::signCertificate (this="
                   << this << ", signer.getName()=" << signer.getName()
                   << ", toSignStore.getName()=" << toSign.getName() << ", validUntil=" << validUntil
                   << ", subjectAltNames.size()=" << subjectAltNames.size() << ")");
  CertificateHandle own = signer.getOwnCertificate();
  if (!own) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error,
                 "Can't sign " << toSign.getName() << " without an own certificate in " << signer.getName());
    return false;
  }
  mion::basic_string<char> sans(m_Allocator);
  // Two names give "GN-dNSName:host1,GN-dNSName:host2". The size comparison catches a null
  // character inside a name, at which c_str() would cut it short.
  for (mion::basic_string<char> const& name : subjectAltNames) {
    // the list is comma-separated: a comma in a name would add entries of its own
    if (std::strchr(name.c_str(), ',') != nullptr || name.size() != std::strlen(name.c_str())) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Can't sign " << toSign.getName() << ": invalid DNS name");
      // One bad name refuses the whole request, before toSign has been closed or changed.
      return false;
    }
    if (!sans.empty()) sans.append(",");
    sans.append("GN-dNSName:");
    sans.append(name.c_str());
  }
  if (!sans.empty())
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Signing " << toSign.getName() << " with SANs=" << sans.c_str());
  // KvwSignProfile works on the PSE by name, so the profile is closed before it and opened again
  // after it. If signing fails, toSign stays closed.
  toSign.close();
  char const* const toSignName = toSign.getName();
  char const* const signerName = signer.getName();
  int const rc = lib.fn().KvwSignProfile(toSignName, length32(toSignName), nullptr, 0, signerName, length32(signerName),
                                         nullptr, 0, "SERVER", 6, validUntil, length32(validUntil), "SHA256", 6,
                                         sans.c_str(), static_cast<unsigned int>(sans.size()));
  if (rc != 0) {
    mion::basic_string<char> error(m_Allocator);
    lib.getLastErrorText(error);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error,
                 "Error signing " << toSignName << " with " << signerName << " (rc=" << rc << "): " << error.c_str());
    return false;
  }
  toSign.open();
  // Adds the signer's own certificate, fetched before the signing, to the signed store. The result
  // of this import does not change the return value.
  Crypto::DynamicBuffer der(m_Allocator, 0);
  own->getASN1Encoded(der);
  (void)toSign.importCert(der.get(), der.size_used());
  return true;
}

}  // namespace VarbenCrypto
}  // namespace X509
}  // namespace Crypto
