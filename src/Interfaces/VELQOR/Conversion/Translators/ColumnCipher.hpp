// What the translators ask of the cipher of a client-side encrypted column:
// its encryption type and the cipher text of one plaintext, written straight
// into the parameters part.
#pragma once

#include <cstddef>
#include <vector>

namespace VELQOR {
namespace Conversion {

class ColumnCipher {
 public:
  enum EncryptionType : int { Randomized = 1, Deterministic = 2 };

  virtual ~ColumnCipher() = default;
  [[nodiscard]] virtual EncryptionType getEncryptionType() const noexcept = 0;
  // Bytes of the cipher text of a plaintext of this length.
  [[nodiscard]] virtual std::size_t cipherLength(std::size_t plaintextLength) const noexcept = 0;
  // Writes cipherLength(length) bytes to out; false when no cipher text is made.
  virtual bool encrypt(const unsigned char* plaintext, std::size_t length, unsigned char* out) noexcept = 0;
  // The plaintext of one stored cipher output; false (the reason in why, never
  // the data) when it does not decrypt.
  virtual bool decrypt(const unsigned char* data, std::size_t length, std::vector<unsigned char>& plaintext, char* why,
                       std::size_t whySize) noexcept {
    return false;
  }
};

}  // namespace Conversion
}  // namespace VELQOR
