/*
 * Converts timestamps sent as one 64-bit count, code 61 in 100-nanosecond units and code 62 in
 * seconds, into integer, date, time, timestamp and character hosts. findIntegerTimestampConverter
 * resolves code and host type to a function pointer, and convertIntegerTimestampValue looks it up
 * and calls it at once. The chosen integerTimestampOutput handles NULL and the empty value first,
 * then either passes the raw number to the BIGINT converter or splits it into fields for a struct
 * or text.
 */
#include "Interfaces/VELQOR/Conversion/Output/LongdateOutputConverter.hpp"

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

// 10000-01-01 00:00:00, one unit above the largest value.
constexpr std::int64_t LongdateNull = 3155380704000000001LL;
// The same instant counted in seconds: (3155380704000000001 - 1) / 10000000 + 1 = 315538070401.
constexpr std::int64_t SeconddateNull = 315538070401LL;

// The longest text of a timestamp in range: YYYY-MM-DD HH:MM:SS.fffffffff.
constexpr std::int64_t MaxTextLength = 29;

// The fixed values of the empty timestamp when it is not read as NULL.
constexpr DateTimeFields emptyFields(int code) noexcept {
  // Reads as 0001-12-31 18:59:59, with a fraction of .9999999 in nanoseconds for code 61 and none
  // for code 62.
  return {1, 12, 31, 18, 59, 59, code == 61 ? 999999900u : 0u};
}

// Inline in every converter, so the fields never go through memory.
template <int Code>
[[gnu::always_inline]] inline DateTimeFields split(std::int64_t v, const ConversionOptions& options) {
  // Filled by the calendar call only, so it may be read only once inRange holds. Wire value 1
  // stands for count 0, which leaves 0 free for the empty timestamp.
  DayNumberCalendar::TimestampFields t;
  // Tested before the 1 is taken off: the lowest value would overflow.
  const bool inRange = v >= 1 && (Code == 61 ? DayNumberCalendar::splitLongdateUnits(v - 1, t)
                                             : DayNumberCalendar::splitSeconds(v - 1, t));
  if (!inRange) {
    // Before 0001-01-01 or after 9999-12-31: an error, not a made-up date.
    raiseConversionError(__FILE__, __LINE__, ERR_ILLEGAL_TIMESTAMP_VALUE, options, true);
  }
  return {t.date.year, t.date.month, t.date.day, t.hour, t.minute, t.second, t.fraction};
}

template <int Code, int Host>
VELQOR_Retcode integerTimestampOutput(const DatabaseValue& value, HostValue& host, const ConversionOptions& options) {
  // There is no marker byte in front, unlike the integer sources: NULL is a reserved number, so
  // the value starts at offset 0.
  const auto v = readLittleEndian<std::int64_t>(value.data);
  constexpr std::int64_t nullValue = Code == 61 ? LongdateNull : SeconddateNull;
  // This test must come before split, which would raise an error for 0. An empty timestamp that is
  // not NULL goes on to the branches below.
  if (v == nullValue || (v == 0 && options.emptyTimestampIsNull)) {
    setLengthIndicator(host, -1);
    return VELQOR_OK;
  }
  if constexpr (Host >= VELQOR_HOSTTYPE_UINT1 && Host <= VELQOR_HOSTTYPE_INT8) {
    // The wire number itself, with its added 1, through the BIGINT member.
    unsigned char bigint[9] = {1};
    // The BIGINT member expects a nonzero marker byte and then eight value bytes, so the wire
    // bytes are copied behind the 1. A narrow host can still raise its out-of-range error. The
    // local array only has to live until the call returns.
    std::memcpy(bigint + 1, value.data, 8);
    DatabaseValue asBigint;
    asBigint.data = bigint;
    asBigint.length = 9;
    return convertIntegerValue(4, Host, asBigint, host, options);
  } else {
    constexpr TextUnit unit = textUnitOf(Host);
    constexpr bool text =
        Host != VELQOR_HOSTTYPE_DATE && Host != VELQOR_HOSTTYPE_TIME && Host != VELQOR_HOSTTYPE_TIMESTAMP;
    // An empty timestamp becomes an empty string in character hosts, with length 0; only the
    // struct hosts go on to receive the fixed fields.
    if (v == 0 && text) {
      setLengthIndicator(host, 0);
      if (options.nullTerminate) {
        writeLeadingNul(host, unit);
      }
      return VELQOR_OK;
    }
    const DateTimeFields f = v == 0 ? emptyFields(Code) : split<Code>(v, options);
    if constexpr (Host == VELQOR_HOSTTYPE_DATE) {
      storeHost(host, tagDATE_STRUCT{std::int16_t(f.year), std::uint16_t(f.month), std::uint16_t(f.day)});
    } else if constexpr (Host == VELQOR_HOSTTYPE_TIME) {
      storeHost(host, tagSQL_TIME_STRUCT{std::uint16_t(f.hour), std::uint16_t(f.minute), std::uint16_t(f.second)});
    } else if constexpr (Host == VELQOR_HOSTTYPE_TIMESTAMP) {
      storeHost(host, tagSQL_TIMESTAMP_STRUCT{std::int16_t(f.year), std::uint16_t(f.month), std::uint16_t(f.day),
                                              std::uint16_t(f.hour), std::uint16_t(f.minute), std::uint16_t(f.second),
                                              f.fraction});
    } else {
      // Room in characters, not bytes, with the terminator's place included; timestampText
      // receives this number too.
      const std::int64_t characters = hostRoom(host) / unit.width;
      // More than 29 characters of room means at least 30 bytes, enough for the longest text and
      // its NUL, so truncation cannot occur and the copy is saved.
      if (unit.width == 1 && characters > MaxTextLength) {
        // Room for any of the forms and the NUL: written in place.
        auto* out = static_cast<char*>(host.data);
        const int length = timestampText(f, Code == 61, options, characters, out);
        setLengthIndicator(host, length);
        if (options.nullTerminate) {
          out[length] = 0;
        }
        return VELQOR_OK;
      }
      // Wide hosts and short buffers format here first; copyTextToHost then widens the characters,
      // cuts what does not fit and reports the truncation.
      char buffer[32];
      const int length = timestampText(f, Code == 61, options, characters, buffer);
      return copyTextToHost(buffer, length, host, options.nullTerminate, unit);
    }
    return VELQOR_OK;
  }
}

template <int Code>
IntegerTimestampConverter find(int hostType) noexcept {
#define QESA_CASE(hostCode) \
  case hostCode:            \
    return &integerTimestampOutput<Code, hostCode>;
  switch (hostType) {
    QESA_CASE(VELQOR_HOSTTYPE_DATE)
    QESA_CASE(VELQOR_HOSTTYPE_TIME)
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
    // All single-byte character hosts share one instantiation, since the text is plain ASCII.
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_ASCII_7BIT:
    case VELQOR_HOSTTYPE_CESU8:
      return &integerTimestampOutput<Code, VELQOR_HOSTTYPE_ASCII>;
    // Unsupported hosts give a null pointer instead of an error, so a caller of
    // findIntegerTimestampConverter must test the result.
    default:
      return nullptr;
  }
#undef QESA_CASE
}

}  // namespace

IntegerTimestampConverter findIntegerTimestampConverter(int code, int hostType) noexcept {
  // Every code other than 61 is treated as 62.
  return code == 61 ? find<61>(hostType) : find<62>(hostType);
}

VELQOR_Retcode convertIntegerTimestampValue(int code, int hostType, const DatabaseValue& value, HostValue& host,
                                            const ConversionOptions& options) {
  const IntegerTimestampConverter converter = findIntegerTimestampConverter(code, hostType);
  if (converter == nullptr) {
    raiseConversionError(__FILE__, __LINE__, ERR_INVALID_HOST_TYPE, options, false);
  }
  return converter(value, host, options);
}

}  // namespace Conversion
}  // namespace VELQOR
