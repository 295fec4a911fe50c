#pragma once

#include <cstddef>

namespace Crypto::Primitive::impl {

// The end of every hash and HMAC final: copies the first min(outLength,
// digestLength) bytes to out (when given) and wipes the digest.
void copyOutAndWipe(void* out, std::size_t outLength, unsigned char* digest, std::size_t digestLength);

}  // namespace Crypto::Primitive::impl
