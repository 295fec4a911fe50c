/*
 * Instantiates the input and input-output streams for char and wchar_t, as the header declares.
 */
#include "mio/base/impl/istream.hpp"

namespace mion {

template class basic_istream<char, char_traits<char>>;
template class basic_iostream<char, char_traits<char>>;
template class basic_istream<wchar_t, char_traits<wchar_t>>;
template class basic_iostream<wchar_t, char_traits<wchar_t>>;

}  // namespace mion
