// The client error table: one constant row per VELQOR::ErrorCode with the
// native code the application sees, the SQLSTATE (empty when the error has
// none) and a printf-style message format that uses only %d, %s and %.*s.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/ErrorCode.hpp"

namespace VELQOR {
namespace internal {

struct ErrorData {
  ErrorCode errorCode;
  std::int32_t nativeCode;
  const char* sqlState;
  const char* messageFormat;

  // Native codes -11099 to -11000 are warnings; every other one is an error.
  [[nodiscard]] constexpr bool isWarning() const noexcept { return nativeCode >= -11099 && nativeCode <= -11000; }
};

extern const ErrorData errordata[ErrorCodeCount];

// The row of the given code; a value without a row gives the row of
// ERR_UNKNOWN_ERROR (native code -10899, "Unknown error"). Never fails.
[[nodiscard]] const ErrorData& lookupErrorData(ErrorCode code) noexcept;

}  // namespace internal
}  // namespace VELQOR
