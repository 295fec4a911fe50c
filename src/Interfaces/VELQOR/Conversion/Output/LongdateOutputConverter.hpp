// LONGDATE (61, 100-nanosecond units) and SECONDDATE (62, seconds) since
// 0001-01-01 00:00:00, plus one, into the ODBC structures, the character
// hosts and, as the raw wire number, the integer hosts.
#pragma once

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"

namespace VELQOR {
namespace Conversion {

// The member of (code 61 or 62, host type); ErrorCode 69 for any other host.
VELQOR_Retcode convertIntegerTimestampValue(int code, int hostType, const DatabaseValue& value, HostValue& host,
                                            const ConversionOptions& options);
// The member convertIntegerTimestampValue runs for (code 61 or 62, host
// type), not run; nullptr for a host type it refuses.
using IntegerTimestampConverter = VELQOR_Retcode (*)(const DatabaseValue& value, HostValue& host,
                                                     const ConversionOptions& options);
[[nodiscard]] IntegerTimestampConverter findIntegerTimestampConverter(int code, int hostType) noexcept;

}  // namespace Conversion
}  // namespace VELQOR
