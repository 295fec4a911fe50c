#pragma once

#include "Crypto/Shared/Primitive/HMAC.hpp"
#include "Crypto/Shared/Primitive/SHA1.hpp"

namespace Crypto {
namespace Primitive {

// HMAC-SHA1. The destructor of the embedded hashes wipes the keyed state.
class HMACSHA1 : public impl::HMACOver<SHA1, HMAC::TYPE_SHA1> {
 public:
  HMACSHA1() = default;
  HMACSHA1(HMACSHA1 const&) = default;
  HMACSHA1& operator=(HMACSHA1 const&) = default;
  ~HMACSHA1() override = default;
};

}  // namespace Primitive
}  // namespace Crypto
