// LONGDATE (61, 100-nanosecond units) and SECONDDATE (62, seconds) since
// 0001-01-01 00:00:00, plus one, into the ODBC structures, the character
// hosts and, as the raw wire number, the integer hosts.
#pragma once

#include "Interfaces/VELQOR/Conversion/impl/OutputConverter.hpp"

namespace VELQOR {
namespace Conversion {

// The member of (code 61 or 62, host type); ErrorCode 69 for any other host.
VELQOR_Retcode convertIntegerTimestampValue(int code, int hostType, const DatabaseValue& value, HostValue& host,
                                            const ConversionOptions& options);

}  // namespace Conversion
}  // namespace VELQOR
