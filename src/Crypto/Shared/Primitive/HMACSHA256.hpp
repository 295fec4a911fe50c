#pragma once

#include "Crypto/Shared/Primitive/HMAC.hpp"
#include "Crypto/Shared/Primitive/SHA256.hpp"

namespace Crypto {
namespace Primitive {

class Pbkdf2HmacSha256;

// HMAC-SHA256. The destructor of the embedded hashes wipes the keyed state.
class HMACSHA256 : public impl::HMACOver<SHA256, HMAC::TYPE_SHA256> {
 public:
  HMACSHA256() = default;
  HMACSHA256(HMACSHA256 const&) = default;
  HMACSHA256& operator=(HMACSHA256 const&) = default;
  ~HMACSHA256() override = default;

 private:
  friend class Pbkdf2HmacSha256;
};

}  // namespace Primitive
}  // namespace Crypto
