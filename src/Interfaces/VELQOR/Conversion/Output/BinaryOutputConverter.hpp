// Binary values (BINARY, VARBINARY, BSTRING, GEOMETRY, POINT share the BINARY
// instances; TARQSTRUCT has its own wide-host members) delivered as bytes or as
// upper-case hexadecimal text; and the pass-through of character values into
// a BINARY buffer.
#pragma once

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {
namespace Conversion {

// Which members copy bytes unchanged.
struct PassthroughBinaryConverter {
  // Copies what fits; the indicator gets the whole rest; never terminates.
  static VELQOR_Retcode deliver(ValueBytes rest, HostValue& host, const ConversionOptions& options) noexcept;
};

#define QESA_BINARY_CONVERTER(code, host)                                                                 \
  template <>                                                                                             \
  VELQOR_Retcode convertDatabaseToHostValue<code, host>(const DatabaseValue& value, HostValue& hostValue, \
                                                        const ConversionOptions& options)
QESA_BINARY_CONVERTER(12, VELQOR_HOSTTYPE_BINARY);
QESA_BINARY_CONVERTER(11, VELQOR_HOSTTYPE_BINARY);
QESA_BINARY_CONVERTER(49, VELQOR_HOSTTYPE_UCS2_BE);
QESA_BINARY_CONVERTER(49, VELQOR_HOSTTYPE_UCS2_LE);
QESA_BINARY_CONVERTER(12, VELQOR_HOSTTYPE_ASCII);
QESA_BINARY_CONVERTER(12, VELQOR_HOSTTYPE_UCS2_BE);
QESA_BINARY_CONVERTER(12, VELQOR_HOSTTYPE_UCS2_LE);
QESA_BINARY_CONVERTER(12, VELQOR_HOSTTYPE_UCS4_BE);
QESA_BINARY_CONVERTER(12, VELQOR_HOSTTYPE_UCS4_LE);
#undef QESA_BINARY_CONVERTER

}  // namespace Conversion
}  // namespace VELQOR
