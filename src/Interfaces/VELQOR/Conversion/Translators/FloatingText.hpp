// Number texts read as doubles the same way whatever the process locale.
#pragma once

namespace VELQOR {
namespace Conversion {

// The nearest double of a zero-terminated text that passed
// isValidDecimalNumberString with '.' as its separator; false when its
// magnitude is beyond the double range. Values below it become zero or
// subnormal.
[[nodiscard]] bool parseDecimalNumber(const char* text, double& value) noexcept;

}  // namespace Conversion
}  // namespace VELQOR
