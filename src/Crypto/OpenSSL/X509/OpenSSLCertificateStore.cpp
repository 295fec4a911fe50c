/*
 * Keeps an own certificate with its private key, and possibly further certificates, in one PEM
 * file or memory buffer, and signs, verifies and validates with them. Reading goes through
 * openForReading, which picks the source, and then either takes the first key and certificate or
 * parses all entries. Creating and importing write the file through createStoreFile with the key
 * first, the order getOwnCertificate relies on. Trust decisions and subject lookups use the
 * X509_STORE of the configured external SSL context instead of the PEM file. Public operations go
 * through getAPI before the private helpers, which use m_Binding unchecked.
 */
#include "Crypto/OpenSSL/X509/OpenSSLCertificateStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Crypto/OpenSSL/X509/OpenSSLCertificate.hpp"
#include "Crypto/OpenSSL/X509/OpenSSLPrincipal.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ErrorCodes.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/Shared/SSL/Context.hpp"
#include "mio/base/impl/exception.hpp"

namespace Crypto {
namespace X509 {
namespace OpenSSL {

namespace {

constexpr unsigned int STORE_LOCK_COMPONENT = 27;
constexpr int SELF_SIGNED_KEY_BITS = 4096;
// 365 days of 86400 seconds.
constexpr long SELF_SIGNED_VALIDITY_SECONDS = 31536000;

// The generic OPENSSL_sk functions of the binding's function table take the untyped stack, so the
// typed one is cast. The cast changes neither contents nor ownership.
OPENSSL_STACK* asStack(STACK_OF(X509_INFO) * entries) { return reinterpret_cast<OPENSSL_STACK*>(entries); }

}  // namespace

CertificateStore::CertificateStore(char const* name, mion::allocator& allocator)
    : X509::CertificateStore(name, allocator),
      m_Binding(Provider::OpenSSL::getInstance()),
      m_ValidationMutex("Crypto/Shared/X509/OpenSSL/VerifyCertificate", STORE_LOCK_COMPONENT, allocator) {}

// m_HasContent, not the size of the buffer, selects memory as the source, so a store built from
// empty content does not fall back to the file.
CertificateStore::CertificateStore(char const* name, void const* content, std::size_t length,
                                   mion::allocator& allocator)
    : CertificateStore(name, allocator) {
  m_Content.append(content, length);
  m_HasContent = true;
}

CertificateStore::~CertificateStore() {
  m_OwnKey.reset();
  m_OwnCertificate.reset();
}

// The constructor does not check whether OpenSSL is loaded, so a store can be built without it and
// the error is raised at the first operation that needs the library.
Provider::OpenSSL& CertificateStore::getAPI() const {
  if (!m_Binding.isLoaded()) m_Binding.throwInitError();
  return m_Binding;
}

void CertificateStore::requireStorePath() const {
  if (m_StorePath.empty()) {
    mion::exception e(__FILE__, __LINE__, Crypto__ErrorX509StoreNameUnknown());
    mion::tThrow(e);
  }
}

// The caller owns the BIO and must free it. A file that cannot be opened is traced and gives null,
// with the error queue cleared so the failure does not show up in a later call.
BIO* CertificateStore::openForReading() const {
  if (m_HasContent) return m_Binding.createReadBIO(m_Content);
  auto const& f = m_Binding.fn();
  BIO* bio = f.BIO_new_file(m_StorePath.c_str(), "r");
  if (bio == nullptr) {
    f.ERR_clear_error();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error opening the file " << m_StorePath.c_str());
  }
  return bio;
}

// Reads the key and then the certificate from the same BIO and caches both, so later calls return
// without reading again. Without a key or a certificate the handle is empty and nothing is cached,
// so the next call tries again.
CertificateHandle CertificateStore::getOwnCertificate() {
  if (m_OwnCertificate) return m_OwnCertificate;
  auto const& f = getAPI().fn();
  requireStorePath();
  BIO* bio = openForReading();
  if (bio == nullptr) return CertificateHandle();
  // PEM reading moves forward and skips blocks of other kinds. The key must therefore stand before
  // its certificate: a certificate ahead of the key is passed over here and not seen by the next
  // read.
  EVP_PKEY* key = f.PEM_read_bio_PrivateKey(bio, nullptr, &Provider::OpenSSL::noPassphrase, nullptr);
  if (key == nullptr) {
    f.BIO_free_all(bio);
    f.ERR_clear_error();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "No private key found");
    return CertificateHandle();
  }
  mion::smartptr_handle<PrivateKey> ownKey;
  try {
    // From here the handle owns the key and frees it on each later return, so only a throw inside
    // this call needs the manual free.
    ownKey = impl::makeCounted<PrivateKey, PrivateKey>(get_allocator(), key, m_Binding, get_allocator());
  } catch (...) {
    f.EVP_PKEY_free(key);
    f.BIO_free_all(bio);
    throw;
  }
  ::X509* x509 = f.PEM_read_bio_X509(bio, nullptr, &Provider::OpenSSL::noPassphrase, nullptr);
  f.BIO_free_all(bio);
  if (x509 == nullptr) {
    f.ERR_clear_error();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "No certificate found");
    return CertificateHandle();
  }
  try {
    m_OwnCertificate =
        impl::makeCounted<X509::Certificate, Certificate>(get_allocator(), x509, m_Binding, get_allocator());
  } catch (...) {
    f.X509_free(x509);
    throw;
  }
  // Set only once the certificate object exists, so a failed read never leaves a cached key
  // without its certificate.
  m_OwnKey = ownKey;
  return m_OwnCertificate;
}

// Parses each PEM block of the source into a list the caller must release with freeEntries. Null
// means the source could not be opened or parsed, and both cases have been traced by then.
STACK_OF(X509_INFO) * CertificateStore::readEntries() const {
  auto const& f = m_Binding.fn();
  BIO* bio = openForReading();
  if (bio == nullptr) return nullptr;
  STACK_OF(X509_INFO)* entries = f.PEM_X509_INFO_read_bio(bio, nullptr, &Provider::OpenSSL::noPassphrase, nullptr);
  f.BIO_free_all(bio);
  if (entries == nullptr) {
    mion::basic_string<char> description(get_allocator());
    m_Binding.getErrorDescription(description);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error,
                 "Error reading the file '" << m_StorePath.c_str() << "': " << description.c_str());
    return nullptr;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
               "Found " << f.OPENSSL_sk_num(asStack(entries)) << " elements in the file");
  return entries;
}

// Frees the list and, through X509_INFO_free, the certificates and keys inside it. A certificate
// that is to outlive the list needs a reference of its own first.
void CertificateStore::freeEntries(STACK_OF(X509_INFO) * entries) const {
  auto const& f = m_Binding.fn();
  f.OPENSSL_sk_pop_free(asStack(entries), reinterpret_cast<OPENSSL_sk_freefunc>(f.X509_INFO_free));
}

// Compares the names first, which is cheap and rules out most candidates, and then checks the
// signature with the issuer's key. Passing the same certificate twice tests whether it is
// self-signed. Validity dates and CA rights are not looked at, so this serves to order a chain,
// not to decide trust.
bool CertificateStore::isSignedBy(::X509* certificate, ::X509* issuer) const {
  if (certificate == nullptr || issuer == nullptr) return false;
  auto const& f = m_Binding.fn();
  if (f.X509_NAME_cmp(f.X509_get_subject_name(issuer), f.X509_get_issuer_name(certificate)) != 0) return false;
  EVP_PKEY* key = f.X509_get_pubkey(issuer);
  bool const signedBy = key != nullptr && f.X509_verify(certificate, key) > 0;
  if (key != nullptr) f.EVP_PKEY_free(key);
  // A candidate that fails to verify leaves entries in the error queue, and issuerAmong may try
  // many of them.
  f.ERR_clear_error();
  return signedBy;
}

::X509* CertificateStore::issuerAmong(::X509* certificate, STACK_OF(X509_INFO) * entries) const {
  auto const& f = m_Binding.fn();
  int const count = f.OPENSSL_sk_num(asStack(entries));
  for (int i = 0; i < count; ++i) {
    auto* entry = static_cast<X509_INFO*>(f.OPENSSL_sk_value(asStack(entries), i));
    // The first match in file order wins. The pointer still belongs to the entry list and is valid
    // only until freeEntries.
    if (entry != nullptr && isSignedBy(certificate, entry->x509)) return entry->x509;
  }
  return nullptr;
}

// Appends the issuers found in the store, from the nearest upwards. With a given certificate only
// its issuers are added; with an empty handle the store's own certificate is looked up and added
// first. For a file with leaf, intermediate and root, an empty handle gives all three, while
// passing the leaf gives the intermediate and the root.
bool CertificateStore::getCertificateChain(CertificateHandle const& own, CertificateList& chain) {
  auto const& f = getAPI().fn();
  ::X509* start = own ? static_cast<::X509*>(own->getHandle()) : nullptr;
  // A self-signed certificate is its own issuer, so the chain stays as it was and the store is not
  // read at all.
  if (start != nullptr && isSignedBy(start, start)) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "SelfSigned own certificate, so we don't need to search the chain");
    return true;
  }
  requireStorePath();
  STACK_OF(X509_INFO)* entries = readEntries();
  if (entries == nullptr) return false;
  try {
    if (start == nullptr) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Search for private key and own certificate");
      bool keySeen = false;
      int const count = f.OPENSSL_sk_num(asStack(entries));
      // Runs until both a certificate and a private key have been seen. The first certificate
      // becomes the start, and the key only has to exist somewhere in the list; it is not compared
      // with the certificate.
      for (int i = 0; i < count && (start == nullptr || !keySeen); ++i) {
        auto* entry = static_cast<X509_INFO*>(f.OPENSSL_sk_value(asStack(entries), i));
        if (start == nullptr && entry->x509 != nullptr) {
          CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Certificate found at " << i);
          start = entry->x509;
        }
        if (entry->x_pkey != nullptr) {
          CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Private key found at " << i);
          keySeen = true;
        }
      }
      // Certificates without a private key are a plain list, not an own identity, so no chain is
      // built from them.
      if (start == nullptr || !keySeen) {
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "No own certificate, so we don't need to search the chain");
        freeEntries(entries);
        return false;
      }
      // The list keeps its reference and drops it in freeEntries, while the new Certificate frees
      // one in its destructor. Without the extra reference the same X509 would be freed twice.
      m_Binding.fn().X509_up_ref(start);
      chain.push_back(
          impl::makeCounted<X509::Certificate, Certificate>(get_allocator(), start, m_Binding, get_allocator()));
    }
    for (::X509* current = start;;) {
      ::X509* issuer = issuerAmong(current, entries);
      // The walk ends when the store holds no issuer, or at a self-signed root, which finds
      // itself. Without the second test a root would be appended without end.
      if (issuer == nullptr || issuer == current) break;
      m_Binding.fn().X509_up_ref(issuer);
      chain.push_back(
          impl::makeCounted<X509::Certificate, Certificate>(get_allocator(), issuer, m_Binding, get_allocator()));
      current = issuer;
    }
  } catch (...) {
    freeEntries(entries);
    throw;
  }
  freeEntries(entries);
  return true;
}

// Appends the certificates of the store in file order and skips entries that hold only a key. A
// readable store without certificates returns true and adds nothing, so callers must look at the
// list too.
bool CertificateStore::getCertificateList(CertificateList& list) {
  auto const& f = getAPI().fn();
  requireStorePath();
  STACK_OF(X509_INFO)* entries = readEntries();
  if (entries == nullptr) return false;
  try {
    int const count = f.OPENSSL_sk_num(asStack(entries));
    for (int i = 0; i < count; ++i) {
      auto* entry = static_cast<X509_INFO*>(f.OPENSSL_sk_value(asStack(entries), i));
      if (entry->x509 == nullptr) continue;
      m_Binding.fn().X509_up_ref(entry->x509);
      list.push_back(
          impl::makeCounted<X509::Certificate, Certificate>(get_allocator(), entry->x509, m_Binding, get_allocator()));
    }
  } catch (...) {
    freeEntries(entries);
    throw;
  }
  freeEntries(entries);
  return true;
}

// Empties or creates the store file with rights for the owner only, as it will hold a private key.
// Existing contents are lost at once, so callers open it only when the new contents are ready.
BIO* CertificateStore::createStoreFile() const {
  int const fd = ::open(m_StorePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  ::fchmod(fd, S_IRUSR | S_IWUSR);  // an existing file keeps no wider rights
  // Ownership moves up step by step: the FILE takes the descriptor, and with BIO_CLOSE the BIO
  // takes the FILE. On failure only the outermost owner so far is closed, since closing the
  // descriptor after fclose would close it twice.
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  BIO* bio = m_Binding.fn().BIO_new_fp(file, BIO_CLOSE);
  if (bio == nullptr) std::fclose(file);
  return bio;
}

// Makes an RSA key and a certificate signed with it, then writes both to the store file. Each step
// runs only if the earlier ones succeeded, and the single cleanup block at the end copes with
// whatever was made up to then. A mion exception, such as one from building the name, is traced
// and becomes false.
bool CertificateStore::createSelfSignedCertificate(char const* subject) {
  auto const& f = getAPI().fn();
  requireStorePath();
  EVP_PKEY* pkey = nullptr;
  ::X509* x509 = nullptr;
  BIO* out = nullptr;
  bool written = false;
  try {
    Principal name(subject, m_Binding, get_allocator());
    EVP_PKEY_CTX* keyContext = f.EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    bool ok = keyContext != nullptr && f.EVP_PKEY_keygen_init(keyContext) == 1 &&
              f.EVP_PKEY_CTX_set_rsa_keygen_bits(keyContext, SELF_SIGNED_KEY_BITS) == 1 &&
              f.EVP_PKEY_keygen(keyContext, &pkey) == 1;
    if (keyContext != nullptr) f.EVP_PKEY_CTX_free(keyContext);
    x509 = ok ? f.X509_new() : nullptr;
    // X.509 versions count from zero, so 2 stands for version 3. The validity runs from now, and
    // the same name is used as subject and issuer, which together with signing by its own key
    // makes the certificate self-signed.
    ok = x509 != nullptr && f.X509_set_version(x509, 2) == 1 &&
         f.ASN1_INTEGER_set(f.X509_get_serialNumber(x509), 1) == 1 &&
         f.X509_gmtime_adj(f.X509_getm_notBefore(x509), 0) != nullptr &&
         f.X509_gmtime_adj(f.X509_getm_notAfter(x509), SELF_SIGNED_VALIDITY_SECONDS) != nullptr &&
         f.X509_set_pubkey(x509, pkey) == 1 && name.getHandle() != nullptr &&
         f.X509_set_subject_name(x509, static_cast<X509_NAME*>(name.getHandle())) == 1 &&
         f.X509_set_issuer_name(x509, static_cast<X509_NAME*>(name.getHandle())) == 1 &&
         f.X509_sign(x509, pkey, f.EVP_sha256()) > 0;
    // The file is opened only after signing succeeded, so a failure in key generation leaves an
    // earlier store file untouched.
    out = ok ? createStoreFile() : nullptr;
    // The key goes first because getOwnCertificate reads in that order.
    written = out != nullptr && f.PEM_write_bio_PrivateKey(out, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
              f.PEM_write_bio_X509(out, x509) == 1;
  } catch (mion::exception& e) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Could not create self-signed certificate: " << e.what());
    written = false;
  }
  if (out != nullptr) f.BIO_free_all(out);
  if (x509 != nullptr) f.X509_free(x509);
  if (pkey != nullptr) f.EVP_PKEY_free(pkey);
  f.ERR_clear_error();
  return written;
}

// Unpacks a PKCS#12 container and rewrites the store file as PEM: the key, its certificate, then
// the further certificates. The flag ok carries the first failure through the later steps, so
// these are skipped while the cleanup still runs in full.
bool CertificateStore::importPKCS12(void const* data, std::size_t length, mion::basic_string<char> const& password) {
  requireStorePath();
  auto const& f = getAPI().fn();
  // A length of zero asks for the size to be taken from the data through derLength; if that gives
  // zero as well, the import is refused.
  if (data != nullptr && length == 0) length = derLength(static_cast<unsigned char const*>(data));
  if (data == nullptr || length == 0) return false;
  BIO* mem = f.BIO_new(f.BIO_s_mem());
  PKCS12* p12 = nullptr;
  EVP_PKEY* key = nullptr;
  ::X509* certificate = nullptr;
  STACK_OF(X509)* caList = nullptr;
  // One attempt with the given password; never a retry that accepts less.
  bool ok = mem != nullptr && f.BIO_write(mem, data, static_cast<int>(length)) == static_cast<int>(length) &&
            f.d2i_PKCS12_bio(mem, &p12) != nullptr &&
            f.PKCS12_parse(p12, password.c_str(), &key, &certificate, &caList) == 1;
  // Opened only after the container was parsed with the password, so a wrong password does not
  // empty the existing file.
  BIO* out = ok ? createStoreFile() : nullptr;
  ok = ok && out != nullptr;
  // With a password the key stays encrypted (PKCS#8) in the file.
  if (ok && key != nullptr)
    ok = password.empty() ? f.PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1
                          : f.PEM_write_bio_PKCS8PrivateKey(out, key, f.EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                                            const_cast<char*>(password.c_str())) == 1;
  if (ok && certificate != nullptr) ok = f.PEM_write_bio_X509(out, certificate) == 1;
  // The further certificates follow the own one, where getCertificateChain can find them as
  // issuers.
  if (ok && caList != nullptr) {
    int const count = f.OPENSSL_sk_num(reinterpret_cast<OPENSSL_STACK*>(caList));
    for (int i = 0; ok && i < count; ++i) {
      auto* ca = static_cast<::X509*>(f.OPENSSL_sk_value(reinterpret_cast<OPENSSL_STACK*>(caList), i));
      ok = ca != nullptr && f.PEM_write_bio_X509(out, ca) == 1;
    }
  }
  if (key != nullptr) f.EVP_PKEY_free(key);
  if (certificate != nullptr) f.X509_free(certificate);
  // PKCS12_parse hands over the list together with its certificates, so both are freed, unlike in
  // validateCertificate where the stack only borrows its elements.
  if (caList != nullptr)
    f.OPENSSL_sk_pop_free(reinterpret_cast<OPENSSL_STACK*>(caList), reinterpret_cast<OPENSSL_sk_freefunc>(f.X509_free));
  if (p12 != nullptr) f.PKCS12_free(p12);
  if (mem != nullptr) f.BIO_free(mem);
  if (out != nullptr) f.BIO_free_all(out);
  f.ERR_clear_error();
  return ok;
}

bool CertificateStore::exportPKCS12(char const*, char const*, char const*) {
  Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}

bool CertificateStore::getCertificateAndKeyAsPEM(Crypto::Buffer&) {
  Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}

// Returns the trust store of the configured external SSL context, or null when there is no
// context, it is not an OpenSSL one or it has no handle. SSL_CTX_get_cert_store adds no reference,
// so the result must not be freed by the caller.
X509_STORE* CertificateStore::externalTrustStore() const {
  Configuration::Handle configuration = Configuration::getConfiguration();
  Configuration::ContextHandle context = configuration->getExternalSSLContext();
  if (!context || context->getProviderType() != Provider::OPENSSL || context->getHandle() == nullptr) return nullptr;
  return m_Binding.fn().SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context->getHandle()));
}

// Builds and checks a path from the certificate to the external trust store. The untrusted
// certificates may only serve as links in between; they give no trust themselves. Setup failures,
// a missing trust store and a failed check all return false, and the trace record tells them
// apart.
bool CertificateStore::validateCertificate(CertificateHandle& certificate, CertificateList const& untrusted) {
  auto const& f = getAPI().fn();
  if (!certificate) return false;
  // Held to the end of the method, so validations on this store object run one after another.
  Synchronization::LockedScope<Synchronization::Mutex, false> locked(m_ValidationMutex.get());
  X509_STORE* store = externalTrustStore();
  X509_STORE_CTX* ctx = f.X509_STORE_CTX_new();
  if (ctx == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during CTX creation");
    return false;
  }
  OPENSSL_STACK* chain = nullptr;
  if (!untrusted.empty()) {
    chain = f.OPENSSL_sk_new_null();
    if (chain == nullptr) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during STACK creation");
    for (std::size_t i = 0; chain != nullptr && i < untrusted.size(); ++i) {
      if (f.OPENSSL_sk_push(chain, untrusted[i]->getHandle()) <= 0) {
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during STACK PUSH");
        f.OPENSSL_sk_free(chain);
        // With the stack gone, validation goes on without the extra links. A path that needs one
        // of them then fails to verify, so the result can only become stricter.
        chain = nullptr;
      }
    }
  }
  bool valid = false;
  if (store == nullptr || f.X509_STORE_CTX_init(ctx, store, static_cast<::X509*>(certificate->getHandle()),
                                                reinterpret_cast<STACK_OF(X509)*>(chain)) != 1) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during CTX initialization");
  } else {
    int const rc = f.X509_verify_cert(ctx);
    // Only 1 means verified. Zero is a certificate that was refused and is traced as Info; a
    // negative value is a failure of the check itself and is traced as Error.
    valid = rc == 1;
    if (rc < 0)
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, f.X509_verify_cert_error_string(f.X509_STORE_CTX_get_error(ctx)));
    else if (rc == 0)
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, f.X509_verify_cert_error_string(f.X509_STORE_CTX_get_error(ctx)));
  }
  // Frees the stack alone. Its elements were pushed without extra references and still belong to
  // the handles in untrusted.
  if (chain != nullptr) f.OPENSSL_sk_free(chain);
  f.X509_STORE_CTX_free(ctx);
  f.ERR_clear_error();
  return valid;
}

// Searches the external trust store, not the PEM file of this store. An empty handle covers an
// empty subject, an unreadable name, a missing trust store and no match; the last gives no trace
// record.
CertificateHandle CertificateStore::findCertificate(char const* subject) {
  if (subject == nullptr || *subject == '\0') return CertificateHandle();
  auto const& f = getAPI().fn();
  X509_STORE* store = externalTrustStore();
  X509_STORE_CTX* ctx = f.X509_STORE_CTX_new();
  if (ctx == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during CTX creation");
    return CertificateHandle();
  }
  CertificateHandle found;
  X509_OBJECT* object = nullptr;
  try {
    // No certificate is passed because the context serves only to tie the lookup to the store, not
    // to verify anything.
    if (store == nullptr || f.X509_STORE_CTX_init(ctx, store, nullptr, nullptr) != 1) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during CTX initialization");
    } else {
      Principal const name(subject, m_Binding, get_allocator());
      object = name.getHandle() != nullptr ? f.X509_OBJECT_new() : nullptr;
      if (name.getHandle() == nullptr) {
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Error during parsing of subjectname");
      } else if (object != nullptr) {
        int const rc =
            f.X509_STORE_CTX_get_by_subject(ctx, X509_LU_X509, static_cast<X509_NAME*>(name.getHandle()), object);
        ::X509* certificate = rc == 1 ? f.X509_OBJECT_get0_X509(object) : nullptr;
        if (certificate != nullptr) {
          // The handle keeps its own reference; the lookup's goes with the object.
          f.X509_up_ref(certificate);
          found = impl::makeCounted<X509::Certificate, Certificate>(get_allocator(), certificate, m_Binding,
                                                                    get_allocator());
        } else if (rc < 0) {
          CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error in certificate by subject");
        }
      }
    }
  } catch (...) {
    if (object != nullptr) f.X509_OBJECT_free(object);
    f.X509_STORE_CTX_free(ctx);
    throw;
  }
  if (object != nullptr) f.X509_OBJECT_free(object);
  f.X509_STORE_CTX_free(ctx);
  return found;
}

// Signs with the own private key, but only while the own certificate is valid, since
// verifySignature skips certificates outside their dates. The signature argument is written only
// on success.
bool CertificateStore::signData(void const* data, std::size_t length, mion::basic_string<char>& signature,
                                Provider::HashType hash, Provider::SignType signType) {
  if (data == nullptr || length == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "No data to sign");
    return false;
  }
  CertificateHandle own = getOwnCertificate();
  if (!own || !m_OwnKey) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Can't sign without a private key");
    return false;
  }
  if (!own->isValidNow()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Own certificate not valid");
    return false;
  }
  // The requested signature type must equal the type of the key; a mismatch is refused before any
  // signing.
  int const cryptoType = m_OwnKey->getCryptoType();
  if (static_cast<int>(signType) != cryptoType) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error,
                 "Wrong sign type: " << static_cast<int>(signType) << " != " << cryptoType);
    return false;
  }
  Crypto::ReferenceBuffer input(data, length);
  Crypto::DynamicBuffer result(get_allocator(), 0);
  if (!m_OwnKey->sign(hash, input, result)) return false;
  result.copyTo(signature);
  return true;
}

// Tries the store's certificates in file order and accepts as soon as one that is valid now and
// has a key of the requested type confirms the signature. No chain or trust check takes place
// here, so the contents of the store decide which signers are accepted.
bool CertificateStore::verifySignature(void const* signature, std::size_t signatureLength, char const* data,
                                       std::size_t dataLength, mion::basic_string<char> const&, Provider::HashType hash,
                                       Provider::SignType signType) {
  if (signature == nullptr || signatureLength == 0 || data == nullptr || dataLength == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Empty signature or no data to verify against");
    return false;
  }
  CertificateList list(get_allocator());
  if (!getCertificateList(list)) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "No certificates found to verify against");
    return false;
  }
  Crypto::ReferenceBuffer dataBuffer(data, dataLength);
  Crypto::ReferenceBuffer signatureBuffer(signature, signatureLength);
  for (auto const& certificate : list) {
    if (!certificate->isValidNow()) {
      // Reading the subject costs a name copy and a string, so it is done only when the Debug
      // record will be written.
      if (TRACE_CRYPTO.isActive(Diagnose::Debug)) {
        mion::basic_string<char> name(get_allocator());
        if (auto subject = certificate->getSubject()) subject->getName(name);
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Skip invalid certificate with subject: " << name.c_str());
      }
      continue;
    }
    auto key = certificate->getPublicKey();
    if (key && static_cast<int>(signType) == key->getCryptoType() && key->verify(hash, dataBuffer, signatureBuffer))
      return true;
  }
  return false;
}

// Deletes the store file. The result of unlink is not looked at, so a file that is already gone
// also counts as done.
bool CertificateStore::cleanup() {
  if (!m_StorePath.empty()) ::unlink(m_StorePath.c_str());
  return true;
}

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto
