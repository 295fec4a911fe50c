// DECIMAL values (decimal128 in BID encoding, 16 bytes) into the integer,
// floating-point, decimal floating-point, numeric, packed decimal and
// character hosts. The character hosts get fixed-scale text for a column
// with a scale, floating text otherwise.
#pragma once

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {
namespace Conversion {

#define QESA_DECIMAL_HOSTS(X, code)        \
  X(code, VELQOR_HOSTTYPE_ASCII)           \
  X(code, VELQOR_HOSTTYPE_UINT1)           \
  X(code, VELQOR_HOSTTYPE_INT1)            \
  X(code, VELQOR_HOSTTYPE_UINT2)           \
  X(code, VELQOR_HOSTTYPE_INT2)            \
  X(code, VELQOR_HOSTTYPE_UINT4)           \
  X(code, VELQOR_HOSTTYPE_INT4)            \
  X(code, VELQOR_HOSTTYPE_UINT8)           \
  X(code, VELQOR_HOSTTYPE_INT8)            \
  X(code, VELQOR_HOSTTYPE_DOUBLE)          \
  X(code, VELQOR_HOSTTYPE_FLOAT)           \
  X(code, VELQOR_HOSTTYPE_NUMERIC)         \
  X(code, VELQOR_HOSTTYPE_UCS2_BE)         \
  X(code, VELQOR_HOSTTYPE_UCS2_LE)         \
  X(code, VELQOR_HOSTTYPE_DECIMAL)         \
  X(code, VELQOR_HOSTTYPE_QUV_PACKED_8_3)  \
  X(code, VELQOR_HOSTTYPE_QUV_PACKED_15_3) \
  X(code, VELQOR_HOSTTYPE_DECFLOAT_IBM)    \
  X(code, VELQOR_HOSTTYPE_UCS4_BE)         \
  X(code, VELQOR_HOSTTYPE_UCS4_LE)         \
  X(code, VELQOR_HOSTTYPE_DECFLOAT_INTEL)

#define QESA_DECLARE_CONVERTER(code, host)                                                                \
  template <>                                                                                             \
  VELQOR_Retcode convertDatabaseToHostValue<code, host>(const DatabaseValue& value, HostValue& hostValue, \
                                                        const ConversionOptions& options);
QESA_DECIMAL_HOSTS(QESA_DECLARE_CONVERTER, 5)
#undef QESA_DECLARE_CONVERTER

// The member of the host type; ErrorCode 69 for a host DECIMAL does not go
// into. UTF8 and CESU8 take the ASCII member.
VELQOR_Retcode convertDecimalValue(int hostType, const DatabaseValue& value, HostValue& host,
                                   const ConversionOptions& options);

}  // namespace Conversion
}  // namespace VELQOR
