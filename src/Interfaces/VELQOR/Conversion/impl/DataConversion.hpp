// The one entry through which every non-LOB value of a result row, an output
// parameter or a print line reaches the application's buffer. Converters keep
// no state, take no lock and write no trace; failures raise
// OutputConversionException.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Conversion/impl/ConversionTypes.hpp"
#include "Interfaces/VELQOR/impl/VELQOR_HostType.hpp"
#include "Interfaces/VELQOR/impl/error/VELQOR_Retcode.hpp"
#include "api/Communication/Protocol/ProtocolEnums.hpp"

namespace VELQOR {
namespace Conversion {

class DataConversion {
 public:
  // Picks the converter of (type code, host type) and runs it. A pair that no
  // converter serves raises ErrorCode 69 ("Invalid host type").
  static VELQOR_Retcode convertDatabaseToHostValue(Communication::Protocol::DataTypeCodeEnum typeCode,
                                                   const DatabaseValue& value, VELQOR_HostType hostType,
                                                   HostValue& host, const ConversionOptions& options);

  // Read positions the last conversion into host delivered; a piecewise
  // reader adds it to its position. truncated: that conversion returned
  // VELQOR_DATA_TRUNC. value: the database value it converted, which a
  // truncated character delivery is counted from (the buffer holds stale
  // bytes behind the last whole character).
  static std::int64_t getHostValueDataLength(VELQOR_HostType hostType, HostValue& host,
                                             const ConversionOptions& options, bool truncated,
                                             const DatabaseValue* value = nullptr);
};

}  // namespace Conversion
}  // namespace VELQOR
