#include "Crypto/Shared/Common/StreamHex.hpp"

#include "Crypto/Shared/Common/Buffer.hpp"
#include "mio/base/impl/ostream.hpp"

namespace Crypto {

HexStream& toStreamHex(HexStream& os, void const* data, std::size_t size) {
  // The digits are written as text: the caller's base, case, fill, width and
  // precision neither change the output nor are changed by it.
  static char const digits[] = "0123456789abcdef";
  unsigned char const* p = static_cast<unsigned char const*>(data);
  char chunk[128];
  std::size_t fill = 0;
  for (std::size_t i = 0; i < size; ++i) {
    chunk[fill++] = digits[p[i] >> 4];
    chunk[fill++] = digits[p[i] & 15];
    if (fill == sizeof chunk) {
      os.write(chunk, static_cast<mion::streamsize>(fill));
      fill = 0;
    }
  }
  if (fill != 0) os.write(chunk, static_cast<mion::streamsize>(fill));
  return os;
}

}  // namespace Crypto

namespace mion {

basic_ostream<char, char_traits<char>>& operator<<(basic_ostream<char, char_traits<char>>& os,
                                                   Crypto::Buffer const& buffer) {
  if (buffer.size_used() == 0) return os;
  return Crypto::toStreamHex(os, buffer.get(), buffer.size_used());
}

}  // namespace mion
