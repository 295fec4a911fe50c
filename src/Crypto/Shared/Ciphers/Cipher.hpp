#pragma once
// A symmetric cipher object: it owns one back-end context, the key and the
// IV, checks every length, and re-initialises itself between messages.

#include <cstddef>

namespace Crypto {
class Buffer;

namespace Ciphers {

class Cipher {
 public:
  Cipher() = default;
  Cipher(Cipher const&) = delete;
  Cipher& operator=(Cipher const&) = delete;
  virtual ~Cipher() = default;

  virtual char const* getName() const = 0;
  virtual bool isPaddingEnabled() const = 0;
  virtual bool isForEncryption() const = 0;
  virtual bool isForDecryption() const = 0;
  virtual std::size_t getRequiredKeyLength() const = 0;
  virtual std::size_t getRequiredIvLength() const = 0;
  virtual std::size_t getRequiredBlockSize() const = 0;
  virtual Buffer const& getKey() const = 0;
  virtual Buffer const& getIv() const = 0;
  virtual void setKey(unsigned char const* key, std::size_t length) = 0;
  virtual void setIv(unsigned char const* iv, std::size_t length) = 0;
  virtual void update(char const* in, std::size_t inLength, char* out, std::size_t outSize, std::size_t& outLength) = 0;
  virtual void doFinal(char* out, std::size_t outSize, std::size_t& outLength) = 0;
  virtual void doAll(char const* in, std::size_t inLength, char* out, std::size_t outSize, std::size_t& outLength) = 0;
};

}  // namespace Ciphers
}  // namespace Crypto
