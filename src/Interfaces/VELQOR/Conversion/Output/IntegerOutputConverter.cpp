/*
 * Converts TINYINT to BIGINT values into every host type they support. convertIntegerValue picks
 * the source by code, convertFrom turns the runtime host type into a template argument, and the
 * convertDatabaseToHostValue specializations forward to integerOutput, where the branch for the
 * host is chosen at compile time. Integer and floating-point hosts are stored directly, text goes
 * through to_chars, and the decimal hosts share the value built by decimalOf.
 */
#include "Interfaces/VELQOR/Conversion/Output/IntegerOutputConverter.hpp"

#include <charconv>
#include <cstdint>
#include <utility>

#include "Interfaces/VELQOR/Conversion/Output/DecimalHosts.hpp"
#include "Interfaces/VELQOR/Conversion/Output/HostInteger.hpp"
#include "Interfaces/VELQOR/Conversion/Output/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "Interfaces/VELQOR/Values/SQLNumeric.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

template <int Code>
struct IntegerSource;
template <>
struct IntegerSource<1> {
  using type = std::uint8_t;  // TINYINT is unsigned
  // Decimal digits of the widest value, here 255; the other sources follow the same rule, up to 19
  // digits for BIGINT. It becomes the precision of a NUMERIC host.
  static constexpr int numericPrecision = 3;
};
template <>
struct IntegerSource<2> {
  using type = std::int16_t;
  static constexpr int numericPrecision = 5;
};
template <>
struct IntegerSource<3> {
  using type = std::int32_t;
  static constexpr int numericPrecision = 10;
};
template <>
struct IntegerSource<4> {
  using type = std::int64_t;
  static constexpr int numericPrecision = 19;
};

constexpr bool isCharacterHost(int host) {
  return host == VELQOR_HOSTTYPE_ASCII || host == VELQOR_HOSTTYPE_UCS2_BE || host == VELQOR_HOSTTYPE_UCS2_LE ||
         host == VELQOR_HOSTTYPE_UCS4_BE || host == VELQOR_HOSTTYPE_UCS4_LE;
}

// Coefficient |v|, exponent 0, sign of v: the smallest BIGINT stays exact.
Decimal decimalOf(std::int64_t v) noexcept {
  // Negating in unsigned arithmetic avoids signed overflow: the smallest BIGINT yields
  // 9223372036854775808, which int64_t cannot hold. The two high words below differ only in the
  // top bit, the sign.
  const std::uint64_t magnitude = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
  return Decimal(magnitude, v < 0 ? 0xB040000000000000ULL : 0x3040000000000000ULL);
}

template <class S>
[[noreturn]] void raiseOutOfRange(S v, const ConversionOptions& options) {
  // The longest 64-bit value takes 20 characters, so the text and its NUL fit.
  char text[24];
  *std::to_chars(text, text + sizeof text - 1, v).ptr = 0;
  raiseNumericOverflow(text, options);
}

template <int Code, int Host>
VELQOR_Retcode integerOutput(const DatabaseValue& value, HostValue& host, const ConversionOptions& options) {
  using S = typename IntegerSource<Code>::type;
  // A zero marker byte means NULL: the indicator becomes -1 and the host buffer stays untouched.
  if (value.data[0] == 0) {
    setLengthIndicator(host, -1);
    return VELQOR_OK;
  }
  const S v = readLittleEndian<S>(value.data + 1);
  // Relies on the integer host codes lying together between UINT1 and INT8; a code in that range
  // without a HostInteger specialization would not compile.
  if constexpr (Host >= VELQOR_HOSTTYPE_UINT1 && Host <= VELQOR_HOSTTYPE_INT8) {
    using T = typename HostInteger<Host>::type;
    // in_range compares by value across signedness, so -1 is refused for an unsigned host and a
    // TINYINT of 200 for INT1, where a plain comparison could convert -1 to a large number.
    if (!std::in_range<T>(v)) {
      raiseOutOfRange(v, options);
    }
    storeHost(host, static_cast<T>(v));
    return VELQOR_OK;
  } else if constexpr (Host == VELQOR_HOSTTYPE_DOUBLE) {
    storeHost(host, static_cast<double>(v));
    return VELQOR_OK;
  } else if constexpr (Host == VELQOR_HOSTTYPE_FLOAT) {
    // A large BIGINT is rounded twice, first to double and then to float; a direct cast could
    // differ in the last bit.
    storeHost(host, static_cast<float>(static_cast<double>(v)));
    return VELQOR_OK;
  } else if constexpr (isCharacterHost(Host)) {
    char text[24];
    // No terminator is written here; copyTextToHost gets the length and adds the NUL when options
    // ask for it.
    const char* end = std::to_chars(text, text + sizeof text, v).ptr;
    return copyTextToHost<Host>(text, end - text, host, options.nullTerminate);
  } else if constexpr (Host == VELQOR_HOSTTYPE_DECFLOAT_IBM || Host == VELQOR_HOSTTYPE_DECFLOAT_INTEL) {
    return deliverDecimalFloat(decimalOf(v), Host == VELQOR_HOSTTYPE_DECFLOAT_IBM, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_NUMERIC) {
    (void)SQLNumeric::decimalToNumeric(*static_cast<SQL_NUMERIC_STRUCT*>(host.data), decimalOf(v),
                                       IntegerSource<Code>::numericPrecision, 0);
    setLengthIndicator(host, std::int64_t(sizeof(SQL_NUMERIC_STRUCT)));
    return VELQOR_OK;
  } else {
    // Stops the build if a host type is added to the list without a branch of its own, instead of
    // treating it as packed decimal.
    static_assert(Host == VELQOR_HOSTTYPE_DECIMAL || Host == VELQOR_HOSTTYPE_QUV_PACKED_8_3 ||
                  Host == VELQOR_HOSTTYPE_QUV_PACKED_15_3);
    return deliverPackedDecimal(decimalOf(v), Host, host, options);
  }
}

}  // namespace

#define QESA_DEFINE_CONVERTER(code, host)                                                                 \
  template <>                                                                                             \
  VELQOR_Retcode convertDatabaseToHostValue<code, host>(const DatabaseValue& value, HostValue& hostValue, \
                                                        const ConversionOptions& options) {               \
    return integerOutput<code, host>(value, hostValue, options);                                          \
  }
// These lists must match the declarations in the header; the two extra packed hosts exist for
// BIGINT alone.
QESA_INTEGER_HOSTS(QESA_DEFINE_CONVERTER, 1)
QESA_INTEGER_HOSTS(QESA_DEFINE_CONVERTER, 2)
QESA_INTEGER_HOSTS(QESA_DEFINE_CONVERTER, 3)
QESA_INTEGER_HOSTS(QESA_DEFINE_CONVERTER, 4)
QESA_DEFINE_CONVERTER(4, VELQOR_HOSTTYPE_QUV_PACKED_8_3)
QESA_DEFINE_CONVERTER(4, VELQOR_HOSTTYPE_QUV_PACKED_15_3)
#undef QESA_DEFINE_CONVERTER

namespace {

template <int Code>
VELQOR_Retcode convertFrom(int hostType, const DatabaseValue& value, HostValue& host,
                           const ConversionOptions& options) {
#define QESA_CASE(code, hostCode) \
  case hostCode:                  \
    return convertDatabaseToHostValue<code, hostCode>(value, host, options);
  switch (hostType) {
    QESA_INTEGER_HOSTS(QESA_CASE, Code)
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8:
      return convertDatabaseToHostValue<Code, VELQOR_HOSTTYPE_ASCII>(value, host, options);
    case VELQOR_HOSTTYPE_QUV_PACKED_8_3:
      // The specialization exists only for code 4, so the call must be discarded at compile time
      // for other sources, which then break out to the invalid host type error.
      if constexpr (Code == 4) {
        return convertDatabaseToHostValue<4, VELQOR_HOSTTYPE_QUV_PACKED_8_3>(value, host, options);
      }
      break;
    case VELQOR_HOSTTYPE_QUV_PACKED_15_3:
      if constexpr (Code == 4) {
        return convertDatabaseToHostValue<4, VELQOR_HOSTTYPE_QUV_PACKED_15_3>(value, host, options);
      }
      break;
    default:
      break;
  }
#undef QESA_CASE
  raiseConversionError(__FILE__, __LINE__, ERR_INVALID_HOST_TYPE, options, false);
}

}  // namespace

VELQOR_Retcode convertIntegerValue(int code, int hostType, const DatabaseValue& value, HostValue& host,
                                   const ConversionOptions& options) {
  switch (code) {
    case 1:
      return convertFrom<1>(hostType, value, host, options);
    case 2:
      return convertFrom<2>(hostType, value, host, options);
    case 3:
      return convertFrom<3>(hostType, value, host, options);
    // Any code other than 1 to 3 is read as BIGINT, so the value must hold the marker and eight
    // bytes.
    default:
      return convertFrom<4>(hostType, value, host, options);
  }
}

}  // namespace Conversion
}  // namespace VELQOR
