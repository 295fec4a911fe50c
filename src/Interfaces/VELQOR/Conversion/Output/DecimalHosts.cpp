/*
 * Writes a Decimal into decimal floating-point or packed decimal hosts. The floating-point path
 * goes by the buffer size and leaves the encoding to Decimal; the packed path first gets
 * precision, scale and length from packedTarget, then hands the digits to
 * translateDecimalOutputData. Neither tests for NULL, which decimalOutput settles beforehand.
 */
#include "Interfaces/VELQOR/Conversion/Output/DecimalHosts.hpp"

#include "Interfaces/VELQOR/Conversion/Output/GenericOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {
namespace Conversion {

void raiseNumericOverflow(const char* valueText, const ConversionOptions& options) {
  raiseConversionError(__FILE__, __LINE__, ERR_NUMERIC_OVERFLOW_VALUE, options, valueText, true);
}

VELQOR_Retcode deliverDecimalFloat(const Decimal& value, bool densely, HostValue& host,
                                   const ConversionOptions& options) {
  if (host.size == 8) {
    const VELQOR_Retcode result = densely ? value.toDPD64(static_cast<unsigned char*>(host.data))
                                          : value.toSmallDecimal(static_cast<unsigned char*>(host.data));
    // Only overflow is an error; any other result ends as VELQOR_OK. The raise leaves before the
    // length indicator is set.
    if (result == VELQOR_OVERFLOW) {
      char text[Decimal::MaxSimpleStringLength];
      value.toSimpleString(text);
      raiseNumericOverflow(text, options);
    }
    setLengthIndicator(host, 8);
    return VELQOR_OK;
  }
  if (host.size >= 16) {
    if (densely) {
      value.toDPD128(static_cast<unsigned char*>(host.data));
    } else {
      value.toBytes(static_cast<unsigned char*>(host.data));
    }
    setLengthIndicator(host, 16);
    return VELQOR_OK;
  }
  raiseConversionError(__FILE__, __LINE__, ERR_DECIMAL_FLOAT_LENGTH_UNSUPPORTED, options,
                       static_cast<std::int32_t>(host.size));
}

void packedTarget(int hostType, HostValue& host, std::int64_t& precision, std::int64_t& scale, std::int64_t& byteLength,
                  const ConversionOptions& options) {
  if (hostType == VELQOR_HOSTTYPE_DECIMAL) {
    GenericOutputConverter::checkIndicatorAndLength(host.size, host.lengthIndicator, precision, scale, byteLength,
                                                    options);
    return;
  }
  const bool small = hostType == VELQOR_HOSTTYPE_QUV_PACKED_8_3;
  precision = small ? 15 : 29;
  scale = 3;
  // Two digits a byte with a half byte for the sign: (15 + 1) / 2 = 8 and (29 + 1) / 2 = 15.
  byteLength = small ? 8 : 15;
  // 0x4000 marks a length word; the byte 0x0F or 0x1D is the precision, 15 or 29, and 0x03 the
  // scale. It is stored before the size test, so it is there even when that raises.
  setLengthIndicator(host, small ? 0x40000F03 : 0x40001D03);
  if (host.size < byteLength) {
    raiseConversionError(__FILE__, __LINE__, ERR_CONVERSION_FAILED, options, false);
  }
}

VELQOR_Retcode deliverPackedDecimal(const Decimal& value, int hostType, HostValue& host,
                                    const ConversionOptions& options) {
  std::int64_t precision = 0;
  std::int64_t scale = 0;
  std::int64_t byteLength = 0;
  packedTarget(hostType, host, precision, scale, byteLength, options);
  unsigned char digits[Decimal::MaxDigits + 4];
  const int n = value.getDigits(digits);
  // The value is read as 0.d1..dn x 10^e: 123.45 has digits 12345 and exponent -2, so e = 5 - 2 =
  // 3. Zero has no digits and gets e = 0 whatever its exponent.
  const std::int32_t e = n == 0 ? 0 : n + value.exponent();
  return GenericOutputConverter::translateDecimalOutputData(digits, std::uint64_t(n), e, value.isNegative(), host,
                                                            precision, scale, byteLength, options, false);
}

}  // namespace Conversion
}  // namespace VELQOR
