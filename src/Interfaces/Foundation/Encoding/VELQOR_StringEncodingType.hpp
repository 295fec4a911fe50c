// The string encodings of the public interface (a public number); their
// printer is in StringEncodingPrinter.hpp.
#pragma once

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
