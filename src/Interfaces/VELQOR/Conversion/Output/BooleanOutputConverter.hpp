// BOOLEAN values (one byte: 0 false, 2 true, 1 NULL) delivered as the
// numbers 0 and 1 through the TINYINT members, so that a BOOLEAN column reads
// like a TINYINT column in every host.
#pragma once

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"

namespace VELQOR {
namespace Conversion {

// The BOOLEAN member of the host type; ErrorCode 69 where TINYINT does not go.
VELQOR_Retcode convertBooleanValue(int hostType, const DatabaseValue& value, HostValue& host,
                                   const ConversionOptions& options);

}  // namespace Conversion
}  // namespace VELQOR
