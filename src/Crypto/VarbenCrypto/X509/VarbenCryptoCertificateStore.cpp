/*
 * Runs certificate stores kept as PSE files through the VarbenCrypto library.
 * FileBasedCertificateStore holds the state: the store name, the open profile m_PSE and a cached
 * own certificate behind a read-write lock. It passes most work to CertificateStoreImpl, which
 * makes the library calls and turns return codes into results, log entries or exceptions. Some
 * operations work on the open profile, others hand the library the store's name as a command-style
 * argument list. Creating a PSE or exporting it as PEM closes the store first and opens it again
 * afterwards.
 */
#include "Crypto/VarbenCrypto/X509/VarbenCryptoCertificateStore.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/ErrorCodes.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoCertificate.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Crypto {
namespace X509 {
namespace VarbenCrypto {

namespace {

// Return codes of the library that the code below treats specially. Out of memory becomes an
// exception in the certificate and list calls, while other failures are logged and reported
// through the result.
constexpr int RC_NO_MEMORY = 4;
constexpr int RC_END_OF_LIST = 3;
constexpr int RC_NOT_FOUND = 26;
constexpr int RC_ALREADY_THERE = 27;
// First buffer size tried for the PEM export; it doubles with each retry.
constexpr int PEM_CAPACITY = 6000;
constexpr unsigned int VERIFY_LOCK_COMPONENT = 27;

[[noreturn]] void badAlloc() {
  mion::bad_alloc e(__FILE__, __LINE__);
  mion::tThrow(e);
}

// The store's name as a PSE argument: null when empty.
char const* pseArgument(X509::CertificateStore const& store) {
  return *store.getName() == '\0' ? nullptr : store.getName();
}

// Gate for library access: a null pointer or a library that is not loaded ends in throwInitError.
// The dereference after it relies on that call not returning.
Provider::VarbenCryptoLib& loaded(Provider::VarbenCryptoLib* lib) {
  if (lib == nullptr || !lib->m_Loaded) Provider::VarbenCryptoLib::throwInitError();
  return *lib;
}

}  // namespace

CertificateStoreImpl::CertificateStoreImpl(mion::allocator& allocator)
    : m_Lib(Provider::VarbenCryptoLib::getInstance()),
      m_Allocator(allocator),
      m_VerifyMutex("Crypto/Shared/X509/VarbenCrypto/VerifyCertificate", VERIFY_LOCK_COMPONENT, allocator) {}

// Methods here call this before touching a store or an output, so a library that is not loaded
// raises an error with nothing changed yet.
Provider::VarbenCryptoLib& CertificateStoreImpl::getAPI() const { return loaded(m_Lib); }

void CertificateStoreImpl::throwStoreNameUnknown() {
  // Building the exception may run code that changes errno, so the value is put aside and restored
  // just before the throw.
  int const saved = errno;
  mion::exception e(__FILE__, __LINE__, Crypto__ErrorX509StoreNameUnknown());
  errno = saved;
  mion::tThrow(e);
}

CertificateHandle CertificateStoreImpl::getOwnCertificate(ZyrProfile* profile) {
  Provider::VarbenCryptoLib& lib = getAPI();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Getting own certificate");
  ZyrCertificate* handle = nullptr;
  int const rc = lib.fn().KvwGetOwnCertificate(profile, &handle);
  if (rc == RC_NO_MEMORY) badAlloc();
  // A zero code with a null handle also counts as failure, so create is not called with null here.
  // The caller gets an empty handle, not an exception.
  if (rc != 0 || handle == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Failed to get own certificate via KvwGetOwnCertificate | rc=" << rc);
    return CertificateHandle();
  }
  CertificateHandle own = Certificate::create(handle, lib, m_Allocator);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Got own certificate via X509::VarbenCrypto::Certificate");
  return own;
}

bool CertificateStoreImpl::getCertificateChain(ZyrProfile* profile, CertificateHandle const& certificate,
                                               CertificateList& out) {
  Provider::VarbenCryptoLib& lib = getAPI();
  // An empty certificate is passed on as a null handle. getRootCertificate uses this form to ask
  // for a chain without naming a certificate.
  auto* handle = certificate ? static_cast<ZyrCertificate*>(certificate->getHandle()) : nullptr;
  ZyrCertificateList* list = nullptr;
  int const rc = lib.fn().KvwGetCertificateChain(profile, handle, &list);
  if (rc == 0) {
    getCertificateListFromHandle(list, out);
    return true;
  }
  if (rc == RC_NO_MEMORY) badAlloc();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "getCertificateChain: got rc=" << rc);
  // Code 26 still counts as success when the caller named a certificate: the result is true and
  // nothing has been added to out. Without a certificate the same code gives false.
  return rc == RC_NOT_FOUND && certificate;
}

bool CertificateStoreImpl::getCertificateList(ZyrProfile* profile, CertificateList& out) {
  Provider::VarbenCryptoLib& lib = getAPI();
  ZyrCertificateList* list = nullptr;
  int const rc = lib.fn().KvwGetCertificateList(profile, &list);
  if (rc == 0) {
    getCertificateListFromHandle(list, out);
    return true;
  }
  if (rc == RC_NO_MEMORY) badAlloc();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "getCertificateList: got rc=" << rc);
  return false;
}

// Takes ownership of list and appends its certificates to out, without clearing what out already
// holds.
void CertificateStoreImpl::getCertificateListFromHandle(ZyrCertificateList* list, CertificateList& out) {
  Provider::VarbenCryptoLib& lib = getAPI();
  // Frees the list on each way out, including exceptions from create, push_back or badAlloc. The
  // guard keeps its own copy of the pointer, and that copy's address is what the free call
  // receives.
  struct ListGuard {
    Provider::VarbenCryptoLib& lib;
    ZyrCertificateList* list;
    ~ListGuard() { lib.fn().KvwFreeCertificateList(&list); }
  } guard{lib, list};
  ZyrCertificate* handle = nullptr;
  int rc = 0;
  while ((rc = lib.fn().KvwEnumCertificateList(list, &handle)) == 0) {
    // create frees the handle when the object cannot be made
    out.push_back(Certificate::create(handle, lib, m_Allocator));
    // The handle now belongs to the object made by create, so the variable is cleared before the
    // library fills it again.
    handle = nullptr;
  }
  if (rc == RC_NO_MEMORY) badAlloc();
  // Code 3 is the normal end of the enumeration. Other codes, apart from out of memory, are only
  // logged; the certificates gathered so far stay in out, and the callers still return true.
  if (rc != RC_END_OF_LIST)
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "getCertificateList KvwEnumCertificateList: got rc=" << rc);
}

// Returns the library's raw code from storing the certificate, or -1 when the data cannot be
// decoded. The raw code lets the caller tell "already there" (27) from real failures.
int CertificateStoreImpl::importCert(ZyrProfile* profile, void const* data, std::size_t length) {
  Provider::VarbenCryptoLib& lib = getAPI();
  ZyrCertificate* certificate = nullptr;
  int rc = lib.fn().zyrsecu_decode_cert(data, static_cast<unsigned int>(length), &certificate);
  if (rc == RC_NO_MEMORY) badAlloc();
  if (rc != 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "importCert zyrsecu_decode_cert: got rc=" << rc);
    return -1;
  }
  rc = lib.fn().KvwPutCertificate(profile, certificate);
  // The decoded certificate is freed before rc is looked at, so the exception for code 4 cannot
  // leak it.
  lib.fn().KvwFreeCertificate(&certificate);
  if (rc == RC_NO_MEMORY) badAlloc();
  return rc;
}

CertificateHandle CertificateStoreImpl::getRootCertificate(ZyrProfile* profile) {
  CertificateList chain(m_Allocator);
  // The result is not needed: after a failure the chain holds nothing that matches, and an empty
  // handle is returned.
  getCertificateChain(profile, CertificateHandle(), chain);
  for (CertificateHandle const& c : chain)
    if (*c->getSubject() == *c->getIssuer()) return c;
  return CertificateHandle();
}

bool CertificateStoreImpl::createSelfSignedCertificate(X509::CertificateStore& store, char const* subjectName) {
  Provider::VarbenCryptoLib& lib = getAPI();
  // Drops the open profile before the library writes the PSE by name; the open() after the call
  // then loads what is on disk. That open() runs even when creation failed, and the result reports
  // the creation alone.
  store.close();
  char const* argv[] = {"-noreq", "-s4096", "-p", pseArgument(store), "-x", "", subjectName, nullptr};
  // The count covers the entries before the closing null, here 7. It must be changed together with
  // argv, as in the other calls of this style.
  int const rc = lib.fn().zyrcr_get_pse(7, argv, 0, 0);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "createSelfSignedCertificate: ret=" << rc);
  store.open();
  return rc == 0;
}

bool CertificateStoreImpl::createVerifyPSE(X509::CertificateStore& store) {
  Provider::VarbenCryptoLib& lib = getAPI();
  store.close();
  char const* argv[] = {"-p", pseArgument(store), "-x", "", "-S", nullptr};
  int const rc = lib.fn().zyrcr_gen_verify_pse(5, argv);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "createValidatePSE: ret=" << rc);
  // On failure the store stays closed, unlike in createSelfSignedCertificate, which opens it again
  // either way.
  if (rc != 0) return false;
  store.open();
  return true;
}

bool CertificateStoreImpl::getCertificateAndKeyAsPEM(X509::CertificateStore& store, Crypto::Buffer& out) {
  Provider::VarbenCryptoLib& lib = getAPI();
  store.close();
  char const* argv[] = {"-p", pseArgument(store), "-x", "", "-z", "", nullptr};
  std::size_t capacity = PEM_CAPACITY;
  unsigned int written = 0;
  int rc = 0;
  // Repeats with a larger buffer as long as the second-lowest byte of rc is 5. For example, 0x500
  // shifted right by 8 gives 5, so 6000 is followed by 12000 and then 24000. Other codes, zero
  // included, end the loop.
  do {
    out._resize(capacity, false, false);
    rc = lib.fn().zyrcr_export_p8(6, argv, out.get_nc(), static_cast<unsigned int>(capacity), &written);
    // Doubled even after the last pass, so after the loop capacity no longer matches the buffer;
    // the length of the output comes from written.
    capacity *= 2;
  } while (((static_cast<unsigned int>(rc) >> 8) & 0xff) == 5);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "getCertificateAndKeyAsPEM: ret=" << rc);
  // Reopens before rc is checked, so a failed export also leaves the store with an attempt to load
  // it again.
  store.open();
  if (rc != 0) return false;
  out.size_used(written);
  return true;
}

bool CertificateStoreImpl::importPKCS12(X509::CertificateStore& store, void const* data, std::size_t length,
                                        mion::basic_string<char> const& password) {
  Provider::VarbenCryptoLib& lib = getAPI();
  CRYPTO_TRACE(
      TRACE_CRYPTO, Diagnose::Interface,
      "ENTER CertificateStoreImpl::importPKCS12 (this=" << this << ", data=" << data << ", length=" << length << ")");
  auto const* bytes = static_cast<unsigned char const*>(data);
  // A zero length means the size is to be taken from the data: 0x30 is the DER tag of a SEQUENCE,
  // and derLength works out the size from there. The first byte is read even though length is 0,
  // so the pointer must be null or point to readable data.
  if (length == 0 && bytes != nullptr && bytes[0] == 0x30) {
    length = X509::CertificateStore::derLength(bytes);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "length: " << length);
  }
  // Seven arguments are in use at first. The three trailing nulls leave room for up to two retry
  // options and the closing null.
  char const* argv[] = {"-p", pseArgument(store), "-z", password.c_str(), "-x", "", "-S", nullptr, nullptr, nullptr};
  // Captures by reference, so each call sees the options written into argv since the previous one.
  // Only the count has to be passed.
  auto import = [&](int argc) {
    return lib.fn().zyrcr_import_p12(argc, argv, data, static_cast<unsigned int>(length));
  };
  int const rc = import(7);
  if (rc == 0) return true;
  unsigned int const code = static_cast<unsigned int>(rc);
  // Both bits of 0xc00 must be set: 0xc00 and 0xe00 match, 0x800 does not. This test comes first,
  // so a code such as 0xc27, which fits both masks, is retried with "-a" and not with "-n".
  if ((code & 0xc00u) == 0xc00u) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "importing invalid certificate (or chain)");
    argv[7] = "-a";
    return import(8) == 0;
  }
  // Needs all four bits of 0x27, so 0x27 and 0x2f match but 0x23 does not. The retry adds two
  // arguments, which makes the count 9.
  if ((code & 0x27u) == 0x27u) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "importing certificate without private key");
    argv[7] = "-n";
    argv[8] = "0";
    return import(9) == 0;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "import certificate failed: " << rc);
  return false;
}

FileBasedCertificateStore::FileBasedCertificateStore(char const* storeName, mion::allocator& allocator)
    : X509::CertificateStore(storeName, allocator),
      m_Lib(Provider::VarbenCryptoLib::getInstance()),
      m_CacheLock(std::make_unique<Synchronization::ReadWriteLock>(
          "Crypto::X509::VarbenCrypto::FileBasedCertificateStore", mion::qesa_component(7))),
      m_Impl(allocator) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface,
               "ENTER FileBasedCertificateStore (this=" << this << ", storeName=" << storeName << ")");
  // Replaces the plain name given to the base class with the resolved one. A name that starts with
  // neither '#' nor '/' needs the library, so construction fails if it is not loaded.
  pseName(storeName, m_Name);
}

// Names starting with '#' or '/' are kept as they are; others are placed below the library's
// security directory. With "/sec" as that directory, "a.pse" becomes "/sec/a.pse". If no directory
// is known, the name stays unchanged.
void FileBasedCertificateStore::pseName(char const* storeName, mion::basic_string<char>& name) {
  name.assign(storeName);
  if (storeName[0] != '#' && storeName[0] != '/') {
    char const* secudir = loaded(Provider::VarbenCryptoLib::getInstance()).getSecudirName();
    if (secudir != nullptr) {
      name.assign(secudir);
      name.append("/");
      name.append(storeName);
    }
  }
}

FileBasedCertificateStore::~FileBasedCertificateStore() {
  // close() can throw through getAPI, and an exception leaving a destructor would end the process.
  try {
    close();
  } catch (...) {
    // the library went away; nothing is left to close
  }
}

Provider::VarbenCryptoLib& FileBasedCertificateStore::getAPI() const { return loaded(m_Lib); }

// Loads the profile once; further calls return true while m_PSE is set, so callers may use it
// freely to make sure the store is open. Failures, even out of memory, are logged and give false.
bool FileBasedCertificateStore::open() {
  Provider::VarbenCryptoLib& lib = getAPI();
  char const* name = getName();
  if (*name == '\0') {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "open: Empty store name");
    return false;
  }
  if (m_PSE != nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "PSE already loaded");
    return true;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "open: Loading PSE " << name);
  int const rc =
      lib.fn().KvwOpenProfile(name, static_cast<unsigned int>(std::strlen(name)), nullptr, 0, nullptr, 0, &m_PSE);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "open: ret=" << rc);
  if (rc == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "open: successfully loaded PSE " << name);
    return true;
  }
  // Null is the sign for "not open" that the other methods test, so whatever a failed call left in
  // the pointer is discarded.
  m_PSE = nullptr;
  char const* reason = rc == 4    ? "(no memory)"
                       : rc == 23 ? "(security profile not found)"
                       : rc == 24 ? "(security profile not usable)"
                       : rc == 25 ? "(invalid password - QESA does not support PSE with password)"
                                  : "(unknown)";
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Could not load PSE file " << name << " " << reason);
  return false;
}

bool FileBasedCertificateStore::close() {
  if (m_PSE != nullptr) {
    // The library is asked for only when a profile is open, so closing a store that was never
    // opened works without it.
    getAPI().fn().KvwCloseProfile(&m_PSE);
    m_PSE = nullptr;
  }
  return true;
}

// Reads the cache under the shared lock and fills it under the exclusive one. A failed attempt
// leaves the cache empty, so the next call tries again.
CertificateHandle FileBasedCertificateStore::getOwnCertificate() {
  m_CacheLock->lockShared();
  if (m_OwnCertificate) {
    // Copied while the lock is still held, since another thread could change the member once it is
    // released.
    CertificateHandle cached = m_OwnCertificate;
    m_CacheLock->unlockShared();
    return cached;
  }
  m_CacheLock->unlockShared();
  // The shared lock was given up first, so another thread may have filled the cache in between;
  // that is why the member is tested again below.
  m_CacheLock->lockExclusive();
  // Releases the lock on each return and also when getOwnCertificate throws for lack of memory.
  // Returned handles are copied before this destructor runs.
  struct Unlock {
    Synchronization::ReadWriteLock& lock;
    ~Unlock() { lock.unlockExclusive(); }
  } unlock{*m_CacheLock};
  if (m_OwnCertificate) return m_OwnCertificate;
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Getting own certificate");
  if (!open()) return m_OwnCertificate;
  m_OwnCertificate = m_Impl.getOwnCertificate(m_PSE);
  return m_OwnCertificate;
}

bool FileBasedCertificateStore::getCertificateChain(CertificateHandle const& certificate, CertificateList& chain) {
  // Opens the store on first use, so callers need no open() of their own; getCertificateList does
  // the same.
  if (m_PSE == nullptr && !open()) return false;
  return m_Impl.getCertificateChain(m_PSE, certificate, chain);
}

bool FileBasedCertificateStore::getCertificateList(CertificateList& list) {
  if (m_PSE == nullptr && !open()) return false;
  return m_Impl.getCertificateList(m_PSE, list);
}

bool FileBasedCertificateStore::createSelfSignedCertificate(char const* subjectName) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface,
               "ENTER createSelfSignedCertificate (this=" << this << ", this->m_PSE=" << m_PSE
                                                          << ", subjectName=" << subjectName << ")");
  // Creation is meant for a store that does not exist yet: an open one is refused, and an empty
  // name raises an exception.
  if (m_PSE != nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "createSelfSignedCertificate: store already opened");
    return false;
  }
  if (*getName() == '\0') {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "createSelfSignedCertificate: No PSE store name");
    CertificateStoreImpl::throwStoreNameUnknown();
  }
  // Serves as the test for an existing PSE. When it succeeds, nothing is created, false is
  // returned and the profile just loaded stays open.
  if (open()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning,
                 "createSelfSignedCertificate: PSE store " << getName() << " already exists");
    return false;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
               "createSelfSignedCertificate: PSE store " << getName() << " doesn't exist, creating PSE " << getName()
                                                         << " with subject name " << subjectName);
  return m_Impl.createSelfSignedCertificate(*this, subjectName);
}

bool FileBasedCertificateStore::importPKCS12(void const* data, std::size_t length,
                                             mion::basic_string<char> const& password) {
  return m_Impl.importPKCS12(*this, data, length, password);
}

bool FileBasedCertificateStore::exportPKCS12(char const* pin, char const* password, char const* file) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "PSE file path: " << getName());
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "PKCS12 file path: " << file);
  Provider::VarbenCryptoLib& lib = getAPI();
  // The library gets the store by name, so m_PSE is not used and need not be open. The eight
  // arguments before the closing null match the count in the call below.
  char const* argv[] = {"-p", *getName() == '\0' ? nullptr : getName(), "-x", pin, "-z", password, "-S", file, nullptr};
  int const rc = lib.fn().zyrcr_export_p12(8, argv, 0, 0, 0);
  if (rc == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Successfully exported PKCS12 store.");
    return true;
  }
  // The known codes only choose the log text; each failure returns false.
  if (rc == 0xa00)
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Export PKCS12 failed (FILE_ALREADY_EXISTS)");
  else if (rc == 35)
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Export PKCS12 failed (FILE_WRITE)");
  else
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Export PKCS12 failed with ret: " << rc);
  return false;
}

bool FileBasedCertificateStore::getCertificateAndKeyAsPEM(Crypto::Buffer& out) {
  return m_Impl.getCertificateAndKeyAsPEM(*this, out);
}

bool FileBasedCertificateStore::importCert(void const* data, std::size_t length) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface,
               "ENTER importCert (this=" << this << ", this->m_PSE=" << m_PSE << ", length=" << length << ")");
  int const rc = m_Impl.importCert(m_PSE, data, length);
  // A certificate that is already in the store counts as imported, so importing it twice succeeds
  // both times.
  if (rc == 0 || rc == RC_ALREADY_THERE) return true;
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "could not import certificate! (rc=" << rc << ")");
  return false;
}

bool FileBasedCertificateStore::validateCertificate(CertificateHandle& certificate, CertificateList const& untrusted) {
  // Hands over m_PSE as it stands, without the opening on demand done for chains and lists. The
  // same goes for importCert, findCertificate, getRootCertificate and verifyECDSASignature.
  return m_Impl.validateCertificate(m_PSE, certificate, untrusted);
}

CertificateHandle FileBasedCertificateStore::findCertificate(char const* subject) {
  return m_Impl.findCertificate(m_PSE, subject);
}

CertificateHandle FileBasedCertificateStore::getRootCertificate() { return m_Impl.getRootCertificate(m_PSE); }

bool FileBasedCertificateStore::signData(void const* data, std::size_t length, mion::basic_string<char>& signature,
                                         Provider::HashType hash, Provider::SignType signType) {
  // Signing and verifySignature pass the store's name and not the open profile, so neither depends
  // on m_PSE here.
  return m_Impl.signData(getName(), data, length, signature, hash, signType);
}

bool FileBasedCertificateStore::verifySignature(void const* signature, std::size_t signatureLength, char const* data,
                                                std::size_t dataLength, mion::basic_string<char> const& text,
                                                Provider::HashType hash, Provider::SignType signType) {
  return m_Impl.verifySignature(getName(), data, dataLength, signature, signatureLength, text, hash, signType);
}

bool FileBasedCertificateStore::verifyECDSASignature(Crypto::Buffer const& r, Crypto::Buffer const& s,
                                                     Crypto::Buffer const& data, Provider::HashType hash) {
  return m_Impl.verifyECDSASignature(m_PSE, r, s, data, hash);
}

bool FileBasedCertificateStore::signCertificate(X509::CertificateStore& toSign) {
  // signCertificate takes a list of strings as its last argument; this store has none to give, so
  // an empty one is passed along with the default end of validity.
  mion::vector<mion::basic_string<char>> none(get_allocator());
  return m_Impl.signCertificate(*this, toSign, CertificateStoreImpl::DEFAULT_VALID_UNTIL, none);
}

bool FileBasedCertificateStore::cleanup() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface, "ENTER cleanup (this=" << this << ")");
  // The result of unlink is dropped on purpose of the cast, so a file that is already gone still
  // gives true. An open profile is not closed here.
  if (*getName() != '\0') (void)::unlink(getName());
  return true;
}

}  // namespace VarbenCrypto
}  // namespace X509
}  // namespace Crypto
