#pragma once

#include <cstddef>
#include <cstdint>

#include "mio/base/impl/basic_string.hpp"

namespace Crypto {
class Buffer;

namespace Primitive {

// PBKDF2 (RFC 8018) with HMAC-SHA-256 as pseudo-random function.
class Pbkdf2HmacSha256 {
 public:
  // Derives keyLength bytes into `out` (its used size becomes keyLength).
  // Raises mion::runtime_error for a key longer than (2^32 - 1) * 32 bytes,
  // an empty salt, zero rounds or a zero key length.
  static void getDerivedKey(mion::basic_string<char> const& password, Buffer const& salt, unsigned long keyLength,
                            unsigned long rounds, Buffer& out);

  // The derivation itself over plain byte ranges, without the checks.
  static void derive(void const* password, std::size_t passwordLength, void const* salt, std::size_t saltLength,
                     std::uint64_t rounds, unsigned char* out, std::size_t keyLength);
};

}  // namespace Primitive
}  // namespace Crypto
