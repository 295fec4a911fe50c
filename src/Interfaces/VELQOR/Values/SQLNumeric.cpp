/*
 * Converts between the ODBC numeric record and decimal128 values, and parses plain decimal text
 * into the same record. The record keeps sign, scale and a little-endian magnitude apart, while a
 * Decimal packs sign, biased exponent and coefficient into two words, so a scale becomes a negated
 * exponent and back. The functions share no state and report failure through their return codes.
 */
#include "Interfaces/VELQOR/Values/SQLNumeric.hpp"

#include <cstdint>

namespace VELQOR {
namespace SQLNumeric {

VELQOR_Retcode decimalToNumeric(SQL_NUMERIC_STRUCT& numeric, const Decimal& value, int precision, int scale) noexcept {
  numeric.precision = static_cast<std::uint8_t>(precision < 38 ? precision : 38);
  const int q = value.exponent();
  if (scale == 0x7fff) {
    if (q < -127 || q > 128) {
      return VELQOR_OVERFLOW;
    }
    // The check above keeps the negated exponent within a signed byte: 128 gives -128 and -127
    // gives 127.
    scale = -q;
  } else if (scale < -128 || scale > 127) {
    return VELQOR_OVERFLOW;
  }
  numeric.scale = static_cast<std::int8_t>(scale);
  Decimal scaled = value;
  VELQOR_Retcode result = VELQOR_OK;
  // With 15 and exponent -1, scale 1 needs no work, but scale 3 makes the sum 2 and forces a
  // rescale.
  if (q + scale != 0) {
    result = scaled.rescale(scale);
    if (result == VELQOR_OVERFLOW || result == VELQOR_NOT_OK) {
      return VELQOR_OVERFLOW;
    }
  }
  const std::uint64_t low = scaled.low();
  // The mask strips sign and exponent bits; the remaining 49 bits fill seven bytes, so val[15] is
  // 0.
  const std::uint64_t high = scaled.high() & ((std::uint64_t(1) << 49) - 1);
  for (int i = 0; i < 8; ++i) {
    numeric.val[i] = static_cast<std::uint8_t>(low >> (8 * i));
    numeric.val[8 + i] = i < 7 ? static_cast<std::uint8_t>(high >> (8 * i)) : 0;
  }
  numeric.sign = scaled.isNegative() ? 0 : 1;
  return result;
}

VELQOR_Retcode asciiStringToNumeric(SQL_NUMERIC_STRUCT& numeric, const char* text) noexcept {
  constexpr int MaxDigits = 38;
  auto blank = [](char c) { return c == ' ' || (c >= 9 && c <= 13); };
  const char* p = text;
  while (blank(*p)) {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  unsigned __int128 magnitude = 0;
  int kept = 0;
  int fraction = 0;
  bool anyDigit = false;
  bool point = false;
  for (; *p != 0 && !blank(*p); ++p) {
    if (*p == '.') {
      if (point) {
        return VELQOR_NOT_OK;
      }
      point = true;
      continue;
    }
    if (*p < '0' || *p > '9') {
      return VELQOR_NOT_OK;
    }
    anyDigit = true;
    const unsigned digit = unsigned(*p - '0');
    // Zeros after the point do count: "0.001" keeps three digits, giving magnitude 1 and scale 3.
    if (kept == 0 && digit == 0 && !point) {
      continue;  // leading zeros of the integer part
    }
    if (kept == MaxDigits) {
      if (!point) {
        return VELQOR_OVERFLOW;
      }
      continue;  // fraction digits beyond 38 in all are dropped
    }
    magnitude = magnitude * 10 + digit;
    ++kept;
    if (point) {
      ++fraction;
    }
  }
  while (blank(*p)) {
    ++p;
  }
  if (!anyDigit || *p != 0) {
    return VELQOR_NOT_OK;
  }
  // Nothing is written before this point, so rejected text leaves the record unchanged.
  numeric.precision = MaxDigits;
  numeric.scale = static_cast<std::int8_t>(fraction);
  numeric.sign = negative ? 0 : 1;
  for (int i = 0; i < 16; ++i) {
    numeric.val[i] = static_cast<std::uint8_t>(magnitude >> (8 * i));
  }
  return VELQOR_OK;
}

int numericToDecimal(Decimal& value, const SQL_NUMERIC_STRUCT& numeric, int scale) noexcept {
  __extension__ typedef unsigned __int128 magnitude_t;
  if (scale != 32767 && (scale < -6144 || scale > 6143)) {
    return 3;
  }
  if (numeric.val[15] != 0 || numeric.val[14] > 1) {
    return 3;
  }
  magnitude_t coefficient = 0;
  for (int i = 15; i >= 0; --i) {
    coefficient = (coefficient << 8) | numeric.val[i];
  }
  int exponent = -(scale == 32767 ? int(numeric.scale) : scale);
  // Stripping zeros before the limit test lets 10^34 pass as 1 with a raised exponent; 1250 at
  // scale 2 becomes 125 with exponent -1. The zero test keeps the loop from running forever.
  while (coefficient != 0 && coefficient % 10 == 0) {
    coefficient /= 10;
    ++exponent;
  }
  // 34 digits at most: from 10^34 on the 113 bits would hold no valid coefficient.
  constexpr magnitude_t Limit = magnitude_t(10000000000000000ULL) * 1000000000000000000ULL;
  if (coefficient >= Limit) {
    return 3;
  }
  if (exponent + Decimal::ExponentBias < 0 || exponent + Decimal::ExponentBias > 12287) {
    return 3;  // no decimal128 exponent
  }
  const bool negative = numeric.sign == 0 || numeric.sign == 2;
  // A coefficient below 10^34 stays under 2^113, so its high part cannot reach the exponent field
  // at bit 49.
  const std::uint64_t high = (negative ? std::uint64_t(1) << 63 : 0) |
                             (std::uint64_t(exponent + Decimal::ExponentBias) << 49) | std::uint64_t(coefficient >> 64);
  value = Decimal(std::uint64_t(coefficient), high);
  return 0;
}

}  // namespace SQLNumeric
}  // namespace VELQOR
