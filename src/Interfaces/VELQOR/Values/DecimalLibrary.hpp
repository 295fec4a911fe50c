// The few entry points of the Intel decimal floating-point library that the
// decimal and fixed-point value types use. The library is linked in its
// by-value build (arguments and results by value, rounding mode and status
// word passed on every call); the shim always rounds to nearest, ties to
// even, and hands back the status word of the one call.
#pragma once

#include <cstdint>

namespace VELQOR {
namespace DecimalLibrary {

// A decimal128 image: w[0] the low word, w[1] the high word.
struct alignas(16) BID_UINT128 {
  std::uint64_t w[2];
};

// Status flags of the library that the value types look at.
enum : unsigned {
  StatusInvalid = 0x01,
  StatusOverflow = 0x08,
  StatusInexact = 0x20,
};

[[nodiscard]] BID_UINT128 internal_binary64_to_bid128(double value, unsigned& status) noexcept;
[[nodiscard]] BID_UINT128 internal_binary32_to_bid128(float value, unsigned& status) noexcept;
// value carried to the exponent of quantum.
[[nodiscard]] BID_UINT128 internal_bid128_quantize(BID_UINT128 value, BID_UINT128 quantum, unsigned& status) noexcept;
[[nodiscard]] std::uint64_t internal_bid128_to_bid64(BID_UINT128 value, unsigned& status) noexcept;
// Exact: every decimal64 is a decimal128.
[[nodiscard]] BID_UINT128 internal_bid64_to_bid128(std::uint64_t value) noexcept;
[[nodiscard]] BID_UINT128 internal_bid_to_dpd128(BID_UINT128 value) noexcept;
[[nodiscard]] BID_UINT128 internal_bid_dpd_to_bid128(BID_UINT128 value) noexcept;
[[nodiscard]] std::uint64_t internal_bid_to_dpd64(std::uint64_t value) noexcept;
[[nodiscard]] std::uint64_t internal_bid_dpd_to_bid64(std::uint64_t value) noexcept;

}  // namespace DecimalLibrary
}  // namespace VELQOR
