// Column ciphers: AES-256-CBC and ARIA-256-CBC for column values (IV in front
// of the cipher text), RSA-OAEP-2048 for wrapping column keys. Every operation
// goes through the maker's crypto provider. Failures are thrown as
// mion::exception with the ERR_VELQOR_CSE_* codes or the provider's own.
#pragma once

#include <cstddef>
#include <memory>

#include "Interfaces/KeyStore/KeyTypes.hpp"

namespace Crypto {
class CipherRSA;
namespace Provider {
class Provider;
}
}  // namespace Crypto

namespace VELQOR {
namespace ClientEncryption {

// The provider of column encryption; throws 200602 without SECUDIR or library.
Crypto::Provider::Provider& getVarbenCryptoProvider();

class Cipher {
 public:
  explicit Cipher(CipherModeEnum mode) : m_mode(mode) {}
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;
  virtual ~Cipher() = default;

  // The whole operation on one input.
  virtual SecretBytes execute(const unsigned char* input, std::size_t length) = 0;
  // 0 block cipher with IV, 1 the RSA cipher.
  [[nodiscard]] virtual int getCipherType() const noexcept = 0;
  [[nodiscard]] virtual std::size_t getIVLength() const;
  virtual CipherIVPtr generateIV(const unsigned char* data, std::size_t length);
  virtual void setIV(const unsigned char* bytes, std::size_t length);
  virtual void setIV(const CipherIVPtr& iv);
  virtual void prependIVToOutput(bool prepend);
  [[nodiscard]] virtual bool requiresIV() const noexcept { return false; }
  [[nodiscard]] virtual bool shouldPrependIVToOutput() const;
  [[nodiscard]] CipherModeEnum getCipherMode() const noexcept { return m_mode; }

 private:
  CipherModeEnum m_mode;
};

class IVCipher : public Cipher {
 public:
  using Cipher::Cipher;
  void setIV(const unsigned char* bytes, std::size_t length) override;
  void setIV(const CipherIVPtr& iv) override;
  // A decrypting cipher never prepends.
  void prependIVToOutput(bool prepend) override { m_prepend = prepend && getCipherMode() == CIPHER_MODE_ENCRYPT; }
  [[nodiscard]] bool requiresIV() const noexcept override { return true; }
  [[nodiscard]] bool shouldPrependIVToOutput() const override { return m_prepend; }
  [[nodiscard]] const CipherIVPtr& getCipherIV() const noexcept { return m_iv; }

 protected:
  void assertValidIV(const unsigned char* bytes, std::size_t length) const;

 private:
  CipherIVPtr m_iv;
  bool m_prepend = false;
};

class BlockIVCipher : public IVCipher {
 public:
  BlockIVCipher(CipherKeyPtr key, CipherModeEnum mode, EncryptionTypeEnum type);
  [[nodiscard]] int getCipherType() const noexcept override { return 0; }
  [[nodiscard]] std::size_t getIVLength() const override { return 16; }
  // Random IV, or under deterministic encryption the first 16 bytes of SHA-256(key || data).
  CipherIVPtr generateIV(const unsigned char* data, std::size_t length) override;
  [[nodiscard]] virtual std::size_t getCipherBlockSize() const noexcept { return 16; }
  [[nodiscard]] EncryptionTypeEnum getEncryptionType() const noexcept { return m_type; }
  [[nodiscard]] virtual std::size_t getKeyLength() const noexcept { return 32; }
  [[nodiscard]] const CipherKeyPtr& getCipherKey() const noexcept { return m_key; }

 protected:
  void assertValidKey() const;
  // The current IV, checked; throws 200607 when none is set.
  const CipherIV& currentIV() const;
  // Output of capacity 16 * (n / 16 + 1), behind the IV when prepending.
  SecretBytes startOutput(std::size_t length, std::size_t& offset) const;
  Crypto::Provider::Provider* m_provider = nullptr;

 private:
  CipherKeyPtr m_key;
  EncryptionTypeEnum m_type;
};

class CipherAES256CBC : public BlockIVCipher {
 public:
  CipherAES256CBC(CipherKeyPtr key, CipherModeEnum mode, EncryptionTypeEnum type);
  ~CipherAES256CBC() override;
  SecretBytes execute(const unsigned char* input, std::size_t length) override;
  // PKCS #7: 16 * (n / 16 + 1) bytes, the last p bytes holding p.
  static SecretBytes padData(const unsigned char* input, std::size_t length);
  // The plain length without its padding; throws 200610 for a last byte above 16.
  static std::size_t getFinalUnpaddedLength(const unsigned char* plain, std::size_t length);

 private:
  void cleanup() noexcept;
  void* m_context = nullptr;
};

class CipherARIA256CBC : public BlockIVCipher {
 public:
  CipherARIA256CBC(CipherKeyPtr key, CipherModeEnum mode, EncryptionTypeEnum type);
  SecretBytes execute(const unsigned char* input, std::size_t length) override;
};

class StreamCipher : public Cipher {
 public:
  using Cipher::Cipher;
};

class CipherRSAOAEP2048 : public StreamCipher {
 public:
  static constexpr std::size_t MaximumInputMessageSize = 7620;
  // Imports the public half to encrypt, the private half to decrypt.
  CipherRSAOAEP2048(const KeyPair* keyPair, CipherModeEnum mode);
  ~CipherRSAOAEP2048() override;
  SecretBytes execute(const unsigned char* input, std::size_t length) override;
  [[nodiscard]] int getCipherType() const noexcept override { return 1; }
  [[nodiscard]] std::size_t getEncryptedOutputSize() const;
  [[nodiscard]] std::size_t getMaximumInputMessageSize() const noexcept { return MaximumInputMessageSize; }

 private:
  std::unique_ptr<Crypto::CipherRSA> m_rsa;
};

using CipherPtr = std::shared_ptr<Cipher>;

// Name and number mappings of the algorithms.
CipherEnum getCipherAlgorithmFromString(const char* name);
CipherEnum getCipherAlgorithmFromKeyStoreCode(int keyStoreAlgorithm);
int getKeyStoreAlgorithmFromCipher(CipherEnum cipher);
std::size_t getCipherKeyLength(CipherEnum cipher);

}  // namespace ClientEncryption
}  // namespace VELQOR
