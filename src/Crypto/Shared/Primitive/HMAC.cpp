/*
 * Picks the concrete HMAC for a type value and supplies the wiping function that the header's
 * HMACOver template calls.
 */
#include "Crypto/Shared/Primitive/HMAC.hpp"

#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Primitive/HMACMD5.hpp"
#include "Crypto/Shared/Primitive/HMACSHA1.hpp"
#include "Crypto/Shared/Primitive/HMACSHA256.hpp"

#include <cstring>

namespace Crypto {
namespace Primitive {
mion::auto_ptr<HMAC> HMAC::create(Type type, mion::allocator& allocator) {
  switch (type) {
    case TYPE_MD5:
      return Crypto::impl::makeOwned<HMAC, HMACMD5>(allocator);
    case TYPE_SHA1:
      return Crypto::impl::makeOwned<HMAC, HMACSHA1>(allocator);
    case TYPE_SHA256:
      return Crypto::impl::makeOwned<HMAC, HMACSHA256>(allocator);
  }
  // Reached when an integer cast to Type matches no enumerator, so callers passing such values
  // must test for an empty pointer.
  return mion::auto_ptr<HMAC>();
}

namespace impl {

void hmacWipe(void* data, std::size_t length) { CryptoUtil::secureZero(data, length); }

}  // namespace impl
}  // namespace Primitive
}  // namespace Crypto
