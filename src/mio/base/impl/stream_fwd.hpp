// Forward declarations of the in-house stream and string templates, so that
// low-level headers can name them before the stream library is included.
// Defaults for the template arguments belong to the defining headers only.
#pragma once

namespace mion {

template <class C>
struct char_traits;
template <class C, class Traits>
class basic_ostream;
template <class C, class Traits>
class basic_istream;

}  // namespace mion
