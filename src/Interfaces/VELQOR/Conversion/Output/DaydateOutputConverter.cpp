/*
 * Converts the four-byte wire number of a date (code 63) or a time (code 64) into a host variable.
 * convertIntegerDateTimeValue picks the code, convertFrom turns the run-time host type into a
 * template argument, and integerDateTimeOutput does the work for that pair. There the NULL number
 * is settled first, then the value goes one of three ways: raw to the integer hosts, as fields to
 * the ODBC structures, or as text. Only the last two decode it, and both deal with the empty value
 * 0 before decode, which rejects it.
 */
#include "Interfaces/VELQOR/Conversion/Output/DaydateOutputConverter.hpp"

#include "Interfaces/VELQOR/Conversion/Output/DateTimeText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/DayNumberCalendar.hpp"
#include "Interfaces/VELQOR/Conversion/Output/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/IntegerOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// One above the wire number of 9999-12-31, which is MaxDayNumber + 1 = 3652061, so NULL cannot
// collide with a date.
constexpr std::int32_t DaydateNull = 3652062;
constexpr std::int32_t SecondtimeNull = 86402;
// SECONDTIME 86401 is 24:00:00.
constexpr std::int32_t SecondtimeLargest = 86401;

// The fixed values of the empty date or time when it is not read as NULL.
constexpr DateTimeFields emptyFields(int code) noexcept {
  // Only the structure hosts get these fields: for an empty value the integer hosts receive the 0
  // itself and the text hosts a text of length 0.
  return code == 63 ? DateTimeFields{1, 12, 30, 19, 0, 0, 0} : DateTimeFields{1, 12, 31, 18, 59, 59, 0};
}

template <int Code>
DateTimeFields decode(std::int32_t v, const ConversionOptions& options) {
  DateTimeFields f;
  if constexpr (Code == 63) {
    DayNumberCalendar::CalendarDate date;
    // Widened before the subtraction, so the smallest 32-bit value cannot overflow. Wire number 1
    // is day 0, 0001-01-01; 0 and negative numbers fail in toDate.
    if (!DayNumberCalendar::toDate(std::int64_t(v) - 1, date)) {
      raiseConversionError(__FILE__, __LINE__, ERR_ILLEGAL_DATE_VALUE, options, true);
    }
    f.year = date.year;
    f.month = date.month;
    f.day = date.day;
  } else {
    if (v < 1 || v > SecondtimeLargest) {
      raiseConversionError(__FILE__, __LINE__, ERR_ILLEGAL_TIME_VALUE, options, true);
    }
    // 86401 becomes 86400 here and so hour 24, minute 0, second 0; the hour is not wrapped.
    const int s = v - 1;
    f.hour = s / 3600;
    f.minute = (s / 60) % 60;
    f.second = s % 60;
  }
  return f;
}

template <int Code, int Host>
VELQOR_Retcode integerDateTimeOutput(const DatabaseValue& value, HostValue& host, const ConversionOptions& options) {
  const auto v = readLittleEndian<std::int32_t>(value.data);
  constexpr std::int32_t nullValue = Code == 63 ? DaydateNull : SecondtimeNull;
  constexpr TextUnit unit = textUnitOf(Host);
  constexpr bool integer = Host >= VELQOR_HOSTTYPE_UINT1 && Host <= VELQOR_HOSTTYPE_INT8;
  constexpr bool structure =
      Host == VELQOR_HOSTTYPE_DATE || Host == VELQOR_HOSTTYPE_TIME || Host == VELQOR_HOSTTYPE_TIMESTAMP;
  // Text is what remains, so a host type newly added to convertFrom is treated as text unless one
  // of the two tests above names it.
  constexpr bool text = !integer && !structure;
  // Must precede the integer branch, which would otherwise deliver 3652062 or 86402 as an ordinary
  // number. An empty value counts as NULL only with emptyTimestampIsNull.
  if (v == nullValue || (v == 0 && options.emptyTimestampIsNull)) {
    if constexpr (text) {
      writeLeadingNul(host, unit);
    }
    setLengthIndicator(host, -1);
    return VELQOR_OK;
  }
  if constexpr (integer) {
    // The wire number itself, with its added 1, through the INT member.
    unsigned char asInt[5] = {1};
    std::memcpy(asInt + 1, value.data, 4);
    DatabaseValue intValue;
    intValue.data = asInt;
    intValue.length = 5;
    return convertIntegerValue(3, Host, intValue, host, options);
  } else if constexpr (structure) {
    const DateTimeFields f = v == 0 ? emptyFields(Code) : decode<Code>(v, options);
    if constexpr (Host == VELQOR_HOSTTYPE_DATE) {
      storeHost(host, tagDATE_STRUCT{std::int16_t(f.year), std::uint16_t(f.month), std::uint16_t(f.day)});
    } else if constexpr (Host == VELQOR_HOSTTYPE_TIME) {
      storeHost(host, tagSQL_TIME_STRUCT{std::uint16_t(f.hour), std::uint16_t(f.minute), std::uint16_t(f.second)});
    } else if (Code == 64 && v != 0) {
      // A time has no date: year, month and day 0.
      storeHost(host, tagSQL_TIMESTAMP_STRUCT{0, 0, 0, std::uint16_t(f.hour), std::uint16_t(f.minute),
                                              std::uint16_t(f.second), 0});
    } else {
      storeHost(host,
                tagSQL_TIMESTAMP_STRUCT{std::int16_t(f.year), std::uint16_t(f.month), std::uint16_t(f.day),
                                        std::uint16_t(f.hour), std::uint16_t(f.minute), std::uint16_t(f.second), 0});
    }
    return VELQOR_OK;
  } else {
    if (v == 0) {
      setLengthIndicator(host, 0);
      if (options.nullTerminate) {
        writeLeadingNul(host, unit);
      }
      return VELQOR_OK;
    }
    if (options.tarqTimeFormat) {
      // Eight digits for a date or six for a time, in bytes: a terminated date with unit width 2
      // needs (8 + 1) * 2 = 18. A smaller buffer raises an error before the value is decoded.
      const std::int64_t needed = ((Code == 63 ? 8 : 6) + (options.nullTerminate ? 1 : 0)) * unit.width;
      if (hostRoom(host) < needed) {
        raiseConversionError(__FILE__, __LINE__, ERR_CONVERSION_WOULD_TRUNCATE, options, std::int32_t(needed),
                             std::int32_t(host.size));
      }
    }
    const DateTimeFields f = decode<Code>(v, options);
    char buffer[16];
    const bool separated = !options.tarqTimeFormat;
    const char* end = Code == 63 ? putDate(buffer, f, separated) : putTime(buffer, f, separated);
    return copyTextToHost(buffer, end - buffer, host, options.nullTerminate, unit);
  }
}

template <int Code>
VELQOR_Retcode convertFrom(int hostType, const DatabaseValue& value, HostValue& host,
                           const ConversionOptions& options) {
#define QESA_CASE(hostCode) \
  case hostCode:            \
    return integerDateTimeOutput<Code, hostCode>(value, host, options);
  switch (hostType) {
    QESA_CASE(VELQOR_HOSTTYPE_TIMESTAMP)
    QESA_CASE(VELQOR_HOSTTYPE_UCS2_BE)
    QESA_CASE(VELQOR_HOSTTYPE_UCS2_LE)
    QESA_CASE(VELQOR_HOSTTYPE_UCS4_BE)
    QESA_CASE(VELQOR_HOSTTYPE_UCS4_LE)
    QESA_CASE(VELQOR_HOSTTYPE_UINT1)
    QESA_CASE(VELQOR_HOSTTYPE_INT1)
    QESA_CASE(VELQOR_HOSTTYPE_UINT2)
    QESA_CASE(VELQOR_HOSTTYPE_INT2)
    QESA_CASE(VELQOR_HOSTTYPE_UINT4)
    QESA_CASE(VELQOR_HOSTTYPE_INT4)
    QESA_CASE(VELQOR_HOSTTYPE_UINT8)
    QESA_CASE(VELQOR_HOSTTYPE_INT8)
    case VELQOR_HOSTTYPE_ASCII:
    // Digits and separators have the same single-byte codes in all these encodings, so one
    // instantiation serves them.
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_ASCII_7BIT:
    case VELQOR_HOSTTYPE_CESU8:
      return integerDateTimeOutput<Code, VELQOR_HOSTTYPE_ASCII>(value, host, options);
    case VELQOR_HOSTTYPE_DATE:
      // A time has no date to give, so code 64 breaks out to the error below; the TIME host does
      // the same for code 63.
      if constexpr (Code == 63) {
        return integerDateTimeOutput<63, VELQOR_HOSTTYPE_DATE>(value, host, options);
      }
      break;
    case VELQOR_HOSTTYPE_TIME:
      if constexpr (Code == 64) {
        return integerDateTimeOutput<64, VELQOR_HOSTTYPE_TIME>(value, host, options);
      }
      break;
    default:
      break;
  }
#undef QESA_CASE
  raiseConversionError(__FILE__, __LINE__, ERR_INVALID_HOST_TYPE, options, false);
}

}  // namespace

// Any code but 63 is handled as 64, so the caller has to pass one of the two.
VELQOR_Retcode convertIntegerDateTimeValue(int code, int hostType, const DatabaseValue& value, HostValue& host,
                                           const ConversionOptions& options) {
  return code == 63 ? convertFrom<63>(hostType, value, host, options) : convertFrom<64>(hostType, value, host, options);
}

}  // namespace Conversion
}  // namespace VELQOR
