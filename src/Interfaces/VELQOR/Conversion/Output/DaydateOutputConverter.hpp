// DAYDATE (63, day number plus one) and SECONDTIME (64, seconds since
// midnight plus one), which also carry DATE and TIME from data format
// version 3 on, into the ODBC structures, the character hosts and, as the raw
// wire number, the integer hosts.
#pragma once

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"

namespace VELQOR {
namespace Conversion {

// The member of (code 63 or 64, host type); ErrorCode 69 for any other host.
VELQOR_Retcode convertIntegerDateTimeValue(int code, int hostType, const DatabaseValue& value, HostValue& host,
                                           const ConversionOptions& options);

}  // namespace Conversion
}  // namespace VELQOR
