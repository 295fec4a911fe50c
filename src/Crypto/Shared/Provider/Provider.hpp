#pragma once

#include <cstddef>
#include <cstdint>

#include "Crypto/Shared/Ciphers/AsymmetricCipher.hpp"
#include "Crypto/Shared/Provider/Type.hpp"
#include "Crypto/Shared/X509/Certificate.hpp"
#include "Crypto/Shared/X509/CertificateStore.hpp"
#include "mio/base/impl/auto_ptr.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace mion {
class allocator;
}

namespace Crypto {
class Buffer;

namespace Provider {

// The one interface to a crypto back-end. Each back-end type exists at most
// once per process; getInstance(type) creates it on first use.
class Provider {
 public:
  explicit Provider(mion::allocator& allocator) : m_Allocator(allocator) {}
  Provider(Provider const&) = delete;
  Provider& operator=(Provider const&) = delete;

  // True when the back-end is usable; callers check it before use. The
  // back-end's set-up runs under the process's provider lock: connections
  // that log on at the same moment set it up one after the other, and what
  // it set up once (a loaded library's handle) stays.
  bool initialize();
  virtual Type getType() const = 0;
  virtual char const* getLibraryName() const = 0;
  virtual char const* getSecudirName() const = 0;
  virtual char const* getLibraryVersion() const;
  virtual char const* getFipsVersion() const;

  // Hashes over the own primitives; contexts belong to the caller.
  virtual void initHash(void*& context, HashType type);
  virtual void updateHash(void* context, void const* data, std::size_t size);
  virtual void finalHash(void* context, void* out, std::size_t outSize);
  virtual void freeHash(void*& context);
  virtual std::size_t getHashLength(void* context) const;

  // Certificates parsed by the back-end; empty handles when the input does not parse.
  virtual X509::CertificateHandle X509FromDER(void const* data, std::size_t length) = 0;
  virtual X509::CertificateHandle X509FromPEM(char const* text, std::size_t length) = 0;
  virtual mion::smartptr_handle<X509::CertificateStore> getFileBasedTrustStore() = 0;
  virtual void resetFileBasedTrustStore();

  // AES-256-CBC contexts.
  virtual void initCipher(void*& context) = 0;
  virtual void cleanupCipher(void*& context) = 0;
  virtual void setEncryptionIv(void*& context, unsigned char const* iv) = 0;
  virtual void setDecryptionIv(void*& context, unsigned char const* iv) = 0;
  virtual void encryptAll(void* context, void const* in, std::uint32_t inLength, void* out,
                          std::uint32_t& outLength) = 0;
  virtual void encryptInit(void*& context, char const* cipherName, unsigned char const* key, unsigned char const* iv,
                           bool padding) = 0;
  virtual void encryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) = 0;
  virtual void encryptUpdate(void* context, void const* in, std::uint32_t inLength, void* out,
                             std::uint32_t& outLength) = 0;
  virtual void encryptFinal(void*& context, void* out, std::uint32_t& outLength) = 0;
  virtual void decryptAll(void* context, void const* in, std::uint32_t inLength, void* out,
                          std::uint32_t& outLength) = 0;
  virtual void decryptInit(void*& context, char const* cipherName, unsigned char const* key, unsigned char const* iv,
                           bool padding) = 0;
  virtual void decryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) = 0;
  virtual void decryptUpdate(void* context, void const* in, std::uint32_t inLength, void* out,
                             std::uint32_t& outLength) = 0;
  virtual void decryptFinal(void*& context, void* out, std::uint32_t& outLength) = 0;

  // ARIA-256-CBC contexts.
  virtual void ARIA256_initCipher(void*& context) = 0;
  virtual void ARIA256_cleanupCipher(void*& context) = 0;
  virtual void ARIA256_setEncryptionIv(void*& context, unsigned char const* iv) = 0;
  virtual void ARIA256_setDecryptionIv(void*& context, unsigned char const* iv) = 0;
  virtual void ARIA256_encryptAll(void*& context, void const* in, std::uint64_t inLength, void* out,
                                  std::uint64_t& outLength) = 0;
  virtual void ARIA256_encryptInit(void*& context, char const* cipherName, unsigned char const* key,
                                   unsigned char const* iv, bool padding) = 0;
  virtual void ARIA256_encryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) = 0;
  virtual void ARIA256_encryptUpdate(void*& context, void const* in, std::uint64_t inLength, void* out,
                                     std::uint64_t& outLength) = 0;
  virtual void ARIA256_encryptFinal(void*& context, void* out, std::uint64_t& outLength) = 0;
  virtual void ARIA256_decryptAll(void*& context, void const* in, std::uint64_t inLength, void* out,
                                  std::uint64_t& outLength) = 0;
  virtual void ARIA256_decryptInit(void*& context, char const* cipherName, unsigned char const* key,
                                   unsigned char const* iv, bool padding) = 0;
  virtual void ARIA256_decryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) = 0;
  virtual void ARIA256_decryptUpdate(void*& context, void const* in, std::uint64_t inLength, void* out,
                                     std::uint64_t& outLength) = 0;
  virtual void ARIA256_decryptFinal(void*& context, void* out, std::uint64_t& outLength) = 0;

  virtual mion::auto_ptr<Ciphers::AsymmetricCipher> createRsaCipher() = 0;
  virtual void createKeyUsingKdf(char const* secret, KDFTYPE type, std::size_t keyLength,
                                 unsigned char const* otherInfo, std::uint32_t otherInfoLength, Buffer& out) = 0;
  virtual bool supportsPBKDF2() = 0;
  // PBKDF2 with HMAC-SHA-256; `out` holds exactly keyLength bytes afterwards.
  virtual void hashKeyUsingPBKDF2WithHmacSHA256(mion::basic_string<char> const& password, Buffer const& salt,
                                                std::size_t keyLength, std::size_t iterations, Buffer& out) = 0;
  // Fills `size` bytes or throws.
  virtual void getRandomBytes(unsigned char* out, std::size_t size) = 0;
  virtual char const* getLoadErrorFromCryptoLib() const;
  virtual void recreateTraceCallback();
  virtual ~Provider() = default;

  // The process-wide back-end of the type; null for a type without one.
  static Provider* getInstance(Type type);
  // The back-end of the default configuration's type.
  static Provider* getInstance();
  // Destroys both back-ends; only while no other thread uses one.
  static void shutdown();

  // PBKDF2-HMAC-SHA-256 through the configured back-end when it offers one,
  // else through the own implementation.
  static void getHashedKeyUsingPBKDF2HmacSHA256(mion::basic_string<char> const& password, Buffer const& salt,
                                                std::size_t keyLength, std::size_t iterations, Buffer& out);

  // The end-entity certificate of an unordered chain: the first one that
  // issued none of the others; empty when there is none.
  static X509::CertificateHandle getCertificateLeafFromChain(X509::CertificateList const& chain);

  // A number between min and max (both reachable) from 8 random bytes.
  template <class T>
  void getRandomNumber(T& out, T min, T max);

  mion::allocator& getAllocator() const { return m_Allocator; }

 protected:
  // The back-end's set-up, run by initialize under the provider lock: looks
  // for its library while none is loaded; true when the back-end is usable.
  virtual bool setUp() = 0;

  mion::allocator& m_Allocator;
};

template <>
void Provider::getRandomNumber<double>(double& out, double min, double max);

// Where the back-ends come from. The back-end layer installs one factory per
// type at start-up; a type without a factory has no back-end on this system.
namespace impl {
using BackendFactory = Provider* (*)(mion::allocator& allocator);
void setBackendFactory(Type type, BackendFactory factory);
}  // namespace impl

}  // namespace Provider
}  // namespace Crypto
