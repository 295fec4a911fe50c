// Error definitions of the output conversion in the basis error registry.
#pragma once

#include "mio/base/impl/error_code.hpp"

namespace VELQOR {
namespace Conversion {

// 200400 "Output data conversion failed": the in-house identity of every
// OutputConversionException; the application sees the carried client error.
MION_DECLARE_ERROR(Conversion, VELQOR_OUTPUT_CONVERSION_EXCEPTION);

}  // namespace Conversion
}  // namespace VELQOR
