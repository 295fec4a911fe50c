#include "Crypto/Shared/Common/CryptoUtil.hpp"

#include <string.h>

namespace Crypto {
namespace CryptoUtil {

__attribute__((noinline)) bool safe_memcmp(void const* a, std::size_t aLength, void const* b, std::size_t bLength) {
  // With a shorter first operand, compare b with itself: the length difference
  // already decides the answer and we must not read past a.
  unsigned char const* left = static_cast<unsigned char const*>(aLength < bLength ? b : a);
  unsigned char const* right = static_cast<unsigned char const*>(b);
  unsigned int diff = (aLength != bLength) ? 1u : 0u;
  for (std::size_t i = 0; i < bLength; ++i) {
    diff |= static_cast<unsigned int>(left[i] ^ right[i]);
    // Keep the compiler from turning the loop into an early-exit comparison.
    __asm__ volatile("" : "+r"(diff));
  }
  return diff == 0;
}

void secureZero(void* data, std::size_t length) {
  if (data != nullptr && length != 0) explicit_bzero(data, length);
}

}  // namespace CryptoUtil
}  // namespace Crypto
