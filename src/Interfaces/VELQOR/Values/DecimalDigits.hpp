// Digit tables and the 128-bit digit work shared by the decimal and the
// fixed-point value types: digits are added up from precomputed multiples and
// split off by halves, so no 128-bit multiply or divide is ever called.
#pragma once

#include <cstdint>

namespace VELQOR {

// Row p, column d: d x 10^p, for p = 0 to 18.
extern const std::uint64_t LO_DIGIT_VALUE[19][10];
// Row p - 19, column d: d x 10^p for p = 19 to 37, as {high, low}.
extern const std::uint64_t HI_LO_DIGIT_VALUE[19][10][2];
// Entry 10 r + s: {(r 2^64 + s) / 10, (r 2^64 + s) mod 10}.
extern const std::uint64_t DecQuotientRemainders[100][2];

namespace DecimalDigits {

// Up to 39 digits of a 128-bit magnitude.
constexpr int MaxDigits = 39;

// Writes the decimal digits (values 0-9) of high:low, most significant first,
// without leading zeros; 0 gives no digit. Returns the count.
int split(std::uint64_t high, std::uint64_t low, unsigned char* digits) noexcept;

// Adds digit x 10^position (position 0 to 37) to high:low with carry.
inline void addDigit(std::uint64_t& high, std::uint64_t& low, unsigned digit, int position) noexcept {
  std::uint64_t addHigh = 0;
  std::uint64_t addLow = 0;
  if (position < 19) {
    addLow = LO_DIGIT_VALUE[position][digit];
  } else {
    addHigh = HI_LO_DIGIT_VALUE[position - 19][digit][0];
    addLow = HI_LO_DIGIT_VALUE[position - 19][digit][1];
  }
  const std::uint64_t sum = low + addLow;
  high += addHigh + (sum < low ? 1 : 0);
  low = sum;
}

// 10^p as {high, low} for p = 0 to 38.
void powerOfTen(int p, std::uint64_t& high, std::uint64_t& low) noexcept;

// high:low >= 10^p (p 0 to 38).
[[nodiscard]] bool atLeastPowerOfTen(std::uint64_t high, std::uint64_t low, int p) noexcept;

}  // namespace DecimalDigits
}  // namespace VELQOR
