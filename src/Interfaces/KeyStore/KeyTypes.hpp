// The key and cipher vocabulary of client-side encryption. Key material lives
// in SecretBytes, which wipes its bytes before they are freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace VELQOR {
namespace ClientEncryption {

enum CipherEnum : std::int32_t {
  CIPHER_UNKNOWN = 0,
  CIPHER_AES256CBC = 1,
  CIPHER_RSAOAEP2048 = 2,
  CIPHER_ARIA256CBC = 3
};
enum CipherModeEnum : std::int32_t { CIPHER_MODE_ENCRYPT = 0, CIPHER_MODE_DECRYPT = 1 };
enum EncryptionTypeEnum : std::int32_t { ENCRYPTION_RANDOM = 1, ENCRYPTION_DETERMINISTIC = 2 };

// Bytes that are zeroed before release, on every path.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : m_bytes(size) {}
  SecretBytes(const void* data, std::size_t size);
  SecretBytes(const SecretBytes& other) : m_bytes(other.m_bytes) {}
  SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) {}
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes() { wipe(); }

  [[nodiscard]] unsigned char* data() noexcept { return m_bytes.data(); }
  [[nodiscard]] const unsigned char* data() const noexcept { return m_bytes.data(); }
  [[nodiscard]] std::size_t size() const noexcept { return m_bytes.size(); }
  [[nodiscard]] bool empty() const noexcept { return m_bytes.empty(); }
  // Shrinks or grows; bytes cut off are wiped first.
  void resize(std::size_t size);
  void wipe() noexcept;

 private:
  std::vector<unsigned char> m_bytes;
};

// Zeroes bytes that held key material before the vector frees them.
void wipe(std::vector<unsigned char>& bytes) noexcept;

class Key {
 public:
  virtual ~Key() = default;
};

// A symmetric column key.
class CipherKey : public Key {
 public:
  CipherKey(const void* bytes, std::size_t length) : m_bytes(bytes, length) {}
  [[nodiscard]] const unsigned char* getKey() const noexcept { return m_bytes.data(); }
  [[nodiscard]] std::size_t getKeyLength() const noexcept { return m_bytes.size(); }

 private:
  SecretBytes m_bytes;
};

class CipherIV {
 public:
  CipherIV(const void* bytes, std::size_t length) : m_bytes(bytes, length) {}
  [[nodiscard]] const unsigned char* getIV() const noexcept { return m_bytes.data(); }
  [[nodiscard]] std::size_t getIVLength() const noexcept { return m_bytes.size(); }

 private:
  SecretBytes m_bytes;
};

class KeyPair : public Key {
 public:
  [[nodiscard]] virtual const char* getPublicKey() const noexcept = 0;
  [[nodiscard]] virtual std::size_t getPublicKeyLength() const noexcept = 0;
  [[nodiscard]] virtual const char* getPrivateKey() const noexcept = 0;
  [[nodiscard]] virtual std::size_t getPrivateKeyLength() const noexcept = 0;
};

// An RSA key pair as the provider exports and imports it (PEM text), or its
// public half alone. Empty halves are refused with the invalid-key error.
class RSAKeyPair : public KeyPair {
 public:
  RSAKeyPair(const char* publicKey, std::size_t publicLength, const char* privateKey, std::size_t privateLength);
  RSAKeyPair(const char* publicKey, std::size_t publicLength);
  [[nodiscard]] const char* getPublicKey() const noexcept override {
    return reinterpret_cast<const char*>(m_public.data());
  }
  [[nodiscard]] std::size_t getPublicKeyLength() const noexcept override { return m_public.size(); }
  [[nodiscard]] const char* getPrivateKey() const noexcept override {
    return m_private.empty() ? nullptr : reinterpret_cast<const char*>(m_private.data());
  }
  [[nodiscard]] std::size_t getPrivateKeyLength() const noexcept override { return m_private.size(); }

 private:
  SecretBytes m_public;
  SecretBytes m_private;
};

using CipherKeyPtr = std::shared_ptr<CipherKey>;
using CipherIVPtr = std::shared_ptr<CipherIV>;
using KeyPairPtr = std::shared_ptr<KeyPair>;

}  // namespace ClientEncryption
}  // namespace VELQOR
