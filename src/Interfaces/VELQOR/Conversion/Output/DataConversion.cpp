/*
 * Routes a database value to its converter in two steps: first by type code, adjusted to the data
 * format version, then by host type. convertDatabaseToHostValue does both for each value, while
 * findConverter makes the same choice once and returns a function pointer to reuse. The two must
 * agree, so a change to a family's switch has to be made in its find function as well. After a
 * conversion, getHostValueDataLength works out from the same host record and options how far a
 * piecewise reader has moved.
 */
#include "Interfaces/VELQOR/Conversion/Output/DataConversion.hpp"

#include "Interfaces/VELQOR/Conversion/Output/BinaryOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/BooleanOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/CesuText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/DaydateOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/DecimalOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/DeliveredText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/DoubleOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/FixedOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/IntegerOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/LongdateOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Conversion/Output/ParsedStringOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/StringOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/TableOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/TimestampOutputConverter.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// Being noreturn, it lets the default branches of the switches below end without a return value.
[[noreturn]] void raiseInvalidHostType(const ConversionOptions& options) {
  raiseConversionError(__FILE__, __LINE__, ERR_INVALID_HOST_TYPE, options, false);
}

// Expects value, hostValue and options under exactly these names in the calling function. Both
// arguments are template arguments and must be constants, which is why each host type needs its
// own case.
#define QESA_CONVERT(code, host) convertDatabaseToHostValue<code, host>(value, hostValue, options)

VELQOR_Retcode convertCharacter(int hostType, const DatabaseValue& value, HostValue& hostValue,
                                const ConversionOptions& options) {
  switch (hostType) {
    case VELQOR_HOSTTYPE_BINARY:
      return QESA_CONVERT(11, VELQOR_HOSTTYPE_BINARY);
    case VELQOR_HOSTTYPE_ASCII:
      return QESA_CONVERT(11, VELQOR_HOSTTYPE_ASCII);
    case VELQOR_HOSTTYPE_UTF8:
      return QESA_CONVERT(11, VELQOR_HOSTTYPE_UTF8);
    case VELQOR_HOSTTYPE_CESU8:
      return QESA_CONVERT(11, VELQOR_HOSTTYPE_CESU8);
    case VELQOR_HOSTTYPE_UCS2_BE:
      return QESA_CONVERT(11, VELQOR_HOSTTYPE_UCS2_BE);
    case VELQOR_HOSTTYPE_UCS2_LE:
      return QESA_CONVERT(11, VELQOR_HOSTTYPE_UCS2_LE);
    case VELQOR_HOSTTYPE_UCS4_BE:
      return QESA_CONVERT(11, VELQOR_HOSTTYPE_UCS4_BE);
    case VELQOR_HOSTTYPE_UCS4_LE:
      return QESA_CONVERT(11, VELQOR_HOSTTYPE_UCS4_LE);
    default:
      // Host types other than bytes and text are served by parsing the characters; an unsuitable
      // host type is left to that function to handle.
      return convertParsedCharacterValue(hostType, value, hostValue, options);
  }
}

// Reached only from data format version 4 on, since effectiveTypeCode turns code 55 into 11 below
// that. A BINARY host therefore raises an error here, but is served by convertCharacter under the
// older versions.
VELQOR_Retcode convertAlphanum(int hostType, const DatabaseValue& value, HostValue& hostValue,
                               const ConversionOptions& options) {
  switch (hostType) {
    case VELQOR_HOSTTYPE_ASCII:
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8:
      return QESA_CONVERT(55, VELQOR_HOSTTYPE_ASCII);
    case VELQOR_HOSTTYPE_UCS2_BE:
      return QESA_CONVERT(55, VELQOR_HOSTTYPE_UCS2_BE);
    case VELQOR_HOSTTYPE_UCS2_LE:
      return QESA_CONVERT(55, VELQOR_HOSTTYPE_UCS2_LE);
    case VELQOR_HOSTTYPE_UCS4_BE:
      return QESA_CONVERT(55, VELQOR_HOSTTYPE_UCS4_BE);
    case VELQOR_HOSTTYPE_UCS4_LE:
      return QESA_CONVERT(55, VELQOR_HOSTTYPE_UCS4_LE);
    default:
      raiseInvalidHostType(options);
  }
}

VELQOR_Retcode convertBinary(int hostType, const DatabaseValue& value, HostValue& hostValue,
                             const ConversionOptions& options) {
  switch (hostType) {
    case VELQOR_HOSTTYPE_BINARY:
      return QESA_CONVERT(12, VELQOR_HOSTTYPE_BINARY);
    // Hexadecimal digits are plain ASCII and have the same bytes in UTF-8 and CESU-8, so one
    // instance serves all three.
    case VELQOR_HOSTTYPE_ASCII:
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8:
      return QESA_CONVERT(12, VELQOR_HOSTTYPE_ASCII);
    case VELQOR_HOSTTYPE_UCS2_BE:
      return QESA_CONVERT(12, VELQOR_HOSTTYPE_UCS2_BE);
    case VELQOR_HOSTTYPE_UCS2_LE:
      return QESA_CONVERT(12, VELQOR_HOSTTYPE_UCS2_LE);
    case VELQOR_HOSTTYPE_UCS4_BE:
      return QESA_CONVERT(12, VELQOR_HOSTTYPE_UCS4_BE);
    case VELQOR_HOSTTYPE_UCS4_LE:
      return QESA_CONVERT(12, VELQOR_HOSTTYPE_UCS4_LE);
    default:
      raiseInvalidHostType(options);
  }
}

// Bytes and ASCII reuse the instances of code 12, but the UCS2 hosts get the value's bytes
// unchanged instead of hexadecimal text. UTF-8, CESU-8 and UCS4 hosts raise an error, unlike in
// convertBinary.
VELQOR_Retcode convertStructure(int hostType, const DatabaseValue& value, HostValue& hostValue,
                                const ConversionOptions& options) {
  switch (hostType) {
    case VELQOR_HOSTTYPE_BINARY:
      return QESA_CONVERT(12, VELQOR_HOSTTYPE_BINARY);
    case VELQOR_HOSTTYPE_ASCII:
      return QESA_CONVERT(12, VELQOR_HOSTTYPE_ASCII);
    case VELQOR_HOSTTYPE_UCS2_BE:
      return QESA_CONVERT(49, VELQOR_HOSTTYPE_UCS2_BE);
    case VELQOR_HOSTTYPE_UCS2_LE:
      return QESA_CONVERT(49, VELQOR_HOSTTYPE_UCS2_LE);
    default:
      raiseInvalidHostType(options);
  }
}

#undef QESA_CONVERT

// The type code the converters are chosen by under the data format version.
int effectiveTypeCode(Communication::Protocol::DataTypeCodeEnum typeCode, int version) noexcept {
  // Under version 3, code 55 becomes 11 and 14 becomes 63; under version 4, 55 stays as it is;
  // under version 2, 14 stays as it is. Both public entry points must go through this mapping, or
  // a cached converter could read a value in the wrong encoding.
  int code = static_cast<int>(typeCode);
  if (code == 55 && version < 4) {
    code = 11;
  }
  if (version >= 3) {
    // From version 3 on DATE and TIME travel in the integer encodings.
    code = code == 14 ? 63 : code == 15 ? 64 : code;
  }
  return code;
}

// The same choices as the families' own switches; nullptr where they raise
// or choose further.
#define QESA_FIND(code, hostCode) \
  case hostCode:                  \
    return &Conversion::convertDatabaseToHostValue<code, hostCode>;

DataConversion::Converter findCharacter(int hostType) noexcept {
  switch (hostType) {
    QESA_FIND(11, VELQOR_HOSTTYPE_BINARY)
    QESA_FIND(11, VELQOR_HOSTTYPE_ASCII)
    QESA_FIND(11, VELQOR_HOSTTYPE_UTF8)
    QESA_FIND(11, VELQOR_HOSTTYPE_CESU8)
    QESA_FIND(11, VELQOR_HOSTTYPE_UCS2_BE)
    QESA_FIND(11, VELQOR_HOSTTYPE_UCS2_LE)
    QESA_FIND(11, VELQOR_HOSTTYPE_UCS4_BE)
    QESA_FIND(11, VELQOR_HOSTTYPE_UCS4_LE)
    default:
      // These are the host types that convertCharacter passes on to convertParsedCharacterValue,
      // so the caller has to take the general path.
      return nullptr;
  }
}

template <int Code>
DataConversion::Converter findInteger(int hostType) noexcept {
  switch (hostType) {
    // The host list macro supplies the case labels. UTF-8 and CESU-8 must stay out of that list,
    // because a second case with the same value would not compile.
    QESA_INTEGER_HOSTS(QESA_FIND, Code)
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8:
      return &Conversion::convertDatabaseToHostValue<Code, VELQOR_HOSTTYPE_ASCII>;
    default:
      return nullptr;
  }
}

// The code is a template parameter because each of the fixed types has converter instances of its
// own.
template <int Code>
DataConversion::Converter findFixed(int hostType) noexcept {
  switch (hostType) {
    QESA_FIXED_HOSTS(QESA_FIND, Code)
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8:
      return &Conversion::convertDatabaseToHostValue<Code, VELQOR_HOSTTYPE_ASCII>;
    default:
      return nullptr;
  }
}

DataConversion::Converter findDecimal(int hostType) noexcept {
  switch (hostType) {
    QESA_DECIMAL_HOSTS(QESA_FIND, 5)
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8:
      return &Conversion::convertDatabaseToHostValue<5, VELQOR_HOSTTYPE_ASCII>;
    default:
      return nullptr;
  }
}

#undef QESA_FIND

}  // namespace

// Sits outside the anonymous namespace, so other source files can link to it. The file and line it
// passes on are its own, not those of the caller.
void raiseInvalidLengthPrefix(const ConversionOptions& options) {
  raiseConversionError(__FILE__, __LINE__, ERR_CONVERSION_FAILED, options, false);
}

VELQOR_Retcode DataConversion::convertDatabaseToHostValue(Communication::Protocol::DataTypeCodeEnum typeCode,
                                                          const DatabaseValue& value, VELQOR_HostType hostType,
                                                          HostValue& host, const ConversionOptions& options) {
  const int code = effectiveTypeCode(typeCode, options.dataFormatVersion);
  const int type = static_cast<int>(hostType);
  switch (code) {
    // convertCharacter is not told which of these codes it serves; for byte and text hosts they
    // all run the instances of code 11.
    case 8:
    case 9:
    case 10:
    case 11:
    case 29:
    case 30:
    case 35:
    case 52:
      return convertCharacter(type, value, host, options);
    case 55:
      return convertAlphanum(type, value, host, options);
    // These codes likewise share one path, the instances of code 12.
    case 12:
    case 13:
    case 33:
    case 74:
    case 75:
      return convertBinary(type, value, host, options);
    case 49:
      return convertStructure(type, value, host, options);
    case 1:
    case 2:
    case 3:
    case 4:
      return convertIntegerValue(code, type, value, host, options);
    case 28:
      return convertBooleanValue(type, value, host, options);
    case 5:
      return convertDecimalValue(type, value, host, options);
    case 76:
    case 81:
    case 82:
      return convertFixedValue(code, type, value, host, options);
    case 6:
    case 7:
      return convertFloatingValue(code, type, value, host, options);
    case 45:
      return convertTableValue(type, value, host, options);
    // Codes 14 and 15 arrive here only below data format version 3; from then on they have become
    // 63 and 64. Code 16 is not remapped and comes here under every version.
    case 14:
    case 15:
    case 16:
      return convertPackedDateTimeValue(code, type, value, host, options);
    case 61:
    case 62:
      return convertIntegerTimestampValue(code, type, value, host, options);
    case 63:
    case 64:
      return convertIntegerDateTimeValue(code, type, value, host, options);
    default:
      raiseInvalidHostType(options);
  }
}

// A null result does not mean that the pair is unsupported: code 12 to a BINARY host gives nullptr
// here, yet converts on the general path. The pointer holds only for the data format version it
// was chosen under, as code 55 finds a character converter under version 3 and none under version
// 4.
DataConversion::Converter DataConversion::findConverter(Communication::Protocol::DataTypeCodeEnum typeCode,
                                                        VELQOR_HostType hostType,
                                                        const ConversionOptions& options) noexcept {
  const int code = effectiveTypeCode(typeCode, options.dataFormatVersion);
  const int type = static_cast<int>(hostType);
  switch (code) {
    case 8:
    case 9:
    case 10:
    case 11:
    case 29:
    case 30:
    case 35:
    case 52:
      return findCharacter(type);
    case 1:
      return findInteger<1>(type);
    case 2:
      return findInteger<2>(type);
    case 3:
      return findInteger<3>(type);
    case 4:
      return findInteger<4>(type);
    case 5:
      return findDecimal(type);
    case 76:
      return findFixed<76>(type);
    case 81:
      return findFixed<81>(type);
    case 82:
      return findFixed<82>(type);
    case 61:
    case 62:
      return findIntegerTimestampConverter(code, type);
    default:
      return nullptr;
  }
}

std::int64_t DataConversion::getHostValueDataLength(VELQOR_HostType hostType, HostValue& host,
                                                    const ConversionOptions& options, bool truncated,
                                                    const DatabaseValue* value) {
  // Without an indicator the length counts as 0, so an untruncated delivery then reports no
  // positions.
  const std::int64_t indicator = host.lengthIndicator != nullptr ? *host.lengthIndicator : 0;
  if (indicator == -1) {
    return 0;
  }
  std::int64_t n = indicator;
  // After truncation the indicator holds the length of the whole value, not of the delivered part,
  // so the count starts from the buffer size. For an ASCII buffer of 10 bytes with a terminator
  // that makes 9.
  if (truncated) {
    n = host.size > 0 ? host.size : 0;
    if (options.nullTerminate && n > 0) {
      --n;
    }
  }
  switch (hostType) {
    case VELQOR_HOSTTYPE_BINARY:
    case VELQOR_HOSTTYPE_ASCII:
      return n;
    case VELQOR_HOSTTYPE_UCS2_BE:
    case VELQOR_HOSTTYPE_UCS2_LE:
      if (!truncated) {
        return indicator / 2;
      }
      // A surrogate pair that did not fit whole was left out.
      if (host.delivered >= 0) {
        // The buffer size alone would count too much: with 10 bytes and a terminator it gives 4
        // units, but three letters followed by a surrogate pair deliver only 6 bytes, so 3.
        return host.delivered / 2;
      }
      if (!options.nullTerminate) {
        return host.size / 2;
      }
      // Without the check a size of 0 would give -1 and move a piecewise reader backwards.
      return host.size < 2 ? 0 : (host.size - 2) / 2;
    case VELQOR_HOSTTYPE_UCS4_BE:
    case VELQOR_HOSTTYPE_UCS4_LE:
      if (!truncated) {
        return indicator / 4;
      }
      // Every character takes one 4-byte unit, so the buffer size gives the count directly: 20
      // bytes with a terminator hold (20 - 4) / 4 = 4 characters.
      if (!options.nullTerminate) {
        return host.size / 4;
      }
      return host.size < 4 ? 0 : (host.size - 4) / 4;
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8: {
      const bool cesu8 = hostType == VELQOR_HOSTTYPE_CESU8;
      // Never walk past the buffer, whatever the indicator says.
      const std::int64_t room = host.size > 0 ? host.size : 0;
      const auto* written = static_cast<const unsigned char*>(host.data);
      if (truncated) {
        // Behind the last whole character lie stale bytes: count what fitted.
        if (value != nullptr) {
          // Recounts from the database value which characters fit into n bytes. A negative result
          // means no count could be had, and the buffer itself is examined instead.
          const std::int64_t positions = countDeliveredPositions(*value, n, cesu8, options);
          if (positions >= 0) {
            return positions;
          }
        }
        // Without a count from the value, the terminator marks the end of the delivered text; the
        // scan stays within the n bytes in front of the terminator's place.
        if (options.nullTerminate) {
          std::int64_t end = 0;
          while (end < n && written[end] != 0) {
            ++end;
          }
          n = end;
        }
      }
      return countHostPositions(written, n < room ? n : room, cesu8);
    }
    default:
      // Any other host type reports no positions, so a piecewise reader stays where it is.
      return 0;
  }
}

}  // namespace Conversion
}  // namespace VELQOR
