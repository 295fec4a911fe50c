/*
 * Prints a LocatorID as text: the locator and the connection id are joined in a 12-byte array and
 * written as hex, so the id shows twice, in memory byte order and as a decimal number.
 */
#include "Interfaces/VELQOR/Lob/LocatorID.hpp"

namespace VELQOR {

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const LocatorID& id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  unsigned char bytes[12];
  std::memcpy(bytes, id.locator, 8);
  std::memcpy(bytes + 8, &id.connectionID, 4);
  char text[25];
  for (int i = 0; i < 12; ++i) {
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 15];
  }
  text[24] = '\0';
  return os << "LOCATOR[" << text << ":" << static_cast<int>(id.connectionID) << "]";
}

}  // namespace VELQOR
