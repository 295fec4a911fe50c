/*
 * Appends DER INTEGER elements and SEQUENCE headers to a Buffer. integerSize and appendInteger
 * both start from contentOf, so the size computed matches the bytes written. A sequence header
 * needs its content length up front, so a caller adds up the integer sizes before appending
 * anything.
 */
#include "Crypto/Shared/Common/DerInteger.hpp"

#include "Crypto/Shared/Common/Buffer.hpp"

namespace Crypto {
namespace Der {

namespace {

constexpr unsigned char TAG_INTEGER = 0x02;
constexpr unsigned char TAG_SEQUENCE = 0x30;

struct Content {
  unsigned char const* digits;  // the significant bytes
  std::size_t length;
  bool pad;  // a zero byte goes in front
};

Content contentOf(unsigned char const* number, std::size_t length) {
  while (length > 1 && number[0] == 0) {
    ++number;
    --length;
  }
  // Empty input counts as the number zero. The byte is static because the returned pointer
  // outlives this call.
  if (length == 0) {
    static unsigned char const zero = 0;
    return {&zero, 1, false};
  }
  return {number, length, (number[0] & 0x80) != 0};
}

std::size_t lengthSize(std::size_t length) {
  std::size_t size = 1;
  if (length > 127)
    for (std::size_t rest = length; rest != 0; rest >>= 8) ++size;
  return size;
}

void appendLength(Buffer& out, std::size_t length) {
  if (length <= 127) {
    unsigned char const shortForm = static_cast<unsigned char>(length);
    out.append(&shortForm, 1);
    return;
  }
  unsigned char bytes[1 + sizeof(std::size_t)];
  std::size_t const count = lengthSize(length) - 1;
  // The low bits hold the count of length bytes that follow, highest byte first: 300 becomes 82 01
  // 2C.
  bytes[0] = static_cast<unsigned char>(0x80 | count);
  for (std::size_t i = 0; i < count; ++i) bytes[count - i] = static_cast<unsigned char>(length >> (8 * i));
  out.append(bytes, count + 1);
}

}  // namespace

std::size_t integerSize(unsigned char const* number, std::size_t length) {
  Content const c = contentOf(number, length);
  std::size_t const content = c.length + (c.pad ? 1 : 0);
  // Example: the bytes 00 80 lose their zero and regain one as padding, giving 02 02 00 80, so 4.
  return 1 + lengthSize(content) + content;
}

void appendInteger(Buffer& out, unsigned char const* number, std::size_t length) {
  Content const c = contentOf(number, length);
  out.append(&TAG_INTEGER, 1);
  appendLength(out, c.length + (c.pad ? 1 : 0));
  if (c.pad) {
    unsigned char const zero = 0;
    out.append(&zero, 1);
  }
  out.append(c.digits, c.length);
}

void appendSequenceHeader(Buffer& out, std::size_t contentLength) {
  out.append(&TAG_SEQUENCE, 1);
  appendLength(out, contentLength);
}

}  // namespace Der
}  // namespace Crypto
