/*
 * Carries out hashing, key derivation, random bytes, certificate decoding, AES and ARIA encryption
 * and the making of RSA ciphers by handing the work to the library behind VarbenCryptoLib. Two
 * routes lead there: AES and certificates use the function table from m_Lib->fn(), while hashes,
 * key derivation, random bytes, ARIA and RSA go through m_Factory, which set-up makes once. Hash
 * and cipher state lives behind a void* that the caller keeps and passes to successive calls:
 * create, set key and IV for a cipher, update, finish, free. Library failures mostly become
 * exceptions, but a certificate that can't be parsed gives an empty handle. The trust store is
 * shared by the provider's callers and guarded by its own lock.
 */
#include "Crypto/VarbenCrypto/Provider/VarbenCryptoProvider.hpp"

#include <cstring>
#include <new>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/impl/MakeOwned.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/VarbenCrypto/Ciphers/VarbenCryptoAsymmetricCipher.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoCertificate.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto {
namespace Provider {

namespace {

constexpr unsigned int PROVIDER_LOCK_COMPONENT = 7;
// Negative once cast to int, so this code is caught by the rc < 0 tests first;
// handleAKLFactoryError then turns it into bad_alloc instead of a runtime_error.
constexpr int AKL_NO_MEMORY = static_cast<int>(0xa010000d);
constexpr int AES_MODE_CBC = 12;
// Sizes the area in AesRecord and is also reported to aes_crypt_init2 as the room available, so
// both uses must stay in step.
constexpr unsigned int AES_AREA_SIZE = 528;
constexpr std::uint32_t BLOCK = 16;
char const* const AES_NAME = "aes-256-cbc";
char const* const ARIA_NAME = "aria-256-cbc";

// Digest lengths by hash type (names: VarbenCryptoLib::hashName); 3 has none here.
std::size_t hashLength(int type) {
  // Indexed by hash type, e.g. type 2 gives 32 and type 4 gives 48. The bounds rest on hashName: a
  // type it names must have an entry here, or the read runs past the table.
  static std::size_t const lengths[] = {16, 20, 32, 0, 48, 64};
  return VarbenCryptoLib::hashName(type) != nullptr ? lengths[type] : 0;
}

// What the void* of the hash methods points to. The type is kept beside the library object so that
// getHashLength can answer without asking that object.
struct HashRecord {
  AKLObject* hash;
  int type;
};

// The AES context the caller holds: the library's area, the partial block
// and the chaining value, since the library encrypts whole blocks only.
struct AesRecord {
  unsigned char area[AES_AREA_SIZE];
  // Filled in by aes_crypt_init2 and passed to each later encrypt or decrypt call; null until a
  // key has been set.
  void* handle;
  bool padding;
  // Count of valid bytes in block. Encryption keeps 0 to 15 between calls; decryption with padding
  // may keep a full 16, because the last block must wait for decryptFinal.
  std::uint16_t pending;
  unsigned char block[16];
  // The IV at the start of a message, afterwards the last ciphertext block processed, in both
  // directions.
  unsigned char chain[16];
};

// File and line come from the caller through __FILE__ and __LINE__, so the exception points at the
// failing check and not at this helper.
[[noreturn]] void runtimeError(char const* text, char const* file, int line) {
  mion::runtime_error e(file, line, text);
  mion::tThrow(e);
}

// The name must match the placeholder between dollar signs in the text: with "VAL" the value
// replaces $VAL$.
[[noreturn]] void runtimeErrorCode(char const* text, char const* name, long long value, char const* file, int line) {
  mion::runtime_error e(file, line, text);
  e << mion::message_argument<long long>(name, value);
  mion::tThrow(e);
}

// Input that fits the pending block up to `limit` bytes waits there; nothing is written.
bool holdBack(AesRecord& r, unsigned char const* in, std::uint32_t length, std::uint32_t limit,
              std::uint32_t& outLength) {
  // With a limit of 15 and 5 bytes pending, 10 more bytes are stored and the count becomes 15; 11
  // more make 16, so the answer is false and the caller must process a block. Empty input is held
  // too and yields zero output.
  if (r.pending + length > limit) return false;
  std::memcpy(r.block + r.pending, in, length);
  r.pending = static_cast<std::uint16_t>(r.pending + length);
  outLength = 0;
  return true;
}

// Fills the pending block from the input; answers the input bytes used.
std::uint32_t completeBlock(AesRecord& r, unsigned char const* in) {
  // The input must have at least this many bytes. Callers ensure it by trying holdBack first: once
  // that has refused, pending plus input is at least 16. With 16 pending nothing is taken. The
  // pending count itself is left for the caller to update.
  std::uint32_t const used = 16 - r.pending;
  std::memcpy(r.block + r.pending, in, used);
  return used;
}

// Turns the caller's handle back into the record and throws on null. The cast can't tell one kind
// of context from another, so the handle must come from initCipher.
AesRecord* aes(void* context) {
  if (context == nullptr) {
    Diagnose::AssertError e(__FILE__, __LINE__, "ctx is NULL", "ctx != __null", nullptr);
    mion::tThrow(e);
  }
  return static_cast<AesRecord*>(context);
}

// Releases a library object and forgets it.
void releaseObject(AKLObject*& object) {
  // Null is accepted, so cleanup paths can pass objects that were not created yet; setting null
  // afterwards makes a repeated release do nothing.
  if (object != nullptr) object->ops->release(object);
  object = nullptr;
}

}  // namespace

// The ARIA context the caller holds: the library's parameter, one context
// per direction and the secret key they share.
struct ARIA256_AKLContext {
  // The cipher description, made by the first ariaInit and used to create the contexts of both
  // directions as well as the key.
  AKLObject* param = nullptr;
  AKLObject* encryption = nullptr;
  AKLObject* decryption = nullptr;
  AKLObject* key = nullptr;
  bool padding = false;
  unsigned char iv[16] = {};
  // Zero until ariaInit sets it to 16. ariaSetIv copies this many bytes, so an IV given before
  // Init changes nothing.
  std::uint64_t ivLength = 0;
  std::uint64_t keyLength = 0;
  // Run by hand from ARIA256_cleanupCipher, since the memory comes from the provider's allocator.
  // A partly built context is fine, as null members are skipped.
  ~ARIA256_AKLContext() {
    releaseObject(param);
    releaseObject(encryption);
    releaseObject(key);
    releaseObject(decryption);
  }
};

namespace {

// The ARIA counterpart of aes(): null throws, and the handle must be one made by
// ARIA256_initCipher.
ARIA256_AKLContext* aria(void* context) {
  if (context == nullptr) {
    Diagnose::AssertError e(__FILE__, __LINE__, "ctx is NULL", "ctx != __null", nullptr);
    mion::tThrow(e);
  }
  return static_cast<ARIA256_AKLContext*>(context);
}

// A direction exists once Init has run for it, so decrypting on a context prepared only for
// encryption throws here. ariaRun calls this inside cleanOnFailure, so that mistake also costs the
// caller the context.
AKLObject* ariaDirection(void* context, bool encrypting) {
  AKLObject* object = encrypting ? aria(context)->encryption : aria(context)->decryption;
  if (object == nullptr) runtimeError("ARIA context is not initialized", __FILE__, __LINE__);
  return object;
}

}  // namespace

// The result of setUp is dropped on purpose: without a loaded library the object is still built,
// with a null factory, and requireLoaded tries again at first use. An error while making the
// factory does leave the constructor as an exception.
VarbenCryptoProvider::VarbenCryptoProvider(mion::allocator& allocator)
    : Provider(allocator),
      m_Lib(VarbenCryptoLib::getInstance()),
      m_TrustStoreLock("Crypto::Provider::VarbenCryptoProvider", mion::qesa_component(PROVIDER_LOCK_COMPONENT)),
      m_TrustStore(),
      m_Factory(nullptr) {
  // Made under the provider lock (getInstance), or by a test on its own.
  (void)setUp();
}

// The factory is still null if the library never became available, hence the test.
VarbenCryptoProvider::~VarbenCryptoProvider() noexcept {
  if (m_Factory != nullptr) m_Factory->release(m_Factory);
  m_TrustStore = mion::smartptr_handle<X509::CertificateStore>();
}

// Builds the provider in memory from the given allocator. The constructor can throw while making
// the factory, and placement new would not return this memory, so the catch block does.
Provider* VarbenCryptoProvider::create(mion::allocator& allocator) {
  void* memory = allocator.allocate(sizeof(VarbenCryptoProvider));
  try {
    return new (memory) VarbenCryptoProvider(allocator);
  } catch (...) {
    allocator.deallocate(memory);
    throw;
  }
}

// Can be called repeatedly: an existing factory is kept and answers true. False means that no
// loaded library was found; other failures to make the factory throw.
bool VarbenCryptoProvider::setUp() {
  if (VarbenCryptoLib::s_pCryptoLib == nullptr || !VarbenCryptoLib::s_pCryptoLib->m_Loaded) {
    // The one instance, found again: the handle is written only when it changes.
    VarbenCryptoLib* const lib = VarbenCryptoLib::getInstance();
    if (lib != m_Lib) m_Lib = lib;
  }
  if (m_Factory != nullptr) return true;
  return createAKLFactory();
}

// Fetches the interface table from the library and asks it for the factory. A missing library is
// an ordinary false, since it may be loaded later, while a loaded library that refuses is an error
// and throws.
bool VarbenCryptoProvider::createAKLFactory() {
  VarbenCryptoLib* lib = VarbenCryptoLib::s_pCryptoLib;
  if (lib == nullptr || !lib->m_Loaded || lib->getFunctionList() == nullptr) return false;
  void const* api = nullptr;
  // A success code with a null table also counts as failure, so the number in the message need not
  // be negative.
  int const rc = lib->getFunctionList()->getInterface(0, "ZYRAKL_1", &api);
  if (rc < 0 || api == nullptr)
    runtimeErrorCode("Getting the CryptoLib API failed. ($VAL$)", "VAL", rc, __FILE__, __LINE__);
  // Written straight into m_Factory, whose non-null value is what setUp and requireLoaded take as
  // the sign of finished set-up.
  int const made = static_cast<ZyrAklApi const*>(api)->createCryptFactory(&m_Factory, nullptr, nullptr);
  if (made < 0) handleAKLFactoryError(made, "zyrakl_create_crypt_factory", __FILE__, __LINE__);
  return true;
}

// Gate for the methods that need the library: they go on to use m_Factory without a test of their
// own. It is const so that const methods may call it, yet it may have to create the factory, hence
// the cast below.
void VarbenCryptoProvider::requireLoaded() const {
  if (VarbenCryptoLib::s_pCryptoLib == nullptr || !VarbenCryptoLib::s_pCryptoLib->m_Loaded)
    VarbenCryptoLib::throwInitError();
  // The factory is made by the set-up, under the provider lock.
  if (m_Factory == nullptr) (void)const_cast<VarbenCryptoProvider*>(this)->initialize();
  if (m_Factory == nullptr) VarbenCryptoLib::throwInitError();
}

// Does not return to its caller, and the code after its calls relies on that. Callers pass the
// library's code, or -1 where they kept no code and merely saw a null object; the code may also be
// non-negative when a call reported success but delivered nothing.
void VarbenCryptoProvider::handleAKLFactoryError(int result, char const* method, char const* file, int line) {
  if (result == AKL_NO_MEMORY) {
    mion::bad_alloc e(file, line);
    mion::tThrow(e);
  }
  mion::runtime_error e(file, line, "$method$ failed (error=$error$)");
  e << mion::msgarg_text("method", method) << mion::message_argument<long long>("error", result);
  mion::tThrow(e);
}

// Records the library's last error as a warning and returns, leaving the caller to choose between
// throwing and an empty result. The error function is optional in the table; without it the code
// is shown as 0.
void VarbenCryptoProvider::printLibError(char const* method, char const* file, int line) const {
  int const code = m_Lib->fn().th_last_error != nullptr ? m_Lib->fn().th_last_error() : 0;
  mion::basic_string<char> text(m_Allocator);
  m_Lib->getLastErrorText(text);
  if (TRACE_CRYPTO.isActive(Diagnose::Warning)) {
    Diagnose::TraceStream record(TRACE_CRYPTO, Diagnose::Warning, file, line);
    record << method << ": (" << code << ") " << text.c_str();
  }
}

// The length comes in as bytes but the field counts bits: a 32-byte key gives 256. The target
// points at the data without copying it, so the data must live as long as the target is used.
void VarbenCryptoProvider::createBitString(ZYRCRYPTOLIB_BitString& target, unsigned char* data, std::size_t length) {
  target.nbits = static_cast<unsigned int>(length * 8);
  target.bits = data;
}

// Like createBitString, but the field counts bytes, so 32 stays 32. Here too the data is borrowed
// and not copied.
void VarbenCryptoProvider::createOctetString(ZYRCRYPTOLIB_OctetString& target, unsigned char* data,
                                             std::size_t length) {
  target.noctets = static_cast<unsigned int>(length);
  target.octets = data;
}

// Hashes.

void VarbenCryptoProvider::initHash(void*& context, HashType type) {
  requireLoaded();
  // The library object starts as null, so the record can be freed correctly from whichever step
  // fails below.
  HashRecord* record = new (m_Allocator.allocate(sizeof(HashRecord))) HashRecord{nullptr, static_cast<int>(type)};
  // Handed out before the risky steps because the catch block frees through it; freeHash also sets
  // it to null, so a failed call leaves the caller no dangling handle.
  context = record;
  try {
    char const* name = VarbenCryptoLib::hashName(static_cast<int>(type));
    if (name == nullptr)
      runtimeErrorCode("initHash: Unsupported hash type ($type$)", "type", static_cast<int>(type), __FILE__, __LINE__);
    AKLObject* param = nullptr;
    int rc = m_Factory->createAlgParamHashByIdentifier(m_Factory, name, &param);
    if (rc < 0 || param == nullptr)
      handleAKLFactoryError(rc, "AKLCryptFactory_createAlgParamHashByIdentifier", __FILE__, __LINE__);
    rc = m_Factory->createHashCtx(m_Factory, param, &record->hash);
    // Needed just to create the hash object. Releasing it before the result is checked covers
    // success and failure with one line.
    releaseObject(param);
    if (rc < 0 || record->hash == nullptr)
      handleAKLFactoryError(rc, "AKLCryptFactory_createHashCtx", __FILE__, __LINE__);
  } catch (...) {
    freeHash(context);
    throw;
  }
}

// A null context is traced and ignored here and in finalHash, unlike the cipher methods, which
// throw. The data is then not hashed and the caller gets no other sign of it.
void VarbenCryptoProvider::updateHash(void* context, void const* data, std::size_t size) {
  if (context == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "Wrong Parameters: context is NULL");
    return;
  }
  AKLObject* hash = static_cast<HashRecord*>(context)->hash;
  int const rc = hash->ops->hashMore(hash, data, size);
  if (rc < 0) runtimeErrorCode("AKLHashCtx_more failed (error=$error$)", "error", rc, __FILE__, __LINE__);
}

// With a null context the output stays untouched. outSize is the room in the buffer; the number of
// bytes written is not passed back, so callers learn the digest length from getHashLength.
void VarbenCryptoProvider::finalHash(void* context, void* out, std::size_t outSize) {
  if (context == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "Wrong Parameters: context is NULL");
    return;
  }
  AKLObject* hash = static_cast<HashRecord*>(context)->hash;
  std::size_t size = outSize;
  int rc = hash->ops->hashGetValue(hash, out, &size);
  if (rc < 0) runtimeErrorCode("AKLHashCtx_getValue failed (error=$error$)", "error", rc, __FILE__, __LINE__);
  // Makes the same context ready for another message without a new initHash. The digest has
  // already been written at this point, even if the reset then fails and throws.
  rc = hash->ops->hashReset(hash);
  if (rc < 0) runtimeErrorCode("AKLHashCtx_reset failed (error=$error$)", "error", rc, __FILE__, __LINE__);
}

// Accepts null and sets the handle to null, so a second call does nothing. initHash uses it for
// half-built records too, where the library object may still be missing.
void VarbenCryptoProvider::freeHash(void*& context) {
  if (context == nullptr) return;
  HashRecord* record = static_cast<HashRecord*>(context);
  releaseObject(record->hash);
  m_Allocator.deallocate(record);
  context = nullptr;
}

// Zero stands for a missing context; a type without a known length throws instead, so the two
// cases can be told apart. A context of type 5 answers 64.
std::size_t VarbenCryptoProvider::getHashLength(void* context) const {
  if (context == nullptr) return 0;
  int const type = static_cast<HashRecord*>(context)->type;
  std::size_t const length = hashLength(type);
  if (length == 0) runtimeErrorCode("getHashLength: Unsupported hash type ($type$)", "type", type, __FILE__, __LINE__);
  return length;
}

// Key derivation and random bytes.

void VarbenCryptoProvider::deriveInto(AKLObject* param, void const* secret, std::size_t secretLength,
                                      std::size_t keyLength, Buffer& out) {
  // The param belongs to this method from here on: it is released on success and on failure, so
  // callers must not release it after the call.
  AKLObject* kdf = nullptr;
  try {
    int rc = m_Factory->createKDFCtx(m_Factory, param, &kdf);
    if (rc < 0 || kdf == nullptr) handleAKLFactoryError(rc, "AKLCryptFactory_createKDFCtx", __FILE__, __LINE__);
    rc = kdf->ops->deriveKey(kdf, secret, secretLength);
    if (rc < 0) runtimeErrorCode("AKLKDFCtx_deriveKey failed (error=$error$)", "error", rc, __FILE__, __LINE__);
    // The buffer must have its room before get_nc() hands out the pointer. Then length goes in as
    // the capacity and comes back as the count produced, which becomes the used size.
    out._resize(keyLength, false, false);
    std::size_t length = keyLength;
    rc = kdf->ops->getDerivedBytes(kdf, out.get_nc(), &length);
    if (rc < 0) runtimeErrorCode("AKLKDFCtx_getDerivedBytes failed (error=$error$)", "error", rc, __FILE__, __LINE__);
    out.size_used(length);
  } catch (...) {
    // Either object may be missing here, as creating the derivation context can fail before kdf is
    // set; releaseObject skips null.
    releaseObject(kdf);
    releaseObject(param);
    throw;
  }
  releaseObject(kdf);
  releaseObject(param);
}

void VarbenCryptoProvider::createKeyUsingKdf(char const* secret, KDFTYPE type, std::size_t keyLength,
                                             unsigned char const* otherInfo, std::uint32_t otherInfoLength,
                                             Buffer& out) {
  // Arguments are checked before the library is touched, so a wrong call is reported as such even
  // when the library is not available.
  if (secret == nullptr) runtimeError("The pass phrase not set", __FILE__, __LINE__);
  if (type != KDF1_SHA1 && type != KDF2_SHA256) runtimeError("The KDF type not set", __FILE__, __LINE__);
  if (keyLength == 0) runtimeError("The KDF Key length not set", __FILE__, __LINE__);
  requireLoaded();
  AKLObject* param = nullptr;
  if (type == KDF1_SHA1) {
    // The KDF1 parameter takes no key length, unlike the KDF2 one below, so a request for anything
    // but 20 bytes, the size of a SHA-1 digest, could not be passed on and is refused.
    if (keyLength != 20) runtimeError("Invalid key length for a KDF1 key", __FILE__, __LINE__);
    m_Factory->createAlgParamKDF1(m_Factory, "SHA1", otherInfo, otherInfoLength, &param);
    // The return code of the create call is not kept: a null param is the sign of failure, and -1
    // is merely what the message shows.
    if (param == nullptr) handleAKLFactoryError(-1, "AKLCryptFactory_createAlgParamKDF1", __FILE__, __LINE__);
  } else {
    m_Factory->createAlgParamKDF2(m_Factory, keyLength, "SHA256", otherInfo, otherInfoLength, &param);
    if (param == nullptr) handleAKLFactoryError(-1, "AKLCryptFactory_createAlgParamKDF2", __FILE__, __LINE__);
  }
  // strlen ends the pass phrase at its first zero byte, whereas the PBKDF2 method below passes the
  // string's own size and so includes embedded zeros.
  deriveInto(param, secret, std::strlen(secret), keyLength, out);
}

// Rejects an empty password, an empty salt and zero counts before any library call, then builds
// the parameter object and leaves the derivation, and the release of that object, to deriveInto.
void VarbenCryptoProvider::hashKeyUsingPBKDF2WithHmacSHA256(mion::basic_string<char> const& password,
                                                            Buffer const& salt, std::size_t keyLength,
                                                            std::size_t iterations, Buffer& out) {
  if (password.empty()) runtimeError("The password not set", __FILE__, __LINE__);
  if (salt.get() == nullptr || salt.size_used() == 0) runtimeError("The salt not set", __FILE__, __LINE__);
  if (iterations == 0) runtimeError("The rounds not set", __FILE__, __LINE__);
  if (keyLength == 0) runtimeError("The outputSize not set", __FILE__, __LINE__);
  requireLoaded();
  AKLObject* param = nullptr;
  m_Factory->createAlgParamPBKDF2(m_Factory, keyLength, "HMAC-SHA256", iterations, salt.get(), salt.size_used(),
                                  &param);
  if (param == nullptr) handleAKLFactoryError(-1, "AKLCryptFactory_createAlgParamPBKDF2", __FILE__, __LINE__);
  deriveInto(param, password.c_str(), password.size(), keyLength, out);
}

// Failure throws, so a caller that gets control back normally may use the whole buffer.
void VarbenCryptoProvider::getRandomBytes(unsigned char* out, std::size_t size) {
  requireLoaded();
  int const rc = m_Factory->random(m_Factory, out, size);
  if (rc < 0) runtimeErrorCode("Get random bytes failed with error=$err$", "err", rc, __FILE__, __LINE__);
}

// Certificates.

X509::CertificateHandle VarbenCryptoProvider::X509FromDER(void const* data, std::size_t length) {
  // Answered before requireLoaded, so empty input gives an empty handle even without the library.
  if (data == nullptr || length == 0) return X509::CertificateHandle();
  requireLoaded();
  ZyrCertificate* certificate = nullptr;
  int const rc = m_Lib->fn().zyrsecu_decode_cert(data, static_cast<unsigned int>(length), &certificate);
  // Running out of memory says nothing about the certificate, so code 4 throws. Other non-zero
  // codes mean bad input: they are traced and give an empty handle, which callers must test for.
  if (rc == 4) {
    mion::bad_alloc e(__FILE__, __LINE__);
    mion::tThrow(e);
  }
  if (rc != 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Error during Certificate parsing! (rc=" << rc << ")");
    printLibError("zyrsecu_decode_cert", __FILE__, __LINE__);
    return X509::CertificateHandle();
  }
  if (certificate == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Error during Certificate parsing");
    return X509::CertificateHandle();
  }
  return X509::VarbenCrypto::Certificate::create(certificate, *m_Lib, m_Allocator);
}

// No unwrapping happens here: the text goes unchanged to the same decoder, with the same results
// for empty or unreadable input.
X509::CertificateHandle VarbenCryptoProvider::X509FromPEM(char const* text, std::size_t length) {
  return X509FromDER(text, length);
}

mion::smartptr_handle<X509::CertificateStore> VarbenCryptoProvider::getFileBasedTrustStore() {
  {
    // The usual case, a store that already exists, needs just a shared lock. The inner block ends
    // that lock before the exclusive one is requested; asking for it while still holding the
    // shared one could block forever.
    Synchronization::RelockableRWScope shared{Synchronization::SharedLock(m_TrustStoreLock)};
    if (m_TrustStore) return m_TrustStore;
  }
  Synchronization::RelockableRWScope exclusive{Synchronization::ExclusiveLock(m_TrustStoreLock)};
  // Checked again because another thread may have made the store between the two locks; without
  // this, the later thread would replace a store already handed out.
  if (m_TrustStore) return m_TrustStore;
  Configuration::Handle configuration = Configuration::getConfiguration();
  m_TrustStore = X509::CertificateStore::createInstance(VARBENCRYPTO, configuration->getExternalKeyStoreName().c_str(),
                                                        m_Allocator);
  // Opened while the exclusive lock is held, so other threads wait and don't get an unopened
  // store. If no store could be created, the empty handle is returned and the next call tries
  // again.
  if (m_TrustStore) m_TrustStore->open();
  return m_TrustStore;
}

// The next getFileBasedTrustStore finds no store and builds one from the configuration as it is
// then, so a changed key store name takes effect after this call.
void VarbenCryptoProvider::resetFileBasedTrustStore() {
  Synchronization::RelockableRWScope exclusive{Synchronization::ExclusiveLock(m_TrustStoreLock)};
  m_TrustStore = mion::smartptr_handle<X509::CertificateStore>();
}

// AES-256-CBC.

void VarbenCryptoProvider::initCipher(void*& context) {
  requireLoaded();
  void* memory = m_Allocator.allocate(sizeof(AesRecord));
  // Zeroing gives a valid empty state: no pending bytes, no padding, no library handle. The key
  // and IV follow with encryptInit or decryptInit.
  std::memset(memory, 0, sizeof(AesRecord));
  context = memory;
}

void VarbenCryptoProvider::cleanupCipher(void*& context) {
  if (context == nullptr) return;
  // The area holds the key schedule: wiped before it goes back.
  volatile unsigned char* bytes = static_cast<unsigned char*>(context);
  // The writes go through a volatile pointer because a compiler may drop an ordinary memset on
  // memory that is about to be freed. The loop covers the whole record, so pending input in block
  // is wiped as well.
  for (std::size_t i = 0; i < sizeof(AesRecord); ++i) bytes[i] = 0;
  m_Allocator.deallocate(context);
  context = nullptr;
}

// Starts a new message under the key already set: the chaining value is replaced by the 16 bytes
// at iv and leftover input of the previous message is discarded.
void VarbenCryptoProvider::setEncryptionIv(void*& context, unsigned char const* iv) {
  AesRecord* r = aes(context);
  std::memcpy(r->chain, iv, 16);
  r->pending = 0;
}

// Both directions keep the chaining value and the pending bytes in the same fields, so resetting
// them is the same work.
void VarbenCryptoProvider::setDecryptionIv(void*& context, unsigned char const* iv) { setEncryptionIv(context, iv); }

// Shared by the Init and ReInit methods of both directions; direction is 0 for encryption and 1
// for decryption. The key must have 32 bytes and the IV 16. Pending bytes are not touched here: a
// fresh record has none, and the ReInit methods clear them first.
void VarbenCryptoProvider::aesInit(void*& context, char const* cipherName, unsigned char const* key,
                                   unsigned char const* iv, bool padding, int direction) {
  AesRecord* r = aes(context);
  if (cipherName == nullptr || std::strcmp(cipherName, AES_NAME) != 0) {
    Diagnose::AssertError e(__FILE__, __LINE__, "Cipher not supported (was: $was$, , supported cipher: $sup$)",
                            "cipher != NULL && strcmp(cipher, CIPHER_NAME_AES256()) == 0", nullptr);
    e << mion::msgarg_text("was", cipherName != nullptr ? cipherName : "NULL") << mion::msgarg_text("sup", AES_NAME);
    mion::tThrow(e);
  }
  requireLoaded();
  std::memcpy(r->chain, iv, 16);
  r->padding = padding;
  // A local copy, because the library takes the size by address and the constant can't be passed
  // that way.
  unsigned int areaSize = AES_AREA_SIZE;
  ZYRCRYPTOLIB_BitString keyBits;
  createBitString(keyBits, const_cast<unsigned char*>(key), 32);
  int const rc = m_Lib->fn().aes_crypt_init2(r->area, &areaSize, &keyBits, AES_MODE_CBC, 0, 1, direction, &r->handle);
  if (rc != 0) runtimeErrorCode("Error during aes_crypt_init2! ($VAL$)", "VAL", rc, __FILE__, __LINE__);
}

// The one place that calls the library's AES functions. The chaining value is passed as const, so
// callers must advance r->chain themselves after each call. The output length goes in as the
// capacity and comes back as the bytes written.
void VarbenCryptoProvider::aesCrypt(void* context, unsigned char const* in, std::uint32_t length, unsigned char* out,
                                    std::uint32_t capacity, std::uint32_t& produced, bool encrypting) {
  AesRecord* r = static_cast<AesRecord*>(context);
  ZyrAesData const chain = {16, r->chain};
  ZyrAesData const input = {length, const_cast<unsigned char*>(in)};
  ZyrAesData output = {capacity, out};
  int const rc = encrypting ? m_Lib->fn().aes_encrypt(r->handle, &chain, &input, &output)
                            : m_Lib->fn().aes_decrypt(r->handle, &chain, &input, &output);
  if (rc != 0)
    runtimeErrorCode(encrypting ? "Error during aes_encrypt! ($VAL$)" : "Error during aes_decrypt! ($VAL$)", "VAL", rc,
                     __FILE__, __LINE__);
  produced = output.length;
}

void VarbenCryptoProvider::encryptInit(void*& context, char const* cipherName, unsigned char const* key,
                                       unsigned char const* iv, bool padding) {
  aesInit(context, cipherName, key, iv, padding, 0);
}

void VarbenCryptoProvider::decryptInit(void*& context, char const* cipherName, unsigned char const* key,
                                       unsigned char const* iv, bool padding) {
  aesInit(context, cipherName, key, iv, padding, 1);
}

// Takes a new key and IV for the same context while keeping the padding choice of the earlier
// Init. Input left from an abandoned message is dropped first, or it would be encrypted at the
// start of the next one.
void VarbenCryptoProvider::encryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) {
  aes(context)->pending = 0;
  aesInit(context, AES_NAME, key, iv, aes(context)->padding, 0);
}

// The decrypting twin of encryptReInit: pending ciphertext is dropped, the padding choice stays.
void VarbenCryptoProvider::decryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) {
  aes(context)->pending = 0;
  aesInit(context, AES_NAME, key, iv, aes(context)->padding, 1);
}

void VarbenCryptoProvider::encryptUpdate(void* context, void const* in, std::uint32_t inLength, void* out,
                                         std::uint32_t& outLength) {
  AesRecord* r = aes(context);
  unsigned char const* src = static_cast<unsigned char const*>(in);
  unsigned char* dst = static_cast<unsigned char*>(out);
  // outLength is the room in the output on entry and the bytes written on return. The limit of 15
  // means that a block is encrypted as soon as it is full.
  if (holdBack(*r, src, inLength, 15, outLength)) return;
  std::uint32_t const room = outLength;
  std::uint32_t written = 0;
  std::uint32_t used = 0;
  if (r->pending > 0) {
    used = completeBlock(*r, src);
    aesCrypt(r, r->block, BLOCK, dst, room, written, true);
    // In CBC the last ciphertext block is mixed into the next plaintext block, so it must be saved
    // before more input is encrypted.
    std::memcpy(r->chain, dst + written - BLOCK, BLOCK);
  }
  // With 5 bytes pending and 30 coming in, used is 11 and 19 are left: rest is 3 and middle is 16.
  // The call then writes 32 bytes and leaves 3 pending, which accounts for all 35.
  std::uint32_t const rest = (inLength - used) % BLOCK;
  std::uint32_t const middle = inLength - used - rest;
  unsigned char tail[16];
  std::memcpy(tail, src + used + middle, rest);  // before the output may overwrite an aliased input
  if (middle > 0) {
    std::uint32_t produced = 0;
    // The whole blocks go to the library in one call, behind the block already written and with
    // the room reduced by it.
    aesCrypt(r, src + used, middle, dst + written, room - written, produced, true);
    written += produced;
    std::memcpy(r->chain, dst + written - BLOCK, BLOCK);
  }
  std::memcpy(r->block, tail, rest);
  r->pending = static_cast<std::uint16_t>(rest);
  outLength = written;
}

void VarbenCryptoProvider::encryptFinal(void*& context, void* out, std::uint32_t& outLength) {
  AesRecord* r = aes(context);
  // Without padding the message must end on a block boundary. The pending count is then 0, so
  // nothing is encrypted below and outLength becomes 0.
  if (!r->padding && r->pending % BLOCK != 0) runtimeError("Should be padded", __FILE__, __LINE__);
  if (outLength < r->pending) runtimeError("Output buffer to small", __FILE__, __LINE__);
  std::uint32_t length = r->pending;
  if (r->padding) {
    // PKCS#7 padding: p bytes of value p. With 5 bytes pending, 11 bytes of value 11 fill the
    // block; with none pending, a whole block of sixteens is added, so that decryptFinal always
    // has padding to remove.
    unsigned char const p = static_cast<unsigned char>(BLOCK - r->pending % BLOCK);
    std::memset(r->block + r->pending, p, p);
    length += p;
  }
  std::uint32_t produced = 0;
  if (length > 0) aesCrypt(r, r->block, length, static_cast<unsigned char*>(out), outLength, produced, true);
  // The context can be used again, but the chaining value still belongs to this message; set a new
  // IV or call encryptReInit before the next one.
  r->pending = 0;
  outLength = produced;
}

void VarbenCryptoProvider::encryptAll(void* context, void const* in, std::uint32_t inLength, void* out,
                                      std::uint32_t& outLength) {
  // The capacity is shared out between the two steps. With 20 input bytes, padding and room for
  // 32, the update writes 16, the final step gets the remaining 16 and fills them, and outLength
  // ends at 32.
  std::uint32_t first = outLength;
  encryptUpdate(context, in, inLength, out, first);
  std::uint32_t rest = outLength - first;
  // encryptFinal takes its handle by reference while this method has it by value; the final step
  // doesn't change it, so the local copy can be dropped.
  void* ctx = context;
  encryptFinal(ctx, static_cast<unsigned char*>(out) + first, rest);
  outLength = first + rest;
}

void VarbenCryptoProvider::decryptUpdate(void* context, void const* in, std::uint32_t inLength, void* out,
                                         std::uint32_t& outLength) {
  AesRecord* r = aes(context);
  unsigned char const* src = static_cast<unsigned char const*>(in);
  unsigned char* dst = static_cast<unsigned char*>(out);
  // With padding the last whole block stays behind for decryptFinal.
  std::uint32_t const limit = r->padding ? 16 : 15;
  if (holdBack(*r, src, inLength, limit, outLength)) return;
  std::uint32_t const room = outLength;
  std::uint32_t written = 0;
  std::uint32_t used = 0;
  if (r->pending > 0) {
    used = completeBlock(*r, src);
    unsigned char next[16];
    std::memcpy(next, r->block, BLOCK);
    aesCrypt(r, r->block, BLOCK, dst, room, written, false);
    // Decryption chains on the ciphertext, so the block just consumed is saved here and not the
    // plaintext written to dst.
    std::memcpy(r->chain, next, BLOCK);
  }
  std::uint32_t const remaining = inLength - used;
  // What is left may still be the end of the message, so it is kept. For example, with padding and
  // 16 bytes pending, 16 more input bytes release the held block as output and take its place.
  if (remaining <= limit) {
    std::memcpy(r->block, src + used, remaining);
    r->pending = static_cast<std::uint16_t>(remaining);
    outLength = written;
    return;
  }
  std::uint32_t keep = remaining % BLOCK;
  // With padding, 32 fresh bytes are split into 16 to decrypt now and 16 to keep; without padding,
  // all 32 are decrypted. As remaining exceeds the limit here, middle is at least 16 and the copy
  // from its last block stays inside the input.
  if (keep == 0 && r->padding) keep = BLOCK;
  std::uint32_t const middle = remaining - keep;
  unsigned char next[16];
  unsigned char tail[16];
  // The next chaining value and the tail are both copied before decrypting, since the output could
  // overwrite an aliased input.
  std::memcpy(next, src + used + middle - BLOCK, BLOCK);
  std::memcpy(tail, src + used + middle, keep);
  std::uint32_t produced = 0;
  aesCrypt(r, src + used, middle, dst + written, room - written, produced, false);
  std::memcpy(r->chain, next, BLOCK);
  std::memcpy(r->block, tail, keep);
  r->pending = static_cast<std::uint16_t>(keep);
  outLength = written + produced;
}

void VarbenCryptoProvider::decryptFinal(void*& context, void* out, std::uint32_t& outLength) {
  AesRecord* r = aes(context);
  // A count that is not 0 or 16 means that the ciphertext was cut off within a block.
  if (r->pending % BLOCK != 0) runtimeError("Should be aligned", __FILE__, __LINE__);
  // Room for the full block is required even though the padding is removed later, because the
  // block is decrypted straight into the output.
  if (outLength < r->pending) runtimeError("Output buffer to small", __FILE__, __LINE__);
  // Without padding, decryptUpdate has already written the complete blocks, so aligned data ends
  // here with nothing more to deliver.
  if (r->pending == 0) {
    outLength = 0;
    return;
  }
  unsigned char* dst = static_cast<unsigned char*>(out);
  std::uint32_t produced = 0;
  std::uint32_t const length = r->pending;
  // Cleared before the decryption, so a failure doesn't leave the block behind for a later
  // message.
  r->pending = 0;
  try {
    aesCrypt(r, r->block, length, dst, outLength, produced, false);
  } catch (mion::exception const& e) {
    // With padding, a library failure is reported with the same text as wrong padding below. The
    // caught exception is marked as processed because a new one takes its place.
    if (!r->padding) throw;
    e.mark_processed();
    runtimeError("decryptFinal: error during decryption", __FILE__, __LINE__);
  }
  if (!r->padding) {
    outLength = produced;
    return;
  }
  // The last byte tells the padding length. If it is 11, the last 11 bytes must all be 11, and 5
  // bytes of the block are data. A value of 0 or above 16 is refused. By then the output has been
  // written, so callers must ignore it when this throws.
  unsigned char const p = produced > 0 ? dst[produced - 1] : 0;
  bool good = p >= 1 && p <= 16 && p <= produced;
  for (std::uint32_t i = 0; good && i < p; ++i) good = dst[produced - 1 - i] == p;
  if (!good) runtimeError("decryptFinal: error during decryption", __FILE__, __LINE__);
  outLength = produced - p;
}

void VarbenCryptoProvider::decryptAll(void* context, void const* in, std::uint32_t inLength, void* out,
                                      std::uint32_t& outLength) {
  // Splits the output room like encryptAll: the final step writes behind the bytes of the update,
  // and outLength ends as the sum of both.
  std::uint32_t first = outLength;
  decryptUpdate(context, in, inLength, out, first);
  std::uint32_t rest = outLength - first;
  void* ctx = context;
  decryptFinal(ctx, static_cast<unsigned char*>(out) + first, rest);
  outLength = first + rest;
}

// ARIA-256-CBC. A failure inside Init, Update, All or Final frees the whole
// context; the caller's handle is null afterwards.

namespace {

// Runs the work, and on an exception frees the context before passing the exception on. The null
// test matters: when the work failed because the handle was null, cleaning up would throw a second
// exception in place of the first.
template <class F>
void cleanOnFailure(VarbenCryptoProvider& provider, void*& context, F&& work) {
  try {
    work();
  } catch (...) {
    if (context != nullptr) provider.ARIA256_cleanupCipher(context);
    throw;
  }
}

}  // namespace

void VarbenCryptoProvider::ARIA256_initCipher(void*& context) {
  requireLoaded();
  void* memory = m_Allocator.allocate(sizeof(ARIA256_AKLContext));
  // Built with placement new, not just zeroed as for AES, because this type has member
  // initializers and a destructor that ARIA256_cleanupCipher calls.
  context = new (memory) ARIA256_AKLContext();
}

// Throws on a null handle, unlike cleanupCipher for AES. After a failed ARIA operation the handle
// is null, so callers must test it before cleaning up.
void VarbenCryptoProvider::ARIA256_cleanupCipher(void*& context) {
  ARIA256_AKLContext* c = aria(context);
  c->~ARIA256_AKLContext();
  m_Allocator.deallocate(c);
  context = nullptr;
}

// Prepares one direction in a fixed order: parameter, direction context, key, IV. The order
// matters because the direction and the key are made from the parameter, and the key and IV are
// then set on the direction. The key must have 32 bytes and the IV 16.
void VarbenCryptoProvider::ariaInit(void*& context, char const* cipherName, unsigned char const* key,
                                    unsigned char const* iv, bool padding, bool encrypting) {
  cleanOnFailure(*this, context, [&] {
    ARIA256_AKLContext* c = aria(context);
    if (cipherName == nullptr || std::strcmp(cipherName, ARIA_NAME) != 0) {
      mion::invalid_argument e(__FILE__, __LINE__,
                               encrypting ? "Cipher not supported (was: $was$, supported cipher: $sup$)"
                                          : "Cipher not supported (was: $was$, , supported cipher: $sup$)");
      e << mion::msgarg_text("was", cipherName != nullptr ? cipherName : "NULL") << mion::msgarg_text("sup", ARIA_NAME);
      mion::tThrow(e);
    }
    requireLoaded();
    c->ivLength = 16;
    c->keyLength = 32;
    std::memcpy(c->iv, iv, 16);
    c->padding = padding;
    // Encryption and decryption share this object, so whichever Init comes first on the context
    // makes it. The padding flag picks the name.
    if (c->param == nullptr) {
      char const* name = padding ? "ARIA256;CBC;PEM" : "ARIA256;CBC;RAW";
      int const rc = m_Factory->createAlgParamCipherByName(m_Factory, name, &c->param);
      if (rc < 0 || c->param == nullptr)
        handleAKLFactoryError(rc, "AKLCryptFactory_createAlgParamCipherByName", __FILE__, __LINE__);
    }
    AKLObject*& direction = encrypting ? c->encryption : c->decryption;
    if (direction == nullptr) {
      int const rc = encrypting ? m_Factory->createCipherCtxEncryption(m_Factory, c->param, &direction)
                                : m_Factory->createCipherCtxDecryption(m_Factory, c->param, &direction);
      if (rc < 0 || direction == nullptr)
        handleAKLFactoryError(
            rc, encrypting ? "AKLCryptFactory_createCipherCtxEncryption" : "AKLCryptFactory_createCipherCtxDecryption",
            __FILE__, __LINE__);
    }
    if (c->key != nullptr) {
      unsigned char bits[32];
      std::size_t length = sizeof bits;
      int const got = c->key->ops->getKeyBits(c->key, bits, &length);
      // The stored key is read back and compared with the new one. If it can't be read or has
      // another length, it counts as different and the new key is set.
      bool const same = got >= 0 && length == 32 && std::memcmp(bits, key, 32) == 0;
      // The copy of the key on the stack is wiped as soon as it has been compared; volatile keeps
      // the compiler from dropping these writes.
      volatile unsigned char* wipe = bits;
      for (std::size_t i = 0; i < sizeof bits; ++i) wipe[i] = 0;
      if (!same) {
        int rc = c->key->ops->setKeyBits(c->key, key, 32);
        if (rc < 0)
          runtimeErrorCode(encrypting ? "encryptInit:Setting new Key Bits failed (error=$error$)"
                                      : "decryptInit:Setting new Key Bits failed (error=$error$)",
                           "error", rc, __FILE__, __LINE__);
        rc = direction->ops->cipherSetKey(direction, c->key);
        if (rc < 0) handleAKLFactoryError(rc, "AKLCipherCtx_setKey", __FILE__, __LINE__);
      }
    } else {
      // The first Init on this context makes the key object; later ones reuse it and replace its
      // bits when needed.
      int rc = m_Factory->createSecretKeyByBlob(m_Factory, c->param, key, 32, &c->key);
      if (rc < 0 || c->key == nullptr)
        handleAKLFactoryError(rc, "AKLCryptFactory_createSecretKeyByBlob", __FILE__, __LINE__);
      rc = direction->ops->cipherSetKey(direction, c->key);
      if (rc < 0) handleAKLFactoryError(rc, "AKLCipherCtx_setKey", __FILE__, __LINE__);
    }
    // Set on each Init, even when the key is unchanged, since a new message needs its own starting
    // value.
    int const rc = direction->ops->cipherSetIV(direction, c->iv, 16);
    if (rc < 0) handleAKLFactoryError(rc, "AKLCipherCtx_setIV", __FILE__, __LINE__);
  });
}

void VarbenCryptoProvider::ARIA256_encryptInit(void*& context, char const* cipherName, unsigned char const* key,
                                               unsigned char const* iv, bool padding) {
  ariaInit(context, cipherName, key, iv, padding, true);
}

void VarbenCryptoProvider::ARIA256_decryptInit(void*& context, char const* cipherName, unsigned char const* key,
                                               unsigned char const* iv, bool padding) {
  ariaInit(context, cipherName, key, iv, padding, false);
}

// The padding is read before ariaInit runs, so a null handle throws from aria() right here.
void VarbenCryptoProvider::ARIA256_encryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) {
  ariaInit(context, ARIA_NAME, key, iv, aria(context)->padding, true);
}

void VarbenCryptoProvider::ARIA256_decryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) {
  ariaInit(context, ARIA_NAME, key, iv, aria(context)->padding, false);
}

namespace {

// Changes the IV and leaves the key alone. It runs outside cleanOnFailure, so when the library
// refuses the IV the context survives and still belongs to the caller.
void ariaSetIv(void*& context, unsigned char const* iv, bool encrypting) {
  ARIA256_AKLContext* c = aria(context);
  std::memcpy(c->iv, iv, c->ivLength);
  AKLObject* direction = encrypting ? c->encryption : c->decryption;
  // The context of this direction may not exist yet; the Init that creates it brings its own IV.
  if (direction != nullptr) {
    int const rc = direction->ops->cipherSetIV(direction, c->iv, c->ivLength);
    if (rc < 0) VarbenCryptoProvider::handleAKLFactoryError(rc, "AKLCipherCtx_setIV", __FILE__, __LINE__);
  }
}

}  // namespace

void VarbenCryptoProvider::ARIA256_setEncryptionIv(void*& context, unsigned char const* iv) {
  ariaSetIv(context, iv, true);
}

void VarbenCryptoProvider::ARIA256_setDecryptionIv(void*& context, unsigned char const* iv) {
  ariaSetIv(context, iv, false);
}

namespace {

// All handles a message in one call, More takes a further piece of it, and End finishes it and
// takes no input.
enum class AriaStep { All, More, End };

// One data operation on the context of a direction; `failed` tells which
// answers are failures (the all and more operations differ by direction).
void ariaRun(VarbenCryptoProvider& provider, void*& context, bool encrypting, AriaStep step, void const* in,
             std::uint64_t inLength, void* out, std::uint64_t& outLength) {
  cleanOnFailure(provider, context, [&] {
    AKLObject* c = ariaDirection(context, encrypting);
    // The library counts in size_t while the interface uses 64-bit lengths, so a local variable
    // goes between them. It is the output room on entry and the bytes written afterwards.
    std::size_t length = outLength;
    int rc = 0;
    switch (step) {
      case AriaStep::All:
        rc = c->ops->cipherAll(c, in, inLength, out, &length);
        // Encryption accepts positive codes while decryption demands exactly 0: a result of 1
        // passes here but throws in the next test.
        if (encrypting && rc < 0)
          runtimeErrorCode("Error during encryption with AKLCipherCtx_all! (error=$error$)", "error", rc, __FILE__,
                           __LINE__);
        if (!encrypting && rc != 0)
          runtimeErrorCode("Error during decryption with AKLCipherCtx_all (error=$error$)", "error", rc, __FILE__,
                           __LINE__);
        break;
      case AriaStep::More:
        rc = c->ops->cipherMore(c, in, inLength, out, &length);
        if (rc != 0)
          runtimeErrorCode("Error during AKLCipherCtx_more (error=$error$)", "error", rc, __FILE__, __LINE__);
        break;
      case AriaStep::End:
        rc = c->ops->cipherEnd(c, out, &length);
        if (rc < 0) VarbenCryptoProvider::handleAKLFactoryError(rc, "AKLCipherCtx_end", __FILE__, __LINE__);
        break;
    }
    // Reached on success alone, so after an exception the caller's outLength still has its old
    // value.
    outLength = length;
  });
}

}  // namespace

void VarbenCryptoProvider::ARIA256_encryptAll(void*& context, void const* in, std::uint64_t inLength, void* out,
                                              std::uint64_t& outLength) {
  ariaRun(*this, context, true, AriaStep::All, in, inLength, out, outLength);
}

void VarbenCryptoProvider::ARIA256_decryptAll(void*& context, void const* in, std::uint64_t inLength, void* out,
                                              std::uint64_t& outLength) {
  ariaRun(*this, context, false, AriaStep::All, in, inLength, out, outLength);
}

void VarbenCryptoProvider::ARIA256_encryptUpdate(void*& context, void const* in, std::uint64_t inLength, void* out,
                                                 std::uint64_t& outLength) {
  ariaRun(*this, context, true, AriaStep::More, in, inLength, out, outLength);
}

void VarbenCryptoProvider::ARIA256_decryptUpdate(void*& context, void const* in, std::uint64_t inLength, void* out,
                                                 std::uint64_t& outLength) {
  ariaRun(*this, context, false, AriaStep::More, in, inLength, out, outLength);
}

// Finishing takes no input, so null and 0 stand in for it; ariaRun doesn't read them in the End
// step.
void VarbenCryptoProvider::ARIA256_encryptFinal(void*& context, void* out, std::uint64_t& outLength) {
  ariaRun(*this, context, true, AriaStep::End, nullptr, 0, out, outLength);
}

void VarbenCryptoProvider::ARIA256_decryptFinal(void*& context, void* out, std::uint64_t& outLength) {
  ariaRun(*this, context, false, AriaStep::End, nullptr, 0, out, outLength);
}

// Makes the same checks as requireLoaded before handing over m_Factory, so the cipher is not built
// on a null factory. The cipher works with the provider's factory and not one of its own;
// ownership of the cipher passes to the caller.
mion::auto_ptr<Ciphers::AsymmetricCipher> VarbenCryptoProvider::createRsaCipher() {
  if (VarbenCryptoLib::s_pCryptoLib == nullptr || !VarbenCryptoLib::s_pCryptoLib->m_Loaded)
    VarbenCryptoLib::throwInitError();
  if (m_Factory == nullptr) (void)initialize();
  if (m_Factory == nullptr) VarbenCryptoLib::throwInitError();
  return Crypto::impl::makeOwned<Ciphers::AsymmetricCipher, Ciphers::VarbenCrypto::AsymmetricCipher>(m_Allocator,
                                                                                                     m_Factory);
}

}  // namespace Provider
}  // namespace Crypto
