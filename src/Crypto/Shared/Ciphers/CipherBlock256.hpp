#pragma once
// What AES-256-CBC and ARIA-256-CBC share: one back-end context per object and
// direction, a 32-byte key (wiped), a 16-byte IV, the length checks and the
// re-initialisation between messages. The leaves drive the back-end's context.

#include <cstdint>

#include "Crypto/Shared/Ciphers/Cipher.hpp"
#include "Crypto/Shared/Common/FixedSizeBuffer.hpp"

namespace Crypto {

namespace Provider {
class Provider;
}

namespace Ciphers {

class CipherBlock256 : public Cipher {
 public:
  static constexpr std::size_t KeyLength = 32;
  static constexpr std::size_t IvLength = 16;
  static constexpr std::size_t BlockSize = 16;

  char const* getName() const override { return m_Ops.name; }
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

  // Start the context once key and IV are both there.
  void checkEncryptInit() { initIfComplete(); }
  void checkDecryptInit() { initIfComplete(); }

  // The back-end's operations of one algorithm.
  struct Operations {
    char const* name;
    char const* keyCondition;
    char const* ivCondition;
    void (Provider::Provider::*initCipher)(void*&);
    void (Provider::Provider::*cleanupCipher)(void*&);
    void (Provider::Provider::*setEncryptionIv)(void*&, unsigned char const*);
    void (Provider::Provider::*setDecryptionIv)(void*&, unsigned char const*);
    void (Provider::Provider::*encryptInit)(void*&, char const*, unsigned char const*, unsigned char const*, bool);
    void (Provider::Provider::*decryptInit)(void*&, char const*, unsigned char const*, unsigned char const*, bool);
    void (Provider::Provider::*encryptReInit)(void*&, unsigned char const*, unsigned char const*);
    void (Provider::Provider::*decryptReInit)(void*&, unsigned char const*, unsigned char const*);
  };

 protected:
  // Key and IV set later; the cipher starts once both are there.
  CipherBlock256(Operations const& operations, Provider::Provider& provider, bool encrypt, bool padding);
  CipherBlock256(Operations const& operations, Provider::Provider& provider, bool encrypt, unsigned char const* key,
                 std::size_t keyLength, unsigned char const* iv, std::size_t ivLength, bool padding);
  ~CipherBlock256() override;

  void initIfComplete();
  void reInitIfFlagged();
  void checkInitialized() const;
  void checkOutputSpace(std::size_t inLength, std::size_t outSize) const;
  static void checkPaddingTotals(bool padding, std::uint64_t input, std::uint64_t output, bool totals);

  Operations const& m_Ops;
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

}  // namespace Ciphers
}  // namespace Crypto
