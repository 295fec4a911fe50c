#include "Interfaces/VELQOR/Conversion/Output/DecimalOutputConverter.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "Interfaces/VELQOR/Conversion/Output/DateTimeText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/DecimalHosts.hpp"
#include "Interfaces/VELQOR/Conversion/Output/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ValueMetaData.hpp"
#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "Interfaces/VELQOR/Values/SQLNumeric.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

constexpr std::uint32_t NoScale = 0x7fff;

// The fixed-scale text of a 64-bit coefficient composed on the stack: its
// digits (at most 20) and the zeros before them, then the scale's digits
// moved one place right for the point; beyond that scale the general path.
constexpr std::int64_t MaxFastScale = 31;

// Writes the 20 digits of c, zero-filled, to end - 20 to end; returns the
// count of c's own digits (0 for 0). Eight digits a step, in parallel.
inline int putCoefficientDigits(char* end, std::uint64_t c) noexcept {
  auto significant = [](std::uint64_t text, int below) {
    // The first digit that is not '0' is the lowest byte not 0x30.
    const std::uint64_t values = text - 0x3030303030303030ULL;
    return values == 0 ? below : below + 8 - std::countr_zero(values) / 8;
  };
  if (c < 100000000) {
    const std::uint64_t text = eightDigitText(std::uint32_t(c));
    std::memcpy(end - 8, &text, 8);
    return significant(text, 0);
  }
  const std::uint64_t high = c / 100000000;
  const std::uint64_t low = eightDigitText(std::uint32_t(c - high * 100000000));
  std::memcpy(end - 8, &low, 8);
  if (high < 100000000) {
    const std::uint64_t text = eightDigitText(std::uint32_t(high));
    std::memcpy(end - 16, &text, 8);
    return significant(text, 8);
  }
  const std::uint64_t top = high / 100000000;  // below 1845
  const std::uint64_t middle = eightDigitText(std::uint32_t(high - top * 100000000));
  std::memcpy(end - 16, &middle, 8);
  putTwoDigits(putTwoDigits(end - 20, std::uint32_t(top / 100)), std::uint32_t(top % 100));
  return 16 + (top >= 1000 ? 4 : top >= 100 ? 3 : top >= 10 ? 2 : 1);
}

// Bytes of the smallest unsigned integer that holds every p-digit number.
constexpr unsigned char ceiltable[41] = {0,  1,  1,  2,  2,  3,  3,  3,  4,  4,  5,  5,  5,  6,
                                         6,  7,  7,  8,  8,  8,  9,  9,  10, 10, 10, 11, 11, 12,
                                         12, 13, 13, 13, 14, 14, 15, 15, 15, 16, 16, 17, 17};

[[noreturn]] void raiseOverflowOf(const Decimal& value, const ConversionOptions& options) {
  char text[Decimal::MaxSimpleStringLength];
  value.toSimpleString(text);
  raiseNumericOverflow(text, options);
}

bool hasLengthWord(std::int64_t word) noexcept { return ((std::uint32_t(word) >> 16) & 0xFFFF) == 0x4000; }

std::uint32_t columnScale(const ConversionOptions& options) noexcept {
  return options.columnMetaData != nullptr ? options.columnMetaData->fraction : NoScale;
}

// The compact form: a sign byte, then the coefficient in as many bytes as
// the column's precision needs; the exponent is minus the column's scale.
Decimal fromCompact(const unsigned char* data, const ConversionOptions& options) noexcept {
  int precision = options.columnMetaData != nullptr ? options.columnMetaData->length : 38;
  precision = precision < 0 ? 0 : precision > 38 ? 38 : precision;
  const std::uint32_t fraction = columnScale(options);
  const int scale = fraction == NoScale ? 0 : int(fraction);
  unsigned char bytes[16] = {};
  std::memcpy(bytes, data + 1, ceiltable[precision]);
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, bytes, 8);
  std::memcpy(&high, bytes + 8, 8);
  const bool zero = low == 0 && high == 0;
  high += std::uint64_t(Decimal::ExponentBias - scale) << 49;
  if ((data[0] & 0x80) != 0 && !zero) {
    high |= std::uint64_t(1) << 63;
  }
  return Decimal(low, high);
}

constexpr std::uint64_t CoefficientHighBits = (std::uint64_t(1) << 49) - 1;

// The coefficient's digits as characters '0'-'9', most significant first.
struct DigitForm {
  char digits[Decimal::MaxDigits + 4];
  std::int64_t n = 0;
  std::int64_t q = 0;
  std::int64_t e = 0;  // the value is 0.d1..dn x 10^e
  bool negative = false;

  explicit DigitForm(const Decimal& value) noexcept {
    if ((value.high() & CoefficientHighBits) == 0) {
      // The usual coefficient fits 64 bits: std::to_chars writes two digits a step.
      n = value.low() == 0 ? 0 : std::to_chars(digits, digits + sizeof digits, value.low()).ptr - digits;
    } else {
      unsigned char values[Decimal::MaxDigits + 4];
      n = value.getDigits(values);
      for (std::int64_t i = 0; i < n; ++i) {
        digits[i] = char('0' + values[i]);
      }
    }
    q = value.exponent();
    e = n == 0 ? 0 : n + q;
    negative = n != 0 && value.isNegative();
  }
};

// The fixed-scale text of f with s fraction digits (length characters) into o.
char* composeFixedScale(const DigitForm& f, std::int64_t s, char* o) noexcept {
  auto copy = [&o](const char* from, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
      *o++ = from[i];
    }
  };
  auto zeros = [&o](std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
      *o++ = '0';
    }
  };
  if (f.negative) {
    *o++ = '-';
  }
  if (f.e > 0) {
    const std::int64_t fromDigits = f.e < f.n ? f.e : f.n;
    copy(f.digits, fromDigits);
    zeros(f.e - fromDigits);
  } else {
    *o++ = '0';
  }
  if (s > 0) {
    *o++ = '.';
    // Fraction digit i is digit f.e + i of the coefficient where that exists,
    // else '0': zeros before the coefficient, its digits, zeros after it.
    const std::int64_t end = f.e + s;
    std::int64_t k = f.e;
    if (k < 0) {
      const std::int64_t before = -k < s ? -k : s;
      zeros(before);
      k += before;
    }
    const std::int64_t digitsEnd = end < f.n ? end : f.n;
    if (digitsEnd > k) {
      copy(f.digits + k, digitsEnd - k);
      k = digitsEnd;
    }
    zeros(end - k);
  }
  return o;
}

// The usual value of a DECIMAL(p, s) column as one-byte text: a 64-bit
// coefficient with the scale as exponent, so no digit is dropped, into a
// buffer it fits. False (nothing written) for any other value.
inline bool shortFixedScaleText(const Decimal& value, std::int64_t s, HostValue& host, bool terminate) noexcept {
  if (s < 0 || s > MaxFastScale || value.exponent() != -s || (value.high() & CoefficientHighBits) != 0) {
    return false;
  }
  // The digits end at digitsEnd behind zeros (the fraction of a small
  // coefficient); the last s of them move one place right for the point.
  const std::uint64_t c = value.low();
  char text[88];
  std::memset(text + 16, '0', 72);
  char* const digitsEnd = text + 56;
  const std::int64_t n = putCoefficientDigits(digitsEnd, c);
  char* const point = digitsEnd - s;
  char* end = digitsEnd;
  if (s > 0) {
    char fraction[32];
    std::memcpy(fraction, point, sizeof fraction);
    std::memcpy(point + 1, fraction, sizeof fraction);
    *point = '.';
    ++end;
  }
  char* p = point - (n > s ? n - s : 1);
  if (c != 0 && value.isNegative()) {
    *--p = '-';
  }
  const std::int64_t length = end - p;
  const std::int64_t units = hostRoom(host);
  if (length <= units - (terminate ? 1 : 0)) {
    setLengthIndicator(host, length);
    copyShortText(host.data, p, std::size_t(length));
    if (length < units) {
      static_cast<char*>(host.data)[length] = 0;
    }
    return true;
  }
  return false;
}

// Exactly s fraction digits, never an exponent; a NUL follows whenever the
// buffer has room for it.
VELQOR_Retcode fixedScaleText(const Decimal& value, std::int64_t s, HostValue& host, bool terminate, TextUnit unit) {
  const DigitForm f(value);
  const std::int64_t integerLength = f.e > 0 ? f.e : 1;
  const std::int64_t sign = f.negative ? 1 : 0;
  const std::int64_t length = sign + integerLength + (s > 0 ? s + 1 : 0);
  const bool droppedDigits = s > 0 && f.n - f.e > s;
  setLengthIndicator(host, length * unit.width);
  const std::int64_t units = hostRoom(host) / unit.width;
  auto* out = static_cast<unsigned char*>(host.data);
  const std::int64_t available = units - (terminate ? 1 : 0);
  if (unit.width == 1 && length <= available) {
    // The usual value: composed in place, the NUL behind it where it fits.
    composeFixedScale(f, s, reinterpret_cast<char*>(out));
    if (length < units) {
      out[length] = 0;
    }
    return droppedDigits ? VELQOR_DATA_TRUNC : VELQOR_OK;
  }
  auto charAt = [&](std::int64_t i) -> char {
    if (f.negative && i-- == 0) {
      return '-';
    }
    if (i < integerLength) {
      return (f.e > 0 && i < f.n) ? f.digits[i] : '0';
    }
    if (i == integerLength) {
      return '.';
    }
    const std::int64_t k = f.e + (i - integerLength - 1);
    return (k >= 0 && k < f.n) ? f.digits[k] : '0';
  };
  if (units == 0) {
    return VELQOR_DATA_TRUNC;  // a buffer without room may have no address either
  }
  const std::int64_t cleared = length + 1 < units ? length + 1 : units;
  std::memset(out, 0, std::size_t(cleared * unit.width));
  if (units == 1 && terminate) {
    return VELQOR_DATA_TRUNC;
  }
  const std::int64_t n = length < available ? length : available;
  if (length > 128) {
    for (std::int64_t i = 0; i < n; ++i) {
      putUnit(out + i * unit.width, charAt(i), unit);
    }
  } else {
    char text[128];
    composeFixedScale(f, s, text);
    if (unit.width == 1) {
      std::memcpy(out, text, std::size_t(n));
    } else {
      for (std::int64_t i = 0; i < n; ++i) {
        putUnit(out + i * unit.width, text[i], unit);
      }
    }
  }
  return (length > available || droppedDigits) ? VELQOR_DATA_TRUNC : VELQOR_OK;
}

// As many digits as the value has; an exponent only for very large or very
// small values.
VELQOR_Retcode floatingText(const Decimal& value, HostValue& host, bool terminate, TextUnit unit) {
  const DigitForm f(value);
  const std::int64_t units = hostRoom(host) / unit.width;
  if (f.n == 0) {
    setLengthIndicator(host, unit.width);
    auto* out = static_cast<unsigned char*>(host.data);
    std::memset(out, 0, std::size_t((units < 2 ? units : 2) * unit.width));
    if (units == 0 || (units == 1 && terminate)) {
      return VELQOR_DATA_TRUNC;
    }
    putUnit(out, '0', unit);
    return VELQOR_OK;
  }
  char text[128];
  char* p = text;
  auto digitsFrom = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i < to; ++i) {
      *p++ = f.digits[i];
    }
  };
  auto exponentPart = [&](std::int64_t exponent) {
    *p++ = 'E';
    p = std::to_chars(p, text + sizeof text, exponent).ptr;
  };
  if (f.negative) {
    *p++ = '-';
  }
  if (f.e <= 0) {
    *p++ = '0';
    *p++ = '.';
    if (f.q < -64) {
      digitsFrom(0, f.n);
      exponentPart(f.e);
    } else {
      std::memset(p, '0', std::size_t(-f.e));
      p += -f.e;
      digitsFrom(0, f.n);
    }
  } else if (f.q < 0) {
    digitsFrom(0, f.e);
    *p++ = '.';
    digitsFrom(f.e, f.n);
  } else if (f.e <= 64) {
    digitsFrom(0, f.n);
    std::memset(p, '0', std::size_t(f.q));
    p += f.q;
  } else {
    digitsFrom(0, 1);
    if (f.n >= 2) {
      *p++ = '.';
      digitsFrom(1, f.n);
    }
    exponentPart(f.e - 1);
  }
  return copyTextToHost(text, p - text, host, terminate, unit);
}

template <int Host>
VELQOR_Retcode decimalText(const unsigned char* data, HostValue& host, const ConversionOptions& options) {
  constexpr TextUnit unit = textUnitOf(Host);
  // The compact form has no NULL pattern of its own.
  if (options.compactDecimal) {
    return floatingText(fromCompact(data, options), host, options.nullTerminate, unit);
  }
  const Decimal value = Decimal::fromBytes(data);
  if (value.isNull()) {
    setLengthIndicator(host, -1);
    return VELQOR_OK;
  }
  const std::uint32_t scale = columnScale(options);
  if (scale == NoScale) {
    return floatingText(value, host, options.nullTerminate, unit);
  }
  if (unit.width == 1 && shortFixedScaleText(value, scale, host, options.nullTerminate)) {
    return VELQOR_OK;
  }
  return fixedScaleText(value, scale, host, options.nullTerminate, unit);
}

template <class T>
VELQOR_Retcode toInteger(const Decimal& value, HostValue& host, const ConversionOptions& options) {
  T result = 0;
  const VELQOR_Retcode rc = value.to(result);
  if (rc != VELQOR_OK && rc != VELQOR_DATA_TRUNC) {
    raiseOverflowOf(value, options);
  }
  storeHost(host, result);
  return rc;
}

double toDouble(const Decimal& value, const ConversionOptions& options) {
  double d = 0.0;
  // Infinity and values beyond the double range are overflow errors, not
  // an infinite double.
  if (value.to(d) != VELQOR_OK) {
    raiseOverflowOf(value, options);
  }
  return d;
}

VELQOR_Retcode toNumeric(const Decimal& value, HostValue& host, const ConversionOptions& options) {
  int precision = options.columnMetaData != nullptr ? options.columnMetaData->length : 38;
  int scale = int(columnScale(options));
  if (host.lengthIndicator != nullptr && hasLengthWord(*host.lengthIndicator)) {
    precision = int((std::uint32_t(*host.lengthIndicator) >> 8) & 0xFF);
    scale = static_cast<signed char>(std::uint32_t(*host.lengthIndicator) & 0xFF);
  }
  const VELQOR_Retcode rc =
      SQLNumeric::decimalToNumeric(*static_cast<SQL_NUMERIC_STRUCT*>(host.data), value, precision, scale);
  setLengthIndicator(host, std::int64_t(sizeof(SQL_NUMERIC_STRUCT)));
  if (rc == VELQOR_OVERFLOW) {
    char text[Decimal::MaxSimpleStringLength];
    value.toSimpleString(text);
    raiseConversionError(__FILE__, __LINE__, ERR_NUMERIC_OVERFLOW_PRECISION_SCALE, options,
                         static_cast<const char*>(text), std::int32_t(precision), std::int32_t(scale), true);
  }
  return rc;
}

template <int Host>
VELQOR_Retcode decimalOutput(const DatabaseValue& valueBytes, HostValue& host, const ConversionOptions& options) {
  if constexpr (textUnitOf(Host).width > 1 || Host == VELQOR_HOSTTYPE_ASCII) {
    return decimalText<Host>(valueBytes.data, host, options);
  }
  const Decimal value = Decimal::fromBytes(valueBytes.data);
  if (value.isNull()) {
    setLengthIndicator(host, -1);
    return VELQOR_OK;
  }
  if constexpr (Host == VELQOR_HOSTTYPE_UINT1) {
    return toInteger<unsigned char>(value, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_INT1) {
    return toInteger<signed char>(value, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_UINT2) {
    return toInteger<unsigned short>(value, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_INT2) {
    return toInteger<short>(value, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_UINT4) {
    return toInteger<unsigned int>(value, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_INT4) {
    return toInteger<int>(value, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_UINT8) {
    return toInteger<unsigned long long>(value, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_INT8) {
    return toInteger<long long>(value, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_DOUBLE) {
    storeHost(host, toDouble(value, options));
    return VELQOR_OK;
  } else if constexpr (Host == VELQOR_HOSTTYPE_FLOAT) {
    const double d = toDouble(value, options);
    const double magnitude = std::fabs(d);
    if (magnitude >= double(std::numeric_limits<float>::max()) ||
        (d != 0.0 && magnitude <= double(std::numeric_limits<float>::min()))) {
      raiseOverflowOf(value, options);
    }
    storeHost(host, static_cast<float>(d));
    return VELQOR_OK;
  } else if constexpr (Host == VELQOR_HOSTTYPE_DECFLOAT_IBM || Host == VELQOR_HOSTTYPE_DECFLOAT_INTEL) {
    return deliverDecimalFloat(value, Host == VELQOR_HOSTTYPE_DECFLOAT_IBM, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_NUMERIC) {
    return toNumeric(value, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_DECIMAL || Host == VELQOR_HOSTTYPE_QUV_PACKED_8_3 ||
                       Host == VELQOR_HOSTTYPE_QUV_PACKED_15_3) {
    if (value.isInfinity()) {
      raiseOverflowOf(value, options);
    }
    return deliverPackedDecimal(value, Host, host, options);
  } else {
    return VELQOR_NOT_OK;
  }
}

}  // namespace

#define QESA_DEFINE_CONVERTER(code, host)                                                                 \
  template <>                                                                                             \
  VELQOR_Retcode convertDatabaseToHostValue<code, host>(const DatabaseValue& value, HostValue& hostValue, \
                                                        const ConversionOptions& options) {               \
    return decimalOutput<host>(value, hostValue, options);                                                \
  }
QESA_DECIMAL_HOSTS(QESA_DEFINE_CONVERTER, 5)
#undef QESA_DEFINE_CONVERTER

VELQOR_Retcode convertDecimalValue(int hostType, const DatabaseValue& value, HostValue& host,
                                   const ConversionOptions& options) {
#define QESA_CASE(code, hostCode) \
  case hostCode:                  \
    return convertDatabaseToHostValue<code, hostCode>(value, host, options);
  switch (hostType) {
    QESA_DECIMAL_HOSTS(QESA_CASE, 5)
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8:
      return convertDatabaseToHostValue<5, VELQOR_HOSTTYPE_ASCII>(value, host, options);
    default:
      break;
  }
#undef QESA_CASE
  raiseConversionError(__FILE__, __LINE__, ERR_INVALID_HOST_TYPE, options, false);
}

}  // namespace Conversion
}  // namespace VELQOR
