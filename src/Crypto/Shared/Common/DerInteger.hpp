#pragma once
// DER forms of non-negative numbers held as fixed-width big-endian bytes.
// DER allows one encoding only: a peer refuses an INTEGER with redundant
// leading zero bytes, so the fixed width is never carried over as it is.

#include <cstddef>

namespace Crypto {
class Buffer;

namespace Der {

// Bytes of the INTEGER (tag, length, content) of the number: leading zero
// bytes dropped (one kept for zero), one zero byte in front when the first
// remaining byte has its top bit set, which would read as a sign.
std::size_t integerSize(unsigned char const* number, std::size_t length);
void appendInteger(Buffer& out, unsigned char const* number, std::size_t length);

// Tag and length of a SEQUENCE whose content is contentLength bytes.
void appendSequenceHeader(Buffer& out, std::size_t contentLength);

}  // namespace Der
}  // namespace Crypto
