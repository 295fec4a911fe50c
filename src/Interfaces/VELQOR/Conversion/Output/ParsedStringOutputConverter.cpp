/*
 * Parses the text of character values into integer, floating, numeric, decimal and date/time
 * hosts. parsedOutput strips the length prefix and the surrounding blanks, then picks the parser
 * at compile time from the host type; apart from the decimal parser, they work on a bounded,
 * NUL-terminated TextCopy. Text that does not parse raises an OutputConversionException, while a
 * NULL value ends early with only the length indicator set. Empty text is zero for integer,
 * floating and numeric hosts but an error for date/time hosts. The macros at the end produce the
 * specialisations and the run-time switch from one host list.
 */
#include "Interfaces/VELQOR/Conversion/Output/ParsedStringOutputConverter.hpp"

#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

#include "Interfaces/VELQOR/Conversion/Output/DecimalHosts.hpp"
#include "Interfaces/VELQOR/Conversion/Output/GenericOutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"
#include "Interfaces/VELQOR/Values/SQLNumeric.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// Both limits count bytes after trimming, so blank padding does not use them up. MaxDecimalText
// also sizes TextCopy, so a limit passed to copyText must not exceed it.
constexpr std::int64_t MaxNumberText = 63;
constexpr std::int64_t MaxDecimalText = 512;

// Compares byte values and not isspace, so the locale has no influence. The range 9 to 13 is tab,
// line feed, vertical tab, form feed and carriage return.
bool isBlank(unsigned char c) noexcept { return c == 0x20 || (c >= 9 && c <= 13); }

// Only moves the pointer and shortens the length; the wire bytes stay untouched. Text made of
// blanks alone ends with length 0.
ValueBytes trimmed(ValueBytes text) noexcept {
  while (text.length > 0 && isBlank(text.data[0])) {
    ++text.data;
    --text.length;
  }
  while (text.length > 0 && isBlank(text.data[text.length - 1])) {
    --text.length;
  }
  return text;
}

[[noreturn]] void raiseInvalidNumber(const ConversionOptions& options) {
  raiseConversionError(__FILE__, __LINE__, ERR_INVALID_NUMERIC_VALUE, options, false);
}

// The trimmed text as a NUL-terminated copy of at most limit bytes.
struct TextCopy {
  // Left uninitialised; readable only after copyText has answered true.
  char text[MaxDecimalText + 1];
  std::int64_t length = 0;
};

bool copyText(ValueBytes bytes, std::int64_t limit, TextCopy& copy) noexcept {
  if (bytes.length > limit) {
    return false;
  }
  std::memcpy(copy.text, bytes.data, std::size_t(bytes.length));
  copy.text[bytes.length] = 0;
  copy.length = bytes.length;
  return true;
}

// An integer of the host's width: the whole text must be the number; out of
// range is an overflow with the text, anything else an invalid number.
template <class T>
VELQOR_Retcode parseInteger(const TextCopy& copy, HostValue& host, const ConversionOptions& options) {
  const char* first = copy.text;
  const char* const last = copy.text + copy.length;
  if (first == last) {
    storeHost(host, T(0));
    return VELQOR_OK;
  }
  // from_chars accepts no plus sign, so one is skipped here. "+-5" keeps its plus and a lone "+"
  // is not skipped either, so both fail below as invalid numbers.
  if (*first == '+' && last - first > 1 && first[1] != '-') {
    ++first;
  }
  T value = 0;
  if constexpr (std::is_unsigned_v<T>) {
    // No negative number fits an unsigned host.
    if (*first == '-') {
      // The probe only tells a well-formed negative from garbage: "-5" becomes an overflow, "-5x"
      // an invalid number. A negative too long even for 64 bits still leaves ptr at the end and so
      // counts as an overflow.
      std::int64_t probe = 0;
      const auto negative = std::from_chars(first, last, probe);
      if (negative.ec == std::errc::invalid_argument || negative.ptr != last) {
        raiseInvalidNumber(options);
      }
      raiseNumericOverflow(copy.text, options);
    }
  }
  const auto result = std::from_chars(first, last, value);
  if (result.ec == std::errc::result_out_of_range) {
    raiseNumericOverflow(copy.text, options);
  }
  // The ptr test refuses trailing characters: "12.0" stops at the point and is invalid for an
  // integer host.
  if (result.ec != std::errc() || result.ptr != last) {
    raiseInvalidNumber(options);
  }
  storeHost(host, value);
  return VELQOR_OK;
}

template <class T>
VELQOR_Retcode parseFloating(const TextCopy& copy, HostValue& host, const ConversionOptions& options) {
  const char* first = copy.text;
  const char* const last = copy.text + copy.length;
  if (first == last) {
    storeHost(host, T(0));
    return VELQOR_OK;
  }
  if (*first == '+' && last - first > 1 && first[1] != '-') {
    ++first;
  }
  T value = 0;
  // from_chars ignores the locale, so the decimal separator is always a point.
  const auto result = std::from_chars(first, last, value);
  // Underflow as well as overflow: the value cannot be delivered.
  if (result.ec == std::errc::result_out_of_range) {
    raiseNumericOverflow(copy.text, options);
  }
  if (result.ec != std::errc() || result.ptr != last) {
    raiseInvalidNumber(options);
  }
  storeHost(host, value);
  return VELQOR_OK;
}

VELQOR_Retcode parseNumeric(const TextCopy& copy, HostValue& host, const ConversionOptions& options) {
  SQL_NUMERIC_STRUCT numeric{};
  VELQOR_Retcode result = VELQOR_OK;
  if (copy.length == 0) {
    // Empty text delivers a zero: the remaining fields are already cleared, and sign 1 means
    // positive in the ODBC structure.
    numeric.precision = 38;
    numeric.sign = 1;
  } else {
    result = SQLNumeric::asciiStringToNumeric(numeric, copy.text);
    if (result == VELQOR_NOT_OK) {
      raiseInvalidNumber(options);
    }
    if (result == VELQOR_OVERFLOW) {
      raiseNumericOverflow(copy.text, options);
    }
  }
  // Copied as bytes, so the host buffer need not be aligned for the structure.
  std::memcpy(host.data, &numeric, sizeof numeric);
  setLengthIndicator(host, std::int64_t(sizeof numeric));
  return result;
}

VELQOR_Retcode parseDecimalFloat(const TextCopy& copy, bool densely, HostValue& host,
                                 const ConversionOptions& options) {
  Decimal value;
  const VELQOR_Retcode parsed = value.fromString(copy.text);
  if (parsed == VELQOR_NOT_OK) {
    raiseInvalidNumber(options);
  }
  if (parsed == VELQOR_OVERFLOW) {
    raiseNumericOverflow(copy.text, options);
  }
  auto* out = static_cast<unsigned char*>(host.data);
  // The buffer size selects the format: exactly 8 gives the 8-byte form, 16 or more the 16-byte
  // form, and anything else, such as 12, raises the length error. densely chooses between the two
  // encodings of each size.
  if (host.size == 8) {
    const VELQOR_Retcode narrowed = densely ? value.toDPD64(out) : value.toSmallDecimal(out);
    if (narrowed == VELQOR_OVERFLOW) {
      // The text itself parsed; the value does not fit the 8-byte form.
      raiseNumericOverflow(nullptr, options);
    }
    setLengthIndicator(host, 8);
    return narrowed;
  }
  if (host.size >= 16) {
    if (densely) {
      value.toDPD128(out);
    } else {
      value.toBytes(out);
    }
    // Reports the 16 bytes of the format, even when the buffer is larger.
    setLengthIndicator(host, 16);
    return parsed;
  }
  // The cast selects the constructor that takes a std::int32_t value; a 64-bit argument would be
  // ambiguous between that one and the bool one.
  raiseConversionError(__FILE__, __LINE__, ERR_DECIMAL_FLOAT_LENGTH_UNSUPPORTED, options,
                       static_cast<std::int32_t>(host.size));
}

// Sign, digits with at most one point, an exponent after "E" or "e".
VELQOR_Retcode parseDecimal(ValueBytes bytes, HostValue& host, const ConversionOptions& options) {
  std::int64_t precision = 0;
  std::int64_t scale = 0;
  std::int64_t byteLength = 0;
  // precision, scale and byteLength get their values only here and are needed by
  // translateDecimalOutputData at the end.
  GenericOutputConverter::checkIndicatorAndLength(host.size, host.lengthIndicator, precision, scale, byteLength,
                                                  options);
  // Also protects the digits array: a byte adds at most one digit, so n cannot pass
  // MaxDecimalText.
  if (bytes.length > MaxDecimalText) {
    raiseInvalidNumber(options);
  }
  std::uint8_t digits[MaxDecimalText];
  std::uint64_t n = 0;
  bool negative = false;
  bool point = false;
  bool exponentSeen = false;
  bool exponentNegative = false;
  bool exponentDigit = false;
  std::int64_t beforePoint = 0;
  std::int64_t zerosAfterPoint = 0;
  std::int64_t exponent = 0;
  for (std::int64_t i = 0; i < bytes.length; ++i) {
    const unsigned char c = bytes.data[i];
    if (i == 0 && (c == '-' || c == '+')) {
      negative = c == '-';
    } else if (exponentSeen) {
      // An exponent sign counts only directly behind the E. Reading i - 1 is valid because
      // exponentSeen implies an earlier byte.
      if ((c == '-' || c == '+') && (bytes.data[i - 1] == 'E' || bytes.data[i - 1] == 'e')) {
        exponentNegative = c == '-';
      } else if (c >= '0' && c <= '9') {
        exponentDigit = true;
        // Further digits are checked but dropped once the exponent has reached 100000, so a long
        // run cannot overflow: 1234567 is kept as 123456.
        if (exponent < 100000) {
          exponent = exponent * 10 + (c - '0');
        }
      } else {
        raiseInvalidNumber(options);
      }
    } else if (c == '.') {
      if (point) {
        raiseInvalidNumber(options);
      }
      point = true;
    } else if (c == 'E' || c == 'e') {
      exponentSeen = true;
    } else if (c >= '0' && c <= '9') {
      // Leading zeros are not stored. Those behind the point are counted instead, because they
      // lower the exponent.
      if (n == 0 && c == '0') {
        if (point) {
          ++zerosAfterPoint;
        }
        continue;
      }
      digits[n++] = std::uint8_t(c - '0');
      if (!point) {
        ++beforePoint;
      }
    } else {
      raiseInvalidNumber(options);
    }
  }
  if (exponentSeen && !exponentDigit) {
    raiseInvalidNumber(options);
  }
  std::int64_t e = 0;
  // The digits read as a fraction 0.d1d2... times ten to the power e. "-12.50e1" stores 1250 with
  // e = 2 - 0 + 1 = 3, that is -125; "0.0042" stores 42 with e = 0 - 2 = -2. Without a significant
  // digit e stays 0, whatever exponent was written.
  if (n != 0) {
    e = beforePoint - zerosAfterPoint + (exponentNegative ? -exponent : exponent);
  }
  if (e > std::numeric_limits<std::int32_t>::max() / 2 || e < std::numeric_limits<std::int32_t>::min() / 2) {
    char text[MaxDecimalText + 1];
    std::memcpy(text, bytes.data, std::size_t(bytes.length));
    text[bytes.length] = 0;
    raiseNumericOverflow(text, options);
  }
  return GenericOutputConverter::translateDecimalOutputData(digits, n, std::int32_t(e), negative, host, precision,
                                                            scale, byteLength, options, false);
}

// A field as sscanf's "%<width>hd" reads it: blanks, a sign, then digits,
// at most width characters from the sign on.
bool scanField(const char*& p, int width, int& value) noexcept {
  while (isBlank(static_cast<unsigned char>(*p))) {
    ++p;
  }
  bool negative = false;
  int used = 0;
  // The sign uses up one character of the width, so a field of width 2 reads "-12" as -1 and
  // leaves the 2. The width also keeps value small enough never to overflow.
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
    ++used;
  }
  int digits = 0;
  value = 0;
  while (used < width && *p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    ++p;
    ++used;
    ++digits;
  }
  if (negative) {
    value = -value;
  }
  return digits > 0;
}

bool scanLiteral(const char*& p, char c) noexcept {
  // As in a scanf format, a blank matches any run of blanks, including none, so this case cannot
  // fail.
  if (c == ' ') {
    while (isBlank(static_cast<unsigned char>(*p))) {
      ++p;
    }
    return true;
  }
  if (*p != c) {
    return false;
  }
  ++p;
  return true;
}

bool scanDate(const char*& p, tagDATE_STRUCT& date) noexcept {
  int y = 0;
  int m = 0;
  int d = 0;
  if (!scanField(p, 4, y) || !scanLiteral(p, '-') || !scanField(p, 2, m) || !scanLiteral(p, '-') ||
      !scanField(p, 2, d)) {
    return false;
  }
  // Catches the negative values scanField lets through, and must precede the DaysOfMonth lookup,
  // which needs a month from 1 to 12.
  if (y < 0 || m < 1 || m > 12 || d < 1) {
    return false;
  }
  static constexpr int DaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 and 2024 are leap years, 1900 is not, so 1900-02-29 is refused.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int last = m == 2 && leap ? 29 : DaysOfMonth[m - 1];
  if (d > last) {
    return false;
  }
  date = {std::int16_t(y), std::uint16_t(m), std::uint16_t(d)};
  return true;
}

bool scanTime(const char*& p, tagSQL_TIME_STRUCT& time, bool allowMidnight) noexcept {
  int h = 0;
  int m = 0;
  int s = 0;
  if (!scanField(p, 2, h) || !scanLiteral(p, ':') || !scanField(p, 2, m) || !scanLiteral(p, ':') ||
      !scanField(p, 2, s)) {
    return false;
  }
  // The lower bounds matter because scanField accepts a sign. Outside the regular range only
  // 23:59:60 passes, and 24:00:00 where the caller allows it.
  const bool regular = h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59;
  const bool leapSecond = h == 23 && m == 59 && s == 60;
  const bool midnight = allowMidnight && h == 24 && m == 0 && s == 0;
  if (!regular && !leapSecond && !midnight) {
    return false;
  }
  time = {std::uint16_t(h), std::uint16_t(m), std::uint16_t(s)};
  return true;
}

// Nanoseconds of the digits behind the point; longer fractions keep their
// first nine digits.
bool scanFraction(const char* p, std::uint32_t& fraction) noexcept {
  if (*p == '+') {
    ++p;
  }
  std::uint32_t value = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Later digits are cut off, not rounded, which also keeps value below 1000000000 and within 32
    // bits.
    if (digits < 9) {
      value = value * 10 + std::uint32_t(*p - '0');
      ++digits;
    }
  }
  if (*p != 0) {
    return false;
  }
  // Scales short fractions up to nanoseconds: "5" is multiplied by ten eight times and gives
  // 500000000. No digits at all give 0.
  for (; digits < 9; ++digits) {
    value *= 10;
  }
  fraction = value;
  return true;
}

template <int Host>
VELQOR_Retcode parseDateTime(ValueBytes bytes, HostValue& host, const ConversionOptions& options) {
  // Fixed at compile time, so overlong and malformed text raise the same error for a host type,
  // with the column as its only argument.
  constexpr ErrorCode error = Host == VELQOR_HOSTTYPE_DATE   ? ERR_ILLEGAL_DATE_VALUE
                              : Host == VELQOR_HOSTTYPE_TIME ? ERR_ILLEGAL_TIME_VALUE
                                                             : ERR_ILLEGAL_TIMESTAMP_VALUE;
  TextCopy copy;
  if (!copyText(bytes, MaxNumberText, copy)) {
    raiseConversionError(__FILE__, __LINE__, error, options, true);
  }
  const char* p = copy.text;
  bool valid = false;
  if constexpr (Host == VELQOR_HOSTTYPE_DATE) {
    tagDATE_STRUCT date{};
    valid = scanDate(p, date);
    if (valid) {
      storeHost(host, date);
    }
  } else if constexpr (Host == VELQOR_HOSTTYPE_TIME) {
    tagSQL_TIME_STRUCT time{};
    valid = scanTime(p, time, true);
    if (valid) {
      storeHost(host, time);
    }
  } else {
    char* dot = std::strchr(copy.text, '.');
    std::uint32_t fraction = 0;
    // Ending the text at the first point keeps the fraction away from scanDate and scanTime; it is
    // read separately from dot + 1. A date written as "2024.01.31" is therefore cut to "2024" and
    // fails at the first '-'.
    if (dot != nullptr) {
      *dot = 0;
    }
    tagDATE_STRUCT date{};
    tagSQL_TIME_STRUCT time{};
    // The calls share p, so their order is the order of the text. Midnight as 24:00:00 is not
    // allowed here, unlike for the time host.
    valid = scanDate(p, date) && scanLiteral(p, ' ') && scanTime(p, time, false) &&
            (dot == nullptr || scanFraction(dot + 1, fraction));
    if (valid) {
      storeHost(host, tagSQL_TIMESTAMP_STRUCT{date.year, date.month, date.day, time.hour, time.minute, time.second,
                                              fraction});
    }
  }
  if (!valid) {
    raiseConversionError(__FILE__, __LINE__, error, options, true);
  }
  return VELQOR_OK;
}

template <int Host>
VELQOR_Retcode parsedOutput(const DatabaseValue& value, HostValue& host, const ConversionOptions& options) {
  ValueBytes bytes;
  // For NULL the length indicator is already -1 and the host data stays as it was; that is a
  // success, not an error.
  if (!takeVariableValue(value, host, options, bytes)) {
    return VELQOR_OK;
  }
  // Done before the length limits apply, so "42" padded with 100 blanks still converts.
  bytes = trimmed(bytes);
  if constexpr (Host == VELQOR_HOSTTYPE_DATE || Host == VELQOR_HOSTTYPE_TIME || Host == VELQOR_HOSTTYPE_TIMESTAMP) {
    return parseDateTime<Host>(bytes, host, options);
  } else if constexpr (Host == VELQOR_HOSTTYPE_DECIMAL) {
    // Decimal hosts skip the TextCopy and its 63-byte limit, as parseDecimal reads the bytes
    // directly and takes up to 512.
    return parseDecimal(bytes, host, options);
  } else {
    TextCopy copy;
    if (!copyText(bytes, MaxNumberText, copy)) {
      raiseInvalidNumber(options);
    }
    if constexpr (Host == VELQOR_HOSTTYPE_UINT1) {
      return parseInteger<std::uint8_t>(copy, host, options);
    } else if constexpr (Host == VELQOR_HOSTTYPE_INT1) {
      return parseInteger<std::int8_t>(copy, host, options);
    } else if constexpr (Host == VELQOR_HOSTTYPE_UINT2) {
      return parseInteger<std::uint16_t>(copy, host, options);
    } else if constexpr (Host == VELQOR_HOSTTYPE_INT2) {
      return parseInteger<std::int16_t>(copy, host, options);
    } else if constexpr (Host == VELQOR_HOSTTYPE_UINT4) {
      return parseInteger<std::uint32_t>(copy, host, options);
    } else if constexpr (Host == VELQOR_HOSTTYPE_INT4) {
      return parseInteger<std::int32_t>(copy, host, options);
    } else if constexpr (Host == VELQOR_HOSTTYPE_UINT8) {
      return parseInteger<std::uint64_t>(copy, host, options);
    } else if constexpr (Host == VELQOR_HOSTTYPE_INT8) {
      return parseInteger<std::int64_t>(copy, host, options);
    } else if constexpr (Host == VELQOR_HOSTTYPE_DOUBLE) {
      return parseFloating<double>(copy, host, options);
    } else if constexpr (Host == VELQOR_HOSTTYPE_FLOAT) {
      return parseFloating<float>(copy, host, options);
    } else if constexpr (Host == VELQOR_HOSTTYPE_NUMERIC) {
      return parseNumeric(copy, host, options);
    } else {
      // Every host type not tested above lands here, so a host added to the list needs its own
      // branch unless it is a decimal float.
      return parseDecimalFloat(copy, Host == VELQOR_HOSTTYPE_DECFLOAT_IBM, host, options);
    }
  }
}

}  // namespace

#define QESA_DEFINE_CONVERTER(code, host)                                                                 \
  template <>                                                                                             \
  VELQOR_Retcode convertDatabaseToHostValue<code, host>(const DatabaseValue& value, HostValue& hostValue, \
                                                        const ConversionOptions& options) {               \
    return parsedOutput<host>(value, hostValue, options);                                                 \
  }
// The same list feeds the switch below, so a host type added to it gets both its specialisation
// and its case.
QESA_PARSED_HOSTS(QESA_DEFINE_CONVERTER, 11)
#undef QESA_DEFINE_CONVERTER

VELQOR_Retcode convertParsedCharacterValue(int hostType, const DatabaseValue& value, HostValue& host,
                                           const ConversionOptions& options) {
#define QESA_CASE(code, hostCode) \
  case hostCode:                  \
    return convertDatabaseToHostValue<code, hostCode>(value, host, options);
  // Uses the instances of code 11 for whatever character value is passed. parsedOutput never sees
  // that code, and messages take the type from options.typeCode.
  switch (hostType) {
    QESA_PARSED_HOSTS(QESA_CASE, 11)
    default:
      break;
  }
#undef QESA_CASE
  // Reached only for a host type outside the list. The call never returns, so no return statement
  // follows.
  raiseConversionError(__FILE__, __LINE__, ERR_INVALID_HOST_TYPE, options, false);
}

}  // namespace Conversion
}  // namespace VELQOR
