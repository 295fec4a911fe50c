/*
 * Classifies a value by its numeric type code and estimates its size on the wire. Both methods
 * switch on typeCode, so it must be set first; for the variable-length codes the estimate also
 * depends on length.
 */
#include "Interfaces/VELQOR/Conversion/Translators/ValueMetaData.hpp"

namespace VELQOR {
namespace Conversion {

void ValueMetaData::setIsIntegralType() noexcept {
  switch (typeCode) {
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 29:
    case 30:
    case 33:
    case 35:
    case 49:
    case 52:
    case 55:
    case 74:
    case 75:
    case 136:
    case 137:
    case 138:
    case 139:
    case 140:
    case 141:
    case 157:
    case 158:
    case 161:
    case 163:
    case 177:
    case 193:
    case 194:
      integral = false;
      break;
    // An unlisted code counts as integral, so a new code that is not must be added above.
    default:
      integral = true;
      break;
  }
}

std::int64_t ValueMetaData::getEstimatedColumnSize() const noexcept {
  // Widened to 64 bits so that the additions below cannot overflow for the largest length.
  const std::int64_t n = length;
  switch (typeCode) {
    case 1:
      return 2;
    case 2:
      return 3;
    case 3:
      return 5;
    case 4:
    case 81:
      return 9;
    case 5:
      return 16;
    case 6:
    case 14:
    case 15:
    case 63:
    case 64:
      return 4;
    case 7:
    case 16:
    case 61:
    case 62:
      return 8;
    case 28:
      return 1;
    case 76:
      return 17;
    case 82:
      return 13;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 29:
    case 30:
    case 33:
    case 35:
    case 49:
    case 52:
      // Overhead grows with the length: 245 gives 246, but 246 gives 249.
      return n <= 245 ? n + 1 : n <= 65535 ? n + 3 : n + 5;
    case 55:
      // One byte more than above, with each limit one lower: 244 gives 246, 245 gives 249.
      return n <= 244 ? n + 2 : n <= 65534 ? n + 4 : n + 6;
    case 25:
    case 26:
    case 27:
    case 31:
    case 32:
    case 51:
    case 53:
    case 70:
    case 74:
    case 75:
      return 1056;
    default:
      return 5000;
  }
}

}  // namespace Conversion
}  // namespace VELQOR
