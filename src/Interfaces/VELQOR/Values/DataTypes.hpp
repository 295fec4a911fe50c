// Display names of host types and SQL types: every translator and output
// conversion error names its types through these, so the texts are fixed.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_SQLType.hpp"

namespace VELQOR {

// Never null; "UNKNOWN" for an unnamed or out-of-range value.
[[nodiscard]] const char* hosttype_tostr(VELQOR_HostType type) noexcept;
[[nodiscard]] const char* sqltype_tostr(VELQOR_SQLType type) noexcept;

// The length indicator of a DECIMAL host buffer: 0x4000 in bits 16-31, the
// digit count in bits 8-15 and the fraction digits in bits 0-7.
constexpr std::int64_t DecimalLengthWordMark = 0x4000;
[[nodiscard]] constexpr std::int64_t decimalLengthWord(unsigned digits, unsigned fraction) noexcept {
  return (DecimalLengthWordMark << 16) | (std::int64_t(digits & 0xFF) << 8) | std::int64_t(fraction & 0xFF);
}
[[nodiscard]] constexpr bool isDecimalLengthWord(std::int64_t indicator) noexcept {
  return ((indicator >> 16) & 0xFFFF) == DecimalLengthWordMark;
}
[[nodiscard]] constexpr unsigned decimalDigits(std::int64_t word) noexcept { return unsigned((word >> 8) & 0xFF); }
[[nodiscard]] constexpr unsigned decimalFraction(std::int64_t word) noexcept { return unsigned(word & 0xFF); }
// Bytes of packed decimal for that many digits.
[[nodiscard]] constexpr unsigned decimalBufferBytes(unsigned digits) noexcept { return (digits + 2) / 2; }

}  // namespace VELQOR
