/*
 * Presents the library behind VarbenCryptoLib as a Provider, so that callers work only with
 * virtual methods, opaque contexts and counted handles. The running state of a hash or cipher sits
 * behind a void pointer that the caller keeps and passes to each call; a method that takes it by
 * reference can replace the caller's pointer, one that takes it by value cannot. Questions about
 * the library itself go straight through m_Lib, and m_Factory is the crypt factory handed out to
 * other code.
 */
#pragma once

#include "BasisClient/Synchronization/ReadWriteLock.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoLib.hpp"

namespace Crypto {
namespace Provider {

// The crypto back-end over the maker's crypto library (provider type 2):
// hashes, KDF1/KDF2 and PBKDF2, random bytes, certificates, RSA and the
// AES-256-CBC and ARIA-256-CBC contexts, all through the library's crypt
// factory and bound functions.
class VarbenCryptoProvider : public Provider {
 public:
  explicit VarbenCryptoProvider(mion::allocator& allocator);
  ~VarbenCryptoProvider() noexcept override;

  // A constant, so it can be asked whether or not the library is loaded.
  Type getType() const override { return VARBENCRYPTO; }
  // This getter and the four below call through m_Lib without a null test, so m_Lib has to be set
  // before any of them is used, the load error text included.
  char const* getLibraryName() const override { return m_Lib->getLibraryName(); }
  char const* getSecudirName() const override { return m_Lib->getSecudirName(); }
  char const* getLibraryVersion() const override { return m_Lib->getVersion(); }
  char const* getFipsVersion() const override { return m_Lib->getFipsVersion(); }
  char const* getLoadErrorFromCryptoLib() const override { return m_Lib->getErrorText(); }

  // The context goes by reference here and in freeHash, the two calls that can change the caller's
  // pointer. finalHash gets only a copy of the pointer, so it cannot clear it, and freeHash
  // remains a step of its own.
  void initHash(void*& context, HashType type) override;
  void updateHash(void* context, void const* data, std::size_t size) override;
  void finalHash(void* context, void* out, std::size_t outSize) override;
  void freeHash(void*& context) override;
  std::size_t getHashLength(void* context) const override;

  X509::CertificateHandle X509FromDER(void const* data, std::size_t length) override;
  X509::CertificateHandle X509FromPEM(char const* text, std::size_t length) override;
  mion::smartptr_handle<X509::CertificateStore> getFileBasedTrustStore() override;
  void resetFileBasedTrustStore() override;

  void initCipher(void*& context) override;
  void cleanupCipher(void*& context) override;
  void setEncryptionIv(void*& context, unsigned char const* iv) override;
  void setDecryptionIv(void*& context, unsigned char const* iv) override;
  // Lengths are 32-bit for this cipher family, so one call can describe at most 4,294,967,295
  // bytes. The ARIA256 methods use 64-bit lengths, and the outLength variables of the two families
  // cannot be swapped.
  void encryptAll(void* context, void const* in, std::uint32_t inLength, void* out, std::uint32_t& outLength) override;
  void encryptInit(void*& context, char const* cipherName, unsigned char const* key, unsigned char const* iv,
                   bool padding) override;
  void encryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) override;
  void encryptUpdate(void* context, void const* in, std::uint32_t inLength, void* out,
                     std::uint32_t& outLength) override;
  // Unlike encryptUpdate, the final call takes the context by reference, so a caller must not go
  // on using a copy of the pointer made before it.
  void encryptFinal(void*& context, void* out, std::uint32_t& outLength) override;
  void decryptAll(void* context, void const* in, std::uint32_t inLength, void* out, std::uint32_t& outLength) override;
  void decryptInit(void*& context, char const* cipherName, unsigned char const* key, unsigned char const* iv,
                   bool padding) override;
  void decryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) override;
  void decryptUpdate(void* context, void const* in, std::uint32_t inLength, void* out,
                     std::uint32_t& outLength) override;
  void decryptFinal(void*& context, void* out, std::uint32_t& outLength) override;

  void ARIA256_initCipher(void*& context) override;
  void ARIA256_cleanupCipher(void*& context) override;
  void ARIA256_setEncryptionIv(void*& context, unsigned char const* iv) override;
  void ARIA256_setDecryptionIv(void*& context, unsigned char const* iv) override;
  // Here even the bulk and update calls take the context by reference, unlike their counterparts
  // above.
  void ARIA256_encryptAll(void*& context, void const* in, std::uint64_t inLength, void* out,
                          std::uint64_t& outLength) override;
  void ARIA256_encryptInit(void*& context, char const* cipherName, unsigned char const* key, unsigned char const* iv,
                           bool padding) override;
  void ARIA256_encryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) override;
  void ARIA256_encryptUpdate(void*& context, void const* in, std::uint64_t inLength, void* out,
                             std::uint64_t& outLength) override;
  void ARIA256_encryptFinal(void*& context, void* out, std::uint64_t& outLength) override;
  void ARIA256_decryptAll(void*& context, void const* in, std::uint64_t inLength, void* out,
                          std::uint64_t& outLength) override;
  void ARIA256_decryptInit(void*& context, char const* cipherName, unsigned char const* key, unsigned char const* iv,
                           bool padding) override;
  void ARIA256_decryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) override;
  void ARIA256_decryptUpdate(void*& context, void const* in, std::uint64_t inLength, void* out,
                             std::uint64_t& outLength) override;
  void ARIA256_decryptFinal(void*& context, void* out, std::uint64_t& outLength) override;

  mion::auto_ptr<Ciphers::AsymmetricCipher> createRsaCipher() override;
  // The secret comes without a length of its own, while otherInfo has one.
  void createKeyUsingKdf(char const* secret, KDFTYPE type, std::size_t keyLength, unsigned char const* otherInfo,
                         std::uint32_t otherInfoLength, Buffer& out) override;
  bool supportsPBKDF2() override { return true; }
  void hashKeyUsingPBKDF2WithHmacSHA256(mion::basic_string<char> const& password, Buffer const& salt,
                                        std::size_t keyLength, std::size_t iterations, Buffer& out) override;
  void getRandomBytes(unsigned char* out, std::size_t size) override;

  bool createAKLFactory();
  // Returns the member as it stands: nothing is created on demand and no ownership passes to the
  // caller.
  AKLCryptFactory* retrieveAKLFactory() const { return m_Factory; }
  static void createBitString(ZYRCRYPTOLIB_BitString& target, unsigned char* data, std::size_t length);
  static void createOctetString(ZYRCRYPTOLIB_OctetString& target, unsigned char* data, std::size_t length);

  // The library's last error, traced at Warning.
  void printLibError(char const* method, char const* file, int line) const;
  // Throws "$method$ failed (error=$error$)": bad_alloc for the library's out-of-memory code.
  [[noreturn]] static void handleAKLFactoryError(int result, char const* method, char const* file, int line);

  // The factory the provider registry uses for type 2.
  static Provider* create(mion::allocator& allocator);

 protected:
  bool setUp() override;

 private:
  // The direction is an int here but a bool in ariaInit. A bool would convert silently, so take
  // care when copying a call from one to the other.
  void aesInit(void*& context, char const* cipherName, unsigned char const* key, unsigned char const* iv, bool padding,
               int direction);
  // Capacity and produced size are separate parameters, where the public methods have only the one
  // outLength reference.
  void aesCrypt(void* context, unsigned char const* in, std::uint32_t length, unsigned char* out,
                std::uint32_t capacity, std::uint32_t& produced, bool encrypting);
  void ariaInit(void*& context, char const* cipherName, unsigned char const* key, unsigned char const* iv, bool padding,
                bool encrypting);
  // Takes the secret with an explicit length, so it can hold zero bytes.
  void deriveInto(AKLObject* param, void const* secret, std::size_t secretLength, std::size_t keyLength, Buffer& out);
  void requireLoaded() const;

  VarbenCryptoLib* m_Lib;
  Synchronization::ReadWriteLock m_TrustStoreLock;
  // A counted handle, so a copy given to a caller keeps the store alive even after this member is
  // reset.
  mion::smartptr_handle<X509::CertificateStore> m_TrustStore;
  AKLCryptFactory* m_Factory;
};

}  // namespace Provider
}  // namespace Crypto
