/*
 * Forwards each conversion to the C library with a fixed rounding mode and a status word set to 0
 * before the call. Flags therefore belong to a single call, and a caller that passes the same
 * variable twice must read it in between. The re-encodings between BID and DPD take neither
 * argument.
 */
#include "Interfaces/VELQOR/Values/DecimalLibrary.hpp"

using VELQOR::DecimalLibrary::BID_UINT128;

// The library's own names in its by-value build (bidgcc000): rounding mode
// and a status word pointer follow the numeric arguments where the operation
// can round or signal.
extern "C" {
// With C linkage the linker does not compare argument types, so these declarations must match the
// linked build exactly; a by-pointer build would link and then misread its arguments.
BID_UINT128 __binary64_to_bid128(double x, unsigned rounding, unsigned* status);
BID_UINT128 __binary32_to_bid128(float x, unsigned rounding, unsigned* status);
BID_UINT128 __bid128_quantize(BID_UINT128 x, BID_UINT128 y, unsigned rounding, unsigned* status);
std::uint64_t __bid128_to_bid64(BID_UINT128 x, unsigned rounding, unsigned* status);
BID_UINT128 __bid64_to_bid128(std::uint64_t x, unsigned* status);
BID_UINT128 __bid_to_dpd128(BID_UINT128 x);
BID_UINT128 __bid_dpd_to_bid128(BID_UINT128 x);
std::uint64_t __bid_to_dpd64(std::uint64_t x);
std::uint64_t __bid_dpd_to_bid64(std::uint64_t x);
}

namespace VELQOR {
namespace DecimalLibrary {

namespace {
constexpr unsigned RoundNearestEven = 0;
}

BID_UINT128 internal_binary64_to_bid128(double value, unsigned& status) noexcept {
  status = 0;
  return __binary64_to_bid128(value, RoundNearestEven, &status);
}

BID_UINT128 internal_binary32_to_bid128(float value, unsigned& status) noexcept {
  status = 0;
  return __binary32_to_bid128(value, RoundNearestEven, &status);
}

BID_UINT128 internal_bid128_quantize(BID_UINT128 value, BID_UINT128 quantum, unsigned& status) noexcept {
  status = 0;
  return __bid128_quantize(value, quantum, RoundNearestEven, &status);
}

std::uint64_t internal_bid128_to_bid64(BID_UINT128 value, unsigned& status) noexcept {
  status = 0;
  return __bid128_to_bid64(value, RoundNearestEven, &status);
}

BID_UINT128 internal_bid64_to_bid128(std::uint64_t value) noexcept {
  // The library wants a status pointer, but widening loses no digits, so callers get no flags.
  unsigned status = 0;
  return __bid64_to_bid128(value, &status);
}

BID_UINT128 internal_bid_to_dpd128(BID_UINT128 value) noexcept { return __bid_to_dpd128(value); }
BID_UINT128 internal_bid_dpd_to_bid128(BID_UINT128 value) noexcept { return __bid_dpd_to_bid128(value); }
std::uint64_t internal_bid_to_dpd64(std::uint64_t value) noexcept { return __bid_to_dpd64(value); }
std::uint64_t internal_bid_dpd_to_bid64(std::uint64_t value) noexcept { return __bid_dpd_to_bid64(value); }

}  // namespace DecimalLibrary
}  // namespace VELQOR
