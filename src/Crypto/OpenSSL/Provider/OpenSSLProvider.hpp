/*
 * Plugs OpenSSL into the generic Provider interface, so that code holding a Provider can use the
 * library without naming it. The state of a cipher operation lives behind an opaque context
 * pointer that the caller keeps and passes back; the one data member here is the pointer to the
 * library binding. A cipher run goes through initCipher, an init with key and IV, updates and a
 * final, and ends with cleanupCipher. Encryption and decryption each have public calls, while the
 * private update and final take a flag for the direction.
 */
#pragma once

#include "Crypto/OpenSSL/OpenSSL.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"

namespace Crypto {
namespace Provider {

// The crypto back-end over OpenSSL (provider type 1): AES-256-CBC through
// EVP, PBKDF2-HMAC-SHA-256, random bytes, RSA-OAEP and X.509 parsing. ARIA-256
// and the KDF1/KDF2 derivation are "not implemented" here.
//
// Cipher calls take the output room in outLength and answer the bytes
// produced: an update needs room for its input plus one block, a final one block.
class OpenSSLProvider : public Provider {
 public:
  explicit OpenSSLProvider(mion::allocator& allocator);

  Type getType() const override { return OPENSSL; }
  char const* getLibraryName() const override { return "OpenSSL"; }
  // Null rather than an empty string, so a caller must test the result before using it as text.
  char const* getSecudirName() const override { return nullptr; }
  // Dereferences m_Binding, so the binding must be set before the version is asked for.
  char const* getLibraryVersion() const override { return m_Binding->getVersion(); }

  X509::CertificateHandle X509FromDER(void const* data, std::size_t length) override;
  X509::CertificateHandle X509FromPEM(char const* text, std::size_t length) override;
  mion::smartptr_handle<X509::CertificateStore> getFileBasedTrustStore() override;

  // The context comes by reference in calls that may change the caller's pointer, and by value in
  // those that just use it, such as encryptUpdate.
  void initCipher(void*& context) override;
  void cleanupCipher(void*& context) override;
  void setEncryptionIv(void*& context, unsigned char const* iv) override;
  void setDecryptionIv(void*& context, unsigned char const* iv) override;
  // Takes neither key nor IV, so the context must already have been through encryptInit or
  // encryptReInit.
  void encryptAll(void* context, void const* in, std::uint32_t inLength, void* out, std::uint32_t& outLength) override;
  // AES-256 reads 32 bytes from key and CBC reads 16 from iv; no lengths are passed, so the caller
  // must guarantee them. Without padding, EVP accepts only whole blocks of input in total, and the
  // final fails on a remainder.
  void encryptInit(void*& context, char const* cipherName, unsigned char const* key, unsigned char const* iv,
                   bool padding) override;
  // Has no cipher name or padding flag, so it relies on an earlier encryptInit having chosen them.
  void encryptReInit(void*& context, unsigned char const* key, unsigned char const* iv) override;
  // For 20 input bytes outLength must come in as at least 36 (20 plus a 16-byte block). On a fresh
  // context EVP then produces 16 bytes and holds back 4.
  void encryptUpdate(void* context, void const* in, std::uint32_t inLength, void* out,
                     std::uint32_t& outLength) override;
  // Writes the held-back bytes with their padding: after an update of 20 bytes that is one more
  // block, 32 bytes in all.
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
  void createKeyUsingKdf(char const* secret, KDFTYPE type, std::size_t keyLength, unsigned char const* otherInfo,
                         std::uint32_t otherInfoLength, Buffer& out) override;
  bool supportsPBKDF2() override;
  // keyLength and iterations have the same type and stand side by side, so swapped arguments still
  // compile.
  void hashKeyUsingPBKDF2WithHmacSHA256(mion::basic_string<char> const& password, Buffer const& salt,
                                        std::size_t keyLength, std::size_t iterations, Buffer& out) override;
  void getRandomBytes(unsigned char* out, std::size_t size) override;

  // The factory the provider registry uses for type 1.
  static Provider* create(mion::allocator& allocator);

 protected:
  bool setUp() override;

 private:
  // method, file and line describe the call site, so that an error can point to the library call
  // that failed and not to this helper.
  void handleLibError(int result, char const* method, char const* file, int line) const;
  void checkContext(void* context) const;
  void checkCipherName(char const* cipherName) const;
  void update(void* context, void const* in, std::uint32_t inLength, void* out, std::uint32_t& outLength,
              bool encrypting);
  void final(void* context, void* out, std::uint32_t& outLength, bool encrypting);

  // A plain pointer, and the class declares no destructor: it does not release the binding.
  OpenSSL* m_Binding;
};

}  // namespace Provider
}  // namespace Crypto
