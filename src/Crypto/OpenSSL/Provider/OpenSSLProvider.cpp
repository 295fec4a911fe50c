#include "Crypto/OpenSSL/Provider/OpenSSLProvider.hpp"

#include <climits>
#include <cstring>
#include <new>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "Crypto/OpenSSL/Ciphers/OpenSSLAsymmetricCipher.hpp"
#include "Crypto/OpenSSL/SSL/OpenSSLContext.hpp"
#include "Crypto/OpenSSL/X509/OpenSSLCertificate.hpp"
#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/impl/MakeOwned.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/Shared/Primitive/EntropyPool.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto {
namespace Provider {

namespace {

char const* const AES_256_CBC = "aes-256-cbc";
constexpr std::uint32_t BLOCK_SIZE = 16;

[[noreturn]] void notImplemented() {
  mion::runtime_error e(__FILE__, __LINE__, "not implemented");
  mion::tThrow(e);
}

[[noreturn]] void noRoom() {
  mion::length_error e(__FILE__, __LINE__, "output buffer too small");
  mion::tThrow(e);
}

EVP_CIPHER_CTX* asCipher(void* context) { return static_cast<EVP_CIPHER_CTX*>(context); }

}  // namespace

OpenSSLProvider::OpenSSLProvider(mion::allocator& allocator)
    : Provider(allocator), m_Binding(&OpenSSL::getInstance()) {}

Provider* OpenSSLProvider::create(mion::allocator& allocator) {
  void* memory = allocator.allocate(sizeof(OpenSSLProvider));
  try {
    return new (memory) OpenSSLProvider(allocator);
  } catch (...) {
    allocator.deallocate(memory);
    throw;
  }
}

bool OpenSSLProvider::setUp() {
  if (!m_Binding->isLoaded()) {
    // Searches the library again; the one instance: the handle is written only when it changes.
    OpenSSL* const binding = &OpenSSL::getInstance();
    if (binding != m_Binding) m_Binding = binding;
  }
  if (!m_Binding->isLoaded()) return false;
  auto const& f = m_Binding->fn();
  if (f.RAND_status() == 1) return true;
  Primitive::EntropyPool& pool = *Primitive::EntropyPool::getInstance();
  if (!pool.initialize()) return false;
  while (f.RAND_status() != 1) {
    unsigned char seed[64];
    if (!pool.read(seed, sizeof(seed))) return false;
    f.RAND_seed(seed, sizeof(seed));
    std::memset(seed, 0, sizeof(seed));
  }
  return true;
}

X509::CertificateHandle OpenSSLProvider::X509FromDER(void const* data, std::size_t length) {
  if (!m_Binding->isLoaded()) m_Binding->throwInitError();
  return X509::OpenSSL::Certificate::createCertificateFromDER(data, length, *m_Binding, m_Allocator);
}

X509::CertificateHandle OpenSSLProvider::X509FromPEM(char const* text, std::size_t length) {
  if (!m_Binding->isLoaded()) m_Binding->throwInitError();
  return X509::OpenSSL::Certificate::createCertficateFromPEM(text, length, *m_Binding, m_Allocator);
}

mion::smartptr_handle<X509::CertificateStore> OpenSSLProvider::getFileBasedTrustStore() {
  Configuration::Handle configuration = Configuration::getConfiguration();
  Configuration::ContextHandle context = configuration->getExternalSSLContext();
  if (!context || context->getProviderType() != OPENSSL) return mion::smartptr_handle<X509::CertificateStore>();
  return static_cast<SSL::OpenSSL::Context*>(context.get())->getTrustStore();
}

void OpenSSLProvider::handleLibError(int result, char const* method, char const* file, int line) const {
  if (result != 1) m_Binding->throwLibError(method, file, line);
}

void OpenSSLProvider::checkContext(void* context) const {
  if (context == nullptr) {
    Diagnose::AssertError e(__FILE__, __LINE__, "ctx is NULL", "ctx != __null", nullptr);
    mion::tThrow(e);
  }
}

void OpenSSLProvider::checkCipherName(char const* cipherName) const {
  if (cipherName != nullptr && std::strcmp(cipherName, AES_256_CBC) == 0) return;
  Diagnose::AssertError e(__FILE__, __LINE__, "Cipher not supported (was: $was$, , supported cipher: $sup$)",
                          "cipherName == aes-256-cbc", nullptr);
  e << mion::msgarg_text("was", cipherName != nullptr ? cipherName : "NULL") << mion::msgarg_text("sup", AES_256_CBC);
  mion::tThrow(e);
}

void OpenSSLProvider::initCipher(void*& context) {
  if (!m_Binding->isLoaded()) m_Binding->throwInitError();
  EVP_CIPHER_CTX* ctx = m_Binding->fn().EVP_CIPHER_CTX_new();
  if (ctx == nullptr) {
    mion::basic_string<char> text(m_Allocator);
    m_Binding->getErrorDescription(text);
    mion::runtime_error e(__FILE__, __LINE__, "Error occurred during cipher initialization: $text$");
    e << mion::msgarg_text("text", text.c_str());
    mion::tThrow(e);
  }
  m_Binding->fn().EVP_CIPHER_CTX_reset(ctx);
  context = ctx;
}

void OpenSSLProvider::cleanupCipher(void*& context) {
  if (context == nullptr) return;
  m_Binding->fn().EVP_CIPHER_CTX_reset(asCipher(context));
  m_Binding->fn().EVP_CIPHER_CTX_free(asCipher(context));
  context = nullptr;
}

void OpenSSLProvider::encryptInit(void*& context, char const* cipherName, unsigned char const* key,
                                  unsigned char const* iv, bool padding) {
  checkCipherName(cipherName);
  checkContext(context);
  auto const& f = m_Binding->fn();
  handleLibError(f.EVP_EncryptInit_ex(asCipher(context), f.EVP_aes_256_cbc(), nullptr, key, iv), "EVP_EncryptInit_ex",
                 __FILE__, __LINE__);
  f.EVP_CIPHER_CTX_set_padding(asCipher(context), padding ? 1 : 0);
}

void OpenSSLProvider::decryptInit(void*& context, char const* cipherName, unsigned char const* key,
                                  unsigned char const* iv, bool padding) {
  checkCipherName(cipherName);
  checkContext(context);
  auto const& f = m_Binding->fn();
  handleLibError(f.EVP_DecryptInit_ex(asCipher(context), f.EVP_aes_256_cbc(), nullptr, key, iv), "EVP_DecryptInit_ex",
                 __FILE__, __LINE__);
  f.EVP_CIPHER_CTX_set_padding(asCipher(context), padding ? 1 : 0);
}

void OpenSSLProvider::encryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) {
  checkContext(context);
  handleLibError(m_Binding->fn().EVP_EncryptInit_ex(asCipher(context), nullptr, nullptr, key, iv), "EVP_EncryptInit_ex",
                 __FILE__, __LINE__);
}

void OpenSSLProvider::decryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) {
  checkContext(context);
  handleLibError(m_Binding->fn().EVP_DecryptInit_ex(asCipher(context), nullptr, nullptr, key, iv), "EVP_DecryptInit_ex",
                 __FILE__, __LINE__);
}

void OpenSSLProvider::setEncryptionIv(void*& context, unsigned char const* iv) {
  checkContext(context);
  handleLibError(m_Binding->fn().EVP_EncryptInit_ex(asCipher(context), nullptr, nullptr, nullptr, iv),
                 "EVP_EncryptInit_ex", __FILE__, __LINE__);
}

void OpenSSLProvider::setDecryptionIv(void*& context, unsigned char const* iv) {
  checkContext(context);
  handleLibError(m_Binding->fn().EVP_DecryptInit_ex(asCipher(context), nullptr, nullptr, nullptr, iv),
                 "EVP_DecryptInit_ex", __FILE__, __LINE__);
}

void OpenSSLProvider::update(void* context, void const* in, std::uint32_t inLength, void* out, std::uint32_t& outLength,
                             bool encrypting) {
  checkContext(context);
  // OpenSSL may write up to one block more than it was given.
  if (inLength > INT_MAX - BLOCK_SIZE || outLength < inLength + BLOCK_SIZE) noRoom();
  auto const& f = m_Binding->fn();
  int produced = 0;
  auto const* bytes = static_cast<unsigned char const*>(in);
  auto* target = static_cast<unsigned char*>(out);
  int const length = static_cast<int>(inLength);
  if (encrypting)
    handleLibError(f.EVP_EncryptUpdate(asCipher(context), target, &produced, bytes, length), "EVP_EncryptUpdate",
                   __FILE__, __LINE__);
  else
    handleLibError(f.EVP_DecryptUpdate(asCipher(context), target, &produced, bytes, length), "EVP_DecryptUpdate",
                   __FILE__, __LINE__);
  outLength = static_cast<std::uint32_t>(produced);
}

void OpenSSLProvider::final(void* context, void* out, std::uint32_t& outLength, bool encrypting) {
  checkContext(context);
  if (outLength < BLOCK_SIZE) noRoom();
  auto const& f = m_Binding->fn();
  int produced = 0;
  auto* target = static_cast<unsigned char*>(out);
  if (encrypting)
    handleLibError(f.EVP_EncryptFinal_ex(asCipher(context), target, &produced), "EVP_EncryptFinal_ex", __FILE__,
                   __LINE__);
  else
    handleLibError(f.EVP_DecryptFinal_ex(asCipher(context), target, &produced), "EVP_DecryptFinal_ex", __FILE__,
                   __LINE__);
  outLength = static_cast<std::uint32_t>(produced);
}

void OpenSSLProvider::encryptUpdate(void* context, void const* in, std::uint32_t inLength, void* out,
                                    std::uint32_t& outLength) {
  update(context, in, inLength, out, outLength, true);
}

void OpenSSLProvider::decryptUpdate(void* context, void const* in, std::uint32_t inLength, void* out,
                                    std::uint32_t& outLength) {
  update(context, in, inLength, out, outLength, false);
}

void OpenSSLProvider::encryptFinal(void*& context, void* out, std::uint32_t& outLength) {
  final(context, out, outLength, true);
}

void OpenSSLProvider::decryptFinal(void*& context, void* out, std::uint32_t& outLength) {
  final(context, out, outLength, false);
}

void OpenSSLProvider::encryptAll(void* context, void const* in, std::uint32_t inLength, void* out,
                                 std::uint32_t& outLength) {
  std::uint32_t const room = outLength;
  std::uint32_t updateLength = room;
  encryptUpdate(context, in, inLength, out, updateLength);
  std::uint32_t finalLength = room - updateLength;
  encryptFinal(context, static_cast<unsigned char*>(out) + updateLength, finalLength);
  outLength = updateLength + finalLength;
}

void OpenSSLProvider::decryptAll(void* context, void const* in, std::uint32_t inLength, void* out,
                                 std::uint32_t& outLength) {
  std::uint32_t const room = outLength;
  std::uint32_t updateLength = room;
  decryptUpdate(context, in, inLength, out, updateLength);
  std::uint32_t finalLength = room - updateLength;
  decryptFinal(context, static_cast<unsigned char*>(out) + updateLength, finalLength);
  outLength = updateLength + finalLength;
}

void OpenSSLProvider::ARIA256_initCipher(void*&) { notImplemented(); }
void OpenSSLProvider::ARIA256_cleanupCipher(void*&) { notImplemented(); }
void OpenSSLProvider::ARIA256_setEncryptionIv(void*&, unsigned char const*) { notImplemented(); }
void OpenSSLProvider::ARIA256_setDecryptionIv(void*&, unsigned char const*) { notImplemented(); }
void OpenSSLProvider::ARIA256_encryptAll(void*&, void const*, std::uint64_t, void*, std::uint64_t&) {
  notImplemented();
}
void OpenSSLProvider::ARIA256_encryptInit(void*&, char const*, unsigned char const*, unsigned char const*, bool) {
  notImplemented();
}
void OpenSSLProvider::ARIA256_encryptReInit(void*&, unsigned char const*, unsigned char const*) { notImplemented(); }
void OpenSSLProvider::ARIA256_encryptUpdate(void*&, void const*, std::uint64_t, void*, std::uint64_t&) {
  notImplemented();
}
void OpenSSLProvider::ARIA256_encryptFinal(void*&, void*, std::uint64_t&) { notImplemented(); }
void OpenSSLProvider::ARIA256_decryptAll(void*&, void const*, std::uint64_t, void*, std::uint64_t&) {
  notImplemented();
}
void OpenSSLProvider::ARIA256_decryptInit(void*&, char const*, unsigned char const*, unsigned char const*, bool) {
  notImplemented();
}
void OpenSSLProvider::ARIA256_decryptReInit(void*&, unsigned char const*, unsigned char const*) { notImplemented(); }
void OpenSSLProvider::ARIA256_decryptUpdate(void*&, void const*, std::uint64_t, void*, std::uint64_t&) {
  notImplemented();
}
void OpenSSLProvider::ARIA256_decryptFinal(void*&, void*, std::uint64_t&) { notImplemented(); }

void OpenSSLProvider::createKeyUsingKdf(char const*, KDFTYPE, std::size_t, unsigned char const*, std::uint32_t,
                                        Buffer&) {
  notImplemented();
}

mion::auto_ptr<Ciphers::AsymmetricCipher> OpenSSLProvider::createRsaCipher() {
  if (!m_Binding->isLoaded()) m_Binding->throwInitError();
  return Crypto::impl::makeOwned<Ciphers::AsymmetricCipher, Ciphers::OpenSSL::AsymmetricCipher>(m_Allocator,
                                                                                                *m_Binding);
}

bool OpenSSLProvider::supportsPBKDF2() {
  return m_Binding->isLoaded() && m_Binding->fn().PKCS5_PBKDF2_HMAC != nullptr && m_Binding->fn().EVP_sha256 != nullptr;
}

void OpenSSLProvider::hashKeyUsingPBKDF2WithHmacSHA256(mion::basic_string<char> const& password, Buffer const& salt,
                                                       std::size_t keyLength, std::size_t iterations, Buffer& out) {
  auto fail = [](char const* text) {
    mion::runtime_error e(__FILE__, __LINE__, text);
    mion::tThrow(e);
  };
  if (!supportsPBKDF2()) fail("not implemented");
  if (password.empty()) fail("The password not set");
  if (salt.get() == nullptr || salt.size_used() == 0) fail("The salt not set");
  if (iterations == 0) fail("The rounds not set");
  if (keyLength == 0) fail("The outputSize not set");
  if (password.size() > INT_MAX || salt.size_used() > INT_MAX || iterations > INT_MAX || keyLength > INT_MAX)
    fail("PBKDF2 argument too large");
  out._resize(keyLength, false, false);
  auto const& f = m_Binding->fn();
  handleLibError(f.PKCS5_PBKDF2_HMAC(password.c_str(), static_cast<int>(password.size()), salt.get(),
                                     static_cast<int>(salt.size_used()), static_cast<int>(iterations), f.EVP_sha256(),
                                     static_cast<int>(keyLength), out.get_nc()),
                 "PKCS5_PBKDF2_HMAC", __FILE__, __LINE__);
  out.size_used(keyLength);
}

void OpenSSLProvider::getRandomBytes(unsigned char* out, std::size_t size) {
  if (!m_Binding->isLoaded()) m_Binding->throwInitError();
  while (size > 0) {
    int const chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    handleLibError(m_Binding->fn().RAND_bytes(out, chunk), "RAND_bytes", __FILE__, __LINE__);
    out += chunk;
    size -= static_cast<std::size_t>(chunk);
  }
}

}  // namespace Provider
}  // namespace Crypto
