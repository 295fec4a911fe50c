// The string encodings of the public interface, with their printer.
#pragma once

#include "mio/base/impl/stream_fwd.hpp"

struct VELQOR_StringEncodingType {
  enum Encoding {
    Ascii = 1,        // single bytes; converted as ISO-8859-1
    UCS2 = 2,         // big-endian
    UCS2Swapped = 3,  // little-endian, native
    UTF8 = 4,
    CESU8 = 5,
    UCS4 = 8,         // big-endian
    UCS4Swapped = 9,  // little-endian, native
  };
};

namespace VELQOR {

// "ASCII", "UCS2 (BE)", "UCS2 (LE) (native)", "UTF8", "CESU8", "UCS4 (BE)",
// "UCS4 (LE) (native)"; any other number as "(unknown <number>)".
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               VELQOR_StringEncodingType::Encoding encoding);

}  // namespace VELQOR
