#include "mio/base/impl/locale/monetary.hpp"

namespace mion {

template <>
locale::id moneypunct<char, true>::id = {4};
template <>
locale::id moneypunct<char, false>::id = {5};
template <>
locale::id moneypunct<wchar_t, true>::id = {17};
template <>
locale::id moneypunct<wchar_t, false>::id = {18};

template class moneypunct<char, true>;
template class moneypunct<char, false>;
template class moneypunct<wchar_t, true>;
template class moneypunct<wchar_t, false>;

}  // namespace mion
