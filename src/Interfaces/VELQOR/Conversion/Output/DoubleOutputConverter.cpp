/*
 * Converts binary floating-point values to the host type asked for. convertFloatingValue picks the
 * type code, convertFrom the host, and the specialisation chosen calls floatingOutput, which tests
 * for NULL, widens REAL to double and branches on the host at compile time. The helpers then work
 * on that double and take a flag where a REAL needs other treatment. Values a host cannot hold are
 * raised as errors that carry the value's text, while a fraction dropped for an integer host is
 * only reported in the return code.
 */
#include "Interfaces/VELQOR/Conversion/Output/DoubleOutputConverter.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "Interfaces/VELQOR/Conversion/Output/DecimalHosts.hpp"
#include "Interfaces/VELQOR/Conversion/Output/GenericOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/HostInteger.hpp"
#include "Interfaces/VELQOR/Conversion/Output/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ValueMetaData.hpp"
#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "Interfaces/VELQOR/Values/SQLNumeric.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// printf's %g / %G with the given precision, in no locale.
int generalText(double x, int precision, bool upper, char* text, std::size_t size) noexcept {
  // std::to_chars writes no terminator, so one byte of the buffer is held back for it.
  char* end = text + size - 1;
  char* p = std::to_chars(text, end, x, std::chars_format::general, precision).ptr;
  *p = 0;
  if (std::isnan(x)) {
    // printf writes no sign payload detail: "nan" or "-nan".
    p = text;
    if (std::signbit(x)) {
      *p++ = '-';
    }
    std::memcpy(p, "nan", 4);
    p += 3;
  }
  // Raises the exponent letter and the words for infinity and NaN: 1e+20 becomes 1E+20.
  if (upper) {
    for (char* c = text; c < p; ++c) {
      if (*c >= 'a' && *c <= 'z') {
        *c = char(*c - 'a' + 'A');
      }
    }
  }
  return int(p - text);
}

// The message text of an out-of-range value: the stream form (6 digits,
// lower case) or the "%G" form.
[[noreturn]] void raiseOutOfRange(double x, bool printfForm, const ConversionOptions& options) {
  char text[64];
  generalText(x, 6, printfForm, text, sizeof text);
  raiseNumericOverflow(text, options);
}

template <class T>
struct IntegerLimits {
  static constexpr double min = double(std::numeric_limits<T>::min());
  // The largest value as a double: exact up to 32 bits; for 64 bits the
  // first double above the range is 2^63 or 2^64, max + 1.
  static constexpr bool exact = sizeof(T) < 8;
  static constexpr double max = double(std::numeric_limits<T>::max());
  // Halving first keeps the sum inside T: for a signed 64-bit T, max / 2 + 1 is 2^62, and doubling
  // it as a double gives exactly 2^63. double(max) rounds up to that same 2^63, so a test with x >
  // max would let 2^63 through to an undefined cast.
  static constexpr double bound = 2.0 * double(std::numeric_limits<T>::max() / 2 + 1);
  static bool above(double x) noexcept { return exact ? x > max : x >= bound; }
};

// Range tested on the value itself, fraction included; a NaN is out of
// every range (converting it would be undefined). A dropped fraction is
// reported as VELQOR_DATA_TRUNC, as DECIMAL and FIXED report it.
template <int Code, int Host>
VELQOR_Retcode toInteger(double x, HostValue& host, const ConversionOptions& options) {
  using T = typename HostInteger<Host>::type;
  constexpr bool wide = sizeof(T) == 8;
  // A NaN compares false with both limits below, so it needs this test of its own.
  if (std::isnan(x)) {
    raiseOutOfRange(x, true, options);
  }
  // For UINT1, 255.5 and -0.5 are both refused here, although cutting the fraction would give 255
  // and 0.
  if (x < IntegerLimits<T>::min || IntegerLimits<T>::above(x)) {
    // DOUBLE into the 64-bit hosts names the boundary value in "%G" form.
    const bool boundary = Code == 7 && wide && x == IntegerLimits<T>::bound;
    raiseOutOfRange(x, boundary, options);
  }
  // 3.7 is stored as 3 and -3.7 as -3, both with VELQOR_DATA_TRUNC.
  const double truncated = std::trunc(x);
  storeHost(host, static_cast<T>(truncated));
  return truncated != x ? VELQOR_DATA_TRUNC : VELQOR_OK;
}

// Infinity exceeds the largest float and is raised, while a NaN fails both comparisons and is
// stored as a NaN. A nonzero value below the smallest normal float, such as 1e-40, becomes 0 with
// VELQOR_DATA_TRUNC. Ordinary rounding to float is not reported.
VELQOR_Retcode toFloat(double x, HostValue& host, const ConversionOptions& options) {
  const double magnitude = std::fabs(x);
  if (magnitude > double(std::numeric_limits<float>::max())) {
    raiseOutOfRange(x, true, options);
  }
  if (x != 0.0 && magnitude < double(std::numeric_limits<float>::min())) {
    storeHost(host, 0.0f);
    return VELQOR_DATA_TRUNC;
  }
  storeHost(host, static_cast<float>(x));
  return VELQOR_OK;
}

// A REAL goes back to float, which loses nothing because x was widened from one, so that Decimal
// is built from the float and not from its longer double expansion.
Decimal decimalOf(double x, bool real, const ConversionOptions& options) {
  bool failed = false;
  const Decimal value = real ? Decimal(static_cast<float>(x), failed) : Decimal(x, failed);
  if (failed) {
    raiseConversionError(__FILE__, __LINE__, ERR_INVALID_NUMERIC_VALUE, options, false);
  }
  return value;
}

// The column's length and fraction give the target precision and scale; without metadata 38 and
// 0x7fff are passed. Truncation is turned into VELQOR_OK, so a caller does not learn of dropped
// digits. The length indicator is already set when an overflow is raised.
VELQOR_Retcode toNumeric(double x, bool real, HostValue& host, const ConversionOptions& options) {
  const Decimal value = decimalOf(x, real, options);
  const int precision = options.columnMetaData != nullptr ? options.columnMetaData->length : 38;
  const int scale = options.columnMetaData != nullptr ? int(options.columnMetaData->fraction) : 0x7fff;
  const VELQOR_Retcode result =
      SQLNumeric::decimalToNumeric(*static_cast<SQL_NUMERIC_STRUCT*>(host.data), value, precision, scale);
  setLengthIndicator(host, std::int64_t(sizeof(SQL_NUMERIC_STRUCT)));
  if (result == VELQOR_OVERFLOW) {
    raiseOutOfRange(x, true, options);
  }
  return result == VELQOR_DATA_TRUNC ? VELQOR_OK : result;
}

// Seventeen significant digits ("%16.16e") into the packed writer; dropped
// fraction digits are not reported.
VELQOR_Retcode toPacked(double x, int hostType, HostValue& host, const ConversionOptions& options) {
  std::int64_t precision = 0;
  std::int64_t scale = 0;
  std::int64_t byteLength = 0;
  packedTarget(hostType, host, precision, scale, byteLength, options);
  if (!std::isfinite(x)) {
    // No digits to write: an error rather than a made-up number.
    raiseOutOfRange(x, true, options);
  }
  char text[64];
  // The text has one digit, a point, sixteen digits and an exponent. 123.45 gives
  // 1.2345000000000000e+02, so seventeen digits are collected, and point 1 plus exponent 2 puts
  // the decimal point after the third digit.
  char* const end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 16).ptr;
  const char* p = text;
  while (p < end && (*p == '-' || *p == '0')) {
    ++p;
  }
  // The loop above skips the sign and a leading zero, which only the value zero has in this form.
  // Zero thus stops at the point character and gets position 0; other values have one digit before
  // the point.
  const int point = (p < end && *p >= '0' && *p <= '9') ? 1 : 0;
  std::uint8_t digits[24];
  std::uint64_t n = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') {
      digits[n++] = std::uint8_t(*p - '0');
    }
    ++p;
  }
  int exponent = 0;
  if (p < end) {
    ++p;
    // std::from_chars accepts a minus sign but no plus sign, so the plus is stepped over.
    if (*p == '+') {
      ++p;
    }
    std::from_chars(p, end, exponent);
  }
  // The digits carry no sign, so it is passed apart; x < 0 makes a negative zero come out as
  // non-negative.
  return GenericOutputConverter::translateDecimalOutputData(digits, n, point + exponent, x < 0, host, precision, scale,
                                                            byteLength, options, true);
}

template <int Code, int Host>
VELQOR_Retcode floatingOutput(const DatabaseValue& value, HostValue& host, const ConversionOptions& options) {
  constexpr bool real = Code == 6;
  constexpr int width = real ? 4 : 8;
  static constexpr unsigned char nullPattern[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // The NULL pattern is also a NaN bit pattern, so it must be tested before the bytes are read as
  // a number. Other NaNs go on as values. For NULL only the length indicator is set, to -1, and
  // host.data is left alone.
  if (std::memcmp(value.data, nullPattern, width) == 0) {
    setLengthIndicator(host, -1);
    return VELQOR_OK;
  }
  const double x = real ? double(readLittleEndian<float>(value.data)) : readLittleEndian<double>(value.data);
  if constexpr (Host == VELQOR_HOSTTYPE_DOUBLE) {
    storeHost(host, x);
    return VELQOR_OK;
  } else if constexpr (Host == VELQOR_HOSTTYPE_FLOAT) {
    // The range test relies on the host codes from UINT1 to INT8 being just the integer hosts,
    // since toInteger needs a HostInteger type for each.
    return toFloat(x, host, options);
  } else if constexpr (Host >= VELQOR_HOSTTYPE_UINT1 && Host <= VELQOR_HOSTTYPE_INT8) {
    return toInteger<Code, Host>(x, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_DECFLOAT_IBM || Host == VELQOR_HOSTTYPE_DECFLOAT_INTEL) {
    // Only 8 bytes, or 16 and more, are accepted; a size such as 12 is raised with the size in the
    // error.
    if (host.size != 8 && host.size < 16) {
      raiseConversionError(__FILE__, __LINE__, ERR_DECIMAL_FLOAT_LENGTH_UNSUPPORTED, options,
                           static_cast<std::int32_t>(host.size));
    }
    return deliverDecimalFloat(decimalOf(x, real, options), Host == VELQOR_HOSTTYPE_DECFLOAT_IBM, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_NUMERIC) {
    return toNumeric(x, real, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_DECIMAL || Host == VELQOR_HOSTTYPE_QUV_PACKED_8_3) {
    return toPacked(x, Host, host, options);
  } else {
    char text[128];
    const int length = floatingPointText(x, real, text);
    return copyTextToHost<Host>(text, length, host, options.nullTerminate);
  }
}

}  // namespace

// Both bounds are exclusive, so 0 and 1e15 take the general form and give "0" and "1E+15". A NaN
// fails the comparisons and ends there too.
int floatingPointText(double x, bool real, char* text) noexcept {
  const double magnitude = std::fabs(x);
  if (magnitude > 1e-15 && magnitude < 1e15) {
    if (!real) {
      // Without a precision std::to_chars writes the shortest digits that read back to x. This
      // branch writes no terminating zero, so callers go by the returned length.
      return int(std::to_chars(text, text + 127, x, std::chars_format::fixed).ptr - text);
    }
    // A widened REAL shows 16 significant digits of its double (0.1f gives
    // 0.1000000014901161), trailing fraction zeros dropped.
    char scientific[32];
    // The scientific form is written only to learn the decimal exponent, after rounding to 16
    // digits.
    const char* s = std::to_chars(scientific, scientific + sizeof scientific, x, std::chars_format::scientific, 15).ptr;
    const char* e = static_cast<const char*>(std::memchr(scientific, 'e', std::size_t(s - scientific)));
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), s, exponent);
    // One digit before the point and 15 after make 16 in scientific form, so the fixed form needs
    // 15 minus the exponent. For 0.1f the exponent is -1, hence 16 decimals; for 2.5f it is 0,
    // hence 15.
    const int decimals = exponent < 15 ? 15 - exponent : 0;
    char* p = std::to_chars(text, text + 127, x, std::chars_format::fixed, decimals).ptr;
    // Zeros are dropped only behind a decimal point, otherwise a whole number would lose its own.
    // 2.500000000000000 becomes 2.5, and 2.000000000000000 first becomes "2." and then loses its
    // point.
    if (std::memchr(text, '.', std::size_t(p - text)) != nullptr) {
      while (p - text > 1 && p[-1] == '0') --p;
      if (p - text > 1 && p[-1] == '.') --p;
    }
    *p = 0;
    return int(p - text);
  }
  return generalText(x, real ? 6 : 15, true, text, 128);
}

// The host list drives the declarations, these definitions and the cases of convertFrom alike. A
// host added to it without a branch in floatingOutput would land in the text branch.
#define QESA_DEFINE_CONVERTER(code, host)                                                                 \
  template <>                                                                                             \
  VELQOR_Retcode convertDatabaseToHostValue<code, host>(const DatabaseValue& value, HostValue& hostValue, \
                                                        const ConversionOptions& options) {               \
    return floatingOutput<code, host>(value, hostValue, options);                                         \
  }
QESA_FLOAT_HOSTS(QESA_DEFINE_CONVERTER, 6)
QESA_FLOAT_HOSTS(QESA_DEFINE_CONVERTER, 7)
#undef QESA_DEFINE_CONVERTER

namespace {

template <int Code>
VELQOR_Retcode convertFrom(int hostType, const DatabaseValue& value, HostValue& host,
                           const ConversionOptions& options) {
#define QESA_CASE(code, hostCode) \
  case hostCode:                  \
    return convertDatabaseToHostValue<code, hostCode>(value, host, options);
  switch (hostType) {
    QESA_FLOAT_HOSTS(QESA_CASE, Code)
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8:
      return convertDatabaseToHostValue<Code, VELQOR_HOSTTYPE_ASCII>(value, host, options);
    default:
      break;
  }
#undef QESA_CASE
  // This call must not return, as no return statement follows it.
  raiseConversionError(__FILE__, __LINE__, ERR_INVALID_HOST_TYPE, options, false);
}

}  // namespace

VELQOR_Retcode convertFloatingValue(int code, int hostType, const DatabaseValue& value, HostValue& host,
                                    const ConversionOptions& options) {
  // Any code other than 6 is read as an 8-byte DOUBLE.
  return code == 6 ? convertFrom<6>(hostType, value, host, options) : convertFrom<7>(hostType, value, host, options);
}

}  // namespace Conversion
}  // namespace VELQOR
