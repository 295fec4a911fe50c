/*
 * Looks up the table row of an error code and prints its message, filled in with the caller's
 * arguments, into a fixed buffer; vsnprintf cuts a longer message and still ends it with a zero
 * byte.
 */
#include "Interfaces/VELQOR/Conversion/Translators/ClientErrorText.hpp"

#include <cstdarg>
#include <cstdio>

namespace VELQOR {
namespace Conversion {

const internal::ErrorData& ClientErrorText::format(char (&text)[MaxLength + 1], int code, ...) noexcept {
  const internal::ErrorData& row = internal::lookupErrorData(static_cast<ErrorCode>(code));
  va_list args;
  va_start(args, code);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(text, sizeof text, row.messageFormat, args);
#pragma GCC diagnostic pop
  va_end(args);
  return row;
}

}  // namespace Conversion
}  // namespace VELQOR
