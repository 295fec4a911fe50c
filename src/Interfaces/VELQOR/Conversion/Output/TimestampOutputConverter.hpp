// DATE (14), TIME (15) and TIMESTAMP (16) in their packed field layouts (data
// format versions 1 and 2 for DATE and TIME) into the ODBC date, time and
// timestamp structures and the character hosts.
#pragma once

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"

namespace VELQOR {
namespace Conversion {

// The member of (code 14, 15 or 16, host type); ErrorCode 69 for any other
// host. UTF8 and CESU8 take the ASCII member.
VELQOR_Retcode convertPackedDateTimeValue(int code, int hostType, const DatabaseValue& value, HostValue& host,
                                          const ConversionOptions& options);

}  // namespace Conversion
}  // namespace VELQOR
