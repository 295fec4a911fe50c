/*
 * Unpacks date and time words into separate fields and writes them as an ODBC structure or as
 * text. The runtime code and host type select one packedOutput instance, first by code and then by
 * host. That instance decodes the value, settles NULL, refuses fields out of range and only then
 * writes, so an illegal value raises before the host is changed.
 */
#include "Interfaces/VELQOR/Conversion/Output/TimestampOutputConverter.hpp"

#include "Interfaces/VELQOR/Conversion/Output/DateTimeText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// valid starts true and the decoders can only clear it, so in a timestamp both halves have to
// pass.
struct PackedValue {
  bool null = true;
  bool valid = true;
  DateTimeFields fields;
};

// Bits 0 to 14 hold the year, bits 16 to 23 the month counted from 0 and bits 24 to 31 the day.
// 0F0287E8 hex gives year 2024, month 2 + 1 = 3 and day 15; its bit 15 is the presence bit tested
// in decode.
void decodeDate(std::uint32_t w, PackedValue& v) noexcept {
  v.fields.year = int(w & 0x7FFF);
  v.fields.month = int((w >> 16) & 0xFF) + 1;
  v.fields.day = int(w >> 24);
  v.valid = v.valid && v.fields.month <= 12 && v.fields.day <= 31;
}

// Bits 0 to 6 hold the hour, bits 8 to 15 the minute and the upper half the seconds in
// milliseconds. 762A2D8D hex gives 13:45 and 30250 ms, which is second 30 and a fraction of
// 250000000 nanoseconds.
void decodeTime(std::uint32_t w, PackedValue& v) noexcept {
  v.fields.hour = int(w & 0x7F);
  v.fields.minute = int((w >> 8) & 0xFF);
  const std::uint32_t milliseconds = w >> 16;
  v.fields.second = int(milliseconds / 1000);
  v.fields.fraction = (milliseconds % 1000) * 1000000;
  // Sixteen bits of milliseconds reach second 65, so the upper limit is needed. Hour 24 and second
  // 60 are accepted.
  v.valid = v.valid && v.fields.hour <= 24 && v.fields.minute <= 59 && v.fields.second <= 60;
}

template <int Code>
PackedValue decode(const unsigned char* data) noexcept {
  PackedValue v;
  if constexpr (Code == 14) {
    const auto w = readLittleEndian<std::uint32_t>(data);
    v.null = (w & 0x8000) == 0;
    decodeDate(w, v);
  } else if constexpr (Code == 15) {
    const auto w = readLittleEndian<std::uint32_t>(data);
    v.null = (w & 0x80) == 0;
    decodeTime(w, v);
    // A time has no date: year 0, month 1, day 0 in the structures.
    v.fields.year = 0;
    v.fields.month = 1;
    v.fields.day = 0;
  } else {
    const auto date = readLittleEndian<std::uint32_t>(data);
    const auto time = readLittleEndian<std::uint32_t>(data + 4);
    // A timestamp is NULL only when both presence bits are clear. With a date and an all-zero time
    // word it is midnight of that day.
    v.null = (date & 0x8000) == 0 && (time & 0x80) == 0;
    decodeDate(date, v);
    decodeTime(time, v);
  }
  return v;
}

constexpr ErrorCode illegalValueError(int code) noexcept {
  return code == 14 ? ERR_ILLEGAL_DATE_VALUE : code == 15 ? ERR_ILLEGAL_TIME_VALUE : ERR_ILLEGAL_TIMESTAMP_VALUE;
}

template <int Code, int Host>
VELQOR_Retcode packedOutput(const DatabaseValue& value, HostValue& host, const ConversionOptions& options) {
  const PackedValue v = decode<Code>(value.data);
  constexpr TextUnit unit = textUnitOf(Host);
  constexpr bool structure =
      Host == VELQOR_HOSTTYPE_DATE || Host == VELQOR_HOSTTYPE_TIME || Host == VELQOR_HOSTTYPE_TIMESTAMP;
  if (v.null) {
    // Only a NULL DATE bound to a text host gets a NUL in its buffer; the other cases set just the
    // indicator.
    if constexpr (Code == 14 && !structure) {
      writeLeadingNul(host, unit);
    }
    setLengthIndicator(host, -1);
    return VELQOR_OK;
  }
  // A field its text or structure cannot hold is an error, not garbage.
  if (!v.valid) {
    raiseConversionError(__FILE__, __LINE__, illegalValueError(Code), options, true);
  }
  const DateTimeFields& f = v.fields;
  if constexpr (Host == VELQOR_HOSTTYPE_DATE) {
    tagDATE_STRUCT out{std::int16_t(f.year), std::uint16_t(f.month), std::uint16_t(f.day)};
    storeHost(host, out);
  } else if constexpr (Host == VELQOR_HOSTTYPE_TIME) {
    tagSQL_TIME_STRUCT out{};
    // A DATE has no time of day, so the structure stays at 00:00:00. A TIMESTAMP loses its
    // fraction here because the structure has no field for it.
    if constexpr (Code != 14) {
      out = {std::uint16_t(f.hour), std::uint16_t(f.minute), std::uint16_t(f.second)};
    }
    storeHost(host, out);
  } else if constexpr (Host == VELQOR_HOSTTYPE_TIMESTAMP) {
    tagSQL_TIMESTAMP_STRUCT out{std::int16_t(f.year), std::uint16_t(f.month), std::uint16_t(f.day), 0, 0, 0, 0};
    if constexpr (Code != 14) {
      out.hour = std::uint16_t(f.hour);
      out.minute = std::uint16_t(f.minute);
      out.second = std::uint16_t(f.second);
      out.fraction = f.fraction;
    }
    storeHost(host, out);
  } else {
    char text[32];
    const int terminator = options.nullTerminate ? 1 : 0;
    int length = 0;
    if constexpr (Code == 16) {
      length = timestampText(f, true, options, hostRoom(host) / unit.width, text);
    } else {
      constexpr int compact = Code == 14 ? 8 : 6;
      // The compact forms are 8 digits for a date and 6 for a time, and they are refused rather
      // than cut. A date in a UCS-2 host with a terminator needs (8 + 1) * 2 = 18 bytes.
      if (options.tarqTimeFormat && hostRoom(host) < (compact + terminator) * unit.width) {
        raiseConversionError(__FILE__, __LINE__, illegalValueError(Code), options, true);
      }
      const bool separated = !options.tarqTimeFormat;
      length = int((Code == 14 ? putDate(text, f, separated) : putTime(text, f, separated)) - text);
    }
    return copyTextToHost(text, length, host, options.nullTerminate, unit);
  }
  return VELQOR_OK;
}

template <int Code>
VELQOR_Retcode convertFrom(int hostType, const DatabaseValue& value, HostValue& host,
                           const ConversionOptions& options) {
  switch (hostType) {
    case VELQOR_HOSTTYPE_DATE:
      return packedOutput<Code, VELQOR_HOSTTYPE_DATE>(value, host, options);
    case VELQOR_HOSTTYPE_TIME:
      return packedOutput<Code, VELQOR_HOSTTYPE_TIME>(value, host, options);
    case VELQOR_HOSTTYPE_TIMESTAMP:
      return packedOutput<Code, VELQOR_HOSTTYPE_TIMESTAMP>(value, host, options);
    case VELQOR_HOSTTYPE_ASCII:
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8:
      return packedOutput<Code, VELQOR_HOSTTYPE_ASCII>(value, host, options);
    case VELQOR_HOSTTYPE_UCS2_BE:
      return packedOutput<Code, VELQOR_HOSTTYPE_UCS2_BE>(value, host, options);
    case VELQOR_HOSTTYPE_UCS2_LE:
      return packedOutput<Code, VELQOR_HOSTTYPE_UCS2_LE>(value, host, options);
    case VELQOR_HOSTTYPE_UCS4_BE:
      return packedOutput<Code, VELQOR_HOSTTYPE_UCS4_BE>(value, host, options);
    case VELQOR_HOSTTYPE_UCS4_LE:
      return packedOutput<Code, VELQOR_HOSTTYPE_UCS4_LE>(value, host, options);
    default:
      raiseConversionError(__FILE__, __LINE__, ERR_INVALID_HOST_TYPE, options, false);
  }
}

}  // namespace

VELQOR_Retcode convertPackedDateTimeValue(int code, int hostType, const DatabaseValue& value, HostValue& host,
                                          const ConversionOptions& options) {
  switch (code) {
    case 14:
      return convertFrom<14>(hostType, value, host, options);
    case 15:
      return convertFrom<15>(hostType, value, host, options);
    // Any code other than 14 and 15 is read as an 8-byte timestamp, so the caller has to pass only
    // the three codes.
    default:
      return convertFrom<16>(hostType, value, host, options);
  }
}

}  // namespace Conversion
}  // namespace VELQOR
