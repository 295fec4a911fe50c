/*
 * Builds, at compile time, the 256-entry table behind isFixedLength and getInputValueLength.
 * Length-prefixed codes get -1 and the others their byte count, so both queries are one array
 * read.
 */
#include "api/Communication/Protocol/DataTypeCodeType.hpp"

namespace Communication::Protocol {

namespace {

// NULL-marked codes reach the default: 9 is length-prefixed, but 0x80 | 9 = 137 counts as fixed,
// with no value bytes.
constexpr bool isFixedLengthCode(unsigned char code) {
  switch (code) {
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
    case 48:
    case 49:
    case 51:
    case 52:
    case 53:
    case 55:
    case 74:
    case 75:
    case 90:
      return false;
    default:
      return true;
  }
}

constexpr int fixedValueLength(unsigned char code) {
  switch (static_cast<DataTypeCodeEnum>(code)) {
    case DataTypeCodeEnum::TinyInt:
    case DataTypeCodeEnum::Boolean:
      return 1;
    case DataTypeCodeEnum::SmallInt:
      return 2;
    case DataTypeCodeEnum::Int:
    case DataTypeCodeEnum::Real:
    case DataTypeCodeEnum::Date:
    case DataTypeCodeEnum::Time:
    case DataTypeCodeEnum::DayDate:
    case DataTypeCodeEnum::SecondTime:
      return 4;
    case DataTypeCodeEnum::BigInt:
    case DataTypeCodeEnum::Double:
    case DataTypeCodeEnum::Timestamp:
    case DataTypeCodeEnum::LongDate:
    case DataTypeCodeEnum::SecondDate:
    case DataTypeCodeEnum::Fixed8:
      return 8;
    case DataTypeCodeEnum::Clob:
    case DataTypeCodeEnum::NClob:
    case DataTypeCodeEnum::Blob:
      return 9;  // the LOB input descriptor
    case DataTypeCodeEnum::Fixed12:
      return 12;
    case DataTypeCodeEnum::Decimal:
    case DataTypeCodeEnum::Fixed16:
      return 16;
    // Unlisted codes count as having no value bytes.
    default:
      return 0;
  }
}

constexpr DataTypeCodeType::LengthTable makeLengthTable() {
  DataTypeCodeType::LengthTable table{};
  // The counter is an int because an unsigned char would wrap at 255 and loop forever.
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<unsigned char>(code);
    table.bytes[code] = static_cast<signed char>(isFixedLengthCode(c) ? fixedValueLength(c) : -1);
  }
  return table;
}

}  // namespace

// constinit makes the build fail if the table needed run-time setup, so static initialisers
// elsewhere can use it.
constinit const DataTypeCodeType::LengthTable DataTypeCodeType::InputValueLengths = makeLengthTable();

}  // namespace Communication::Protocol
