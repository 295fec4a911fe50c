/*
 * Lays out text in caller buffers and keeps mion exceptions from leaving. Formatting by encoding
 * number is passed on to the legacy formatter. For a double, ecvt_r yields a digit string and the
 * decimal point position d, and the sign, point, zeros and exponent are then placed by hand around
 * those digits. Magnitudes of 1 and above and those below 1 take separate paths, each testing the
 * space before it writes digits.
 */
#include "Interfaces/Foundation/Encoding/FormattedOutput.hpp"

#include <cmath>
#include <cstring>

#include "Interfaces/Foundation/Encoding/LegacyEncoding.hpp"
#include "Interfaces/Foundation/Encoding/LegacyPrintf.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/float_text.hpp"

namespace support {
namespace UC {

namespace {

// Decimal digits of a non-negative exponent; their count.
std::size_t exponentText(int e, char* out) noexcept {
  // Digits come out lowest first and are then reversed: 20 gives 0, 2 and then "20". The do loop
  // makes 0 yield one digit. No terminator is added, so callers use the count.
  char reversed[12];
  std::size_t n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + e % 10);
    e /= 10;
  } while (e != 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

}  // namespace

int vsnprintf_unicode(int encoding, void* buffer, std::size_t size, const char* format, va_list args) noexcept {
  try {
    return legacy::sp77_vsprintfCommon(legacy::get_legacy_encoding(encoding), buffer, size, format, args);
  } catch (const mion::exception& e) {
    // The exception ends here, so it is marked as processed before 0 is returned.
    e.mark_processed();
    return 0;
  }
}

char* doubleToString(double v, int precision, char* buffer, std::size_t size, double lower, double upper) noexcept {
  if (precision < 2 || size < 3 || buffer == nullptr || !std::isfinite(v)) return nullptr;
  const double magnitude = std::fabs(v);
  // The generator cuts its digits: below 1 one more is asked for, and the
  // text shows precision of them.
  const bool belowOne = magnitude < 1.0;
  const int n = precision + (belowOne ? 1 : 0);
  char digits[64];
  // Leaves room for the terminator, so n is at most 63.
  if (n + 1 > static_cast<int>(sizeof digits)) return nullptr;
  int d = 0;
  int negative = 0;
  if (mion::ecvt_r(v, n, &d, &negative, digits, sizeof digits) == nullptr) return nullptr;
  const std::size_t available = std::strlen(digits);
  // Digit i of the generator, zeros past its end.
  auto digit = [&](std::size_t i) { return i < available ? digits[i] : '0'; };
  const std::size_t sign = v < 0 ? 1 : 0;
  char* o = buffer;
  // The sign goes out before the later space checks, so a null result can leave a minus in the
  // buffer.
  if (sign != 0) *o++ = '-';

  if (!belowOne) {
    // 123.45 with precision 5 has n = 5 and d = 3, giving "123.45". The 1 is the point; the strict
    // comparison keeps a byte for the terminator.
    if (d < n && sign + static_cast<std::size_t>(n) + 1 < size) {
      for (int i = 0; i < n; ++i) {
        if (i == d) *o++ = '.';
        *o++ = digit(static_cast<std::size_t>(i));
      }
      *o = '\0';
      return buffer;
    }
    char exponent[12];
    const std::size_t e = exponentText(d - 1, exponent);
    // first digit, ".", mantissa digits, "e+", exponent, terminator
    const std::size_t fixedPart = sign + 2 + 2 + e + 1;
    if (fixedPart > size) return nullptr;
    std::size_t mantissa = static_cast<std::size_t>(n - 1);
    // The mantissa shrinks to the space left, possibly to no digits after the point.
    if (fixedPart + mantissa > size) mantissa = size - fixedPart;
    *o++ = digit(0);
    *o++ = '.';
    for (std::size_t i = 1; i <= mantissa; ++i) *o++ = digit(i);
    *o++ = 'e';
    *o++ = '+';
    std::memcpy(o, exponent, e);
    o[e] = '\0';
    return buffer;
  }

  const auto p = static_cast<std::size_t>(precision);
  // Relies on cut digits: 0.9999 rounded up would make d 1, and -d would wrap to a huge count.
  const std::size_t zeros = static_cast<std::size_t>(-d);
  if (magnitude > lower && magnitude < upper && sign + 2 + zeros + p < size) {
    *o++ = '0';
    *o++ = '.';
    for (std::size_t i = 0; i < zeros; ++i) *o++ = '0';
    for (std::size_t i = 0; i < p; ++i) *o++ = digit(i);
    *o = '\0';
    return buffer;
  }
  char exponent[12];
  // With d = 0 the text needs no exponent. Unlike the path for 1 and above, digits are not dropped
  // to fit.
  const std::size_t e = d == 0 ? 0 : exponentText(-d, exponent);
  if (sign + 2 + p + (e != 0 ? 2 + e : 0) >= size) return nullptr;
  *o++ = '0';
  *o++ = '.';
  for (std::size_t i = 0; i < p; ++i) *o++ = digit(i);
  if (e != 0) {
    *o++ = 'e';
    *o++ = '-';
    std::memcpy(o, exponent, e);
    o += e;
  }
  *o = '\0';
  return buffer;
}

}  // namespace UC
}  // namespace support
