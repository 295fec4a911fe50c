// Character values (CESU-8 text, the NVARCHAR members) parsed into numbers,
// packed decimals, decimal floating point and the ODBC date and time
// structures. Blanks around the text are trimmed; the parsing depends on no
// locale.
#pragma once

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {
namespace Conversion {

#define QESA_PARSED_HOSTS(X, code)      \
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
  X(code, VELQOR_HOSTTYPE_DATE)         \
  X(code, VELQOR_HOSTTYPE_TIME)         \
  X(code, VELQOR_HOSTTYPE_TIMESTAMP)    \
  X(code, VELQOR_HOSTTYPE_NUMERIC)      \
  X(code, VELQOR_HOSTTYPE_DECIMAL)      \
  X(code, VELQOR_HOSTTYPE_DECFLOAT_IBM) \
  X(code, VELQOR_HOSTTYPE_DECFLOAT_INTEL)

#define QESA_DECLARE_CONVERTER(code, host)                                                                \
  template <>                                                                                             \
  VELQOR_Retcode convertDatabaseToHostValue<code, host>(const DatabaseValue& value, HostValue& hostValue, \
                                                        const ConversionOptions& options);
QESA_PARSED_HOSTS(QESA_DECLARE_CONVERTER, 11)
#undef QESA_DECLARE_CONVERTER

// The parsing member of the host type; ErrorCode 69 for any other host.
VELQOR_Retcode convertParsedCharacterValue(int hostType, const DatabaseValue& value, HostValue& host,
                                           const ConversionOptions& options);

}  // namespace Conversion
}  // namespace VELQOR
