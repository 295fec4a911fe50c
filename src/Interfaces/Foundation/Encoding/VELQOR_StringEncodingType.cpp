/*
 * Prints a string encoding as a short readable name, with the byte order where the encoding has
 * one, and falls back to the bare number for a value outside the enumeration.
 */
#include "Interfaces/Foundation/Encoding/StringEncodingPrinter.hpp"

#include "mio/base/impl/ostream.hpp"

namespace VELQOR {

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               VELQOR_StringEncodingType::Encoding encoding) {
  switch (encoding) {
    case VELQOR_StringEncodingType::Ascii:
      return os << "ASCII";
    case VELQOR_StringEncodingType::UCS2:
      return os << "UCS2 (BE)";
    case VELQOR_StringEncodingType::UCS2Swapped:
      return os << "UCS2 (LE)"
                << " (native)";
    case VELQOR_StringEncodingType::UTF8:
      return os << "UTF8";
    case VELQOR_StringEncodingType::CESU8:
      return os << "CESU8";
    case VELQOR_StringEncodingType::UCS4:
      return os << "UCS4 (BE)";
    case VELQOR_StringEncodingType::UCS4Swapped:
      return os << "UCS4 (LE)"
                << " (native)";
  }
  // Reached for a number that names no encoding: 7 gives "(unknown 7)". The cast selects the
  // stream's integer output; without it this operator would call itself without end.
  return os << "(unknown " << static_cast<int>(encoding) << ")";
}

}  // namespace VELQOR
