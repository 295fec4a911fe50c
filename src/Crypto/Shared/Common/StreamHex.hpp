#pragma once

#include <cstddef>

#include "mio/base/impl/stream_fwd.hpp"

namespace Crypto {

class Buffer;

using HexStream = mion::basic_ostream<char, mion::char_traits<char>>;

// Each byte as exactly two lower-case hex digits, no separators; the stream's
// format state is left as it was.
HexStream& toStreamHex(HexStream& os, void const* data, std::size_t size);

}  // namespace Crypto

namespace mion {

// The used bytes through Crypto::toStreamHex.
basic_ostream<char, char_traits<char>>& operator<<(basic_ostream<char, char_traits<char>>& os,
                                                   Crypto::Buffer const& buffer);

}  // namespace mion
