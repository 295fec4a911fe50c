#pragma once
// AES-256-CBC through a back-end's cipher context, one object per direction.
// Inputs above 2147483616 bytes are fed in chunks, so that no length handed
// to the back-end overflows its 32 bits.

#include <cstdint>

#include "Crypto/Shared/Ciphers/Cipher.hpp"
#include "Crypto/Shared/Common/FixedSizeBuffer.hpp"

namespace Crypto {

namespace Provider {
class Provider;
}

namespace Ciphers {

class CipherAES256 : public Cipher {
 public:
  static constexpr std::size_t KeyLength = 32;
  static constexpr std::size_t IvLength = 16;
  static constexpr std::size_t BlockSize = 16;
  static constexpr std::size_t ChunkSize = 0x7FFFFFE0;

  ~CipherAES256() override;

  char const* getName() const override { return "aes-256-cbc"; }
  bool isPaddingEnabled() const override { return m_Padding; }
  bool isForEncryption() const override { return m_Encrypt; }
  bool isForDecryption() const override { return !m_Encrypt; }
  std::size_t getRequiredKeyLength() const override { return KeyLength; }
  std::size_t getRequiredIvLength() const override { return IvLength; }
  std::size_t getRequiredBlockSize() const override { return BlockSize; }
  Buffer const& getKey() const override { return m_Key; }
  Buffer const& getIv() const override { return m_Iv; }
  void setKey(unsigned char const* key, std::size_t length) override;
  void setIv(unsigned char const* iv, std::size_t length) override;
  void update(char const* in, std::size_t inLength, char* out, std::size_t outSize, std::size_t& outLength) override;
  void doFinal(char* out, std::size_t outSize, std::size_t& outLength) override;
  void doAll(char const* in, std::size_t inLength, char* out, std::size_t outSize, std::size_t& outLength) override;

 protected:
  // Key and IV set later; the cipher starts once both are there.
  CipherAES256(Provider::Provider& provider, bool encrypt, bool padding);
  CipherAES256(Provider::Provider& provider, bool encrypt, unsigned char const* key, std::size_t keyLength,
               unsigned char const* iv, std::size_t ivLength, bool padding);

 private:
  void initIfComplete();
  void reInitIfFlagged();
  void checkInitialized() const;
  void checkOutputSpace(std::size_t inLength, std::size_t outSize) const;

  void* m_Context = nullptr;
  Provider::Provider& m_Provider;
  bool m_Encrypt;
  bool m_Initialized = false;
  bool m_ReInit = false;
  FixedSizeBuffer<KeyLength, true> m_Key;
  FixedSizeBuffer<IvLength, false> m_Iv;
  bool m_Padding;
  std::uint64_t m_InputTotal = 0;
  std::uint64_t m_OutputTotal = 0;
};

class CipherAES256Encrypt : public CipherAES256 {
 public:
  CipherAES256Encrypt(Provider::Provider& provider, bool padding) : CipherAES256(provider, true, padding) {}
  CipherAES256Encrypt(Provider::Provider& provider, unsigned char const* key, std::size_t keyLength,
                      unsigned char const* iv, std::size_t ivLength, bool padding)
      : CipherAES256(provider, true, key, keyLength, iv, ivLength, padding) {}
  CipherAES256Encrypt(Provider::Provider& provider, Buffer const& key, Buffer const& iv, bool padding);
};

class CipherAES256Decrypt : public CipherAES256 {
 public:
  CipherAES256Decrypt(Provider::Provider& provider, bool padding) : CipherAES256(provider, false, padding) {}
  CipherAES256Decrypt(Provider::Provider& provider, unsigned char const* key, std::size_t keyLength,
                      unsigned char const* iv, std::size_t ivLength, bool padding)
      : CipherAES256(provider, false, key, keyLength, iv, ivLength, padding) {}
  CipherAES256Decrypt(Provider::Provider& provider, Buffer const& key, Buffer const& iv, bool padding);
};

}  // namespace Ciphers
}  // namespace Crypto
