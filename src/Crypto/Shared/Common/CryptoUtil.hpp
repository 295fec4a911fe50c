#pragma once

#include <cstddef>

namespace Crypto {
namespace CryptoUtil {

// True exactly when both ranges have the same length and the same bytes. Always
// examines bLength byte pairs, so the time depends on bLength only and never on
// where the bytes differ.
bool safe_memcmp(void const* a, std::size_t aLength, void const* b, std::size_t bLength);

// Overwrites memory with zeros in a way the compiler cannot drop as a dead store.
void secureZero(void* data, std::size_t length);

}  // namespace CryptoUtil
}  // namespace Crypto
