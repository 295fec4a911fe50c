#pragma once

#include "Crypto/Shared/Primitive/HMAC.hpp"
#include "Crypto/Shared/Primitive/MD5.hpp"

namespace Crypto {
namespace Primitive {

// HMAC-MD5. The destructor of the embedded hashes wipes the keyed state.
class HMACMD5 : public impl::HMACOver<MD5, HMAC::TYPE_MD5> {
 public:
  HMACMD5() = default;
  HMACMD5(HMACMD5 const&) = default;
  HMACMD5& operator=(HMACMD5 const&) = default;
  ~HMACMD5() override = default;
};

}  // namespace Primitive
}  // namespace Crypto
