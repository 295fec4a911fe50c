// Trace output of the host records that parameter traces print.
#pragma once

#include "Interfaces/VELQOR/Values/HostRecords.hpp"
#include "mio/base/impl/ostream.hpp"

namespace VELQOR {

// SQL_NUMERIC_STRUCT(precision=<p>(ignored for input), scale=<s>, sign=<n>, val=<hex>); no line end.
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const SQL_NUMERIC_STRUCT& numeric);

}  // namespace VELQOR
