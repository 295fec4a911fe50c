/*
 * Turns bound host values (date and time structures, integers, packed decimals and text) into the
 * bytes of date and time parameters. Each entry opens a trace frame, converts the value to the
 * translator's natural type, and passes it to addDataToParametersPart, which lays out the bytes
 * for addValueBytes to encrypt or to write into the part. DateTimeTranslator packs the fields
 * themselves, while IntegerDateTimeTranslator sends one count that starts at 1, with 0 as the
 * empty value. Failures are recorded on the host item, and the values of encrypted columns are
 * kept out of messages and trace lines.
 */
#include "Interfaces/VELQOR/Conversion/Translators/DateTimeTranslators.hpp"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "Interfaces/VELQOR/Conversion/Output/DayNumberCalendar.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/DateTimeText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/UsualTimestampText.hpp"
#include "Interfaces/VELQOR/Values/DataTypes.hpp"
#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// The largest nanosecond count below a full second.
constexpr std::uint32_t MaxFraction = 999999999;
// Packed decimals are accepted as dates and times in this SQL mode alone; getDecimalDigits refuses
// them in the others.
constexpr std::int32_t SqlModeZyrcl = 6;
// Year, month, day, hour, minute and second as one number, such as 20240102030405.
constexpr unsigned TimestampDigits = 14;
// February has 28 here; isValidDate lets the 29th through on its own.
const int DaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool isGregorianLeapYear(int year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// 0000-00-00 stands for the empty date, which is valid although it is no day of the calendar.
bool isZeroDate(int year, int month, int day) noexcept { return year == 0 && month == 0 && day == 0; }

bool isZeroTimestamp(const tagSQL_TIMESTAMP_STRUCT& v) noexcept {
  return isZeroDate(v.year, v.month, v.day) && v.hour == 0 && v.minute == 0 && v.second == 0 && v.fraction == 0;
}

tagDATE_STRUCT dateOf(const tagSQL_TIMESTAMP_STRUCT& v) noexcept { return {v.year, v.month, v.day}; }
tagSQL_TIME_STRUCT timeOf(const tagSQL_TIMESTAMP_STRUCT& v) noexcept { return {v.hour, v.minute, v.second}; }

// The renderings of refused values and of the trace's value lines.
void render(char (&text)[48], const tagDATE_STRUCT& v) {
  std::snprintf(text, 32, "%.04d-%.02d-%.02d", int(v.year), int(v.month), int(v.day));
}
void render(char (&text)[48], const tagSQL_TIME_STRUCT& v) {
  std::snprintf(text, 32, "%.02d:%.02d:%.02d", int(v.hour), int(v.minute), int(v.second));
}
void render(char (&text)[48], const tagSQL_TIMESTAMP_STRUCT& v) {
  std::snprintf(text, sizeof text, "%.04d-%.02d-%.02d %.02d:%.02d:%.02d.%.09d", int(v.year), int(v.month), int(v.day),
                int(v.hour), int(v.minute), int(v.second), static_cast<std::int32_t>(v.fraction));
}

// An encrypted column's value never reaches the trace, whatever its levels.
template <class V>
void traceStruct(CallStackInfo& frame, bool encrypted, const V& value) {
  if (auto* os = valueLineStream(frame)) {
    if (encrypted) {
      *os << "value=*** (encrypted)";
    } else {
      char text[48];
      render(text, value);
      *os << "value=" << text;
    }
    os->put('\n');
  }
}

// The overload is picked by the pointer's type; the pointer itself is not read.
constexpr VELQOR_HostType hostTypeOf(const tagDATE_STRUCT*) { return VELQOR_HOSTTYPE_DATE; }
constexpr VELQOR_HostType hostTypeOf(const tagSQL_TIME_STRUCT*) { return VELQOR_HOSTTYPE_TIME; }
constexpr VELQOR_HostType hostTypeOf(const tagSQL_TIMESTAMP_STRUCT*) { return VELQOR_HOSTTYPE_TIMESTAMP; }

// The invalid-value ErrorCodes of a wire type code: with and without the value.
struct ErrorPair {
  ErrorCode withValue;
  ErrorCode withoutValue;
};
// DATE and DAYDATE share their errors, as do TIME and SECONDTIME; the remaining codes, 16, 61 and
// 62, get the timestamp errors.
constexpr ErrorPair errorsOf(unsigned char code) {
  switch (code) {
    case 14:
    case 63:
      return {ERR_ILLEGAL_DATE_VALUE_TEXT, ERR_ILLEGAL_DATE_VALUE};
    case 15:
    case 64:
      return {ERR_ILLEGAL_TIME_VALUE_TEXT, ERR_ILLEGAL_TIME_VALUE};
    default:
      return {ERR_ILLEGAL_TIMESTAMP_VALUE_TEXT, ERR_ILLEGAL_TIMESTAMP_VALUE};
  }
}

// Shifting makes the byte order independent of the host: 5000, which is 0x1388, is written as 88
// 13 for a length of 2.
void putLittleEndian(unsigned char* out, std::uint64_t value, std::size_t length) noexcept {
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Four bytes: the year with its low byte first, the month counted from 0, and the day. The 0x80 in
// the second byte keeps a written date from being four zero bytes, the empty value; a year up to
// 9999 (0x270F) leaves that bit free. 2024-01-02 becomes E8 87 00 02.
void putDate(unsigned char* out, int year, int month, int day) noexcept {
  out[0] = static_cast<unsigned char>(year & 0xFF);
  out[1] = static_cast<unsigned char>(((year >> 8) & 0xFF) | 0x80);
  out[2] = static_cast<unsigned char>(month - 1);
  out[3] = static_cast<unsigned char>(day);
}

// Four bytes: hour, minute, and seconds with their fraction as milliseconds. The 0x80 in the hour
// tells midnight, 80 00 00 00, from the empty value. The milliseconds reach 59999 at most for a
// checked time and so fit two bytes; 03:04:05 becomes 83 04 88 13.
void putTime(unsigned char* out, int hour, int minute, std::uint32_t milliseconds) noexcept {
  out[0] = static_cast<unsigned char>(hour | 0x80);
  out[1] = static_cast<unsigned char>(minute);
  putLittleEndian(out + 2, milliseconds, 2);
}

}  // namespace

// --- the common base ---

AbstractDateTimeTranslator::AbstractDateTimeTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                                       const ParameterMetaDataView& metadata, TranslatorHost& item)
    : Translator(index, outputIndex, metadata, item),
      m_decimalInput(item.getTranslatorSettings().sqlMode == SqlModeZyrcl) {
  QESA_TRANSLATOR_FRAME(item, "AbstractDateTimeTranslator::AbstractDateTimeTranslator(ParameterMetaData)");
}

// As for a parameter, the SQL mode is turned into m_decimalInput at construction, and
// getDecimalDigits tests that flag later, not the settings.
AbstractDateTimeTranslator::AbstractDateTimeTranslator(std::uint32_t index, const ResultSetMetaDataView& metadata,
                                                       TranslatorHost& item)
    : Translator(index, metadata, item), m_decimalInput(item.getTranslatorSettings().sqlMode == SqlModeZyrcl) {
  QESA_TRANSLATOR_FRAME(item, "AbstractDateTimeTranslator::AbstractDateTimeTranslator(ResultSetMetaData)");
}

AbstractDateTimeTranslator::~AbstractDateTimeTranslator() = default;

// Uses the Gregorian leap rule for every year, so 1500-02-29 is refused here although
// isCalendarDate follows the day-number calendar for that year. The empty date counts as valid.
bool AbstractDateTimeTranslator::isValidDate(const tagDATE_STRUCT& v) noexcept {
  if (isZeroDate(v.year, v.month, v.day)) return true;
  // These bounds also protect the table lookup in the next statement, which needs a month from 1
  // to 12.
  if (v.year < 1 || v.year > 9999 || v.month < 1 || v.month > 12 || v.day < 1 || v.day > 31) return false;
  return v.day <= DaysInMonth[v.month - 1] || (v.month == 2 && v.day == 29 && isGregorianLeapYear(v.year));
}

// 24:00:00 is allowed as the end of the day, but nothing after it. The leap second 23:59:60, which
// the text parser can let through, is refused here.
bool AbstractDateTimeTranslator::isValidTime(const tagSQL_TIME_STRUCT& v) noexcept {
  return (v.hour <= 23 && v.minute <= 59 && v.second <= 59) || (v.hour == 24 && v.minute == 0 && v.second == 0);
}

bool AbstractDateTimeTranslator::isValidTimestamp(const tagSQL_TIMESTAMP_STRUCT& v) noexcept {
  if (isZeroTimestamp(v)) return true;
  // The date has to be tested for zeros again because isValidDate accepts the empty date:
  // 0000-00-00 with a time of 12:00:00 is neither the empty value nor a timestamp.
  return !isZeroDate(v.year, v.month, v.day) && isValidDate(dateOf(v)) && isValidTime(timeOf(v)) &&
         v.fraction <= MaxFraction;
}

// Tells whether the day-number calendar has this day. The empty date gives false, so callers that
// accept it must test for it first.
bool AbstractDateTimeTranslator::isCalendarDate(int year, int month, int day) noexcept {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (year > 1582) {
    // Gregorian throughout: the month's length decides.
    static constexpr int Lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return day <= (month == 2 && leap ? 29 : Lengths[month - 1]);
  }
  // The calendar itself decides: a day it does not have comes back as another.
  DayNumberCalendar::CalendarDate date;
  return DayNumberCalendar::toDate(DayNumberCalendar::toDayNumber(year, month, day), date) && date.year == year &&
         date.month == month && date.day == day;
}

// Records the refused value as text in the message. Callers pass the value as it was bound, not
// the converted one, so a timestamp refused for a DATE column shows its time too.
template <class T>
void AbstractDateTimeTranslator::setInvalidArgumentError(const T& value, ErrorCode withValue, ErrorCode withoutValue,
                                                         TranslatorHost& item) {
  // The value of an encrypted column stays out of messages, which end in logs.
  if (dataIsEncrypted()) {
    recordError(item, withoutValue, int(getIndex()));
    return;
  }
  char text[48];
  render(text, value);
  recordError(item, withValue, int(getIndex()), static_cast<const char*>(text));
}

// The last step for both families: the finished bytes are either encrypted or copied as they stand
// into a newly opened value of the part. completeValue is called only after the bytes are in
// place.
VELQOR_Retcode AbstractDateTimeTranslator::addValueBytes(Part& part, TranslatorHost& item, VELQOR_HostType hostType,
                                                         unsigned char code, const unsigned char* bytes,
                                                         std::size_t length) {
  // The plaintext to encrypt is the same byte layout an unencrypted column would get. On failure
  // the value is not completed and the code of encryptAndAddData goes back unchanged.
  if (mustEncryptData()) {
    const VELQOR_Retcode rc = encryptAndAddData(part, item, bytes, length);
    if (rc == VELQOR_OK) part.completeValue();
    return rc;
  }
  switch (part.addParameter(code, 0, false, false)) {
    case Part::Opened:
      // 8 or 4 bytes in every caller: a copy of known size is no call.
      if (length == 8) {
        std::memcpy(part.openValueData(), bytes, 8);
      } else if (length == 4) {
        std::memcpy(part.openValueData(), bytes, 4);
      } else {
        std::memcpy(part.openValueData(), bytes, length);
      }
      part.completeValue();
      return VELQOR_OK;
    case Part::NoRoom:
      // A full part is reported by the return code alone; unlike the default case, no error is
      // recorded.
      return VELQOR_BUFFER_FULL;
    default:
      recordError(item, ERR_CONVERSION_FAILED_TO_TYPE, int(getIndex()), hosttype_tostr(hostType));
      return VELQOR_NOT_OK;
  }
}

// The text comes with a length and need not end in a zero byte, so it is copied into a terminated
// buffer before it goes into the message. The copy stops at the given length, at 2048 bytes or at
// the first zero byte, whichever comes first.
void AbstractDateTimeTranslator::setInvalidTextError(const char* text, std::size_t length, ErrorCode withValue,
                                                     ErrorCode withoutValue, TranslatorHost& item) {
  if (dataIsEncrypted()) {
    recordError(item, withoutValue, int(getIndex()));
    return;
  }
  char quoted[ClientErrorText::MaxLength + 1];
  std::size_t n = 0;
  while (n < length && n < sizeof quoted - 1 && text[n] != 0) {
    quoted[n] = text[n];
    ++n;
  }
  quoted[n] = 0;
  recordError(item, withValue, int(getIndex()), static_cast<const char*>(quoted));
}

// The type code picks the error: 16, 61 and 62 are timestamps, 14 and 63 dates, and the rest
// times. setInvalidNumberOfDecimalDigitsError groups the codes the same way, so a new code must be
// added to both.
void AbstractDateTimeTranslator::setInvalidPrecisionAndScaleError(unsigned char typeCode, long long precision,
                                                                  long long scale, TranslatorHost& item) {
  const ErrorCode code = typeCode == 16 || typeCode == 61 || typeCode == 62
                             ? ERR_ILLEGAL_TIMESTAMP_VALUE_PRECISION_SCALE
                         : typeCode == 14 || typeCode == 63 ? ERR_ILLEGAL_DATE_VALUE_PRECISION_SCALE
                                                            : ERR_ILLEGAL_TIME_VALUE_PRECISION_SCALE;
  recordError(item, code, int(getIndex()), int(precision), int(scale), "DECIMAL");
}

// Reports a decimal that was read correctly but does not have the 14 digits of a timestamp; count
// is the number of digits found.
void AbstractDateTimeTranslator::setInvalidNumberOfDecimalDigitsError(unsigned char typeCode, unsigned long count,
                                                                      TranslatorHost& item) {
  const ErrorCode code = typeCode == 16 || typeCode == 61 || typeCode == 62 ? ERR_ILLEGAL_TIMESTAMP_VALUE_DECIMAL_DIGITS
                         : typeCode == 14 || typeCode == 63                 ? ERR_ILLEGAL_DATE_VALUE_DECIMAL_DIGITS
                                                                            : ERR_ILLEGAL_TIME_VALUE_DECIMAL_DIGITS;
  recordError(item, code, int(getIndex()), int(count), "DECIMAL");
}

// Unpacks a packed decimal into the 14 digits of a timestamp, ended by a zero byte, so that
// convertString can read them as a digit string. Precision and scale come from the length word,
// not from separate arguments. digits and count are set only when VELQOR_OK is returned.
VELQOR_Retcode AbstractDateTimeTranslator::getDecimalDigits(const unsigned char* data, const std::int64_t* lengthWord,
                                                            std::int64_t bufferLength, char (&digits)[15],
                                                            unsigned& count, unsigned char typeCode,
                                                            TranslatorHost& item) {
  if (!m_decimalInput) return refuseConversion(item, VELQOR_HOSTTYPE_DECIMAL);
  // Without the length word the precision is unknown, so a missing indicator is an error here.
  if (lengthWord == nullptr) {
    recordError(item, ERR_DECIMAL_INDICATOR_NULL, int(getIndex()));
    return VELQOR_NOT_OK;
  }
  // Only the low 32 bits count. Their upper half must be 0x4000, the next byte is the precision
  // and the last the scale: 0x40000E00 means precision 14 and scale 0.
  const auto word = static_cast<std::uint32_t>(*lengthWord);
  if ((word & 0xFFFF0000u) != 0x40000000u) {
    recordError(item, ERR_DECIMAL_INDICATOR_INVALID, int(getIndex()));
    return VELQOR_NOT_OK;
  }
  const int precision = int((word >> 8) & 0xFF);
  const int scale = int(word & 0xFF);
  // A scale other than 0 is accepted for precision 15 alone.
  if (scale != 0 && precision != 15) {
    setInvalidPrecisionAndScaleError(typeCode, precision, scale, item);
    return VELQOR_NOT_OK;
  }
  // Two digits go into a byte and the sign takes half of one: precision 14 needs 15 half bytes and
  // so (14 + 2) / 2 = 8 bytes, and precision 15 fills the same 8.
  const std::int64_t bytes = (precision + 2) / 2;
  if (bufferLength < bytes) {
    recordError(item, ERR_DECIMAL_BUFFER_TOO_SHORT, int(getIndex()));
    return VELQOR_NOT_OK;
  }
  Decimal value;
  if (!value.fromPackedDecimal(data, static_cast<unsigned long>(bytes), precision, scale)) {
    recordError(item, ERR_INVALID_NUMERIC_VALUE, int(getIndex()), "DECIMAL", sqltype_tostr(VELQOR_SQLType(typeCode)));
    return VELQOR_NOT_OK;
  }
  unsigned char split[Decimal::MaxDigits] = {};
  // Zero is counted as having no digits, so it fails the next test; a decimal cannot give the
  // empty value here.
  const int significant = value.isZero() ? 0 : value.getDigits(split);
  // Exactly 14 digits are required: 20240102030405 is accepted, while the plain date 20240102 has
  // 8 and is refused.
  if (significant != int(TimestampDigits)) {
    setInvalidNumberOfDecimalDigitsError(typeCode, static_cast<unsigned long>(significant), item);
    return VELQOR_NOT_OK;
  }
  for (unsigned i = 0; i < TimestampDigits; ++i) digits[i] = static_cast<char>('0' + split[i]);
  digits[TimestampDigits] = 0;
  count = TimestampDigits;
  return VELQOR_OK;
}

// 24:00:00 can be encoded because it equals the first moment of the next day. 9999-12-31 has no
// next day within the range, so its 24:00:00 is excluded.
bool AbstractDateTimeTranslator::isEncodableTimestamp(const tagSQL_TIMESTAMP_STRUCT& v) noexcept {
  const bool lastMidnight = v.year == 9999 && v.month == 12 && v.day == 31 && v.hour == 24;
  return isCalendarDate(v.year, v.month, v.day) && isValidTime(timeOf(v)) && v.fraction <= MaxFraction && !lastMidnight;
}

// Finds the length of the bound text and gives back a pointer to it. For N 1 the pointer goes
// straight to the bound data; wider text is first converted to CESU-8 in holder, and text then
// points into it. The caller must therefore keep holder alive and unchanged as long as it uses
// text.
template <int N>
VELQOR_Retcode AbstractDateTimeTranslator::hostText(TranslatorHost& item, VELQOR_HostType hostType,
                                                    const unsigned char* data, std::int64_t* lengthIndicator,
                                                    std::int64_t bufferLength, bool terminate,
                                                    std::optional<String>& holder, const char*& text,
                                                    std::size_t& length) {
  std::int64_t n = 0;
  const bool known = hostTextLength<N>(data, lengthIndicator, bufferLength, terminate, true, n);
  if (checkTextLength(item, known, data, data == nullptr ? 1 : n, hostType) != VELQOR_OK) return VELQOR_NOT_OK;
  text = reinterpret_cast<const char*>(data);
  length = std::size_t(n);
  if constexpr (N != 1) {
    // The String is built only for wide text, so 8-bit text costs no copy.
    holder.emplace(item.getTranslatorAllocator());
    if (!createCESU8StringFromString(hostType, data, length, *holder, item)) return VELQOR_NOT_OK;
    text = holder->data();
    length = holder->size();
  }
  return VELQOR_OK;
}

namespace {

// An encrypted column's text never reaches the trace, whatever its levels.
void traceText(CallStackInfo& frame, bool encrypted, int encoding, const unsigned char* data, std::int64_t bufferLength,
               const std::int64_t* indicator) {
  if (encrypted) {
    if (auto* os = valueLineStream(frame)) {
      *os << "data=*** (encrypted)";
      os->put('\n');
    }
    return;
  }
  traceHostText(frame, false, static_cast<VELQOR_StringEncodingType::Encoding>(encoding), data, bufferLength,
                indicator);
}

}  // namespace

// --- DATE, TIME, TIMESTAMP ---

namespace {

// The constructor frame of the translator of the type code, for a parameter or a result column.
constexpr const char* dateTimeConstructorFrame(unsigned char code, bool column) noexcept {
  switch (code) {
    case 14:
      return column ? "DateTranslator::DateTranslator(ResultSetMetaData)"
                    : "DateTranslator::DateTranslator(ParameterMetaData)";
    case 15:
      return column ? "TimeTranslator::TimeTranslator(ResultSetMetaData)"
                    : "TimeTranslator::TimeTranslator(ParameterMetaData)";
    default:
      return column ? "TimestampTranslator::TimestampTranslator(ResultSetMetaData)"
                    : "TimestampTranslator::TimestampTranslator(ParameterMetaData)";
  }
}

}  // namespace

template <class S, unsigned char Code>
DateTimeTranslator<S, Code>::DateTimeTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                                const ParameterMetaDataView& metadata, TranslatorHost& item)
    : AbstractDateTimeTranslator(index, outputIndex, metadata, item) {
  QESA_TRANSLATOR_FRAME(item, dateTimeConstructorFrame(Code, false));
}

template <class S, unsigned char Code>
DateTimeTranslator<S, Code>::DateTimeTranslator(std::uint32_t index, const ResultSetMetaDataView& metadata,
                                                TranslatorHost& item)
    : AbstractDateTimeTranslator(index, metadata, item) {
  QESA_TRANSLATOR_FRAME(item, dateTimeConstructorFrame(Code, true));
}

namespace {

// The frame of the conversion of a bound structure, named by its kind.
template <class V>
constexpr const char* structFrame(bool integral) noexcept {
  if constexpr (std::is_same_v<V, tagDATE_STRUCT>) {
    return integral ? "IntegerDateTimeTranslator::convertDataToNaturalType(ODBCDATE)"
                    : "DateTimeTranslator::convertDataToNaturalType(ODBCDATE)";
  } else if constexpr (std::is_same_v<V, tagSQL_TIME_STRUCT>) {
    return integral ? "IntegerDateTimeTranslator::convertDataToNaturalType(ODBCTIME)"
                    : "DateTimeTranslator::convertDataToNaturalType(ODBCTIME)";
  } else {
    return integral ? "IntegerDateTimeTranslator::convertDataToNaturalType(ODBCTIMESTAMP)"
                    : "DateTimeTranslator::convertDataToNaturalType(ODBCTIMESTAMP)";
  }
}

// The frame of the conversion of bound text: 8-bit host text (N 1) or wide.
constexpr const char* textFrame(bool integral, int n) noexcept {
  if (n == 1) {
    return integral ? "IntegerDateTimeTranslator::convertDataToNaturalType(ASCII_STRING)"
                    : "DateTimeTranslator::convertDataToNaturalType(ASCII_STRING)";
  }
  return integral ? "IntegerDateTimeTranslator::convertDataToNaturalType(UNICODE_STRING)"
                  : "DateTimeTranslator::convertDataToNaturalType(UNICODE_STRING)";
}

}  // namespace

template <class S, unsigned char Code>
DateTimeTranslator<S, Code>::~DateTimeTranslator() = default;

// Converts a bound structure to the column's own structure and checks it. A timestamp bound to
// DATE or TIME loses its other half, and only the half that is kept is checked. A date bound to
// TIMESTAMP becomes midnight of that day, and the empty date becomes the empty timestamp.
template <class S, unsigned char Code>
template <class V>
VELQOR_Retcode DateTimeTranslator<S, Code>::convertStruct(const V& value, S& out, TranslatorHost& item) {
  constexpr ErrorPair errors = errorsOf(Code);
  constexpr bool timeIntoDate = std::is_same_v<V, tagSQL_TIME_STRUCT> && Code != 15;
  constexpr bool dateIntoTime = std::is_same_v<V, tagDATE_STRUCT> && Code == 15;
  // The choice must be made at compile time: dateOf and timeOf take a timestamp, so the other
  // branch would not compile for a time bound to DATE or a date bound to TIME.
  if constexpr (timeIntoDate || dateIntoTime) {
    (void)out;
    return refuseConversion(item, hostTypeOf(&value));
  } else {
    bool valid;
    if constexpr (Code == 14) {
      if constexpr (std::is_same_v<V, tagDATE_STRUCT>) {
        out = value;
      } else {
        out = dateOf(value);
      }
      // The check is on out and not on value, so 2024-01-02 with an impossible hour is still
      // accepted for a DATE column.
      valid = isValidDate(out);
    } else if constexpr (Code == 15) {
      if constexpr (std::is_same_v<V, tagSQL_TIME_STRUCT>) {
        out = value;
      } else {
        out = timeOf(value);
      }
      valid = isValidTime(out);
    } else if constexpr (std::is_same_v<V, tagDATE_STRUCT>) {
      valid = isValidDate(value);
      if (valid) out = tagSQL_TIMESTAMP_STRUCT{value.year, value.month, value.day, 0, 0, 0, 0};
    } else {
      valid = isValidTimestamp(value);
      if (valid) out = value;
    }
    if (!valid) {
      setInvalidArgumentError(value, errors.withValue, errors.withoutValue, item);
      return VELQOR_NOT_OK;
    }
    return VELQOR_OK;
  }
}

// Lays out the wire bytes: 4 for DATE and TIME, 8 for TIMESTAMP. The buffer starts as zeros, and
// leaving it so is how the empty value is written.
template <class S, unsigned char Code>
VELQOR_Retcode DateTimeTranslator<S, Code>::addDataToParametersPart(Part& part, TranslatorHost& item,
                                                                    VELQOR_HostType hostType, S value, bool empty) {
  unsigned char bytes[8] = {};
  std::size_t length = 4;
  if constexpr (Code == 14) {
    if (!isZeroDate(value.year, value.month, value.day)) putDate(bytes, value.year, value.month, value.day);
  } else if constexpr (Code == 15) {
    // TIME needs the separate flag, because its structure cannot tell the empty value from
    // midnight: both are 00:00:00.
    if (!empty) putTime(bytes, value.hour, value.minute, std::uint32_t(value.second) * 1000);
  } else {
    length = 8;
    if (!isZeroTimestamp(value)) {
      putDate(bytes, value.year, value.month, value.day);
      // The fraction is cut to milliseconds, not rounded: 5 seconds and 123456789 nanoseconds give
      // 5000 + 123 = 5123. With 2024-01-02 03:04 the eight bytes are E8 87 00 02 83 04 03 14.
      putTime(bytes + 4, value.hour, value.minute, std::uint32_t(value.second) * 1000 + value.fraction / 1000000);
    }
  }
  (void)empty;
  return addValueBytes(part, item, hostType, Code, bytes, length);
}

// The common path of the three structure entries: trace the value, convert it, and write it if
// that succeeded. A failed conversion leaves the part untouched.
template <class S, unsigned char Code>
template <class V>
VELQOR_Retcode DateTimeTranslator<S, Code>::addStruct(Part& part, TranslatorHost& item, const V& value,
                                                      VELQOR_HostType hostType, const char* frameName) {
  QESA_TRANSLATOR_FRAME(item, frameName);
  traceStruct(frame, dataIsEncrypted(), value);
  S natural{};
  VELQOR_Retcode rc =
      inNaturalFrame(item, structFrame<V>(false), [&]() { return convertStruct(value, natural, item); });
  // The empty flag is false for structures, so a bound 00:00:00 is sent as midnight; only text can
  // give an empty TIME.
  if (rc == VELQOR_OK) rc = addDataToParametersPart(part, item, hostType, natural, false);
  return trace_return_1(rc, frame);
}

// The three structure entries differ in the host type used for messages and in the frame name.
// None of them uses the WriteLOB argument.
template <class S, unsigned char Code>
VELQOR_Retcode DateTimeTranslator<S, Code>::translateInput(Part& part, TranslatorHost& item,
                                                           const tagDATE_STRUCT& value, WriteLOB*) {
  return addStruct(part, item, value, VELQOR_HOSTTYPE_DATE, "DateTimeTranslator::translateInput(tagDATE_STRUCT)");
}

template <class S, unsigned char Code>
VELQOR_Retcode DateTimeTranslator<S, Code>::translateInput(Part& part, TranslatorHost& item,
                                                           const tagSQL_TIME_STRUCT& value, WriteLOB*) {
  return addStruct(part, item, value, VELQOR_HOSTTYPE_TIME, "DateTimeTranslator::translateInput(tagSQL_TIME_STRUCT)");
}

template <class S, unsigned char Code>
VELQOR_Retcode DateTimeTranslator<S, Code>::translateInput(Part& part, TranslatorHost& item,
                                                           const tagSQL_TIMESTAMP_STRUCT& value, WriteLOB*) {
  return addStruct(part, item, value, VELQOR_HOSTTYPE_TIMESTAMP,
                   "DateTimeTranslator::translateInput(tagSQL_TIMESTAMP_STRUCT)");
}

// Parses text into the column's structure, then applies the range rules the parser leaves open,
// mainly for digit strings: 20241399 is read as a date and refused by isValidDate. The empty value
// skips the range check. On failure the whole text goes into the message, unless the column is
// encrypted.
template <class S, unsigned char Code>
VELQOR_Retcode DateTimeTranslator<S, Code>::convertString(const char* text, std::size_t length, S& out, bool& empty,
                                                          TranslatorHost& item) {
  constexpr ErrorPair errors = errorsOf(Code);
  bool valid;
  if constexpr (Code == 14) {
    // The false selects Gregorian month lengths, in line with isValidDate.
    valid = DateTimeText::parseDate(text, length, out, empty, false) && (empty || isValidDate(out));
  } else if constexpr (Code == 15) {
    valid = DateTimeText::parseTime(text, length, out, empty) && (empty || isValidTime(out));
  } else {
    valid = DateTimeText::parseTimestamp(text, length, out, empty, false) && (empty || isValidTimestamp(out));
  }
  if (!valid) {
    setInvalidTextError(text, length, errors.withValue, errors.withoutValue, item);
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

// The 14 digits go through convertString like bound text. A DATE column keeps the first eight of
// them and a TIME column the last six, as the parser ignores the rest.
template <class S, unsigned char Code>
VELQOR_Retcode DateTimeTranslator<S, Code>::translateDecimalInput(Part& part, TranslatorHost& item,
                                                                  const unsigned char* data,
                                                                  std::int64_t* lengthIndicator,
                                                                  std::int64_t bufferLength, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "DateTimeTranslator::addInputData(DECIMAL)");
  char digits[15];
  unsigned count = 0;
  S natural{};
  bool empty = false;
  VELQOR_Retcode rc = inNaturalFrame(item, "DateTimeTranslator::convertDataToNaturalType(DECIMAL)", [&]() {
    VELQOR_Retcode read = getDecimalDigits(data, lengthIndicator, bufferLength, digits, count, Code, item);
    // digits is filled only when reading succeeded; otherwise the error is already recorded and
    // its code is passed on.
    return read == VELQOR_OK ? convertString(digits, count, natural, empty, item) : read;
  });
  if (rc == VELQOR_OK) rc = addDataToParametersPart(part, item, VELQOR_HOSTTYPE_DECIMAL, natural, empty);
  return trace_return_1(rc, frame);
}

// Gets the text as 8-bit characters, converts it and writes the result. The same path serves the
// different encodings, which hostText has evened out by then.
template <class S, unsigned char Code>
template <int N>
VELQOR_Retcode DateTimeTranslator<S, Code>::addText(Part& part, TranslatorHost& item, VELQOR_HostType hostType,
                                                    const unsigned char* data, std::int64_t* lengthIndicator,
                                                    std::int64_t bufferLength, bool terminate) {
  // Must live until convertString has returned, because text points into it when the host text is
  // wide.
  std::optional<String> holder;
  const char* text = nullptr;
  std::size_t length = 0;
  if (hostText<N>(item, hostType, data, lengthIndicator, bufferLength, terminate, holder, text, length) != VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  S natural{};
  bool empty = false;
  if (inNaturalFrame(item, textFrame(false, N), [&]() { return convertString(text, length, natural, empty, item); }) !=
      VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  return addDataToParametersPart(part, item, hostType, natural, empty);
}

// The text entries of both families: trace, then the class's addText.
QESA_TEXT_ENTRIES((template <class V, unsigned char Code>), (DateTimeTranslator<V, Code>),
                  "DateTimeTranslator::", traceText, addText)

template class DateTimeTranslator<tagDATE_STRUCT, 14>;
// The member templates are defined in this source file, so each pair of structure and code used
// elsewhere has to be instantiated here, or the link fails.
template class DateTimeTranslator<tagSQL_TIME_STRUCT, 15>;
template class DateTimeTranslator<tagSQL_TIMESTAMP_STRUCT, 16>;

// --- SECONDTIME, DAYDATE, LONGDATE, SECONDDATE ---

namespace {

// The fraction of a LONGDATE counts in units of 100 nanoseconds, ten million to a second.
constexpr std::int64_t UnitsPerSecond = 10000000;

// The last value of each encoding below its NULL value.
template <unsigned char Code>
constexpr long long LastValidValue =
    Code == 64   ? 86401
    : Code == 63 ? DayNumberCalendar::MaxDayNumber + 1
    : Code == 61 ? (DayNumberCalendar::MaxDayNumber + 1) * DayNumberCalendar::LongdateUnitsPerDay
                 : (DayNumberCalendar::MaxDayNumber + 1) * DayNumberCalendar::SecondsPerDay;

// 24:00:00 gives 86400, the same moment as second 0 of the next day, so the timestamp encoding
// needs no special case for it.
std::int64_t secondsOfDay(int hour, int minute, int second) noexcept {
  return std::int64_t(hour) * 3600 + minute * 60 + second;
}

// Units (seconds or 100 ns) since 0001-01-01 00:00:00, plus 1.
template <unsigned char Code>
long long encodeTimestamp(std::int64_t dayNumber, std::int64_t secondOfDay, std::uint32_t nanoseconds) noexcept {
  // With day number 1, one second and 500000000 nanoseconds the count is 86401 seconds. Code 61
  // makes 864010000000 + 5000000 + 1 = 864015000001 of it, and code 62 gives 86402. The added 1
  // keeps 0 free for the empty value.
  const std::int64_t seconds = dayNumber * DayNumberCalendar::SecondsPerDay + secondOfDay;
  if constexpr (Code == 61) {
    // The division drops what is below 100 nanoseconds: 123456789 counts as 1234567 units.
    return seconds * UnitsPerSecond + nanoseconds / 100 + 1;
  } else {
    return seconds + 1;
  }
}
template <unsigned char Code>
long long encodeTimestamp(const tagSQL_TIMESTAMP_STRUCT& v) noexcept {
  return encodeTimestamp<Code>(DayNumberCalendar::toDayNumber(v.year, v.month, v.day),
                               secondsOfDay(v.hour, v.minute, v.second), v.fraction);
}

// The value addText writes for a timestamp text of the usual shape, of a
// valid Gregorian date after the calendar switch and a time below 24:00:00
// without a leap second; every other text goes that way.
template <class T, unsigned char Code>
[[gnu::always_inline]] inline bool appendTimestamp(Translator::Part& part, const unsigned char* text,
                                                   std::size_t length) noexcept {
  DateTimeText::UsualTimestamp stamp;
  // The text is read completely before the part is touched, so a false from here leaves nothing
  // half written.
  if (!DateTimeText::readUsualTimestamp(reinterpret_cast<const char*>(text), length, stamp)) return false;
  unsigned char* out = part.appendFixedValue(Code, sizeof(T));
  if (out == nullptr) return false;
  const auto bits = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(T(encodeTimestamp<Code>(stamp.dayNumber, stamp.secondOfDay, stamp.nanoseconds))));
  // Both branches produce the same bytes. On a little-endian host the eight bytes in memory are
  // already in wire order and can be copied at once.
  if constexpr (std::endian::native == std::endian::little && sizeof(T) == sizeof bits) {
    std::memcpy(out, &bits, sizeof bits);
  } else {
    putLittleEndian(out, bits, sizeof(T));
  }
  return true;
}

// Measures the text with the same rules as hostText, so both ways see the same length. A missing
// value or a length that cannot be told returns false without recording an error.
template <class T, unsigned char Code>
[[gnu::noinline]] bool writeMeasuredTimestamp(const Translator&, Translator::Part& part, const unsigned char* data,
                                              const std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                              bool terminate) {
  if (data == nullptr) return false;
  std::int64_t length = 0;
  if (!hostTextLength<1>(data, lengthIndicator, bufferLength, terminate, true, length)) return false;
  return appendTimestamp<T, Code>(part, data, std::size_t(length));
}

template <class T, unsigned char Code>
bool writeUsualTimestamp(const Translator& translator, Translator::Part& part, const unsigned char* data,
                         const std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate) {
  // The usual binding: the text's length in the indicator, no trailing blank
  // to trim; the rest is measured first.
  if (data != nullptr && lengthIndicator != nullptr) {
    const std::uint64_t n = static_cast<std::uint64_t>(*lengthIndicator);
    // The subtraction is unsigned on purpose: a length of 0 wraps to the largest value and a
    // negative indicator is huge as well, so one comparison leaves just 1 up to the longest usual
    // length. It must come before data[n - 1] is read, which it keeps within the text.
    if (n - 1 < DateTimeText::LongestUsualTimestamp && data[n - 1] != 0x20) {
      return appendTimestamp<T, Code>(part, data, std::size_t(n));
    }
  }
  return writeMeasuredTimestamp<T, Code>(translator, part, data, lengthIndicator, bufferLength, terminate);
}

}  // namespace

// Offers the short way for LONGDATE and SECONDDATE columns bound to one of the 8-bit encodings
// listed. A null result means there is no such way, and the value has to go through translateInput
// or the text entries.
template <class T, unsigned char Code>
Translator::DirectInput IntegerDateTimeTranslator<T, Code>::directInput(VELQOR_HostType host) const noexcept {
  if constexpr (Code == 61 || Code == 62) {
    switch (host) {
      case VELQOR_HOSTTYPE_ASCII:
      case VELQOR_HOSTTYPE_ASCII_7BIT:
      case VELQOR_HOSTTYPE_UTF8:
      case VELQOR_HOSTTYPE_CESU8:
        return &writeUsualTimestamp<T, Code>;
      default:
        break;
    }
  }
  (void)host;
  return nullptr;
}

template <class T, unsigned char Code>
IntegerDateTimeTranslator<T, Code>::IntegerDateTimeTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                                              const ParameterMetaDataView& metadata,
                                                              TranslatorHost& item)
    : AbstractDateTimeTranslator(index, outputIndex, metadata, item) {
  if constexpr (Code == 64) {
    QESA_TRANSLATOR_FRAME(item, "SecondtimeTranslator::SecondtimeTranslator(ParameterMetaData)");
  } else if constexpr (Code == 63) {
    QESA_TRANSLATOR_FRAME(item, "DaydateTranslator::DaydateTranslator(ParameterMetaData)");
  } else if constexpr (Code == 61) {
    QESA_TRANSLATOR_FRAME(item, "LongdateTranslator::LongdateTranslator(ParameterMetaData)");
  } else {
    QESA_TRANSLATOR_FRAME(item, "SeconddateTranslator::SeconddateTranslator(ParameterMetaData)");
  }
}

template <class T, unsigned char Code>
IntegerDateTimeTranslator<T, Code>::~IntegerDateTimeTranslator() = default;

// Seconds since midnight plus 1, for SECONDTIME alone: 01:01:01 is 3661 seconds and becomes 3662,
// and 24:00:00 becomes 86401, the LastValidValue of this code. The date and timestamp types refuse
// a bound time.
template <class T, unsigned char Code>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::convertStruct(const tagSQL_TIME_STRUCT& value, T& out,
                                                                 TranslatorHost& item) {
  if constexpr (Code != 64) {
    (void)out;
    return refuseConversion(item, VELQOR_HOSTTYPE_TIME);
  } else {
    if (!isValidTime(value)) {
      setInvalidArgumentError(value, ERR_ILLEGAL_TIME_VALUE_TEXT, ERR_ILLEGAL_TIME_VALUE, item);
      return VELQOR_NOT_OK;
    }
    // No empty rule: 00:00:00 is midnight, 1.
    out = T(secondsOfDay(value.hour, value.minute, value.second) + 1);
    return VELQOR_OK;
  }
}

// The empty date becomes 0, and other dates must exist in the day-number calendar. DAYDATE stores
// the day number plus 1; LONGDATE and SECONDDATE store midnight of that day. SECONDTIME refuses a
// bound date.
template <class T, unsigned char Code>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::convertStruct(const tagDATE_STRUCT& value, T& out,
                                                                 TranslatorHost& item) {
  if constexpr (Code == 64) {
    (void)out;
    return refuseConversion(item, VELQOR_HOSTTYPE_DATE);
  } else {
    // Must come before isCalendarDate, which refuses year 0 and would turn the empty date into an
    // error.
    if (isZeroDate(value.year, value.month, value.day)) {
      out = 0;
      return VELQOR_OK;
    }
    if (!isCalendarDate(value.year, value.month, value.day)) {
      constexpr ErrorPair errors = errorsOf(Code);
      setInvalidArgumentError(value, errors.withValue, errors.withoutValue, item);
      return VELQOR_NOT_OK;
    }
    if constexpr (Code == 63) {
      out = T(DayNumberCalendar::toDayNumber(value.year, value.month, value.day) + 1);
    } else {
      out = encodeTimestamp<Code>(tagSQL_TIMESTAMP_STRUCT{value.year, value.month, value.day, 0, 0, 0, 0});
    }
    return VELQOR_OK;
  }
}

// Takes from the timestamp what the column can hold: the time for SECONDTIME, the date for
// DAYDATE, and both for the other two, where the date and the time must be valid together.
template <class T, unsigned char Code>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::convertStruct(const tagSQL_TIMESTAMP_STRUCT& value, T& out,
                                                                 TranslatorHost& item) {
  if constexpr (Code == 64) {
    // Only the time counts; the date is neither checked nor used.
    if (!isValidTime(timeOf(value))) {
      // The message shows the complete timestamp although only its time was checked.
      setInvalidArgumentError(value, ERR_ILLEGAL_TIME_VALUE_TEXT, ERR_ILLEGAL_TIME_VALUE, item);
      return VELQOR_NOT_OK;
    }
    out = T(secondsOfDay(value.hour, value.minute, value.second) + 1);
    return VELQOR_OK;
  } else if constexpr (Code == 63) {
    // Only the date counts; the time is neither checked nor used.
    if (isZeroDate(value.year, value.month, value.day)) {
      out = 0;
      return VELQOR_OK;
    }
    if (!isCalendarDate(value.year, value.month, value.day)) {
      setInvalidArgumentError(value, ERR_ILLEGAL_DATE_VALUE_TEXT, ERR_ILLEGAL_DATE_VALUE, item);
      return VELQOR_NOT_OK;
    }
    out = T(DayNumberCalendar::toDayNumber(value.year, value.month, value.day) + 1);
    return VELQOR_OK;
  } else {
    // Every field has to be 0 for the empty value. A zero date with a time falls through to the
    // next test and is refused, since year 0 is not in the calendar.
    if (isZeroTimestamp(value)) {
      out = 0;
      return VELQOR_OK;
    }
    if (!isEncodableTimestamp(value)) {
      setInvalidArgumentError(value, ERR_ILLEGAL_TIMESTAMP_VALUE_TEXT, ERR_ILLEGAL_TIMESTAMP_VALUE, item);
      return VELQOR_NOT_OK;
    }
    out = encodeTimestamp<Code>(value);
    return VELQOR_OK;
  }
}

template <class T, unsigned char Code>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::addDataToParametersPart(Part& part, TranslatorHost& item,
                                                                           VELQOR_HostType hostType, T value) {
  unsigned char bytes[sizeof(T)];
  // Widening through a signed type first and then writing the low sizeof(T) bytes serves both
  // widths: 4 bytes for the int types and 8 for the long long ones.
  putLittleEndian(bytes, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), sizeof(T));
  return addValueBytes(part, item, hostType, Code, bytes, sizeof(T));
}

// Works like addStruct of the field-based family, but needs no empty flag: the count 0 already
// says that the value is empty.
template <class T, unsigned char Code>
template <class V>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::addStruct(Part& part, TranslatorHost& item, const V& value,
                                                             VELQOR_HostType hostType, const char* frameName) {
  QESA_TRANSLATOR_FRAME(item, frameName);
  traceStruct(frame, dataIsEncrypted(), value);
  T natural = 0;
  VELQOR_Retcode rc = inNaturalFrame(item, structFrame<V>(true), [&]() { return convertStruct(value, natural, item); });
  if (rc == VELQOR_OK) rc = addDataToParametersPart(part, item, hostType, natural);
  return trace_return_1(rc, frame);
}

template <class T, unsigned char Code>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::translateInput(Part& part, TranslatorHost& item,
                                                                  const tagDATE_STRUCT& value, WriteLOB*) {
  return addStruct(part, item, value, VELQOR_HOSTTYPE_DATE,
                   "IntegerDateTimeTransaltor::translateInput(const SQL_DATE_STRUCT&)");
}

template <class T, unsigned char Code>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::translateInput(Part& part, TranslatorHost& item,
                                                                  const tagSQL_TIME_STRUCT& value, WriteLOB*) {
  return addStruct(part, item, value, VELQOR_HOSTTYPE_TIME,
                   "IntegerDateTimeTransaltor::translateInput(const SQL_TIME_STRUCT&)");
}

template <class T, unsigned char Code>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::translateInput(Part& part, TranslatorHost& item,
                                                                  const tagSQL_TIMESTAMP_STRUCT& value, WriteLOB*) {
  return addStruct(part, item, value, VELQOR_HOSTTYPE_TIMESTAMP,
                   "IntegerDateTimeTransaltor::translateInput(const SQL_TIMESTAMP_STRUCT&)");
}

// A bound integer is taken as the column's encoded count itself, not as a date to be converted.
// This step checks that the number fits T; addInteger then checks it against the range of the
// encoding.
template <class T, unsigned char Code>
template <class V>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::translateInteger(Part& part, TranslatorHost& item, V value,
                                                                    VELQOR_HostType hostType, const char* frameName) {
  QESA_TRANSLATOR_FRAME(item, frameName);
  // A signed char is traced as the character it holds, an unsigned one as its number.
  if constexpr (std::is_same_v<V, signed char>) {
    traceHostValue(frame, dataIsEncrypted(), static_cast<char>(value));
  } else if constexpr (std::is_same_v<V, unsigned char>) {
    traceHostValue(frame, dataIsEncrypted(), static_cast<unsigned>(value));
  } else {
    traceHostValue(frame, dataIsEncrypted(), value);
  }
  // A number too large for T is reported as an overflow, with a return code of its own: 3000000000
  // does not fit the int of a DAYDATE. The comparison is by value, so a large unsigned number is
  // not mistaken for a negative one.
  if (!std::in_range<T>(value)) {
    // The longest 64-bit number takes 20 characters with its sign. to_chars writes no end mark, so
    // one byte is held back for the zero.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    recordError(item, ERR_NUMERIC_OVERFLOW_VALUE, int(getIndex()), hosttype_tostr(hostType), sqlTypeName(),
                dataIsEncrypted() ? "*** (encrypted)" : text);
    return trace_return_1(VELQOR_OVERFLOW, frame);
  }
  // T can hold the value at this point and is no wider than long long, so the cast does not change
  // it.
  return trace_return_1(addInteger(part, item, static_cast<long long>(value), hostType), frame);
}

// Checks a number against the encoding and writes it unchanged. 0 is the empty value and
// LastValidValue the upper end: for SECONDTIME 86401 is 24:00:00, and 86402 is refused.
template <class T, unsigned char Code>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::addInteger(Part& part, TranslatorHost& item, long long value,
                                                              VELQOR_HostType hostType) {
  QESA_TRANSLATOR_FRAME(item, "IntegerDateTimeTranslator::addInputData");
  T natural = 0;
  VELQOR_Retcode rc =
      inNaturalFrame(item, "IntegerDateTimeTranslator::convertDataToNaturalType(INTEGER)", [&]() -> VELQOR_Retcode {
        if (value < 0 || value > LastValidValue<Code>) {
          // The return code is VELQOR_NOT_OK and not VELQOR_OVERFLOW: the number fits the type but
          // means no date or time.
          setNumberOutOfRangeError(item, hostType, value);
          return VELQOR_NOT_OK;
        }
        natural = T(value);
        return VELQOR_OK;
      });
  if (rc == VELQOR_OK) rc = addDataToParametersPart(part, item, hostType, natural);
  return trace_return_1(rc, frame);
}

// Defines one translateInput per host integer type. The entries differ in the host type named in
// messages and the type name shown in the trace, and share translateInteger.
#define QESA_DATETIME_INTEGER(V, host, name)                                                                          \
  template <class T, unsigned char Code>                                                                              \
  VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::translateInput(Part& part, TranslatorHost& item, const V& value, \
                                                                    WriteLOB*) {                                      \
    return translateInteger(part, item, value, host, "IntegerDateTimeTranslator::translateInput(const " name "&)");   \
  }
QESA_DATETIME_INTEGER(signed char, VELQOR_HOSTTYPE_INT1, "signed char")
QESA_DATETIME_INTEGER(short, VELQOR_HOSTTYPE_INT2, "short")
QESA_DATETIME_INTEGER(int, VELQOR_HOSTTYPE_INT4, "int")
QESA_DATETIME_INTEGER(long long, VELQOR_HOSTTYPE_INT8, "int64_t")
QESA_DATETIME_INTEGER(unsigned char, VELQOR_HOSTTYPE_UINT1, "unsigned char")
QESA_DATETIME_INTEGER(unsigned short, VELQOR_HOSTTYPE_UINT2, "unsigned short")
QESA_DATETIME_INTEGER(unsigned int, VELQOR_HOSTTYPE_UINT4, "unsigned int")
QESA_DATETIME_INTEGER(unsigned long long, VELQOR_HOSTTYPE_UINT8, "uint64_t")
#undef QESA_DATETIME_INTEGER

template <class T, unsigned char Code>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::convertString(const char* text, std::size_t length, T& out,
                                                                 TranslatorHost& item) {
  // The branches below parse with the calendar of the encoding, check the range and compute the
  // count. out is set only for a valid text; otherwise the caller's value stays as it was.
  constexpr ErrorPair errors = errorsOf(Code);
  bool empty = false;
  bool valid;
  if constexpr (Code == 64) {
    tagSQL_TIME_STRUCT time{};
    valid = DateTimeText::parseTime(text, length, time, empty) && (empty || isValidTime(time));
    // An empty text gives 0 while 00:00:00 gives 1, so the two remain distinct on the wire.
    if (valid) out = empty ? 0 : T(secondsOfDay(time.hour, time.minute, time.second) + 1);
  } else if constexpr (Code == 63) {
    tagDATE_STRUCT date{};
    // The true asks for the month lengths of the day-number calendar, to agree with
    // isCalendarDate: with Gregorian lengths the parser would refuse 1500-02-29 before the
    // calendar is asked.
    valid = DateTimeText::parseDate(text, length, date, empty, true) &&
            (empty || isCalendarDate(date.year, date.month, date.day));
    if (valid) out = empty ? 0 : T(DayNumberCalendar::toDayNumber(date.year, date.month, date.day) + 1);
  } else {
    tagSQL_TIMESTAMP_STRUCT stamp{};
    // Zeros are tested besides the empty flag because a string of 20 zero digits is read as a
    // structure of zeros without being flagged. Without the test it would be refused for its year
    // 0.
    valid = DateTimeText::parseTimestamp(text, length, stamp, empty, true) &&
            (empty || isZeroTimestamp(stamp) || isEncodableTimestamp(stamp));
    if (valid) out = empty || isZeroTimestamp(stamp) ? 0 : encodeTimestamp<Code>(stamp);
  }
  if (!valid) {
    setInvalidTextError(text, length, errors.withValue, errors.withoutValue, item);
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

// Reads the 14 digits and hands them to convertString, so a decimal follows the same range and
// calendar rules as a digit string. out is left alone when either step fails.
template <class T, unsigned char Code>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::convertDecimal(const unsigned char* data, std::int64_t* lengthWord,
                                                                  std::int64_t bufferLength, T& out,
                                                                  TranslatorHost& item) {
  if constexpr (Code == 63 || Code == 64) {
    // A day count or a time of day has no 14-digit timestamp form.
    (void)data, (void)lengthWord, (void)bufferLength, (void)out;
    return refuseConversion(item, VELQOR_HOSTTYPE_DECIMAL);
  } else {
    char digits[15];
    unsigned count = 0;
    VELQOR_Retcode rc = getDecimalDigits(data, lengthWord, bufferLength, digits, count, Code, item);
    // count is 14 here, the length at which the parser reads a date and a time down to the second.
    if (rc == VELQOR_OK) rc = convertString(digits, count, out, item);
    return rc;
  }
}

// Wraps convertDecimal in the trace frames and writes the count if it succeeded. For DAYDATE and
// SECONDTIME the refusal comes from convertDecimal, so those calls are traced as well.
template <class T, unsigned char Code>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::translateDecimalInput(Part& part, TranslatorHost& item,
                                                                         const unsigned char* data,
                                                                         std::int64_t* lengthIndicator,
                                                                         std::int64_t bufferLength, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "IntegerDateTimeTranslator::addInputData(DECIMAL)");
  T natural = 0;
  VELQOR_Retcode rc = inNaturalFrame(item, "IntegerDateTimeTranslator::convertDataToNaturalType(DECIMAL)", [&]() {
    return convertDecimal(data, lengthIndicator, bufferLength, natural, item);
  });
  if (rc == VELQOR_OK) rc = addDataToParametersPart(part, item, VELQOR_HOSTTYPE_DECIMAL, natural);
  return trace_return_1(rc, frame);
}

// The text path of the counting types: get the text as 8-bit characters, convert it to a count,
// write the count. A timestamp text that the short way of directInput leaves aside gets the same
// value here, or its error.
template <class T, unsigned char Code>
template <int N>
VELQOR_Retcode IntegerDateTimeTranslator<T, Code>::addText(Part& part, TranslatorHost& item, VELQOR_HostType hostType,
                                                           const unsigned char* data, std::int64_t* lengthIndicator,
                                                           std::int64_t bufferLength, bool terminate) {
  // Declared in this scope because the converted characters that text may point to belong to it.
  std::optional<String> holder;
  const char* text = nullptr;
  std::size_t length = 0;
  if (hostText<N>(item, hostType, data, lengthIndicator, bufferLength, terminate, holder, text, length) != VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  T natural = 0;
  if (inNaturalFrame(item, textFrame(true, N), [&]() { return convertString(text, length, natural, item); }) !=
      VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  return addDataToParametersPart(part, item, hostType, natural);
}

QESA_TEXT_ENTRIES((template <class V, unsigned char Code>), (IntegerDateTimeTranslator<V, Code>),
                  "IntegerDateTimeTranslator::", traceText, addText)

template class IntegerDateTimeTranslator<int, 64>;
// The integer type sets the width on the wire, since sizeof(T) bytes are sent: 4 for a day count
// or a time of day, 8 for the two timestamp encodings below.
template class IntegerDateTimeTranslator<int, 63>;
template class IntegerDateTimeTranslator<long long, 61>;
template class IntegerDateTimeTranslator<long long, 62>;

}  // namespace Conversion
}  // namespace VELQOR
