/*
 * Rewrites a BOOLEAN byte as a two-byte TINYINT value on the stack and leaves its delivery to
 * convertIntegerValue.
 */
#include "Interfaces/VELQOR/Conversion/Output/BooleanOutputConverter.hpp"

#include "Interfaces/VELQOR/Conversion/Output/IntegerOutputConverter.hpp"

namespace VELQOR {
namespace Conversion {

VELQOR_Retcode convertBooleanValue(int hostType, const DatabaseValue& value, HostValue& host,
                                   const ConversionOptions& options) {
  const unsigned char byte = value.data[0];
  // NULL is answered before the host type is looked at, so even an unsupported host type raises no
  // error here.
  if (byte == 1) {
    setLengthIndicator(host, -1);
    return VELQOR_OK;
  }
  // Any byte other than 0 and 2 passes on as the number 2.
  const unsigned char tinyint[2] = {1, static_cast<unsigned char>(byte == 0 ? 0 : byte == 2 ? 1 : 2)};
  DatabaseValue asTinyint;
  asTinyint.data = tinyint;
  asTinyint.length = 2;
  return convertIntegerValue(1, hostType, asTinyint, host, options);
}

}  // namespace Conversion
}  // namespace VELQOR
