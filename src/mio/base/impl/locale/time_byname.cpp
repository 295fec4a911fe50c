/*
 * Emits the narrow and wide named-locale time facets that the header declares extern.
 */
#include "mio/base/impl/locale/time_byname.hpp"

namespace mion {

template class time_get_byname<char>;
template class time_get_byname<wchar_t>;
template class time_put_byname<char>;
template class time_put_byname<wchar_t>;

}  // namespace mion
