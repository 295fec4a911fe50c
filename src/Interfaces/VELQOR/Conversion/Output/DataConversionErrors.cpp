/*
 * Supplies the one definition of the error that the header declares.
 */
#include "Interfaces/VELQOR/Conversion/Output/DataConversionErrors.hpp"

namespace VELQOR {
namespace Conversion {

MION_DEFINE_ERROR(Conversion, VELQOR_OUTPUT_CONVERSION_EXCEPTION, 200400, "Output data conversion failed")

}  // namespace Conversion
}  // namespace VELQOR
