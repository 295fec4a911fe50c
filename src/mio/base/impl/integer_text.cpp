/*
 * Supplies the digit tables and the bounded decimal conversion of 32-bit integers, which builds
 * the text in a local buffer and copies only what fits.
 */
#include "mio/base/impl/integer_text.hpp"

namespace mion {
namespace impl {

const char* hexCharTable(bool upper) noexcept {
  static const char lower[] = "0123456789abcdefx";
  static const char upperTable[] = "0123456789ABCDEFX";
  return upper ? upperTable : lower;
}

char* iToA(std::int32_t value, char* buf, unsigned int size) noexcept {
  char tmp[24];
  char* end = tmp + sizeof tmp;
  const char* first = integer_text_(value, fmt_dec, end);
  const unsigned int n = static_cast<unsigned int>(end - first);
  if (n + 1 <= size) {
    std::memcpy(buf, first, n);
    buf[n] = '\0';
    return buf;
  }
  // With size 3, 1234 leaves "12" and returns null.
  if (size > 0) {
    std::memcpy(buf, first, size - 1);
    buf[size - 1] = '\0';
  }
  return nullptr;
}

}  // namespace impl
}  // namespace mion
