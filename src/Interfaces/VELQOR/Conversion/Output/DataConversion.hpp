// The one entry through which every non-LOB value of a result row, an output
// parameter or a print line reaches the application's buffer. Converters keep
// no state, take no lock and write no trace; failures raise
// OutputConversionException.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Conversion/Output/ConversionTypes.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"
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

  // The converter convertDatabaseToHostValue runs for (type code, host
  // type) under these options, chosen once for a column's many values;
  // nullptr where the pair takes the general path (converters that choose
  // by value, or a pair none serves), which convertDatabaseToHostValue runs.
  using Converter = VELQOR_Retcode (*)(const DatabaseValue& value, HostValue& host, const ConversionOptions& options);
  [[nodiscard]] static Converter findConverter(Communication::Protocol::DataTypeCodeEnum typeCode,
                                               VELQOR_HostType hostType, const ConversionOptions& options) noexcept;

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
