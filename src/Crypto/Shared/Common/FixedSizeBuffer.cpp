/*
 * Zeroes the storage of secure fixed-size buffers, keeping CryptoUtil out of the template header.
 */
#include "Crypto/Shared/Common/FixedSizeBuffer.hpp"

#include "Crypto/Shared/Common/CryptoUtil.hpp"

namespace Crypto {
namespace impl {

void wipeFixed(void* data, std::size_t size) { CryptoUtil::secureZero(data, size); }

}  // namespace impl
}  // namespace Crypto
