/*
 * Keeps a PSE that lives in the library's memory and is addressed by the name in m_Name. The
 * static creators go through make(), which builds a counted store and then fills it from nothing,
 * from PEM text or from PSE bytes; filling replaces the caller's name by the one the library
 * generated. Some operations hand the open profile m_PSE to m_Impl, others the name or the store
 * itself, so both must fit the same PSE. A profile is closed before its memory PSE is deleted, and
 * the destructor does both.
 */
#include "Crypto/VarbenCrypto/X509/VarbenCryptoInMemCertificateStore.hpp"

#include <cerrno>
#include <cstring>

#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ErrorCodes.hpp"
#include "Crypto/Shared/Common/Exception.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto {
namespace X509 {
namespace VarbenCrypto {

namespace {

// Code 4 is thrown as bad_alloc, and 27 counts as success in importCert. zyr_load_memory_PSE
// reports lack of memory with 13 instead of 4, hence a constant of its own.
constexpr int RC_NO_MEMORY = 4;
constexpr int RC_ALREADY_THERE = 27;
constexpr int RC_LOAD_NO_MEMORY = 13;
// Sizes in bytes of the stack buffers in createInstanceFromPEM: the text on missing certificates
// and the name of the exported PSE.
constexpr unsigned int CHAIN_TEXT_CAPACITY = 2048;
constexpr unsigned int NAME_CAPACITY = 128;

[[noreturn]] void badAlloc() {
  mion::bad_alloc e(__FILE__, __LINE__);
  mion::tThrow(e);
}

// The text may hold a placeholder such as $name$, filled by the argument of that name; without an
// argument nothing is attached.
[[noreturn]] void runtimeError(char const* text, char const* argument = nullptr, char const* value = nullptr) {
  mion::runtime_error e(__FILE__, __LINE__, text);
  if (argument != nullptr) e << mion::msgarg_text(argument, value);
  mion::tThrow(e);
}

[[noreturn]] void runtimeErrorRc(char const* text, int rc) {
  mion::runtime_error e(__FILE__, __LINE__, text);
  e << mion::message_argument<int>("rc", rc);
  mion::tThrow(e);
}

// E cannot be deduced from the message, so callers name the exception class explicitly.
template <class E>
[[noreturn]] void throwCrypto(char const* message) {
  E e(message, __FILE__, __LINE__);
  mion::tThrow(e);
}

// The library's key-conversion interface and one converter made from it.
class KeyConverterHolder {
 public:
  // Gets the interface, then a converter from it, and throws when either step fails. A constructor
  // that throws runs no destructor of its own object, which is why the second failure path calls
  // release() itself.
  KeyConverterHolder(Provider::VarbenCryptoLib& lib, mion::allocator& allocator) : m_Lib(lib), m_Allocator(allocator) {
    ZyrFunctionList* list = lib.getFunctionList();
    void const* api = nullptr;
    int rc = list == nullptr ? -1 : list->getInterface(0, "SEC_KEYCONVERT_1", &api);
    // A missing function list is reported as rc -1. m_Api is still null here, so there is nothing
    // to give back.
    if (rc < 0 || api == nullptr) runtimeErrorRc("Failed to initialize AKL keyconvert API: Got rc=$rc$", rc);
    m_Api = static_cast<ZyrKeyConvertApi const*>(api);
    rc = m_Api->createConverter(&m_Converter);
    if (rc == 0) return;
    release();
    if (rc == ZYR_KC_NO_MEMORY) badAlloc();
    // Preset to empty strings, so that the trace and the message stay valid if getErrorText sets
    // nothing.
    char const* text = "";
    char const* module = "";
    list->getErrorText(rc, &text, &module);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning,
                 "Error converting certificate PEM: module=" << module << ", text=" << text);
    mion::basic_string<char> message("Error during loading memory PSE from PEM: ", allocator);
    message.append(text);
    throwCrypto<SetOwnCertificateException>(message.c_str());
  }
  ~KeyConverterHolder() { release(); }
  KeyConverterHolder(KeyConverterHolder const&) = delete;
  KeyConverterHolder& operator=(KeyConverterHolder const&) = delete;

  ZyrKeyConverter& operator*() const { return *m_Converter; }
  ZyrKeyConverterOps const& ops() const { return *m_Converter->ops; }

  // The message of a converter code, traced.
  mion::basic_string<char> message(int code) const {
    char const* text = "";
    char const* module = "";
    m_Lib.getFunctionList()->getErrorText(code, &text, &module);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning,
                 "Error converting certificate PEM: module=" << module << ", rc=" << code << ", text=" << text);
    mion::basic_string<char> out("Error during loading memory PSE from PEM: ", m_Allocator);
    out.append(text);
    return out;
  }
  // message() has traced the code by the time the exception leaves, so callers need no trace of
  // their own.
  template <class E>
  [[noreturn]] void fail(int code) const {
    mion::basic_string<char> const text = message(code);
    throwCrypto<E>(text.c_str());
  }

 private:
  // The converter goes before the interface it was made from. Both pointers are cleared, so a
  // second call does nothing.
  void release() {
    if (m_Converter != nullptr) m_Converter->ops->release(m_Converter);
    m_Converter = nullptr;
    if (m_Api != nullptr && m_Lib.getFunctionList() != nullptr) m_Lib.getFunctionList()->releaseInterface(m_Api);
    m_Api = nullptr;
  }

  Provider::VarbenCryptoLib& m_Lib;
  mion::allocator& m_Allocator;
  ZyrKeyConvertApi const* m_Api = nullptr;
  ZyrKeyConverter* m_Converter = nullptr;
};

// fill takes the concrete store and runs before make() returns, so pointers captured by the
// lambdas need to live only for the call.
template <class Member>
mion::smartptr_handle<X509::CertificateStore> make(char const* name, mion::allocator& allocator, Member fill) {
  mion::smartptr_handle<X509::CertificateStore> handle =
      impl::makeCounted<X509::CertificateStore, InMemCertificateStore>(allocator, name, allocator);
  // on an exception the handle releases the half-made store
  fill(static_cast<InMemCertificateStore&>(*handle));
  return handle;
}

}  // namespace

// No PSE exists yet; the fill step creates it. m_Impl keeps the allocator by reference, so the
// allocator must outlive the store.
InMemCertificateStore::InMemCertificateStore(char const* name, mion::allocator& allocator)
    : X509::InMemCertificateStore(name, allocator),
      m_Lib(Provider::VarbenCryptoLib::getInstance()),
      m_Impl(allocator) {}

// The profile is closed first, so the PSE is not deleted under it. getAPI() may throw in either
// step, and an exception leaving a destructor would end the program.
InMemCertificateStore::~InMemCertificateStore() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface, "ENTER ~InMemCertificateStore (this=" << this << ")");
  try {
    close();
    deleteMemoryPSE();
  } catch (...) {
    // the library went away; its memory PSEs went with it
  }
}

// m_Loaded is checked at each call and not just at construction, so a library unloaded meanwhile
// leads to an exception and not to a call into it.
Provider::VarbenCryptoLib& InMemCertificateStore::getAPI() const {
  if (m_Lib == nullptr || !m_Lib->m_Loaded) Provider::VarbenCryptoLib::throwInitError();
  return *m_Lib;
}

// Deletes by name, so m_Name must still be the name under which the PSE was created. The returned
// code is dropped.
void InMemCertificateStore::deleteMemoryPSE() { (void)getAPI().fn().zyr_delete_memory_PSE(getName()); }

// The given name serves only until createVerifyPSE() puts the generated one in its place;
// getName() of the result tells the real one.
mion::smartptr_handle<X509::CertificateStore> InMemCertificateStore::createInstance(char const* name,
                                                                                    mion::allocator& allocator) {
  return make(name, allocator, [](InMemCertificateStore& s) { s.createVerifyPSE(); });
}

mion::smartptr_handle<X509::CertificateStore> InMemCertificateStore::createInstanceFromPEM(char const* name,
                                                                                           char const* pem,
                                                                                           mion::allocator& allocator) {
  return make(name, allocator, [pem](InMemCertificateStore& s) { s.createInstanceFromPEM(pem); });
}

// Passes named = false, so the PSE gets a generated name here too.
mion::smartptr_handle<X509::CertificateStore> InMemCertificateStore::createInstanceFromPseBlob(
    char const* name, unsigned char const* data, std::size_t length, mion::allocator& allocator) {
  return make(name, allocator,
              [=](InMemCertificateStore& s) { s.createInstanceFromPseBlob(name, data, length, false); });
}

// Opens a profile on the memory PSE called m_Name. On a failure other than lack of memory it also
// deletes that PSE, so the content is gone and calling open() again cannot bring it back.
bool InMemCertificateStore::open() {
  Provider::VarbenCryptoLib& lib = getAPI();
  char const* name = getName();
  // opened again: the old profile would be lost otherwise
  close();
  int const rc =
      lib.fn().KvwOpenProfile(name, static_cast<unsigned int>(std::strlen(name)), nullptr, 0, nullptr, 0, &m_PSE);
  if (rc == 0) return true;
  // Whatever the failed call left in m_PSE is dropped, so that isOpen() reports false and close()
  // does not touch it.
  m_PSE = nullptr;
  if (rc == RC_NO_MEMORY) badAlloc();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "createInstance KvwOpenProfile: got rc=" << rc);
  deleteMemoryPSE();
  return false;
}

// getAPI() is reached only with an open profile, so closing a closed store succeeds even when the
// library is unloaded.
bool InMemCertificateStore::close() {
  if (m_PSE != nullptr) {
    getAPI().fn().KvwCloseProfile(&m_PSE);
    m_PSE = nullptr;
  }
  return true;
}

void InMemCertificateStore::createVerifyPSE() {
  Provider::VarbenCryptoLib& lib = getAPI();
  char const* generated = nullptr;
  int const rc = lib.fn().zyr_create_memory_PSE(&generated);
  if (rc == RC_NO_MEMORY) badAlloc();
  if (rc != 0 || generated == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "createVerifyPSE zyr_create_memory_PSE: got rc=" << rc);
    runtimeError("Error during creation of memory PSE");
  }
  // Stored before m_Impl gets the store: getName() must name the new PSE by then, and if the next
  // step fails the destructor deletes the PSE by this name.
  m_Name.assign(generated);
  if (!m_Impl.createVerifyPSE(*this)) runtimeError("Error during creation of verify PSE");
}

// Creates an empty memory PSE, loads the bytes into it and opens it. With named set the PSE takes
// name, which must then not be null; otherwise the library generates a name and the given one is
// only traced.
void InMemCertificateStore::createInstanceFromPseBlob(char const* name, unsigned char const* data, std::size_t length,
                                                      bool named) {
  Provider::VarbenCryptoLib& lib = getAPI();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface,
               "ENTER createInstanceFromPseBlob (this=" << this << ", storeName=" << (name ? name : "")
                                                        << ", size=" << length << ", named=" << named << ")");
  char const* generated = nullptr;
  int rc = named ? lib.fn().zyr_create_named_memory_PSE(name) : lib.fn().zyr_create_memory_PSE(&generated);
  if (rc == RC_NO_MEMORY) badAlloc();
  if (rc != 0) runtimeErrorRc("Error during creation of memory PSE: Got rc=$rc$", rc);
  m_Name.assign(named ? name : generated);
  rc = lib.fn().zyr_load_memory_PSE(getName(), data, length);
  if (rc == RC_LOAD_NO_MEMORY) badAlloc();
  if (rc != 0) {
    // The PSE was created but its load failed, so it is removed before the throw.
    deleteMemoryPSE();
    runtimeErrorRc("Error during load of memory PSE: Got rc=$rc$", rc);
  }
  // A failed open() has already deleted the PSE, so only the exception is left to raise.
  if (!open()) runtimeError("Error during open of memory PSE $name$", "name", getName());
}

// Imports the text into a converter, checks that the chain is complete, valid and without surplus
// certificates, and only then exports it to a memory PSE and opens that. Separate exception
// classes tell these three faults of the PEM apart. m_Name and m_PSE stay as they were until the
// checks are passed.
void InMemCertificateStore::createInstanceFromPEM(char const* pemText) {
  Provider::VarbenCryptoLib& lib = getAPI();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface, "ENTER createInstanceFromPEM (this=" << this << ")");
  KeyConverterHolder converter(lib, get_allocator());
  ZyrKeyConverterOps const& ops = converter.ops();
  // A null text counts as length 0 and is left to importPEM to judge.
  std::size_t const textLength = pemText == nullptr ? 0 : std::strlen(pemText);

  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "createInstanceFromPEM: Importing PEM");
  int rc = ops.importPEM(&*converter, pemText, textLength, 0, 0);
  if (rc == ZYR_KC_NO_MEMORY) badAlloc();
  if (rc != 0) converter.fail<SetOwnCertificateException>(rc);

  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "createInstanceFromPEM: Checking if certificate chain is complete");
  char missing[CHAIN_TEXT_CAPACITY];
  unsigned int missingLength = CHAIN_TEXT_CAPACITY;
  // A negative code is a converter error, 0 means that certificates are missing and named in the
  // buffer, and a positive code means complete. missingLength goes in as the capacity and comes
  // back as the text length.
  rc = ops.checkChainComplete(&*converter, missing, &missingLength);
  if (rc < 0) converter.fail<SetOwnCertificateMissingCertificateException>(rc);
  if (rc == 0) {
    SetOwnCertificateIncompleteChainException e("Certificate chain incomplete - missing: $missing$", __FILE__,
                                                __LINE__);
    // A reported length of 2048 or more gives an empty text, so nothing past the buffer is read:
    // 120 yields 120 characters, 2048 yields none.
    mion::basic_string<char> const text(missing, missingLength < CHAIN_TEXT_CAPACITY ? missingLength : 0,
                                        get_allocator());
    e << mion::msgarg_text("missing", text.c_str());
    mion::tThrow(e);
  }

  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "createInstanceFromPEM: Verifying certificate chain");
  // The first call has no buffer and only asks for the length of the result text; here a code of 0
  // counts as failure too.
  unsigned int resultLength = 0;
  rc = ops.verifyChain(&*converter, nullptr, &resultLength);
  if (rc <= 0) converter.fail<SetOwnCertificateInvalidChainException>(rc);
  // Kept apart because the second call overwrites resultLength. With a capacity of 300, a returned
  // 299 gives 299 characters, while 300 or more gives an empty text.
  unsigned int const capacity = resultLength;
  Crypto::DynamicBuffer result(get_allocator(), capacity);
  result._resize(capacity, false, false);
  rc = ops.verifyChain(&*converter, reinterpret_cast<char*>(result.get_nc()), &resultLength);
  if (rc < 0) converter.fail<SetOwnCertificateInvalidChainException>(rc);
  // In the second call 0 is the verdict on the chain, with the reason in the buffer, while a
  // negative code is a converter error.
  if (rc == 0) {
    SetOwnCertificateInvalidChainException e("Certificate chain verification failed: $result$", __FILE__, __LINE__);
    mion::basic_string<char> const text(reinterpret_cast<char const*>(result.get()),
                                        resultLength < capacity ? resultLength : 0, get_allocator());
    e << mion::msgarg_text("result", text.c_str());
    mion::tThrow(e);
  }

  // The text is parsed again only to count its certificates; the key that comes with them is not
  // needed and is dropped at once.
  CryptoUtil::PEMBlocks blocks(get_allocator());
  mion::basic_string<char> key(get_allocator());
  CryptoUtil::parseOwnCertificatePEM(pemText, blocks, key);
  key.clear();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
               "createInstanceFromPEM: Verifying integrity of certificate chain. Number of certificates in PEM="
                   << blocks.size());
  // Ends as the number of chain certificates found, at most the number of blocks. With 3 blocks
  // and a chain of 2, index 2 yields ZYR_KC_NO_SUCH_CERTIFICATE, the loop stops at i = 2, and the
  // exception below reports size 3 and chainSize 2.
  std::size_t i = 0;
  for (; i < blocks.size(); ++i) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "createInstanceFromPEM: chainSize=" << i);
    unsigned int size = 0;
    rc = ops.getChainCertificate(&*converter, static_cast<unsigned int>(i), nullptr, &size);
    // The end of the chain is recognised only after the second call, so here a code other than 0
    // is an error.
    if (rc != 0) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "createInstanceFromPEM: error! chainSize=" << i);
      converter.fail<SetOwnCertificateException>(rc);
    }
    // The extra byte keeps the buffer from being empty when size is 0; the library is still told
    // size without it.
    Crypto::DynamicBuffer der(get_allocator(), size + 1);
    der._resize(size + 1, false, false);
    rc = ops.getChainCertificate(&*converter, static_cast<unsigned int>(i), der.get_nc(), &size);
    if (rc == ZYR_KC_NO_SUCH_CERTIFICATE) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
                   "createInstanceFromPEM: no more certificates in PEM: chainSize=" << i);
      break;
    }
    if (rc != 0) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "createInstanceFromPEM: error! chainSize=" << i);
      converter.fail<SetOwnCertificateException>(rc);
    }
  }
  if (i < blocks.size()) {
    SetOwnCertificateDanglingCertificatesException e(
        "createInstanceFromPEM: Got dangling certificates in PEM: input size=$size$, chainSize=$chainSize$", __FILE__,
        __LINE__);
    e << mion::message_argument<std::size_t>("size", blocks.size())
      << mion::message_argument<std::size_t>("chainSize", i);
    mion::tThrow(e);
  }

  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "createInstanceFromPEM: Exporting to memory PSE");
  char name[NAME_CAPACITY];
  unsigned int nameLength = NAME_CAPACITY;
  // nameLength goes in as the capacity and comes back as the length of the name, which is then
  // used for both m_Name and the open.
  rc = ops.exportToMemoryPSE(&*converter, name, &nameLength);
  if (rc == ZYR_KC_NO_MEMORY) badAlloc();
  if (rc != 0) converter.fail<SetOwnCertificateException>(rc);
  m_Name.assign(name, nameLength);
  // Opened directly, since open() would return false and hide the code that the exception carries.
  rc = lib.fn().KvwOpenProfile(getName(), nameLength, nullptr, 0, nullptr, 0, &m_PSE);
  if (rc == RC_NO_MEMORY) badAlloc();
  if (rc != 0) {
    m_PSE = nullptr;
    deleteMemoryPSE();
    runtimeErrorRc("Error occurred during open of memory PSE: Got rc=$rc$", rc);
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "createInstanceFromPEM - exported to memory PSE with name: " << getName());
}

// The old PSE is deleted before the new one is created, which frees its name for named = true;
// otherwise the store takes on a new generated name. When false is returned the old content is
// lost as well.
bool InMemCertificateStore::scratchPSE(bool named) {
  Provider::VarbenCryptoLib& lib = getAPI();
  close();
  deleteMemoryPSE();
  char const* generated = nullptr;
  int const rc = named ? lib.fn().zyr_create_named_memory_PSE(getName()) : lib.fn().zyr_create_memory_PSE(&generated);
  if (rc == 0 && !named && generated != nullptr) m_Name.assign(generated);
  if (rc == 0) return true;
  if (rc == RC_NO_MEMORY) badAlloc();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "scratchPSE zyr_create_memory_PSE: got rc=" << rc);
  return false;
}

bool InMemCertificateStore::getAsBlob(Crypto::Buffer& out) {
  Provider::VarbenCryptoLib& lib = getAPI();
  std::size_t size = 0;
  int rc = lib.fn().zyr_save_memory_PSE(getName(), nullptr, &size);
  // The size alone decides whether to go on; the code of this first call is only traced.
  if (size == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Can't detect pse content size; rc=" << rc);
    return false;
  }
  out._resize(size, false, false);
  rc = lib.fn().zyr_save_memory_PSE(getName(), out.get_nc(), &size);
  if (rc != 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Can't get pse content; rc=" << rc);
    return false;
  }
  // The second call may report fewer bytes than were allotted. After a failed call out has already
  // been resized, so its content must not be used.
  out.size_used(size);
  return true;
}

bool InMemCertificateStore::importCert(void const* data, std::size_t length) {
  int const rc = m_Impl.importCert(m_PSE, data, length);
  if (rc == 0) return true;
  // The wanted state is reached already, so importing the same certificate twice succeeds both
  // times.
  if (rc == RC_ALREADY_THERE) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Certificate already exists");
    return true;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Could not import certificate (rc=" << rc << ")");
  return false;
}

// Stops the operations below that need a named PSE before m_Impl is called with an empty name.
void InMemCertificateStore::requireName() const {
  if (*getName() == '\0') CertificateStoreImpl::throwStoreNameUnknown();
}

bool InMemCertificateStore::createSelfSignedCertificate(char const* subjectName) {
  requireName();
  return m_Impl.createSelfSignedCertificate(*this, subjectName);
}

bool InMemCertificateStore::getCertificateAndKeyAsPEM(Crypto::Buffer& out) {
  requireName();
  return m_Impl.getCertificateAndKeyAsPEM(*this, out);
}

// m_PSE is null while the store is closed, so open() has to come before this and the other calls
// that pass it on.
CertificateHandle InMemCertificateStore::getOwnCertificate() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface,
               "ENTER InMemCertificateStore::getOwnCertificate (this=" << this << ", this->m_PSE=" << m_PSE << ")");
  return m_Impl.getOwnCertificate(m_PSE);
}

bool InMemCertificateStore::getCertificateChain(CertificateHandle const& certificate, CertificateList& chain) {
  return m_Impl.getCertificateChain(m_PSE, certificate, chain);
}

bool InMemCertificateStore::getCertificateList(CertificateList& list) { return m_Impl.getCertificateList(m_PSE, list); }

bool InMemCertificateStore::validateCertificate(CertificateHandle& certificate, CertificateList const& untrusted) {
  return m_Impl.validateCertificate(m_PSE, certificate, untrusted);
}

CertificateHandle InMemCertificateStore::findCertificate(char const* subject) {
  return m_Impl.findCertificate(m_PSE, subject);
}

CertificateHandle InMemCertificateStore::getRootCertificate() { return m_Impl.getRootCertificate(m_PSE); }

bool InMemCertificateStore::verifyECDSASignature(Crypto::Buffer const& r, Crypto::Buffer const& s,
                                                 Crypto::Buffer const& data, Provider::HashType hash) {
  return m_Impl.verifyECDSASignature(m_PSE, r, s, data, hash);
}

bool InMemCertificateStore::importPKCS12(void const* data, std::size_t length,
                                         mion::basic_string<char> const& password) {
  return m_Impl.importPKCS12(*this, data, length, password);
}

// Uses the default end of validity and asks for no subject alternative names.
bool InMemCertificateStore::signCertificate(X509::CertificateStore& toSign) {
  mion::vector<mion::basic_string<char>> none(get_allocator());
  return m_Impl.signCertificate(*this, toSign, CertificateStoreImpl::DEFAULT_VALID_UNTIL, none);
}

bool InMemCertificateStore::signCertificate(X509::CertificateStore& toSign, mion::basic_string<char> const& validUntil,
                                            mion::vector<mion::basic_string<char>> const& subjectAltNames) {
  return m_Impl.signCertificate(*this, toSign, validUntil.c_str(), subjectAltNames);
}

// Goes by the name of the PSE and not through m_PSE.
bool InMemCertificateStore::signData(void const* data, std::size_t length, mion::basic_string<char>& signature,
                                     Provider::HashType hash, Provider::SignType signType) {
  return m_Impl.signData(getName(), data, length, signature, hash, signType);
}

bool InMemCertificateStore::verifySignature(void const* signature, std::size_t signatureLength, char const* data,
                                            std::size_t dataLength, mion::basic_string<char> const& text,
                                            Provider::HashType hash, Provider::SignType signType) {
  // m_Impl takes the data before the signature, the reverse of this method. Both are passed as
  // void const*, so a mix-up would still compile.
  return m_Impl.verifySignature(getName(), data, dataLength, signature, signatureLength, text, hash, signType);
}

}  // namespace VarbenCrypto
}  // namespace X509
}  // namespace Crypto
