/*
 * Parses a number text through a "C" locale handle that is created once, with the process locale's
 * strtod as fallback if the handle cannot be made.
 */
#include "Interfaces/VELQOR/Conversion/Translators/FloatingText.hpp"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace VELQOR {
namespace Conversion {

bool parseDecimalNumber(const char* text, double& value) noexcept {
  static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
  errno = 0;
  const double number = c != locale_t(nullptr) ? strtod_l(text, nullptr, c) : std::strtod(text, nullptr);
  // Underflow can set ERANGE too: 1e-400 becomes 0 and is accepted.
  if (errno == ERANGE && std::isinf(number)) return false;
  value = number;
  return true;
}

}  // namespace Conversion
}  // namespace VELQOR
