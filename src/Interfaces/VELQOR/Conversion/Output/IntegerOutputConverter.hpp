// TINYINT, SMALLINT, INT and BIGINT values (a null marker byte, then the
// little-endian value) into the integer, floating-point, character, decimal
// floating-point, numeric and packed decimal hosts. BOOLEAN and the
// integer-encoded dates deliver their integer forms through these members.
#pragma once

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {
namespace Conversion {

// Host types of every integer source; BIGINT also goes into 30 and 31.
#define QESA_INTEGER_HOSTS(X, code)     \
  X(code, VELQOR_HOSTTYPE_ASCII)        \
  X(code, VELQOR_HOSTTYPE_UINT1)        \
  X(code, VELQOR_HOSTTYPE_INT1)         \
  X(code, VELQOR_HOSTTYPE_UINT2)        \
  X(code, VELQOR_HOSTTYPE_INT2)         \
  X(code, VELQOR_HOSTTYPE_UINT4)        \
  X(code, VELQOR_HOSTTYPE_INT4)         \
  X(code, VELQOR_HOSTTYPE_UINT8)        \
  X(code, VELQOR_HOSTTYPE_INT8)         \
  X(code, VELQOR_HOSTTYPE_DOUBLE)       \
  X(code, VELQOR_HOSTTYPE_FLOAT)        \
  X(code, VELQOR_HOSTTYPE_NUMERIC)      \
  X(code, VELQOR_HOSTTYPE_UCS2_BE)      \
  X(code, VELQOR_HOSTTYPE_UCS2_LE)      \
  X(code, VELQOR_HOSTTYPE_DECIMAL)      \
  X(code, VELQOR_HOSTTYPE_DECFLOAT_IBM) \
  X(code, VELQOR_HOSTTYPE_UCS4_BE)      \
  X(code, VELQOR_HOSTTYPE_UCS4_LE)      \
  X(code, VELQOR_HOSTTYPE_DECFLOAT_INTEL)

#define QESA_DECLARE_CONVERTER(code, host)                                                                \
  template <>                                                                                             \
  VELQOR_Retcode convertDatabaseToHostValue<code, host>(const DatabaseValue& value, HostValue& hostValue, \
                                                        const ConversionOptions& options);
QESA_INTEGER_HOSTS(QESA_DECLARE_CONVERTER, 1)
QESA_INTEGER_HOSTS(QESA_DECLARE_CONVERTER, 2)
QESA_INTEGER_HOSTS(QESA_DECLARE_CONVERTER, 3)
QESA_INTEGER_HOSTS(QESA_DECLARE_CONVERTER, 4)
QESA_DECLARE_CONVERTER(4, VELQOR_HOSTTYPE_QUV_PACKED_8_3)
QESA_DECLARE_CONVERTER(4, VELQOR_HOSTTYPE_QUV_PACKED_15_3)
#undef QESA_DECLARE_CONVERTER

// The member of (code 1 to 4, host type); ErrorCode 69 for a host type the
// source does not go into. UTF8 and CESU8 take the ASCII member.
VELQOR_Retcode convertIntegerValue(int code, int hostType, const DatabaseValue& value, HostValue& host,
                                   const ConversionOptions& options);

}  // namespace Conversion
}  // namespace VELQOR
