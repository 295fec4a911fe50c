/*
 * Copies before it wipes, so out must not overlap digest; the wipe covers all digestLength bytes
 * even when fewer were copied.
 */
#include "Crypto/Shared/Primitive/impl/DigestOut.hpp"

#include "Crypto/Shared/Common/CryptoUtil.hpp"

#include <cstring>

namespace Crypto::Primitive::impl {

void copyOutAndWipe(void* out, std::size_t outLength, unsigned char* digest, std::size_t digestLength) {
  if (out != nullptr) std::memcpy(out, digest, outLength < digestLength ? outLength : digestLength);
  CryptoUtil::secureZero(digest, digestLength);
}

}  // namespace Crypto::Primitive::impl
