// REAL (6, binary32) and DOUBLE (7, binary64) values into the integer,
// floating-point, character, decimal floating-point, packed decimal and
// numeric hosts. NULL is the pattern of all bytes 0xFF.
#pragma once

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {
namespace Conversion {

#define QESA_FLOAT_HOSTS(X, code)         \
  X(code, VELQOR_HOSTTYPE_ASCII)          \
  X(code, VELQOR_HOSTTYPE_UINT1)          \
  X(code, VELQOR_HOSTTYPE_INT1)           \
  X(code, VELQOR_HOSTTYPE_UINT2)          \
  X(code, VELQOR_HOSTTYPE_INT2)           \
  X(code, VELQOR_HOSTTYPE_UINT4)          \
  X(code, VELQOR_HOSTTYPE_INT4)           \
  X(code, VELQOR_HOSTTYPE_UINT8)          \
  X(code, VELQOR_HOSTTYPE_INT8)           \
  X(code, VELQOR_HOSTTYPE_DOUBLE)         \
  X(code, VELQOR_HOSTTYPE_FLOAT)          \
  X(code, VELQOR_HOSTTYPE_NUMERIC)        \
  X(code, VELQOR_HOSTTYPE_UCS2_BE)        \
  X(code, VELQOR_HOSTTYPE_UCS2_LE)        \
  X(code, VELQOR_HOSTTYPE_DECIMAL)        \
  X(code, VELQOR_HOSTTYPE_QUV_PACKED_8_3) \
  X(code, VELQOR_HOSTTYPE_DECFLOAT_IBM)   \
  X(code, VELQOR_HOSTTYPE_UCS4_BE)        \
  X(code, VELQOR_HOSTTYPE_UCS4_LE)        \
  X(code, VELQOR_HOSTTYPE_DECFLOAT_INTEL)

#define QESA_DECLARE_CONVERTER(code, host)                                                                \
  template <>                                                                                             \
  VELQOR_Retcode convertDatabaseToHostValue<code, host>(const DatabaseValue& value, HostValue& hostValue, \
                                                        const ConversionOptions& options);
QESA_FLOAT_HOSTS(QESA_DECLARE_CONVERTER, 6)
QESA_FLOAT_HOSTS(QESA_DECLARE_CONVERTER, 7)
#undef QESA_DECLARE_CONVERTER

// The member of (code 6 or 7, host type); ErrorCode 69 for any other host.
// UTF8 and CESU8 take the ASCII member.
VELQOR_Retcode convertFloatingValue(int code, int hostType, const DatabaseValue& value, HostValue& host,
                                    const ConversionOptions& options);

// The character form of a value: positional with the shortest digits that
// read back to the same double when 1e-15 < |x| < 1e15, else the "%.15G"
// (DOUBLE) or "%G" (REAL) form. Returns the length; text needs 128 bytes.
int floatingPointText(double x, bool real, char* text) noexcept;

}  // namespace Conversion
}  // namespace VELQOR
