// Digit tables of the calendar code: the decimal digits of 0-99 for text and
// packed decimal, built at compile time.
#pragma once

#include <array>
#include <cstdint>

namespace mion {
namespace impl {

template <class F>
constexpr std::array<std::uint8_t, 100> makeTable100(F f) {
  std::array<std::uint8_t, 100> t{};
  for (unsigned i = 0; i < 100; ++i) t[i] = static_cast<std::uint8_t>(f(i));
  return t;
}

// For 0 to 99: the tens digit, the units digit, the units digit in the high nibble.
inline constexpr auto kTensDigit = makeTable100([](unsigned i) { return i / 10; });
inline constexpr auto kUnitsDigit = makeTable100([](unsigned i) { return i % 10; });
inline constexpr auto kUnitsHighNibble = makeTable100([](unsigned i) { return (i % 10) << 4; });

}  // namespace impl
}  // namespace mion
