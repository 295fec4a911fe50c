/*
 * Answers a request for a table value with success for the unbound placeholder and with an
 * exception otherwise, reading neither the value nor writing to the host.
 */
#include "Interfaces/VELQOR/Conversion/Output/TableOutputConverter.hpp"

#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {
namespace Conversion {

namespace {
constexpr std::int32_t SqlModeZyrcl = 6;
}  // namespace

VELQOR_Retcode convertTableValue(int hostType, const DatabaseValue& /*value*/, HostValue& host,
                                 const ConversionOptions& options) {
  const bool tableHost =
      hostType == VELQOR_HOSTTYPE_ASCII || hostType == VELQOR_HOSTTYPE_UCS2_BE || hostType == VELQOR_HOSTTYPE_UCS2_LE;
  // Both conditions count: a null buffer with a nonzero size is refused as well.
  if (tableHost && options.sqlMode == SqlModeZyrcl && host.data == nullptr && host.size == 0) {
    return VELQOR_OK;
  }
  raiseConversionError(__FILE__, __LINE__, ERR_INVALID_HOST_TYPE, options, false);
}

}  // namespace Conversion
}  // namespace VELQOR
