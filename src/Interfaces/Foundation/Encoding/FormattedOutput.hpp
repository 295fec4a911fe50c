// Message formatting by encoding number, and the text form of doubles that
// the output converters give back as character data.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace support {
namespace UC {

// LegacyPrintf.hpp's formatter into the encoding of that number; an
// exception raised while formatting gives 0.
int vsnprintf_unicode(int encoding, void* buffer, std::size_t size, const char* format, va_list args) noexcept;

// precision significant digits of v (cut, not rounded) in fixed notation when
// lower < |v| < upper and the text fits, else with an exponent: 1.5e+20 style
// for |v| >= 1, 0.25e-19 style below. Returns buffer, or null when precision
// is below 2, size below 3, v is not finite or the text cannot fit.
char* doubleToString(double v, int precision, char* buffer, std::size_t size, double lower, double upper) noexcept;

}  // namespace UC
}  // namespace support
