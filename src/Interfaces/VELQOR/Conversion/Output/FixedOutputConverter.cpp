/*
 * Converts scaled integers of 8, 12 and 16 bytes (type codes 81, 82 and 76) to the host type asked
 * for. convertFixedValue picks the code, convertFrom the host, and the specialisation calls
 * fixedOutput, which handles NULL and takes the scale from the column metadata. Code 81 goes to
 * integer and binary floating-point hosts by 64-bit arithmetic; the remaining pairs are widened to
 * Fixed16 first. The stored number never holds its scale, so the scale travels beside it through
 * the helpers. Most failures are raised, but some paths return a code instead, so callers need to
 * check both.
 */
#include "Interfaces/VELQOR/Conversion/Output/FixedOutputConverter.hpp"

#include <cstring>
#include <limits>
#include <utility>

#include "Interfaces/VELQOR/Conversion/Output/DecimalHosts.hpp"
#include "Interfaces/VELQOR/Conversion/Output/GenericOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ValueMetaData.hpp"
#include "Interfaces/VELQOR/Values/Fixed16.hpp"

namespace VELQOR {
namespace Conversion {

// 10^0 to 10^18.
extern const std::int64_t PowerOfTen[19];
// A const array at namespace scope is local to its file unless declared extern, as just above.
// 10^18 is the largest power of ten that fits a signed 64-bit integer, so a scale must be tested
// against 18 before it is used as an index.
const std::int64_t PowerOfTen[19] = {1LL,
                                     10LL,
                                     100LL,
                                     1000LL,
                                     10000LL,
                                     100000LL,
                                     1000000LL,
                                     10000000LL,
                                     100000000LL,
                                     1000000000LL,
                                     10000000000LL,
                                     100000000000LL,
                                     1000000000000LL,
                                     10000000000000LL,
                                     100000000000000LL,
                                     1000000000000000LL,
                                     10000000000000000LL,
                                     100000000000000000LL,
                                     1000000000000000000LL};

namespace {

using uint128 = unsigned __int128;

// A fraction of 0x7fff counts as no scale, just like absent metadata, and the value is then taken
// as a whole number.
int columnScale(const ConversionOptions& options) noexcept {
  if (options.columnMetaData == nullptr || options.columnMetaData->fraction == 0x7fff) {
    return 0;
  }
  return int(options.columnMetaData->fraction);
}

// With a length prefix the number starts one byte in. fixedOutput reads that prefix for NULL
// before it calls this.
const unsigned char* valueStart(const DatabaseValue& value, const ConversionOptions& options) noexcept {
  return value.data + (options.valueHasLengthPrefix ? 1 : 0);
}

// Brings the three widths to one type so that the helpers need a single form. The numeric value
// stays as stored and no scaling is done here.
template <int Code>
Fixed16 widened(const unsigned char* p) noexcept {
  Fixed16 fixed;
  if constexpr (Code == 81) {
    fixed.fromFixed8(Fixed8::fromBytes(p));
  } else if constexpr (Code == 82) {
    fixed.fromFixed12(Fixed12::fromBytes(p));
  } else {
    fixed = Fixed16::fromBytes(p);
  }
  return fixed;
}

// ErrorCode 10 with the value at its full scale (300.00); 33 when that text
// needs more than 40 characters.
[[noreturn]] void throwOverflow(const Fixed16& value, int scale, const ConversionOptions& options) {
  char text[41];
  if (value.toString<char>(text, sizeof text, nullptr, true, scale, 0) != VELQOR_OK) {
    raiseConversionError(__FILE__, __LINE__, ERR_CONVERSION_FAILED, options, false);
  }
  raiseNumericOverflow(text, options);
}

// The primary template has no definition, so using it with a host that is not an integer fails to
// compile.
template <int Host>
struct HostInteger;
template <>
struct HostInteger<VELQOR_HOSTTYPE_UINT1> {
  using type = std::uint8_t;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_INT1> {
  using type = signed char;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_UINT2> {
  using type = std::uint16_t;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_INT2> {
  using type = short;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_UINT4> {
  using type = std::uint32_t;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_INT4> {
  using type = int;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_UINT8> {
  using type = std::uint64_t;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_INT8> {
  using type = long long;
};

// FIXED8 on the 64-bit integer: fraction digits cut toward zero.
template <int Host>
VELQOR_Retcode fixed8ToInteger(std::int64_t v, int scale, HostValue& host, const ConversionOptions& options) {
  using T = typename HostInteger<Host>::type;
  // Set before the checks, so the indicator holds the size even when the function then fails.
  setLengthIndicator(host, sizeof(T));
  // Larger scales have no entry in PowerOfTen; the caller gets VELQOR_NOT_OK, no exception, and
  // host.data is not written.
  if (scale > 18) {
    return VELQOR_NOT_OK;
  }
  std::int64_t q = v;
  VELQOR_Retcode result = VELQOR_OK;
  if (scale > 0) {
    // Division and remainder both cut toward zero: -12345 at scale 2 gives -123, and the remainder
    // -45 sets VELQOR_DATA_TRUNC.
    q = v / PowerOfTen[scale];
    result = v % PowerOfTen[scale] != 0 ? VELQOR_DATA_TRUNC : VELQOR_OK;
  }
  // The range is tested after the fraction is cut, so 25599 at scale 2 (255.99) goes into UINT1 as
  // 255 and -50 (-0.50) as 0. std::in_range compares correctly across signed and unsigned types,
  // where a plain comparison could convert a negative q to a huge value.
  if (!std::in_range<T>(q)) {
    throwOverflow(widened<81>(reinterpret_cast<const unsigned char*>(&v)), scale, options);
  }
  const T out = static_cast<T>(q);
  // memcpy puts no alignment demand on host.data.
  std::memcpy(host.data, &out, sizeof out);
  return result;
}

// value.to applies the scale and reports the range. VELQOR_DATA_TRUNC still stores the number and
// is passed on to the caller; any other result besides VELQOR_OK is raised before host is touched.
template <class T>
VELQOR_Retcode fixedToSigned(const Fixed16& value, int scale, HostValue& host, const ConversionOptions& options) {
  T out = 0;
  const VELQOR_Retcode result = value.to(out, scale);
  if (result == VELQOR_OVERFLOW) {
    throwOverflow(value, scale, options);
  }
  if (result != VELQOR_OK && result != VELQOR_DATA_TRUNC) {
    raiseConversionError(__FILE__, __LINE__, ERR_CONVERSION_FAILED, options, false);
  }
  storeHost(host, out);
  return result;
}

template <class T>
VELQOR_Retcode fixedToUnsigned(const Fixed16& value, int scale, HostValue& host, const ConversionOptions& options) {
  // The sign is tested before the fraction is cut, so -0.50 is an overflow here, whereas
  // fixed8ToInteger turns it into 0.
  if (value.isNegative()) {
    throwOverflow(value, scale, options);
  }
  unsigned char digits[Fixed16::DigitBufferSize];
  const int count = value.getDigits(digits);
  // n is the number of digits before the decimal point: 12345 at scale 2 has 5 digits and n = 3,
  // so 123 is stored. For a value below 1 it can be zero or negative; 45 at scale 4 gives -2, no
  // digit is accumulated and the result is 0.
  const int n = count - scale;
  VELQOR_Retcode result = VELQOR_OK;
  // Only a nonzero fraction digit counts as truncation, so 300.00 is reported as VELQOR_OK. The
  // start is held at 0 for a negative n, which would index before the buffer.
  for (int i = n > 0 ? n : 0; i < count; ++i) {
    if (digits[i] != 0) {
      result = VELQOR_DATA_TRUNC;
      break;
    }
  }
  uint128 accumulated = 0;
  for (int i = 0; i < n; ++i) {
    accumulated = accumulated * 10 + digits[i];
    // Testing after each digit keeps the sum at or below the largest T before the next
    // multiplication, so the 128-bit accumulator cannot wrap even for a 64-bit T.
    if (accumulated > std::numeric_limits<T>::max()) {
      throwOverflow(value, scale, options);
    }
  }
  storeHost(host, static_cast<T>(accumulated));
  return result;
}

template <int Code>
VELQOR_Retcode fixedToNumeric(const Fixed16& value, int scale, HostValue& host) {
  int target = scale;
  // The caller can request a scale through the indicator: when its bits 16 to 31 are 0x4000, the
  // low byte is the target scale as a signed number. 0x40000002 asks for scale 2 and 0x400000FF
  // for -1. This must be read before setLengthIndicator overwrites it.
  if (host.lengthIndicator != nullptr && ((std::uint32_t(*host.lengthIndicator) >> 16) & 0xFFFF) == 0x4000) {
    target = static_cast<signed char>(std::uint32_t(*host.lengthIndicator) & 0xFF);
  }
  setLengthIndicator(host, std::int64_t(sizeof(SQL_NUMERIC_STRUCT)));
  SQL_NUMERIC_STRUCT numeric;
  auto* out = static_cast<unsigned char*>(host.data);
  // The precision follows from the type code alone, not from the digits of the value.
  numeric.precision = Code == 81 ? 18 : Code == 82 ? 28 : 38;
  numeric.scale = static_cast<std::int8_t>(target);
  numeric.sign = value.isNegative() ? 0 : 1;
  // Precision, scale and sign are copied ahead of the digits, so they are already in the host when
  // the rescaling below returns VELQOR_OVERFLOW; the value bytes are then left as they were.
  std::memcpy(out, &numeric, 3);
  uint128 magnitude = (uint128(std::uint64_t(value.high())) << 64) | value.low();
  if (value.isNegative()) {
    // Negating in unsigned arithmetic is well defined for every bit pattern, the most negative
    // value included.
    magnitude = 0 - magnitude;
  }
  const uint128 limit = (uint128(1) << 127) - 1;
  // A smaller target scale cuts digits without reporting it: 12345 at scale 2 becomes 1234 at
  // scale 1, with VELQOR_OK.
  for (int s = scale; s > target; --s) {
    magnitude /= 10;
  }
  for (int s = scale; s < target; ++s) {
    // Tested before multiplying, so the product stays within 2^127 - 1. 12345 going from scale 2
    // to 4 becomes 1234500.
    if (magnitude > limit / 10) {
      return VELQOR_OVERFLOW;
    }
    magnitude *= 10;
  }
  for (int i = 0; i < 16; ++i) {
    // The least significant byte goes first: 1234 (0x04D2) is stored as D2 04, followed by zeros.
    numeric.val[i] = static_cast<std::uint8_t>(magnitude >> (8 * i));
  }
  std::memcpy(out + 3, numeric.val, 16);
  return VELQOR_OK;
}

template <int Host>
VELQOR_Retcode fixedToDecimalFloat(const Fixed16& value, int scale, HostValue& host, const ConversionOptions& options) {
  auto* out = static_cast<unsigned char*>(host.data);
  constexpr bool densely = Host == VELQOR_HOSTTYPE_DECFLOAT_IBM;
  VELQOR_Retcode result = VELQOR_OK;
  // Exactly 8 bytes selects the 64-bit format and 16 or more the 128-bit one, which fills 16 bytes
  // however large the host is. Other sizes are raised.
  if (host.size == 8) {
    result = densely ? value.toDPD64(out, scale) : value.toSmallDecimal(out, scale);
    setLengthIndicator(host, 8);
  } else if (host.size >= 16) {
    result = densely ? value.toDPD128(out, scale) : value.toBID(out, scale);
    setLengthIndicator(host, 16);
  } else {
    raiseConversionError(__FILE__, __LINE__, ERR_CONVERSION_FAILED, options, false);
  }
  if (result == VELQOR_OVERFLOW) {
    throwOverflow(value, scale, options);
  }
  return result;
}

VELQOR_Retcode fixedToPacked(const Fixed16& value, int scale, int hostType, HostValue& host,
                             const ConversionOptions& options) {
  std::int64_t precision = 0;
  std::int64_t packedScale = 0;
  std::int64_t byteLength = 0;
  packedTarget(hostType, host, precision, packedScale, byteLength, options);
  unsigned char digits[Fixed16::DigitBufferSize];
  int count = value.getDigits(digits);
  // The number of digits before the decimal point, which is zero or negative for small fractions.
  const int integerDigits = count - scale;
  if (integerDigits > 0) {
    // Drops trailing zeros of the fraction only: 30000 at scale 2 shrinks from 5 digits to 3 and
    // stops there, so the zeros of 300 stay. Digits that are dropped here do not move the decimal
    // point, as its position is counted from the front.
    while (count > integerDigits && digits[count - 1] == 0) {
      --count;
    }
  }
  return GenericOutputConverter::translateDecimalOutputData(digits, std::uint64_t(count), integerDigits,
                                                            value.isNegative(), host, precision, packedScale,
                                                            byteLength, options, false);
}

template <int Code, int Host>
VELQOR_Retcode fixedOutput(const DatabaseValue& valueBytes, HostValue& host, const ConversionOptions& options) {
  // NULL is a length prefix of 0; a value without a prefix is always taken as a number here. The
  // host gets an indicator of -1 and no data.
  if (options.valueHasLengthPrefix && valueBytes.data[0] == 0) {
    setLengthIndicator(host, -1);
    return VELQOR_OK;
  }
  const unsigned char* p = valueStart(valueBytes, options);
  const int scale = columnScale(options);
  // Relies on the host codes from UINT1 to INT8 being just the integer hosts.
  if constexpr (Code == 81 && Host >= VELQOR_HOSTTYPE_UINT1 && Host <= VELQOR_HOSTTYPE_INT8) {
    return fixed8ToInteger<Host>(readLittleEndian<std::int64_t>(p), scale, host, options);
  } else if constexpr (Code == 81 && (Host == VELQOR_HOSTTYPE_DOUBLE || Host == VELQOR_HOSTTYPE_FLOAT)) {
    using F = std::conditional_t<Host == VELQOR_HOSTTYPE_DOUBLE, double, float>;
    setLengthIndicator(host, sizeof(F));
    if (scale > 18) {
      return VELQOR_NOT_OK;
    }
    // For a FLOAT host the integer and the power of ten are each rounded to float before the
    // division rounds again. 12345 at scale 2 gives 123.45. Rounding is not reported.
    F out = static_cast<F>(readLittleEndian<std::int64_t>(p));
    if (scale > 0) {
      out /= static_cast<F>(PowerOfTen[scale]);
    }
    std::memcpy(host.data, &out, sizeof out);
    return VELQOR_OK;
  } else {
    const Fixed16 value = widened<Code>(p);
    // ASCII is named apart because a unit width of 1 alone does not select the text branch.
    if constexpr (textUnitOf(Host).width > 1 || Host == VELQOR_HOSTTYPE_ASCII) {
      constexpr TextUnit unit = textUnitOf(Host);
      long long indicator = 0;
      VELQOR_Retcode result = VELQOR_OK;
      auto* out = static_cast<char*>(host.data);
      if constexpr (unit.width == 1) {
        result = value.toString<char>(out, host.size, &indicator, options.nullTerminate, scale, unit.position);
      } else if constexpr (unit.width == 2) {
        result =
            value.toString<unsigned short>(out, host.size, &indicator, options.nullTerminate, scale, unit.position);
      } else {
        result = value.toString<unsigned int>(out, host.size, &indicator, options.nullTerminate, scale, unit.position);
      }
      // The length is collected in a local and copied only if the text was produced, so after
      // VELQOR_NOT_OK the host's indicator keeps its old value.
      if (result != VELQOR_NOT_OK) {
        setLengthIndicator(host, indicator);
      }
      return result;
    } else if constexpr (Host == VELQOR_HOSTTYPE_UINT1 || Host == VELQOR_HOSTTYPE_UINT2 ||
                         Host == VELQOR_HOSTTYPE_UINT4 || Host == VELQOR_HOSTTYPE_UINT8) {
      return fixedToUnsigned<typename HostInteger<Host>::type>(value, scale, host, options);
    } else if constexpr (Host >= VELQOR_HOSTTYPE_UINT1 && Host <= VELQOR_HOSTTYPE_INT8) {
      // The unsigned hosts are taken by the branch before, so only signed ones reach this range
      // test.
      return fixedToSigned<typename HostInteger<Host>::type>(value, scale, host, options);
    } else if constexpr (Host == VELQOR_HOSTTYPE_DOUBLE || Host == VELQOR_HOSTTYPE_FLOAT) {
      using F = std::conditional_t<Host == VELQOR_HOSTTYPE_DOUBLE, double, float>;
      F out = 0;
      const VELQOR_Retcode result = value.to(out, scale);
      if (result == VELQOR_OVERFLOW) {
        throwOverflow(value, scale, options);
      }
      // Unlike for the signed integers, VELQOR_DATA_TRUNC is not accepted here and would be
      // raised.
      if (result != VELQOR_OK) {
        raiseConversionError(__FILE__, __LINE__, ERR_CONVERSION_FAILED, options, false);
      }
      storeHost(host, out);
      return VELQOR_OK;
    } else if constexpr (Host == VELQOR_HOSTTYPE_NUMERIC) {
      return fixedToNumeric<Code>(value, scale, host);
    } else if constexpr (Host == VELQOR_HOSTTYPE_DECFLOAT_IBM || Host == VELQOR_HOSTTYPE_DECFLOAT_INTEL) {
      return fixedToDecimalFloat<Host>(value, scale, host, options);
    } else {
      // The last branch takes whatever host is left, so a host added to the list without a branch
      // of its own would be written as packed decimal.
      return fixedToPacked(value, scale, Host, host, options);
    }
  }
}

}  // namespace

#define QESA_DEFINE_CONVERTER(code, host)                                                                 \
  template <>                                                                                             \
  VELQOR_Retcode convertDatabaseToHostValue<code, host>(const DatabaseValue& value, HostValue& hostValue, \
                                                        const ConversionOptions& options) {               \
    return fixedOutput<code, host>(value, hostValue, options);                                            \
  }
// Each line defines one specialisation per host in the list, and the cases in convertFrom come
// from the same list, so the switch and the definitions cannot drift apart.
QESA_FIXED_HOSTS(QESA_DEFINE_CONVERTER, 76)
QESA_FIXED_HOSTS(QESA_DEFINE_CONVERTER, 81)
QESA_FIXED_HOSTS(QESA_DEFINE_CONVERTER, 82)
#undef QESA_DEFINE_CONVERTER

namespace {

template <int Code>
VELQOR_Retcode convertFrom(int hostType, const DatabaseValue& value, HostValue& host,
                           const ConversionOptions& options) {
#define QESA_CASE(code, hostCode) \
  case hostCode:                  \
    return convertDatabaseToHostValue<code, hostCode>(value, host, options);
  switch (hostType) {
    QESA_FIXED_HOSTS(QESA_CASE, Code)
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8:
      return convertDatabaseToHostValue<Code, VELQOR_HOSTTYPE_ASCII>(value, host, options);
    default:
      break;
  }
#undef QESA_CASE
  // Must not return, since the function has no return statement after it.
  raiseConversionError(__FILE__, __LINE__, ERR_INVALID_HOST_TYPE, options, false);
}

}  // namespace

VELQOR_Retcode convertFixedValue(int code, int hostType, const DatabaseValue& value, HostValue& host,
                                 const ConversionOptions& options) {
  switch (code) {
    case 81:
      return convertFrom<81>(hostType, value, host, options);
    case 82:
      return convertFrom<82>(hostType, value, host, options);
    // Any code besides 81 and 82 is read as the 16-byte form, so callers must pass only the three
    // fixed codes.
    default:
      return convertFrom<76>(hostType, value, host, options);
  }
}

}  // namespace Conversion
}  // namespace VELQOR
