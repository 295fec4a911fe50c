/*
 * Splits the work on a message into three levels: the base class keeps key, IV and context, the
 * class in the middle moves the data, and the two leaves merely fix the direction. With key and IV
 * given at construction the object is ready at once; otherwise setKey and setIv must both have
 * been called before the first data call.
 */
#pragma once
// AES-256-CBC through a back-end's cipher context, one object per direction.
// Inputs above 2147483616 bytes are fed in chunks, so that no length handed
// to the back-end overflows its 32 bits.

#include "Crypto/Shared/Ciphers/CipherBlock256.hpp"

namespace Crypto {
namespace Ciphers {

class CipherAES256 : public CipherBlock256 {
 public:
  // A multiple of the 16-byte block, so a full chunk adds no partial block of its own, and 31
  // below the largest signed 32-bit value, 2147483647.
  static constexpr std::size_t ChunkSize = 0x7FFFFFE0;

  void update(char const* in, std::size_t inLength, char* out, std::size_t outSize, std::size_t& outLength) override;
  // Closes a run of update calls; the next update or doAll starts a new message with the stored
  // key and IV.
  void doFinal(char* out, std::size_t outSize, std::size_t& outLength) override;
  void doAll(char const* in, std::size_t inLength, char* out, std::size_t outSize, std::size_t& outLength) override;

 protected:
  CipherAES256(Provider::Provider& provider, bool encrypt, bool padding);
  CipherAES256(Provider::Provider& provider, bool encrypt, unsigned char const* key, std::size_t keyLength,
               unsigned char const* iv, std::size_t ivLength, bool padding);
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
