// A decimal value delivered into the decimal floating-point hosts and the
// packed decimal hosts; the integer, DECIMAL and REAL/DOUBLE families share
// these steps.
#pragma once

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"
#include "Interfaces/VELQOR/Values/Decimal.hpp"

namespace VELQOR {
namespace Conversion {

// DECFLOAT(INTEL) (BID) or DECFLOAT(IBM) (DPD): a buffer of exactly 8 bytes
// gets decimal64 (16 digits, ties to even), one of 16 or more the 16 bytes of
// decimal128. Any other size raises ErrorCode 43; a decimal64 overflow
// ErrorCode 10 with the value's text.
VELQOR_Retcode deliverDecimalFloat(const Decimal& value, bool densely, HostValue& host,
                                   const ConversionOptions& options);

// DECIMAL (29, precision and scale from the application's length word),
// PACKED(8,3) (30) or PACKED(15,3) (31). Dropped fraction digits give
// VELQOR_DATA_TRUNC; an integer part too long ErrorCode 11.
VELQOR_Retcode deliverPackedDecimal(const Decimal& value, int hostType, HostValue& host,
                                    const ConversionOptions& options);

// The precision, scale and byte length of a packed host: decoded from the
// length word for 29, fixed for 30 and 31 (whose word is stored into the
// indicator; a buffer shorter than the packed length raises ErrorCode 33).
void packedTarget(int hostType, HostValue& host, std::int64_t& precision, std::int64_t& scale, std::int64_t& byteLength,
                  const ConversionOptions& options);

// Raises ErrorCode 10 (numeric overflow) with the value text; the caller
// returns VELQOR_OVERFLOW.
[[noreturn]] void raiseNumericOverflow(const char* valueText, const ConversionOptions& options);

}  // namespace Conversion
}  // namespace VELQOR
