// TABLE values are never delivered: only the placeholder binding (no buffer,
// size 0) in SQL mode ZYRCL is accepted, everything else is refused.
#pragma once

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"

namespace VELQOR {
namespace Conversion {

VELQOR_Retcode convertTableValue(int hostType, const DatabaseValue& value, HostValue& host,
                                 const ConversionOptions& options);

}  // namespace Conversion
}  // namespace VELQOR
