// Formats the message of a row of the client error table with its printf
// arguments, as the error object stores it: at most MaxLength bytes.
#pragma once

#include <cstddef>

#include "Interfaces/Foundation/Error/ErrorData.hpp"

namespace VELQOR {
namespace Conversion {

struct ClientErrorText {
  static constexpr std::size_t MaxLength = 2048;
  // The row of the code (the unknown-error row for a code without one) and
  // its message formatted into text. The ErrorCode comes as the int it is
  // passed as: the parameter before the arguments must be of a type
  // promotion keeps.
  static const internal::ErrorData& format(char (&text)[MaxLength + 1], int code, ...) noexcept;
};

}  // namespace Conversion
}  // namespace VELQOR
