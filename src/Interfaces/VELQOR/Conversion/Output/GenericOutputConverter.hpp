// Packed decimal (BCD) host output shared by the numeric families: the
// precision and scale of a DECIMAL host buffer, and a digit string written
// into a packed decimal of a given precision and scale.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Conversion/Output/ConversionTypes.hpp"

namespace VELQOR {
namespace Conversion {

class GenericOutputConverter {
 public:
  // Precision P, scale S and byte length (P + 2) / 2 from the decimal length
  // word in the indicator or, without one, in the buffer size. Raises
  // ErrorCode 28 without a length word, 33 for a buffer too short.
  static void checkIndicatorAndLength(std::int64_t bufferSize, std::int64_t* lengthIndicator, std::int64_t& precision,
                                      std::int64_t& scale, std::int64_t& byteLength, const ConversionOptions& options);

  // Writes 0.d1..dn x 10^e into the packed decimal of P, S. Raises ErrorCode
  // 11 when the integer part needs more than P - S digits; VELQOR_DATA_TRUNC
  // when fraction digits were cut (unless ignoreTruncation).
  static VELQOR_Retcode translateDecimalOutputData(const std::uint8_t* digits, std::uint64_t n, std::int32_t e,
                                                   bool negative, HostValue& host, std::int64_t& precision,
                                                   std::int64_t& scale, std::int64_t& byteLength,
                                                   const ConversionOptions& options, bool ignoreTruncation);
};

}  // namespace Conversion
}  // namespace VELQOR
