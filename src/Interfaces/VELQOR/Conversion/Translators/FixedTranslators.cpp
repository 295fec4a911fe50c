/*
 * Converts bound host values to a Fixed16 scaled to the column and appends them to the parameter
 * part, plain or encrypted. The typed entry methods trace their input and hand it to one helper
 * for its kind: integer, floating point, packed decimal, decimal float or text. The helper
 * converts inside inNaturalFrame, records its own error on the item when that fails, and checks
 * the narrower widths before anything is written. The paths meet in addDataToParametersPart, which
 * relies on that width check having been made. Only the separator and the column's metadata are
 * shared between calls; the Fixed16 is local to each one.
 */
#include "Interfaces/VELQOR/Conversion/Translators/FixedTranslators.hpp"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "Interfaces/VELQOR/Conversion/Translators/DecimalInput.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "Interfaces/VELQOR/Values/Fixed16.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// Takes the value's place in error messages of encrypted columns. fits copies it into a 41-byte
// buffer, so a longer wording has to stay within 40 characters.
constexpr const char* Masked = "*** (encrypted)";

}  // namespace

// The separator is copied once, here, so a later change of the item's settings does not reach an
// existing translator. Only addText uses it.
template <int Width, unsigned char Code>
FixedTypeTranslator<Width, Code>::FixedTypeTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                                      const ParameterMetaDataView& metadata, TranslatorHost& item)
    : Translator(index, outputIndex, metadata, item), m_separator(item.getTranslatorSettings().decimalPointSeparator) {}

template <int Width, unsigned char Code>
int FixedTypeTranslator<Width, Code>::columnScale() const noexcept {
  // 0x7fff marks a column without a scale. Passed on as a number it would be a scale of 32767, far
  // above the 38 digits a FIXED value can have, and conversions would fail instead of giving whole
  // numbers.
  return fraction == 0x7fff ? 0 : int(fraction);
}

// Precondition: the value already fits Width. The narrowing calls below report nothing, so a
// caller must have passed fits or, as addText does, made the same test itself.
template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::addDataToParametersPart(Part& part, VELQOR_HostType hostType,
                                                                         const Fixed16& value, TranslatorHost& item) {
  // The first byte is kept free for the marker of random encryption. The value starts at the
  // second byte in either case, so both payloads can be taken from this one buffer without moving
  // it.
  unsigned char bytes[1 + 16];
  unsigned char* const valueBytes = bytes + 1;
  if constexpr (Width == 16) {
    value.toBytes(valueBytes);
  } else if constexpr (Width == 12) {
    std::memcpy(valueBytes, value.toFixed12().bytes, 12);
  } else {
    // Shifting puts the low byte first whatever the byte order of the machine, and the unsigned
    // cast keeps the sign bit from being smeared in. 258 gives 02 01 00 00 00 00 00 00, and -2
    // gives FE followed by seven FF.
    const std::int64_t narrow = value.toFixed8().value;
    for (int i = 0; i < 8; ++i)
      valueBytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(narrow) >> (8 * i));
  }
  if (!mustEncryptData()) {
    // Value bytes may be written only after Opened, and completeValue closes the value once they
    // are in place.
    switch (part.addParameter(Code, 0, false, false)) {
      case Part::Opened:
        std::memcpy(part.openValueData(), valueBytes, Width);
        part.completeValue();
        return VELQOR_OK;
      case Part::NoRoom:
        // A full part is not an error of the value: nothing is recorded, and the separate code
        // lets the caller tell it from a refused value.
        return VELQOR_BUFFER_FULL;
      default:
        recordError(item, ERR_CONVERSION_FAILED_TO_TYPE, int(getIndex()), hosttype_tostr(hostType));
        return VELQOR_NOT_OK;
    }
  }
  // The column precision holds for encrypted values: the server cannot check them.
  if (value.hasMoreDigitThan(length)) {
    // The digits counted are those of the scaled integer, not of the number as written. With
    // precision 5 and scale 2, 1234.56 is held as 123456, six digits, and is refused. The message
    // gets the mask instead of the value.
    setParameterSizeTooLargeError(String(Masked, item.getTranslatorAllocator()), item);
    return VELQOR_NOT_OK;
  }
  // Under random encryption a marker tells a value from the encrypted NULL.
  const bool marked = getEncryptionType() == 1;
  // Set even when no marker is sent, which does no harm because the payload then starts one byte
  // later. With the marker the plaintext is 17, 13 or 9 bytes long, without it 16, 12 or 8.
  bytes[0] = MARKER_NonNullValue;
  const VELQOR_Retcode rc =
      encryptAndAddData(part, item, marked ? bytes : valueBytes, std::size_t(Width) + (marked ? 1 : 0));
  // A value is completed only when encryption and writing succeeded. Other codes go back to the
  // caller unchanged.
  if (rc == VELQOR_OK) part.completeValue();
  return rc;
}

// Tests whether the scaled integer survives narrowing. Non-text helpers reach it through addValue;
// addText makes its own test because it reports an overflow with the text and another return code.
template <int Width, unsigned char Code>
bool FixedTypeTranslator<Width, Code>::fits(const Fixed16& value, VELQOR_HostType hostType, TranslatorHost& item) {
  // The conversion to Fixed16 has already refused what 16 bytes cannot hold, so nothing is left to
  // test.
  if constexpr (Width == 16) {
    return true;
  } else {
    if (Width == 12 ? value.fitsFixed12() : value.fitsFixed8()) {
      return true;
    }
    // Zero-filled, so the message still gets a terminated string if toString, whose result is
    // ignored, writes nothing.
    char text[41] = {};
    if (mustEncryptData()) {
      std::strcpy(text, Masked);
    } else {
      long long textLength = 0;
      (void)value.toString<char>(text, sizeof text, &textLength, true, columnScale(), 0);
    }
    // 28 and 18 are the digit counts that 12 and 8 signed bytes hold in full: 2^95 is about 3.9 x
    // 10^28 and 2^63 about 9.2 x 10^18. They only word the message; the decision above goes by the
    // fits tests, not by counting digits.
    recordError(item, ERR_NUMERIC_OVERFLOW_PRECISION_SCALE, int(getIndex()), hosttype_tostr(hostType), sqlTypeName(),
                static_cast<const char*>(text), Width == 12 ? 28 : 18, columnScale());
    return false;
  }
}

// Common end of the helpers for numbers and decimals. fits has recorded the error when it returns
// false, so adding another here would report the value twice.
template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::addValue(Part& part, TranslatorHost& item, const Fixed16& value,
                                                          VELQOR_HostType hostType) {
  if (!fits(value, hostType, item)) {
    return VELQOR_NOT_OK;
  }
  return addDataToParametersPart(part, hostType, value, item);
}

// --- numbers ---

template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::addInteger(Part& part, TranslatorHost& item, bool isSigned,
                                                            std::uint64_t bits, VELQOR_HostType hostType) {
  // bits carries signed and unsigned input alike, and isSigned says how to read it. A signed char
  // of -1 arrives as 64 one bits: read as signed it is -1 again, read as unsigned it would be
  // 18446744073709551615.
  QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::addInputData");
  Fixed16 value;
  // Scaling happens in the conversion, so 7 for a column of scale 2 becomes 700. A large integer
  // can therefore overflow through the scale alone.
  const VELQOR_Retcode rc = inNaturalFrame(item, "fixed_typeTranslator::convertDataToNaturalType(INTEGER)", [&]() {
    return isSigned ? value.fromInteger(static_cast<std::int64_t>(bits), columnScale())
                    : value.fromInteger(bits, columnScale());
  });
  if (rc == VELQOR_OVERFLOW) {
    if (mustEncryptData()) {
      setNumberOutOfRangeError(item, hostType, Masked);
    } else if (isSigned) {
      // The message needs the same reading of the bits as the conversion, or a negative input
      // would be shown as a huge positive one.
      setNumberOutOfRangeError(item, hostType, static_cast<long long>(bits));
    } else {
      setNumberOutOfRangeError(item, hostType, static_cast<unsigned long long>(bits));
    }
    // Overflow is turned into the general failure code here, whereas addText hands the overflow
    // code back.
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (rc != VELQOR_OK) {
    // A column scale above 38: no FIXED value holds it.
    recordError(item, ERR_INVALID_NUMERIC_VALUE, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // A value can pass the conversion and still fail in addValue: 10^17 at scale 2 is 10^19, which
  // Fixed16 holds but 8 bytes do not.
  return trace_return_1(addValue(part, item, value, hostType), frame);
}

// Widening through long long extends the sign of the signed types, and the unsigned types used
// here, at most 32 bits wide, keep their value. is_signed_v passes on which of the two it was,
// since the 64 bits alone no longer tell.
#define QESA_FIXED_INTEGER(V, traceName, host)                                                                        \
  template <int Width, unsigned char Code>                                                                            \
  VELQOR_Retcode FixedTypeTranslator<Width, Code>::translateInput(Part& part, TranslatorHost& item, const V& value,   \
                                                                  WriteLOB*) {                                        \
    QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::translateInput(" traceName ")");                               \
    traceHostValue(frame, dataIsEncrypted(), value);                                                                  \
    return trace_return_1(                                                                                            \
        addInteger(part, item, std::is_signed_v<V>, static_cast<std::uint64_t>(static_cast<long long>(value)), host), \
        frame);                                                                                                       \
  }
QESA_FIXED_INTEGER(signed char, "const signed char&", VELQOR_HOSTTYPE_INT1)
QESA_FIXED_INTEGER(short, "const short&", VELQOR_HOSTTYPE_INT2)
QESA_FIXED_INTEGER(int, "const int&", VELQOR_HOSTTYPE_INT4)
QESA_FIXED_INTEGER(long long, "const int64_t&", VELQOR_HOSTTYPE_INT8)
QESA_FIXED_INTEGER(unsigned char, "const unsigned char&", VELQOR_HOSTTYPE_UINT1)
QESA_FIXED_INTEGER(unsigned short, "const unsigned short&", VELQOR_HOSTTYPE_UINT2)
QESA_FIXED_INTEGER(unsigned int, "const unsigned int&", VELQOR_HOSTTYPE_UINT4)
#undef QESA_FIXED_INTEGER

template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::translateInput(Part& part, TranslatorHost& item,
                                                                const unsigned long long& value, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::translateInput(const uint64_t&)");
  traceHostValue(frame, dataIsEncrypted(), value);
  // isSigned must be false: from 2^63 upwards the same bits would read as a negative number.
  return trace_return_1(addInteger(part, item, false, value, VELQOR_HOSTTYPE_UINT8), frame);
}

// F is double or float. The type picks the conversion, so a float is converted as a float and not
// first widened to a double, which would bring out digits such as those of 0.1f, 0.10000000149.
template <int Width, unsigned char Code>
template <class F>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::addFloating(Part& part, TranslatorHost& item, F value,
                                                             VELQOR_HostType hostType) {
  QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::addInputData");
  Fixed16 fixed;
  // NaN and both infinities fail here too: no number is sent as 0.
  const VELQOR_Retcode rc = inNaturalFrame(item, "fixed_typeTranslator::convertDataToNaturalType(INTEGER)", [&]() {
    return std::is_same_v<F, double> ? fixed.fromDouble(value, columnScale()) : fixed.fromFloat(value, columnScale());
  });
  // Unlike addInteger, this treats every failed conversion as out of range, a column scale that
  // cannot be used included.
  if (rc != VELQOR_OK) {
    if (mustEncryptData()) {
      setNumberOutOfRangeError(item, hostType, Masked);
    } else {
      // A float is widened only for the message; the conversion above has already seen it in its
      // own type.
      setNumberOutOfRangeError(item, hostType, static_cast<double>(value));
    }
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(addValue(part, item, fixed, hostType), frame);
}

template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::translateInput(Part& part, TranslatorHost& item, const double& value,
                                                                WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::translateInput(const double&)");
  traceHostValue(frame, dataIsEncrypted(), value);
  return trace_return_1(addFloating(part, item, value, VELQOR_HOSTTYPE_DOUBLE), frame);
}

template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::translateInput(Part& part, TranslatorHost& item, const float& value,
                                                                WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::translateInput(const float&)");
  traceHostValue(frame, dataIsEncrypted(), value);
  return trace_return_1(addFloating(part, item, value, VELQOR_HOSTTYPE_FLOAT), frame);
}

// --- decimal host values ---

template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::refuseDecimal(TranslatorHost& item, VELQOR_Retcode code,
                                                               VELQOR_HostType hostType) {
  // The message names the types but not the value, so encrypted columns need no mask here. The
  // result is the failure code in both cases, which lets callers return it directly.
  recordError(item, code == VELQOR_OVERFLOW ? ERR_NUMERIC_OVERFLOW : ERR_INVALID_NUMERIC_VALUE, int(getIndex()),
              hosttype_tostr(hostType), sqlTypeName());
  return VELQOR_NOT_OK;
}

template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::translateInput(Part& part, TranslatorHost& item,
                                                                const SQL_NUMERIC_STRUCT& value, int scale, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::translateInput(SQL_NUMERIC_STRUCT)");
  Fixed16 fixed;
  // The scale of the input comes from the scale argument. 12345 with scale 2 means 123.45, and a
  // column of scale 3 gets 123450.
  const VELQOR_Retcode rc = inNaturalFrame(item, "fixed_typeTranslator::convertDataToNaturalType(ODBCNUMERIC)",
                                           [&]() { return fixed.fromODBCNumeric(&value, scale, columnScale()); });
  if (rc != VELQOR_OK) {
    return trace_return_1(refuseDecimal(item, rc, VELQOR_HOSTTYPE_NUMERIC), frame);
  }
  return trace_return_1(addValue(part, item, fixed, VELQOR_HOSTTYPE_NUMERIC), frame);
}

// Shared by the DECIMAL input and the fixed packed layouts. The word describes the digits behind
// data, and it is checked in full before the first of them is read, because the number of bytes
// read depends on it.
template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::addPacked(Part& part, TranslatorHost& item, const unsigned char* data,
                                                           std::uint32_t word, VELQOR_HostType hostType) {
  QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::addInputData");
  const int index = int(getIndex());
  if (data == nullptr) {
    recordError(item, ERR_CONVERSION_FAILED_NULL_BUFFER, index, hosttype_tostr(hostType), sqlTypeName());
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // Has to come before the word is taken apart: digits and scale mean something only in a word
  // that passes this test.
  if (!isDecimalIndicatorWord(word)) {
    recordError(item, ERR_DECIMAL_INDICATOR_INVALID, index);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // Bits 8 to 15 hold the number of digits, bits 0 to 7 the scale. Low bytes 0F 03 give 15 digits,
  // 3 of them after the point.
  const int digits = int((word >> 8) & 0xFF);
  const int scale = int(word & 0xFF);
  // Scale equal to digits is allowed and leaves only fraction digits: 3 digits with scale 3 can
  // hold 0.123.
  if (scale > digits) {
    recordError(item, ERR_DECIMAL_DEFINITION_INVALID, index, digits, scale);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  Fixed16 fixed;
  // Packed decimal puts two digits in a byte and the sign in the last half byte, so digits + 1
  // half bytes are rounded up to whole bytes: 15 digits take 8 bytes, 8 digits take 5.
  const VELQOR_Retcode rc = inNaturalFrame(item, "fixed_typeTranslator::convertDataToNaturalType(DECIMAL)", [&]() {
    return fixed.fromPackedDecimal(data, (digits + 2) / 2, scale, columnScale());
  });
  if (rc != VELQOR_OK) {
    return trace_return_1(refuseDecimal(item, rc, hostType), frame);
  }
  return trace_return_1(addValue(part, item, fixed, hostType), frame);
}

template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::translateDecimalInput(Part& part, TranslatorHost& item,
                                                                       const unsigned char* data,
                                                                       std::int64_t* lengthIndicator, std::int64_t,
                                                                       WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::translateDecimalInput");
  // For this host type the indicator is no length but the word with digits and scale. Without it
  // the layout of data is unknown, so a null pointer is refused here, before the dereference
  // below.
  if (lengthIndicator == nullptr) {
    recordError(item, ERR_DECIMAL_INDICATOR_NULL, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(
      addPacked(part, item, data, static_cast<std::uint32_t>(*lengthIndicator), VELQOR_HOSTTYPE_DECIMAL), frame);
}

// These host types have one fixed layout, so the word is a constant and the caller's indicator and
// buffer length are ignored. data must hold as many bytes as the digits in that word call for.
#define QESA_FIXED_PACKED(name, traceName, word, host)                                                               \
  template <int Width, unsigned char Code>                                                                           \
  VELQOR_Retcode FixedTypeTranslator<Width, Code>::name(Part& part, TranslatorHost& item, const unsigned char* data, \
                                                        std::int64_t*, std::int64_t, WriteLOB*) {                    \
    QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::" traceName);                                                 \
    return trace_return_1(addPacked(part, item, data, word, host), frame);                                           \
  }
QESA_FIXED_PACKED(translateQuvPacked_8_3_Input, "translateQuvPacked_8_3__Input", Packed_8_3_Word,
                  VELQOR_HOSTTYPE_QUV_PACKED_8_3)
QESA_FIXED_PACKED(translateQuvPacked_15_3_Input, "translateQuvPacked_15_3__Input", Packed_15_3_Word,
                  VELQOR_HOSTTYPE_QUV_PACKED_15_3)
QESA_FIXED_PACKED(translateQuvTimestampInput, "translateQuvTimestamp_Input", QuvTimestampWord,
                  VELQOR_HOSTTYPE_QUV_TIMESTAMP)
#undef QESA_FIXED_PACKED

template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::addDecFloat(Part& part, TranslatorHost& item,
                                                             const unsigned char* data,
                                                             const std::int64_t* lengthIndicator,
                                                             std::int64_t bufferLength, bool ibm,
                                                             VELQOR_HostType hostType) {
  QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::addInputData");
  Fixed16 fixed;
  // Tells the two failures inside the lambda apart. A decoding failure is reported there by
  // reportDecimalInput, while a failed scaling still needs refuseDecimal; the return code alone
  // would not show which one it was.
  bool decoded = false;
  const VELQOR_Retcode rc = inNaturalFrame(item, "fixed_typeTranslator::convertDataToNaturalType(DECFLOAT)", [&]() {
    Decimal decimal;
    const DecimalInput input = decodeDecFloat(data, lengthIndicator, bufferLength, ibm, decimal);
    if (input.status != DecimalInput::Ok) return reportDecimalInput(item, input, hostType, bufferLength);
    decoded = true;
    // Both decimal float formats have been decoded to the same Decimal by now, so a single
    // conversion serves them. The BID type wants the low half in w[0] and the high half in w[1].
    BID_UINT128 bid;
    bid.w[0] = decimal.low();
    bid.w[1] = decimal.high();
    return fixed.fromBid(bid, columnScale(), false);
  });
  // Must stay ahead of the test of rc, or a decoding failure would get a second error and lose its
  // own return code.
  if (!decoded) return trace_return_1(rc, frame);
  if (rc != VELQOR_OK) {
    return trace_return_1(refuseDecimal(item, rc, hostType), frame);
  }
  return trace_return_1(addValue(part, item, fixed, hostType), frame);
}

template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::translateIBMDecFloatInput(Part& part, TranslatorHost& item,
                                                                           const unsigned char* data,
                                                                           std::int64_t* lengthIndicator,
                                                                           std::int64_t bufferLength, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::translateIBMDecFloatInput");
  return trace_return_1(
      addDecFloat(part, item, data, lengthIndicator, bufferLength, true, VELQOR_HOSTTYPE_DECFLOAT_IBM), frame);
}

template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::translateIntelDecFloatInput(Part& part, TranslatorHost& item,
                                                                             const unsigned char* data,
                                                                             std::int64_t* lengthIndicator,
                                                                             std::int64_t bufferLength, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::translateIntelDecFloatInput");
  return trace_return_1(
      addDecFloat(part, item, data, lengthIndicator, bufferLength, false, VELQOR_HOSTTYPE_DECFLOAT_INTEL), frame);
}

// --- number texts ---

template <int Width, unsigned char Code>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::addText(Part& part, TranslatorHost& item, const char* text,
                                                         std::size_t length, VELQOR_HostType hostType) {
  QESA_TRANSLATOR_FRAME(item, "fixed_typeTranslator::addInputData");
  Fixed16 fixed;
  // The text is read with the separator from the settings. With a comma as separator and scale 2,
  // 12,345 becomes 1234, the last digit being cut.
  VELQOR_Retcode rc = inNaturalFrame(item, "fixed_typeTranslator::convertDataToNaturalType(ASCII)",
                                     [&]() { return fixed.fromString(text, length, columnScale(), m_separator); });
  // A text beyond FIXED12 or FIXED8 is the text's overflow.
  if (rc == VELQOR_OK && Width != 16 && !(Width == 12 ? fixed.fitsFixed12() : fixed.fitsFixed8())) {
    // Setting the code, instead of returning here, sends the value through the same message as an
    // overflow found by the parser, so the user sees the text as it was bound.
    rc = VELQOR_OVERFLOW;
  }
  if (rc != VELQOR_OK) {
    const String shown = mustEncryptData() ? String(Masked, item.getTranslatorAllocator())
                                           : messageText(text, length, item.getTranslatorAllocator());
    recordError(item, rc == VELQOR_OVERFLOW ? ERR_NUMERIC_OVERFLOW_VALUE : ERR_INVALID_NUMERIC_VALUE_VALUE,
                int(getIndex()), hosttype_tostr(hostType), sqlTypeName(), shown.c_str());
    // The overflow code goes back as it is: statement execution fails the row on it.
    return trace_return_1(rc, frame);
  }
  // Skips addValue, since the width was tested above and a second test in fits could add nothing.
  return trace_return_1(addDataToParametersPart(part, hostType, fixed, item), frame);
}

template <int Width, unsigned char Code>
template <int N>
VELQOR_Retcode FixedTypeTranslator<Width, Code>::translateText(Part& part, TranslatorHost& item,
                                                               VELQOR_HostType hostType, const unsigned char* data,
                                                               std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                               bool terminate) {
  std::int64_t length = 0;
  // The length is settled before data is tested for null, so with both wrong the indicator is the
  // error reported. For that order hostTextLength must not read through a null data pointer.
  if (!hostTextLength<N>(data, lengthIndicator, bufferLength, terminate, length)) {
    recordError(item, ERR_INVALID_LENGTH_INDICATOR, int(getIndex()));
    return VELQOR_NOT_OK;
  }
  if (data == nullptr) {
    recordError(item, ERR_CONVERSION_FAILED_NULL_BUFFER, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
    return VELQOR_NOT_OK;
  }
  // With N of 1 the bytes go to the parser where they lie, with their length, so no terminator is
  // needed and nothing is copied.
  if constexpr (N == 1) {
    return addText(part, item, reinterpret_cast<const char*>(data), std::size_t(length), hostType);
  } else {
    // Other encodings are turned into CESU-8 first, because addText takes plain chars. The string
    // has to live until addText returns, as only a pointer into it is passed, and its size
    // replaces the host length.
    String text(item.getTranslatorAllocator());
    if (!createCESU8StringFromString(hostType, data, std::size_t(length), text, item)) {
      return VELQOR_NOT_OK;
    }
    return addText(part, item, text.data(), text.size(), hostType);
  }
}

// Generates the text entry methods, which go through translateText. The parentheses around the
// template list and the class name keep their commas from splitting them into several macro
// arguments.
QESA_TEXT_ENTRIES((template <int Width, unsigned char Code>), (FixedTypeTranslator<Width, Code>),
                  "fixed_typeTranslator::", traceHostText, translateText)

template class FixedTypeTranslator<16, 76>;
// The header declares these instantiations extern, so the member code is produced here and must be
// defined above this point. A further width or type code needs a line in both places, with
// matching numbers.
template class FixedTypeTranslator<12, 82>;
template class FixedTypeTranslator<8, 81>;

// Defines what the header's macro of the same name declares; that one is undefined at the end of
// the header, which frees the name. The trace frame opens in the constructor's body, so it starts
// after the base class has been set up.
#define QESA_FIXED_TRANSLATOR(Class, Width, Code)                                                     \
  Class::Class(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata, \
               TranslatorHost& item)                                                                  \
      : FixedTypeTranslator(index, outputIndex, metadata, item) {                                     \
    QESA_TRANSLATOR_FRAME(item, #Class "::" #Class "(ParameterMetaData)");                            \
  }                                                                                                   \
  Class::~Class() = default;
QESA_FIXED_TRANSLATOR(Fixed16Translator, 16, 76)
QESA_FIXED_TRANSLATOR(Fixed12Translator, 12, 82)
QESA_FIXED_TRANSLATOR(Fixed8Translator, 8, 81)
#undef QESA_FIXED_TRANSLATOR

}  // namespace Conversion
}  // namespace VELQOR
