#include "mio/base/impl/istream.hpp"

namespace mion {

template class basic_istream<char, char_traits<char> >;
template class basic_iostream<char, char_traits<char> >;

}  // namespace mion
