// FIXED8 (81), FIXED12 (82) and FIXED16 (76) values: little-endian
// two's-complement integers holding the value times ten to the column's
// scale, widened to Fixed16 (FIXED8 into integer and floating-point hosts is
// computed on the 64-bit integer directly).
#pragma once

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {
namespace Conversion {

#define QESA_FIXED_HOSTS(X, code)          \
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
QESA_FIXED_HOSTS(QESA_DECLARE_CONVERTER, 76)
QESA_FIXED_HOSTS(QESA_DECLARE_CONVERTER, 81)
QESA_FIXED_HOSTS(QESA_DECLARE_CONVERTER, 82)
#undef QESA_DECLARE_CONVERTER

// The member of (code 76, 81 or 82, host type); ErrorCode 69 for any other
// host. UTF8 and CESU8 take the ASCII member.
VELQOR_Retcode convertFixedValue(int code, int hostType, const DatabaseValue& value, HostValue& host,
                                 const ConversionOptions& options);

}  // namespace Conversion
}  // namespace VELQOR
