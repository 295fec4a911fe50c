#pragma once
// The trace printer of the public string encodings.

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "mio/base/impl/stream_fwd.hpp"

namespace VELQOR {

// "ASCII", "UCS2 (BE)", "UCS2 (LE) (native)", "UTF8", "CESU8", "UCS4 (BE)",
// "UCS4 (LE) (native)"; any other number as "(unknown <number>)".
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               VELQOR_StringEncodingType::Encoding encoding);

}  // namespace VELQOR
