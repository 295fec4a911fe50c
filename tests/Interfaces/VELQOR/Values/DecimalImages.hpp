#pragma once
// BID images of coefficient x 10^exponent for decimal tests: GCC's own decimal
// types where the compiler has them (an encoder independent of ours), else the
// plain BID layout of a small coefficient (sign, biased exponent, coefficient).

#include <cstdint>
#include <cstring>

#include "Interfaces/VELQOR/Values/DecimalLibrary.hpp"

#if defined(__GNUC__) && !defined(__clang__)
#include <decimal/decimal>
#define QESA_HAVE_GCC_DECIMAL 1
#endif

namespace VELQOR::test {

inline DecimalLibrary::BID_UINT128 bid128Image(long long coefficient, int exponent) {
  DecimalLibrary::BID_UINT128 bid;
#ifdef QESA_HAVE_GCC_DECIMAL
  const std::decimal::decimal128 value = std::decimal::make_decimal128(coefficient, exponent);
  std::memcpy(&bid, &value, 16);
#else
  const bool negative = coefficient < 0;
  bid.w[0] = negative ? 0 - static_cast<std::uint64_t>(coefficient) : static_cast<std::uint64_t>(coefficient);
  bid.w[1] = (std::uint64_t(negative) << 63) | (std::uint64_t(exponent + 6176) << 49);
#endif
  return bid;
}

inline std::uint64_t bid64Image(long long coefficient, int exponent) {
  std::uint64_t image = 0;
#ifdef QESA_HAVE_GCC_DECIMAL
  const std::decimal::decimal64 value = std::decimal::make_decimal64(coefficient, exponent);
  std::memcpy(&image, &value, 8);
#else
  const bool negative = coefficient < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(coefficient) : static_cast<std::uint64_t>(coefficient);
  image = (std::uint64_t(negative) << 63) | (std::uint64_t(exponent + 398) << 53) | magnitude;
#endif
  return image;
}

}  // namespace VELQOR::test
