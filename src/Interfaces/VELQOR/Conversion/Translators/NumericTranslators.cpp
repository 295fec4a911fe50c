/*
 * Converts bound host values into the natural type of a numeric column and appends them to a
 * parameters part. Numbers, texts and decimals each take their own route to a value of type T, and
 * a failed conversion returns before the part is touched. The routes meet in
 * addDataToParametersPart, which writes the type code and little-endian bytes, or encrypts the
 * bytes. Texts get there through addDataToParametersPartString, where TINYINT can write NULL
 * instead. directInput offers a shortcut for integer hosts that records no error itself and leaves
 * refused values to the general route.
 */
#include "Interfaces/VELQOR/Conversion/Translators/NumericTranslators.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "Interfaces/VELQOR/Conversion/Translators/DecimalInput.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/FloatingText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// Has to accept the same blanks as the grammar check in HostText.cpp: a leading blank known only
// there would stop readIntegerText before the first digit and yield 0.
bool isBlank(char c) noexcept { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The integer part of a valid number text with its exponent applied.
struct IntegerText {
  // Also set for "-0" and "-0.5", whose magnitude is 0, so a caller has to look at both fields.
  bool negative = false;
  bool beyond64 = false;  // the magnitude needs more than 64 bits
  unsigned long long magnitude = 0;
};

// Expects text that passed isValidDecimalNumberString: the sign tests read text[i] without a
// bounds check, and bad syntax is not reported. The digits of both parts are treated as one row in
// which the exponent only moves the point. "12.5e1" has the digits 1 2 5 and point 2 + 1 = 3,
// giving 125; "12.5" has point 2, giving 12.
IntegerText readIntegerText(const char* text, std::size_t length) noexcept {
  IntegerText result;
  std::size_t i = 0;
  while (i < length && isBlank(text[i])) ++i;
  if (text[i] == '+' || text[i] == '-') {
    result.negative = text[i] == '-';
    ++i;
  }
  const std::size_t intStart = i;
  while (i < length && isDigit(text[i])) ++i;
  const std::size_t intEnd = i;
  // Without a separator the fraction stays an empty range, so total and digitAt need no special
  // case.
  std::size_t fracStart = i;
  std::size_t fracEnd = i;
  if (i < length && (text[i] == '.' || text[i] == ',')) {
    fracStart = ++i;
    while (i < length && isDigit(text[i])) ++i;
    fracEnd = i;
  }
  long long exponent = 0;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (text[i] == '+' || text[i] == '-') negativeExponent = text[i++] == '-';
    // Beyond any integer: clamped, the value is 0 or out of range either way.
    for (; i < length && isDigit(text[i]); ++i) {
      // Growth stops once the exponent has reached 100000, so a long run of exponent digits cannot
      // overflow it; the remaining digits are still consumed.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  const long long total = static_cast<long long>((intEnd - intStart) + (fracEnd - fracStart));
  // May be zero or negative, as for "5e-1" with 1 - 1 = 0; the loop below then does not run and
  // the magnitude stays 0.
  const long long point = static_cast<long long>(intEnd - intStart) + exponent;
  auto digitAt = [&](long long k) -> unsigned {
    // k counts through the integer digits and on into the fraction digits, stepping over the
    // separator; it must be below total.
    const auto index = static_cast<std::size_t>(k);
    if (index < intEnd - intStart) return unsigned(text[intStart + index] - '0');
    return unsigned(text[fracStart + index - (intEnd - intStart)] - '0');
  };
  for (long long k = 0; k < point; ++k) {
    // Positions past the last digit are the zeros an exponent appends: "12e3" has total 2 and
    // point 5, so three zeros follow and give 12000.
    const unsigned d = k < total ? digitAt(k) : 0;
    // Without this exit "0e99999" would run through every appended zero.
    if (k >= total && result.magnitude == 0) break;  // only zeros follow
    // Tests magnitude * 10 + d against the 64-bit maximum without computing it. After
    // 1844674407370955161 a next digit of 5 still fits, a 6 does not.
    if (result.magnitude > (std::numeric_limits<unsigned long long>::max() - d) / 10) {
      result.beyond64 = true;
      return result;
    }
    result.magnitude = result.magnitude * 10 + d;
  }
  return result;
}

template <class T>
void storeLittleEndian(unsigned char* out, T value) noexcept {
  // make_unsigned does not take floating types, so they are swapped for a 64-bit integer first. A
  // float's 32 bits sit in the low half, and the loop writes just sizeof(T) bytes.
  std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>, std::int64_t, T>> bits;
  if constexpr (std::is_same_v<T, float>) {
    bits = std::bit_cast<std::uint32_t>(value);
  } else if constexpr (std::is_same_v<T, double>) {
    bits = std::bit_cast<std::uint64_t>(value);
  } else {
    bits = static_cast<decltype(bits)>(value);
  }
  // Shifting instead of copying memory gives the same bytes whatever the byte order of the
  // platform: short -2 is 0xFFFE and is written as FE FF.
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

// An integer host value in T's range written as T; out of range it goes the
// general way, which names it in the error.
template <class T, unsigned char Code, class V>
bool writeInteger(const Translator&, Translator::Part& part, const unsigned char* value, const std::int64_t* indicator,
                  std::int64_t, bool) {
  // A negative indicator other than NullTerminated is not a plain value, so this shortcut leaves
  // it to the general route.
  if (value == nullptr || (indicator != nullptr && *indicator < 0 && *indicator != Parameter::NullTerminated)) {
    return false;
  }
  V host;
  // Copied because the bound address need not be aligned for V.
  std::memcpy(&host, value, sizeof host);
  // in_range compares mathematically, so a signed -1 is not mistaken for a large unsigned value.
  // The test comes before appendFixedValue, so a value out of range leaves the part as it was.
  if (!std::in_range<T>(host)) return false;
  unsigned char* out = part.appendFixedValue(Code, sizeof(T));
  if (out == nullptr) return false;
  storeLittleEndian(out, static_cast<T>(host));
  return true;
}

}  // namespace

// Returns a writer specialised for the C type of the host value, or null when there is no
// shortcut: for REAL and DOUBLE columns and for hosts that are not listed. Each label has to go
// with the right C type, because writeInteger reads sizeof(V) bytes at the bound address.
template <class T, unsigned char Code>
Translator::DirectInput GenericNumericTranslator<T, Code>::directInput(VELQOR_HostType host) const noexcept {
  if constexpr (std::is_integral_v<T>) {
    switch (host) {
      case VELQOR_HOSTTYPE_INT1:
        return &writeInteger<T, Code, signed char>;
      case VELQOR_HOSTTYPE_INT2:
        return &writeInteger<T, Code, short>;
      case VELQOR_HOSTTYPE_INT4:
        return &writeInteger<T, Code, int>;
      case VELQOR_HOSTTYPE_INT8:
        return &writeInteger<T, Code, long long>;
      case VELQOR_HOSTTYPE_UINT1:
        return &writeInteger<T, Code, unsigned char>;
      case VELQOR_HOSTTYPE_UINT2:
        return &writeInteger<T, Code, unsigned short>;
      case VELQOR_HOSTTYPE_UINT4:
        return &writeInteger<T, Code, unsigned int>;
      case VELQOR_HOSTTYPE_UINT8:
        return &writeInteger<T, Code, unsigned long long>;
      default:
        break;
    }
  }
  (void)host;
  return nullptr;
}

template <class T, unsigned char Code>
GenericNumericTranslator<T, Code>::GenericNumericTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                                            const ParameterMetaDataView& metadata, TranslatorHost& item)
    : Translator(index, outputIndex, metadata, item) {
  QESA_TRANSLATOR_FRAME(item, "GenericNumericTranslator::GenericNumericTranslator(ParameterMetaData)");
  // DOUBLE and REAL values are encrypted as their bare bytes.
  usePresenceMarker = !std::is_floating_point_v<T>;
}

// --- the value writer ---

template <class T, unsigned char Code>
VELQOR_Retcode GenericNumericTranslator<T, Code>::addDataToParametersPart(Part& part, T value, VELQOR_HostType hostType,
                                                                          TranslatorHost& item) {
  // A full part is not treated as an error: NoRoom records nothing and returns VELQOR_BUFFER_FULL,
  // so the caller can tell it from a value that failed.
  if (!mustEncryptData()) {
    switch (part.addParameter(Code, 0, false, false)) {
      case Part::Opened:
        // The bytes have to be in place before completeValue ends the value that addParameter
        // opened.
        storeLittleEndian(part.openValueData(), value);
        part.completeValue();
        return VELQOR_OK;
      case Part::NoRoom:
        return VELQOR_BUFFER_FULL;
      default:
        recordError(item, ERR_CONVERSION_FAILED_TO_TYPE, int(getIndex()), hosttype_tostr(hostType));
        return VELQOR_NOT_OK;
    }
  }
  // Encryption takes the finished bytes, so the value is first laid out in a local buffer just as
  // it would be in the part. The presence marker is asked for only with integer types and
  // encryption type 1.
  unsigned char bytes[sizeof(T)];
  storeLittleEndian(bytes, value);
  return addEncryptedValue(part, item, bytes, sizeof bytes, usePresenceMarker && getEncryptionType() == 1);
}

// --- numbers ---

template <class T, unsigned char Code>
template <class W>
VELQOR_Retcode GenericNumericTranslator<T, Code>::addNumber(Part& part, TranslatorHost& item, W value,
                                                            VELQOR_HostType hostType) {
  QESA_TRANSLATOR_FRAME(item, "GenericNumericTranslator::addInputData");
  T natural = 0;
  // The conversion runs in its own trace frame and ends before any writing, so a value out of
  // range returns with the part unchanged.
  const VELQOR_Retcode rc = inNaturalFrame(item, "GenericNumericTranslator::convertDataToNaturalType(NUMBER)",
                                           [&]() { return convertNumber(item, value, natural, hostType); });
  if (rc != VELQOR_OK) return trace_return_1(rc, frame);
  return trace_return_1(addDataToParametersPart(part, natural, hostType, item), frame);
}

// W is the widened host type and T the column's natural type. Each pairing has its own range test,
// chosen at compile time, since comparing across signedness or between integer and floating types
// could wrap or round. natural is set only on success.
template <class T, unsigned char Code>
template <class W>
VELQOR_Retcode GenericNumericTranslator<T, Code>::convertNumber(TranslatorHost& item, W value, T& natural,
                                                                VELQOR_HostType hostType) {
  bool inRange;
  if constexpr (std::is_floating_point_v<T>) {
    if constexpr (std::is_integral_v<W>) {
      // One rounding, straight from the integer (no detour through double for REAL).
      natural = static_cast<T>(value);
      // No range test is needed: even the largest 64-bit integer, about 1.8e19, is far below the
      // float maximum.
      return VELQOR_OK;
    } else {
      // DOUBLE takes NaN and every finite value; REAL only what a float holds.
      inRange =
          std::is_same_v<T, double> ? !std::isinf(value) : std::fabs(value) <= W(std::numeric_limits<float>::max());
    }
  } else if constexpr (std::is_floating_point_v<W>) {
    // NaN fails the comparisons; fractions are cut towards zero. The largest
    // integer of a 64-bit T rounds up to 2^63 as a double: that bound is open.
    constexpr W upper = W(2) * W(std::numeric_limits<T>::max() / 2 + 1);
    // The value is tested before the cut. For unsigned char the bounds are 0 and 255, so 254.9 is
    // accepted and becomes 254, while 255.5 and -0.5 are refused. For long long, 2^63 passes the
    // <= test because the maximum rounds up to it, and value < upper stops it.
    inRange = value >= W(std::numeric_limits<T>::min()) && value <= W(std::numeric_limits<T>::max()) && value < upper;
  } else if constexpr (std::is_signed_v<W>) {
    inRange = value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
  } else {
    inRange = value <= static_cast<unsigned long long>(std::numeric_limits<T>::max());
  }
  if (!inRange) {
    if constexpr (std::is_same_v<W, float>) {
      // Widening a float to double is exact, so the error gets the very value that was tested.
      setNumberOutOfRangeError(item, hostType, static_cast<double>(value));
    } else {
      setNumberOutOfRangeError(item, hostType, value);
    }
    return VELQOR_NOT_OK;
  }
  // The range test above is what makes this cast defined: in C++ converting a floating value that
  // does not fit the integer type is undefined behaviour.
  natural = static_cast<T>(value);
  return VELQOR_OK;
}

// Defines one translateInput overload per host type. Integers are widened to 64 bits of their own
// signedness while float and double stay as they are, so ten overloads share four forms of
// addNumber. The host constant is handed on for error messages; the conversion itself depends on W
// and T.
#define QESA_NUMBER_INPUT(V, W, traceName, host)                                                                     \
  template <class T, unsigned char Code>                                                                             \
  VELQOR_Retcode GenericNumericTranslator<T, Code>::translateInput(Part& part, TranslatorHost& item, const V& value, \
                                                                   WriteLOB*) {                                      \
    QESA_TRANSLATOR_FRAME(item, "GenericNumericTranslator::translateInput(" traceName ")");                          \
    traceHostValue(frame, dataIsEncrypted(), value);                                                                 \
    return trace_return_1(addNumber(part, item, static_cast<W>(value), host), frame);                                \
  }
QESA_NUMBER_INPUT(signed char, long long, "const signed char&", VELQOR_HOSTTYPE_INT1)
QESA_NUMBER_INPUT(short, long long, "const short&", VELQOR_HOSTTYPE_INT2)
QESA_NUMBER_INPUT(int, long long, "const int&", VELQOR_HOSTTYPE_INT4)
QESA_NUMBER_INPUT(long long, long long, "const int64_t&", VELQOR_HOSTTYPE_INT8)
QESA_NUMBER_INPUT(unsigned char, unsigned long long, "const unsigned char&", VELQOR_HOSTTYPE_UINT1)
QESA_NUMBER_INPUT(unsigned short, unsigned long long, "const unsigned short&", VELQOR_HOSTTYPE_UINT2)
QESA_NUMBER_INPUT(unsigned int, unsigned long long, "const unsigned int&", VELQOR_HOSTTYPE_UINT4)
QESA_NUMBER_INPUT(unsigned long long, unsigned long long, "const uint64_t&", VELQOR_HOSTTYPE_UINT8)
QESA_NUMBER_INPUT(double, double, "const double&", VELQOR_HOSTTYPE_DOUBLE)
QESA_NUMBER_INPUT(float, float, "const float&", VELQOR_HOSTTYPE_FLOAT)
#undef QESA_NUMBER_INPUT

// --- number texts ---

template <class T, unsigned char Code>
void GenericNumericTranslator<T, Code>::setInvalidNumberArgumentError(TranslatorHost& item, VELQOR_HostType hostType,
                                                                      const char* text, std::size_t length) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, item.getTranslatorTracer(), "GenericNumericTranslator::setInvalidNumberArgumentError");
  String quoted(item.getTranslatorAllocator());
  // For an encrypted column the message carries the byte count and not the text itself.
  if (dataIsEncrypted()) {
    char masked[64];
    std::snprintf(masked, sizeof masked, "*** (encrypted, %llu bytes)", static_cast<unsigned long long>(length));
    quoted = masked;
  } else {
    // The text as CESU-8, at most 1024 bytes.
    constexpr std::size_t Limit = 1024;
    constexpr std::size_t Kept = 973;
    for (std::size_t i = 0; i < length; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) {
        quoted += static_cast<char>(c);
      } else {
        // The two-byte form of a code from 0x80 to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 |
        // 0x29 = 0xA9.
        quoted += static_cast<char>(0xC0 | (c >> 6));
        quoted += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    // Measured after the expansion: 600 bytes that are all 0x80 or above become 1200, so 973 are
    // kept and the marker says 227.
    if (quoted.size() > Limit) {
      char marker[64];
      std::snprintf(marker, sizeof marker, "      ***TRUNCATED(%llu bytes left)",
                    static_cast<unsigned long long>(quoted.size() - Kept));
      quoted.resize(Kept);
      quoted += marker;
    }
  }
  recordError(item, ERR_CONVERSION_FAILED_INVALID_NUMBER_VALUE, int(getIndex()), hosttype_tostr(hostType),
              sqlTypeName(), quoted.c_str());
}

template <class T, unsigned char Code>
VELQOR_Retcode GenericNumericTranslator<T, Code>::convertStringToInteger(VELQOR_HostType hostType, const char* text,
                                                                         std::size_t length, T& value,
                                                                         TranslatorHost& item) {
  // Has to come first, because readIntegerText relies on valid syntax.
  if (!isValidDecimalNumberString(text, length)) {
    setInvalidNumberArgumentError(item, hostType, text, length);
    return VELQOR_NOT_OK;
  }
  const IntegerText number = readIntegerText(text, length);
  // This is 2^63, the magnitude of the smallest long long. It is allowed with a minus sign only; a
  // positive 2^63 is refused before T's own maximum is looked at.
  constexpr unsigned long long SignedLimit = 9223372036854775808ULL;
  if (number.beyond64 || number.magnitude > SignedLimit || (!number.negative && number.magnitude == SignedLimit)) {
    // Such a number fits no long long, so the error quotes the text. The text is delimited by its
    // length, and the copy gives it a terminating zero.
    const String bound(text, length, item.getTranslatorAllocator());
    setNumberOutOfRangeError(item, hostType, bound.c_str());
    return VELQOR_NOT_OK;
  }
  // A negative text that was cut to 0, such as "-0.5", takes the path for positive numbers and is
  // stored as 0, even for TINYINT.
  if (number.negative && number.magnitude != 0) {
    // 2^63 has no positive long long that could be negated, so the minimum is given directly.
    const long long signedValue =
        number.magnitude == SignedLimit ? std::numeric_limits<long long>::min() : -(long long)(number.magnitude);
    if (signedValue < (long long)(std::numeric_limits<T>::min())) {
      setNumberOutOfRangeError(item, hostType, signedValue);
      return VELQOR_NOT_OK;
    }
    value = static_cast<T>(signedValue);
    return VELQOR_OK;
  }
  // The fraction is already gone here: TINYINT takes "255.9" as 255 and refuses "256".
  if (number.magnitude > (unsigned long long)(std::numeric_limits<T>::max())) {
    setNumberOutOfRangeError(item, hostType, number.magnitude);
    return VELQOR_NOT_OK;
  }
  value = static_cast<T>(number.magnitude);
  return VELQOR_OK;
}

template <class T, unsigned char Code>
VELQOR_Retcode GenericNumericTranslator<T, Code>::convertStringToFloating(VELQOR_HostType hostType, const char* text,
                                                                          std::size_t length, T& value,
                                                                          TranslatorHost& item) {
  if (!isValidDecimalNumberString(text, length)) {
    setInvalidNumberArgumentError(item, hostType, text, length);
    return VELQOR_NOT_OK;
  }
  // Zero-terminated, with a ',' separator read as '.' whatever the locale.
  const char* comma = static_cast<const char*>(std::memchr(text, ',', length));
  String copy(item.getTranslatorAllocator());
  // Valid text has at most one separator, so one replacement is enough: "1,5" has head 1 and
  // becomes "1" + "." + "5".
  const std::size_t head = comma != nullptr ? std::size_t(comma - text) : length;
  copy.append(text, head);
  if (comma != nullptr) {
    copy += '.';
    copy.append(comma + 1, length - head - 1);
  }
  double number = 0.0;
  // Fails only for a magnitude beyond the double range, such as "1e400". The error then quotes the
  // bound text with its own separator, not the copy.
  if (!parseDecimalNumber(copy.c_str(), number)) {
    const String original(text, length, item.getTranslatorAllocator());
    setNumberOutOfRangeError(item, hostType, original.c_str());
    return VELQOR_NOT_OK;
  }
  // 3.4028235e38 is a double just above the float maximum of about 3.40282347e38. A cast would
  // round it down to that maximum, so the test has to be made on the double.
  if constexpr (std::is_same_v<T, float>) {
    // Compared before rounding: a double just above the largest float is refused.
    if (!(std::fabs(number) <= double(std::numeric_limits<float>::max()))) {
      setNumberOutOfRangeError(item, hostType, number);
      return VELQOR_NOT_OK;
    }
  }
  value = static_cast<T>(number);
  return VELQOR_OK;
}

namespace {

// word must be given in upper case; in the text only a to z are folded, independent of the locale.
// The lengths must agree, so "TRUE " with a blank does not match.
bool sameWord(const char* text, std::size_t length, const char* word) noexcept {
  if (std::strlen(word) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

// N selects the host encoding: 1 is parsed from the bound bytes directly, any other goes through
// CESU-8 first, so the same parsers serve all. The length and address are checked first, then the
// value is converted, and only a successful conversion reaches the write.
template <class T, unsigned char Code>
template <int N>
VELQOR_Retcode GenericNumericTranslator<T, Code>::translateText(Part& part, TranslatorHost& item,
                                                                VELQOR_HostType hostType, const unsigned char* data,
                                                                std::int64_t* lengthIndicator,
                                                                std::int64_t bufferLength, bool terminate) {
  std::int64_t length = 0;
  // Wide text loses its trailing blanks; 8-bit text is quoted as bound.
  const bool known = hostTextLength<N>(data, lengthIndicator, bufferLength, terminate, N != 1, length);
  if (checkTextLength(item, known, data, data == nullptr ? 1 : length, hostType) != VELQOR_OK) {
    return VELQOR_NOT_OK;  // a null address is refused even for an empty text
  }
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, item.getTranslatorTracer(), "GenericNumericTranslator::addInputData(STRING)");
  T value = 0;
  // Set by the word UNKNOWN alone; value then keeps its 0, which is not meant to be written.
  bool isNull = false;
  const VELQOR_Retcode rc = inNaturalFrame(item,
                                           N == 1 ? "GenericNumericTranslator::convertDataToNaturalType(ASCII)"
                                                  : "GenericNumericTranslator::convertDataToNaturalType(UNICODE)",
                                           [&]() -> VELQOR_Retcode {
                                             const char* text = reinterpret_cast<const char*>(data);
                                             std::size_t n = std::size_t(length);
                                             // Declared outside the branch below because text
                                             // points into it until parsing ends.
                                             String wide(item.getTranslatorAllocator());
                                             if constexpr (N != 1) {
                                               if (!createCESU8StringFromString(hostType, data, n, wide, item))
                                                 return VELQOR_NOT_OK;
                                               text = wide.data();
                                               n = wide.size();
                                             }
                                             if constexpr (std::is_floating_point_v<T>) {
                                               return convertStringToFloating(hostType, text, n, value, item);
                                             }
                                             // Code 1 is the TINYINT instantiation. The words are
                                             // tried before the number grammar, which would refuse
                                             // them; with a later data format version they do
                                             // reach it and end in the invalid number error.
                                             if constexpr (Code == 1) {
                                               // Data format versions up to 6 take the boolean words.
                                               if (item.getTranslatorSettings().dataFormatVersion <= 6) {
                                                 if (sameWord(text, n, "UNKNOWN")) {
                                                   isNull = true;
                                                   return VELQOR_OK;
                                                 }
                                                 if (sameWord(text, n, "TRUE")) {
                                                   value = 1;
                                                   return VELQOR_OK;
                                                 }
                                                 if (sameWord(text, n, "FALSE")) {
                                                   value = 0;
                                                   return VELQOR_OK;
                                                 }
                                               }
                                             }
                                             return convertStringToInteger(hostType, text, n, value, item);
                                           });
  if (rc != VELQOR_OK) return trace_return_1(VELQOR_NOT_OK, frame);
  // The translator class decides what isNull means: TinyIntTranslator writes a NULL, while the
  // other classes here ignore the flag.
  return trace_return_1(addDataToParametersPartString(part, value, isNull, hostType, item), frame);
}

// UTF-8 and CESU-8 number texts are plain ASCII: their bytes are read as they are.
QESA_TEXT_ENTRIES((template <class T, unsigned char Code>), (GenericNumericTranslator<T, Code>),
                  "GenericNumericTranslator::", traceHostText, translateText)

// --- decimals ---

namespace {

// The frame of a decimal's conversion into the natural value, by the host group it came in.
const char* decimalFrame(VELQOR_HostType hostType) noexcept {
  // The packed hosts fall to the DECIMAL name. The choice only names the frame and has no effect
  // on the converted value.
  switch (hostType) {
    case VELQOR_HOSTTYPE_NUMERIC:
      return "GenericNumericTranslator::convertDataToNaturalType(ODBCNUMERIC)";
    case VELQOR_HOSTTYPE_DECFLOAT_IBM:
    case VELQOR_HOSTTYPE_DECFLOAT_INTEL:
      return "GenericNumericTranslator::convertDataToNaturalType(DECFLOAT)";
    default:
      return "GenericNumericTranslator::convertDataToNaturalType(DECIMAL)";
  }
}

}  // namespace

// Common end of the packed, DECFLOAT and SQL_NUMERIC_STRUCT routes: each decodes its input into a
// Decimal first, so range errors and values that are no numbers are handled alike for all of them.
template <class T, unsigned char Code>
VELQOR_Retcode GenericNumericTranslator<T, Code>::addDecimal(Part& part, TranslatorHost& item, const Decimal& value,
                                                             VELQOR_HostType hostType) {
  QESA_TRANSLATOR_FRAME(item, "GenericNumericTranslator::addInputData");
  T natural = 0;
  const VELQOR_Retcode converted = inNaturalFrame(item, decimalFrame(hostType), [&]() -> VELQOR_Retcode {
    VELQOR_Retcode rc;
    if constexpr (std::is_floating_point_v<T>) {
      double wide = 0.0;
      rc = value.to(wide);
      if (rc == VELQOR_OK) {
        // REAL rounds first and tests the float.
        natural = static_cast<T>(wide);
        // A finite double such as 1e39 becomes infinite as a float, hence the stricter test for
        // REAL. Unlike in the text route, 3.4028235e38 is accepted here, because it rounds to the
        // largest float before the test.
        if (std::is_same_v<T, double> ? std::isinf(natural) : !std::isfinite(natural)) {
          setNumberOutOfRangeError(item, hostType, static_cast<double>(natural));
          return VELQOR_NOT_OK;
        }
      }
    } else {
      // For integer columns the range verdict comes back in rc, so no comparison follows here.
      rc = value.to(natural);
    }
    switch (rc) {
      case VELQOR_OK:
      // Truncation counts as success, in line with the number and text routes, which also cut
      // fractions for integer columns.
      case VELQOR_DATA_TRUNC:
        return VELQOR_OK;
      case VELQOR_OVERFLOW:
        setNumberOutOfRangeError(item, hostType, value);
        return VELQOR_NOT_OK;
      default:
        // NaN and infinity are no values: never sent as 0.
        recordError(item, ERR_INVALID_NUMERIC_VALUE, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
        return VELQOR_NOT_OK;
    }
  });
  if (converted != VELQOR_OK) return trace_return_1(converted, frame);
  return trace_return_1(addDataToParametersPart(part, natural, hostType, item), frame);
}

template <class T, unsigned char Code>
VELQOR_Retcode GenericNumericTranslator<T, Code>::addPacked(Part& part, TranslatorHost& item, const unsigned char* data,
                                                            std::uint32_t word, VELQOR_HostType hostType) {
  Decimal value;
  // word tells decodePacked how the bytes are laid out. A decoding failure is reported and
  // returned here, so addDecimal only sees a value that was decoded in full.
  const DecimalInput input = decodePacked(data, word, value);
  if (input.status != DecimalInput::Ok) {
    return reportDecimalInput(item, input, hostType, 0);
  }
  return addDecimal(part, item, value, hostType);
}

template <class T, unsigned char Code>
VELQOR_Retcode GenericNumericTranslator<T, Code>::translateDecimalInput(Part& part, TranslatorHost& item,
                                                                        const unsigned char* data,
                                                                        std::int64_t* lengthIndicator, std::int64_t,
                                                                        WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "GenericNumericTranslator::translateDecimalInput");
  // For this host type the indicator holds the description of the decimal and not a length, so
  // nothing can be decoded without it.
  if (lengthIndicator == nullptr) {
    recordError(item, ERR_DECIMAL_INDICATOR_NULL, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // Only the low 32 bits are used, and they must pass the check below before the word reaches
  // decodePacked.
  const auto word = static_cast<std::uint32_t>(*lengthIndicator);
  if (!isDecimalIndicatorWord(word)) {
    recordError(item, ERR_DECIMAL_INDICATOR_INVALID, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(addPacked(part, item, data, word, VELQOR_HOSTTYPE_DECIMAL), frame);
}

// These hosts have a fixed layout, so the word is a constant and the indicator and buffer length
// go unused. Unlike in translateDecimalInput, a null indicator is therefore no error.
#define QESA_PACKED_INPUT(name, traceName, word, host)                                                                \
  template <class T, unsigned char Code>                                                                              \
  VELQOR_Retcode GenericNumericTranslator<T, Code>::name(Part& part, TranslatorHost& item, const unsigned char* data, \
                                                         std::int64_t*, std::int64_t, WriteLOB*) {                    \
    QESA_TRANSLATOR_FRAME(item, "GenericNumericTranslator::" traceName);                                              \
    return trace_return_1(addPacked(part, item, data, word, host), frame);                                            \
  }
QESA_PACKED_INPUT(translateQuvPacked_8_3_Input, "translateQuvPacked_8_3__Input", Packed_8_3_Word,
                  VELQOR_HOSTTYPE_QUV_PACKED_8_3)
QESA_PACKED_INPUT(translateQuvPacked_15_3_Input, "translateQuvPacked_15_3__Input", Packed_15_3_Word,
                  VELQOR_HOSTTYPE_QUV_PACKED_15_3)
QESA_PACKED_INPUT(translateQuvTimestampInput, "translateQuvTimestamp_Input", QuvTimestampWord,
                  VELQOR_HOSTTYPE_QUV_TIMESTAMP)
#undef QESA_PACKED_INPUT

#define QESA_DECFLOAT_INPUT(name, host, ibm)                                                                          \
  template <class T, unsigned char Code>                                                                              \
  VELQOR_Retcode GenericNumericTranslator<T, Code>::name(Part& part, TranslatorHost& item, const unsigned char* data, \
                                                         std::int64_t* lengthIndicator, std::int64_t bufferLength,    \
                                                         WriteLOB*) {                                                 \
    QESA_TRANSLATOR_FRAME(item, "GenericNumericTranslator::" #name);                                                  \
    Decimal value;                                                                                                    \
    const DecimalInput input = decodeDecFloat(data, lengthIndicator, bufferLength, ibm, value);                       \
    if (input.status != DecimalInput::Ok) {                                                                           \
      return trace_return_1(reportDecimalInput(item, input, host, bufferLength), frame);                              \
    }                                                                                                                 \
    return trace_return_1(addDecimal(part, item, value, host), frame);                                                \
  }
QESA_DECFLOAT_INPUT(translateIBMDecFloatInput, VELQOR_HOSTTYPE_DECFLOAT_IBM, true)
QESA_DECFLOAT_INPUT(translateIntelDecFloatInput, VELQOR_HOSTTYPE_DECFLOAT_INTEL, false)
#undef QESA_DECFLOAT_INPUT

template <class T, unsigned char Code>
VELQOR_Retcode GenericNumericTranslator<T, Code>::translateInput(Part& part, TranslatorHost& item,
                                                                 const SQL_NUMERIC_STRUCT& value, int scale,
                                                                 WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "GenericNumericTranslator::translateInput(SQL_NUMERIC_STRUCT)");
  Decimal decimal;
  const DecimalInput input = decodeNumeric(value, scale, decimal);
  if (input.status != DecimalInput::Ok) {
    // The struct comes without a buffer length, so the report gets 0.
    return trace_return_1(reportDecimalInput(item, input, VELQOR_HOSTTYPE_NUMERIC, 0), frame);
  }
  return trace_return_1(addDecimal(part, item, decimal, VELQOR_HOSTTYPE_NUMERIC), frame);
}

// An explicit instantiation covers the members defined before it, so new member definitions belong
// above these lines. Each line ties a natural type to its type code and thereby fixes the number
// of value bytes, sizeof(T).
template class GenericNumericTranslator<unsigned char, 1>;
template class GenericNumericTranslator<short, 2>;
template class GenericNumericTranslator<int, 3>;
template class GenericNumericTranslator<long long, 4>;
template class GenericNumericTranslator<float, 6>;
template class GenericNumericTranslator<double, 7>;

// --- the instances ---

TinyIntTranslator::TinyIntTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                     const ParameterMetaDataView& metadata, TranslatorHost& item)
    : GenericNumericTranslator(index, outputIndex, metadata, item) {
  QESA_TRANSLATOR_FRAME(item, "TinyIntTranslator::TinyIntTranslator(ParameterMetaData)");
}

TinyIntTranslator::~TinyIntTranslator() = default;

// Writes a TINYINT or its NULL, which translateText asks for when it meets the word UNKNOWN. A
// NULL does not go through addDataToParametersPart, so the checks for pending bytes and for room
// are made here.
VELQOR_Retcode TinyIntTranslator::addDataToParametersPartString(Part& part, unsigned char value, bool isNull,
                                                                VELQOR_HostType hostType, TranslatorHost& item) {
  if (!isNull) {
    return addDataToParametersPart(part, value, hostType, item);
  }
  // A NULL in an encrypted column is encrypted as well, in the form that fits the encryption type.
  // The value is completed only if that succeeded.
  if (mustEncryptData()) {
    const VELQOR_Retcode rc = getEncryptionType() == 1
                                  ? putRandomEncryptedNullValue(part, hosttype_tostr(hostType), item)
                                  : putDeterministicEncryptedNullValue(part, hosttype_tostr(hostType), item);
    if (rc == VELQOR_OK) {
      part.completeValue();
    }
    return rc;
  }
  // A NULL has no value bytes, so bytes still pending contradict it and the conversion is refused.
  if (part.getPendingValueLength() != 0) {
    recordError(item, ERR_CONVERSION_FAILED_TO_TYPE, int(getIndex()), hosttype_tostr(hostType));
    return VELQOR_NOT_OK;
  }
  // The NULL TINYINT: the type code with the NULL bit, no value bytes.
  if (part.isEmpty() || std::uint64_t(part.getRowOffset()) + 1 > part.getFreeBytes()) {
    // Even the single type code byte needs room. The pending state is cleared before the caller
    // learns that the part is full.
    part.clearPendingValue();
    return VELQOR_BUFFER_FULL;
  }
  *part.rowEnd() = 0x81;
  // The byte 0x81 is 0x80 | 1, the NULL bit over type code 1, and it is all the row grows by.
  part.extendRow(1);
  return VELQOR_OK;
}

SmallIntTranslator::SmallIntTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                       const ParameterMetaDataView& metadata, TranslatorHost& item)
    : GenericNumericTranslator(index, outputIndex, metadata, item) {
  QESA_TRANSLATOR_FRAME(item, "SmallIntTranslator::SmallIntTranslator(ParameterMetaData)");
}

SmallIntTranslator::~SmallIntTranslator() = default;

// The flag is ignored because translateText can set it only for type code 1; the value is written
// in any case.
VELQOR_Retcode SmallIntTranslator::addDataToParametersPartString(Part& part, short value, bool,
                                                                 VELQOR_HostType hostType, TranslatorHost& item) {
  return addDataToParametersPart(part, value, hostType, item);
}

}  // namespace Conversion
}  // namespace VELQOR

namespace VELQOR {
namespace Conversion {

// INT, BIGINT, REAL and DOUBLE write every value they are given: only the
// TINYINT text "UNKNOWN" stands for NULL.
#define QESA_PLAIN_NUMERIC_TRANSLATOR(Class, T)                                                            \
  Class::Class(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,      \
               TranslatorHost& item)                                                                       \
      : GenericNumericTranslator(index, outputIndex, metadata, item) {                                     \
    QESA_TRANSLATOR_FRAME(item, #Class "::" #Class "(ParameterMetaData)");                                 \
  }                                                                                                        \
  Class::~Class() = default;                                                                               \
  VELQOR_Retcode Class::addDataToParametersPartString(Part& part, T value, bool, VELQOR_HostType hostType, \
                                                      TranslatorHost& item) {                              \
    return addDataToParametersPart(part, value, hostType, item);                                           \
  }
// The second argument must be the natural type of an instantiation above, because value is handed
// to addDataToParametersPart as that type.
QESA_PLAIN_NUMERIC_TRANSLATOR(IntTranslator, int)
QESA_PLAIN_NUMERIC_TRANSLATOR(BigIntTranslator, long long)
QESA_PLAIN_NUMERIC_TRANSLATOR(RealTranslator, float)
QESA_PLAIN_NUMERIC_TRANSLATOR(DoubleTranslator, double)
#undef QESA_PLAIN_NUMERIC_TRANSLATOR

}  // namespace Conversion
}  // namespace VELQOR
