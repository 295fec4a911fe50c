/*
 * Formats a numeric host record as trace text, showing the magnitude as raw hex bytes instead of
 * converting it to a decimal number.
 */
#include "Interfaces/VELQOR/Values/HostRecordPrinters.hpp"

#include "Interfaces/Foundation/Trace/TracePrinters.hpp"

namespace VELQOR {

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const SQL_NUMERIC_STRUCT& numeric) {
  // Without the int casts these one-byte fields would print as characters.
  os << "SQL_NUMERIC_STRUCT(precision=" << int(numeric.precision) << "(ignored for input)"
     << ", scale=" << int(numeric.scale) << ", sign=" << int(numeric.sign)
     << ", val=" << tracehex{numeric.val, sizeof numeric.val} << ")";
  return os;
}

}  // namespace VELQOR
