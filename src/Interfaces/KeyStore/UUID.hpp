// The 16-byte identifier of every client key pair and column key, in text
// order (the first byte gives the first two digits of the canonical text),
// and the buffer helpers of the local key store.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace VELQOR {

namespace ClientEncryption {

// The 16 raw bytes under which the local key store files a key.
using KeyID = std::array<unsigned char, 16>;

class UUID {
 public:
  UUID() = default;
  explicit UUID(const unsigned char* bytes);
  explicit UUID(const KeyID& bytes) : m_bytes(bytes) {}
  // 8-4-4-4-12 upper-case digits.
  [[nodiscard]] std::string getCanonicalString() const;
  // The 32 upper-case digits without dashes.
  [[nodiscard]] std::string getHexString() const;
  [[nodiscard]] const KeyID& getBinaryRepresentation() const noexcept { return m_bytes; }
  friend bool operator==(const UUID& a, const UUID& b) noexcept { return a.m_bytes == b.m_bytes; }

 private:
  KeyID m_bytes{};
};

using UUIDPtr = std::shared_ptr<UUID>;

}  // namespace ClientEncryption

// Helpers on caller buffers; no allocation, results through booleans.
struct StUtils {
  // A new identifier: per process and machine unique, not random.
  static void GenerateUUID(unsigned char out[16]);
  // 36 lower-case characters and a zero; needs outSize >= 37 and uuidSize >= 16.
  static bool UUIDToString(char* out, unsigned outSize, const unsigned char* uuid, unsigned uuidSize);
  // Exactly 36 characters, dashes at 8, 13, 18 and 23, digits of either case elsewhere.
  static bool StringToUUID(unsigned char* out, unsigned outSize, const char* text, unsigned textLength);
  static bool BinaryToHex(char* out, unsigned outSize, const unsigned char* data, unsigned length);
  static bool HexToBinary(unsigned char* out, unsigned outSize, const char* text, unsigned textLength);
  // At least 8 characters with an upper-case and a lower-case letter and a digit.
  static bool CheckPasswordAgainstPolicy(const char* password);
};

}  // namespace VELQOR
