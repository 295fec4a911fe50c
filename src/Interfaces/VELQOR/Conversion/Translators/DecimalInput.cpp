/*
 * Decodes decimal host values into Decimal and turns a refusal into a recorded error, as two
 * separate steps. The decode functions record nothing themselves: they return a DecimalInput whose
 * status names the first check that failed and whose digits, scale or length carry the figures for
 * the message. Translator::reportDecimalInput then maps that status to an error and a return code.
 * The decoded value may be used only when the status is Ok.
 */
#include "Interfaces/VELQOR/Conversion/Translators/DecimalInput.hpp"

#include <cstring>

#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Values/SQLNumeric.hpp"

namespace VELQOR {
namespace Conversion {

DecimalInput decodePacked(const unsigned char* data, std::uint32_t word, Decimal& value) noexcept {
  DecimalInput result;
  if (data == nullptr) {
    result.status = DecimalInput::NullData;
    return result;
  }
  if (!isDecimalIndicatorWord(word)) {
    result.status = DecimalInput::BadIndicatorWord;
    return result;
  }
  // The word 0x40000F03 gives 15 digits, 3 of them after the point.
  result.digits = (word >> 8) & 0xFF;
  result.scale = word & 0xFF;
  if (result.scale > result.digits) {
    result.status = DecimalInput::BadDefinition;
    return result;
  }
  value = Decimal(0, 0);
  // 15 digits and the sign are 16 nibbles, (15 + 2) / 2 = 8 bytes; 14 digits also take 8, with one
  // nibble to spare.
  if (!value.fromPackedDecimal(data, (result.digits + 2) / 2, int(result.digits), int(result.scale))) {
    result.status = DecimalInput::BadPacked;
  }
  return result;
}

DecimalInput decodeDecFloat(const unsigned char* data, const std::int64_t* indicator, std::int64_t bufferLength,
                            bool ibm, Decimal& value) noexcept {
  DecimalInput result;
  if (data == nullptr) {
    result.status = DecimalInput::NullData;
    return result;
  }
  // A given indicator wins even when bufferLength alone would have been accepted.
  const std::int64_t length = indicator != nullptr ? *indicator : bufferLength;
  if (length != 8 && length != 16) {
    result.status = DecimalInput::BadLength;
    result.length = length;
    return result;
  }
  value = Decimal(0, 0);
  if (ibm) {
    (void)(length == 8 ? value.fromDPD64(data) : value.fromDPD128(data));
  } else if (length == 8) {
    (void)value.fromSmallDecimal(data);
  } else {
    value = Decimal::fromBytes(data);
  }
  return result;
}

DecimalInput decodeNumeric(const SQL_NUMERIC_STRUCT& numeric, int scale, Decimal& value) noexcept {
  DecimalInput result;
  if (SQLNumeric::numericToDecimal(value, numeric, scale) != 0) {
    result.status = DecimalInput::BadNumeric;
  }
  return result;
}

// Ok records nothing; each other status records one error and returns VELQOR_NOT_OK.
VELQOR_Retcode Translator::reportDecimalInput(TranslatorHost& item, const DecimalInput& input, VELQOR_HostType hostType,
                                              std::int64_t) {
  const int index = int(getIndex());
  switch (input.status) {
    case DecimalInput::Ok:
      return VELQOR_OK;
    case DecimalInput::NullData:
      recordError(item, ERR_CONVERSION_FAILED_NULL_BUFFER, index, hosttype_tostr(hostType), sqlTypeName());
      break;
    case DecimalInput::BadIndicatorWord:
      recordError(item, ERR_DECIMAL_INDICATOR_INVALID, index);
      break;
    case DecimalInput::BadDefinition:
      recordError(item, ERR_DECIMAL_DEFINITION_INVALID, index, int(input.digits), int(input.scale));
      break;
    case DecimalInput::BadPacked:
      recordError(item, ERR_INVALID_NUMERIC_VALUE, index, hosttype_tostr(hostType), sqlTypeName());
      break;
    case DecimalInput::BadLength:
      // This message takes the length before the index; the others start with the index.
      recordError(item, ERR_DECIMAL_FLOAT_LENGTH_UNSUPPORTED, int(input.length), index);
      break;
    case DecimalInput::BadNumeric:
      recordError(item, ERR_CONVERSION_FAILED, index, hosttype_tostr(VELQOR_HOSTTYPE_NUMERIC), sqlTypeName());
      break;
  }
  return VELQOR_NOT_OK;
}

}  // namespace Conversion
}  // namespace VELQOR
