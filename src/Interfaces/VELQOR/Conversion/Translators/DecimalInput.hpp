// Decimal host values decoded into the library's decimal: packed decimals
// described by their indicator word (0x4000 in bits 16-31, digits in bits
// 8-15, fraction digits in bits 0-7), IEEE 754-2008 decimal floating point
// and ODBC numeric structures. Shared by the string and integer translators.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"

namespace VELQOR {
namespace Conversion {

struct DecimalInput {
  enum Status { Ok, NullData, BadIndicatorWord, BadDefinition, BadPacked, BadLength, BadNumeric };
  Status status = Ok;
  unsigned digits = 0;
  unsigned scale = 0;
  std::int64_t length = 0;  // a decimal floating-point length refused
};

constexpr std::uint32_t Packed_8_3_Word = 0x40000F03;
constexpr std::uint32_t Packed_15_3_Word = 0x40001D03;
constexpr std::uint32_t QuvTimestampWord = 0x40000F00;

[[nodiscard]] inline bool isDecimalIndicatorWord(std::uint32_t word) noexcept {
  return (word & 0xFFFF0000u) == 0x40000000u;
}

// (digits + 2) / 2 bytes of packed BCD, the sign in the last low nibble.
DecimalInput decodePacked(const unsigned char* data, std::uint32_t word, Decimal& value) noexcept;
// 8 or 16 bytes (the indicator's value when given, else the buffer length),
// densely packed (ibm) or binary integer encoded.
DecimalInput decodeDecFloat(const unsigned char* data, const std::int64_t* indicator, std::int64_t bufferLength,
                            bool ibm, Decimal& value) noexcept;
DecimalInput decodeNumeric(const SQL_NUMERIC_STRUCT& numeric, int scale, Decimal& value) noexcept;

}  // namespace Conversion
}  // namespace VELQOR
