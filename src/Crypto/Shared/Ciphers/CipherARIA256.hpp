/*
 * Gives both directions one set of data calls and leaves only the constructors to the two end
 * classes. Key and IV come first, either through the long constructors or through setKey and setIv
 * in either order. After that a caller uses update and doFinal for a message in pieces, or doAll
 * for a whole one.
 */
#pragma once
// ARIA-256-CBC through a back-end's cipher context, one object per direction.
// The back-end takes 64-bit lengths, so nothing is chunked.

#include "Crypto/Shared/Ciphers/CipherBlock256.hpp"

namespace Crypto {
namespace Ciphers {

class CipherARIA256 : public CipherBlock256 {
 public:
  // May be called repeatedly for one message; outLength counts just this call's bytes, so the
  // caller moves its output pointer on by that much.
  void update(char const* in, std::size_t inLength, char* out, std::size_t outSize, std::size_t& outLength) override;
  void doFinal(char* out, std::size_t outSize, std::size_t& outLength) override;
  void doAll(char const* in, std::size_t inLength, char* out, std::size_t outSize, std::size_t& outLength) override;

 protected:
  CipherARIA256(Provider::Provider& provider, bool encrypt, bool padding);
  CipherARIA256(Provider::Provider& provider, bool encrypt, unsigned char const* key, std::size_t keyLength,
                unsigned char const* iv, std::size_t ivLength, bool padding);
};

class CipherARIA256Encrypt : public CipherARIA256 {
 public:
  CipherARIA256Encrypt(Provider::Provider& provider, bool padding) : CipherARIA256(provider, true, padding) {}
  // Throws unless the key has 32 bytes and the IV has 16.
  CipherARIA256Encrypt(Provider::Provider& provider, unsigned char const* key, std::size_t keyLength,
                       unsigned char const* iv, std::size_t ivLength, bool padding)
      : CipherARIA256(provider, true, key, keyLength, iv, ivLength, padding) {}
  CipherARIA256Encrypt(Provider::Provider& provider, Buffer const& key, Buffer const& iv, bool padding);
};

class CipherARIA256Decrypt : public CipherARIA256 {
 public:
  CipherARIA256Decrypt(Provider::Provider& provider, bool padding) : CipherARIA256(provider, false, padding) {}
  CipherARIA256Decrypt(Provider::Provider& provider, unsigned char const* key, std::size_t keyLength,
                       unsigned char const* iv, std::size_t ivLength, bool padding)
      : CipherARIA256(provider, false, key, keyLength, iv, ivLength, padding) {}
  CipherARIA256Decrypt(Provider::Provider& provider, Buffer const& key, Buffer const& iv, bool padding);
};

}  // namespace Ciphers
}  // namespace Crypto
