// The translators' column cipher over a column key: values are written as
// the IV followed by the padded CBC cipher text; a cipher per direction is
// made when first needed.
#pragma once

#include "Interfaces/KeyStore/Ciphers.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ColumnCipher.hpp"

namespace VELQOR {
namespace ClientEncryption {

class ColumnCipherAdapter : public Conversion::ColumnCipher {
 public:
  ColumnCipherAdapter(CipherKeyPtr key, CipherEnum algorithm, EncryptionTypeEnum type)
      : m_key(std::move(key)), m_algorithm(algorithm), m_type(type) {}
  [[nodiscard]] EncryptionType getEncryptionType() const noexcept override {
    return m_type == ENCRYPTION_DETERMINISTIC ? Deterministic : Randomized;
  }
  [[nodiscard]] std::size_t cipherLength(std::size_t plaintextLength) const noexcept override {
    return 16 + 16 * (plaintextLength / 16 + 1);
  }
  bool encrypt(const unsigned char* plaintext, std::size_t length, unsigned char* out) noexcept override;
  bool decrypt(const unsigned char* data, std::size_t length, std::vector<unsigned char>& plaintext, char* why,
               std::size_t whySize) noexcept override;

 private:
  std::unique_ptr<BlockIVCipher> make(CipherModeEnum mode) const;
  CipherKeyPtr m_key;
  CipherEnum m_algorithm;
  EncryptionTypeEnum m_type;
  std::unique_ptr<BlockIVCipher> m_encrypt;
  std::unique_ptr<BlockIVCipher> m_decrypt;
};

}  // namespace ClientEncryption
}  // namespace VELQOR
