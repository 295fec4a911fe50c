/*
 * Writes host numbers into a parameter part. Integers, ODBC numerics, packed decimals and decimal
 * floating-point values become a Decimal and leave through addDecimal as 16 bytes. Binary floats
 * and texts keep their own form for an unencrypted column and become a Decimal only for an
 * encrypted one. These routes meet in addDataToParametersPart, which either encrypts the bytes or
 * writes them behind a type code. For 8-bit text, directInput also offers a shorter route that
 * writes to the part itself and answers false, with no error recorded, when it cannot take the
 * value.
 */
#include "Interfaces/VELQOR/Conversion/Translators/DecimalTranslator.hpp"

#include <cstring>
#include <type_traits>

#include "Interfaces/VELQOR/Conversion/Translators/DecimalInput.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ShortText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// The code is chosen for each value by how its bytes are encoded, so it must change together with
// the bytes passed beside it.
constexpr unsigned char DecimalCode = 5;
constexpr unsigned char RealCode = 6;
constexpr unsigned char DoubleCode = 7;
constexpr unsigned char StringCode = 29;

// The constexpr branch keeps the comparison with 0 from being compiled for unsigned types, where
// it could never be true.
template <class V>
bool isNegative(V value) noexcept {
  if constexpr (std::is_signed_v<V>) {
    return value < 0;
  } else {
    return false;
  }
}

// Negated in unsigned arithmetic: the most negative value has its magnitude too.
template <class V>
unsigned long long magnitude(V value) noexcept {
  // The cast sign-extends: int -5 becomes 2^64 - 5, and 0 - bits gives 5. The lowest long long
  // gives 2^63, where negating the signed value would overflow.
  const auto bits = static_cast<unsigned long long>(value);
  return isNegative(value) ? 0ULL - bits : bits;
}

}  // namespace

// The separator comes from the settings at construction; the ordinary and the direct text route
// both compare against this member.
DecimalTranslator::DecimalTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                     const ParameterMetaDataView& metadata, TranslatorHost& item)
    : Translator(index, outputIndex, metadata, item), m_separator(item.getTranslatorSettings().decimalPointSeparator) {
  QESA_TRANSLATOR_FRAME(item, "DecimalTranslator::DecimalTranslator(ParameterMetaData)");
}

DecimalTranslator::~DecimalTranslator() = default;

// For an encrypted column neither typeCode nor the length limit below is used: the bytes go to
// encryptAndAddData as they are. Otherwise the outcome is one of three: written,
// VELQOR_BUFFER_FULL with no error recorded when the part has no room, or VELQOR_NOT_OK with the
// error recorded. Callers pass the code on unchanged, so that a full part stays distinct from a
// refused value.
VELQOR_Retcode DecimalTranslator::addDataToParametersPart(Part& part, const unsigned char* bytes, std::size_t count,
                                                          TranslatorHost& item, unsigned char typeCode) {
  QESA_TRANSLATOR_FRAME(item, "DecimalTranslator::addDataToParametersPart");
  if (mustEncryptData()) {
    const VELQOR_Retcode rc = encryptAndAddData(part, item, bytes, count);
    // Only a successful encryption completes the value; another code is returned with the value
    // left uncompleted.
    if (rc == VELQOR_OK) part.completeValue();
    return trace_return_1(rc, frame);
  }
  // Checked before the part is touched and before count is cut to 32 bits, so an oversized value
  // leaves the part as it was.
  if (count > std::size_t(MaxValueLength)) {
    recordError(item, ERR_REQUEST_PACKET_FULL);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  switch (part.addParameter(typeCode, std::uint32_t(count), false, false)) {
    case Part::Opened:
      // An empty text still opens and completes a value, only without a copy.
      if (count != 0) std::memcpy(part.openValueData(), bytes, count);
      part.completeValue();
      return trace_return_1(VELQOR_OK, frame);
    case Part::NoRoom:
      return trace_return_1(VELQOR_BUFFER_FULL, frame);
    default:
      // A value of this row is still open: this one cannot follow it.
      recordError(item, ERR_CONVERSION_FAILED_TO_TYPE, int(getIndex()), sqlTypeName());
      return trace_return_1(VELQOR_NOT_OK, frame);
  }
}

// Takes its own copy because normalizing changes the value. The result is 16 bytes whatever the
// size of the number, sent with DecimalCode or encrypted.
VELQOR_Retcode DecimalTranslator::addDecimal(Part& part, TranslatorHost& item, Decimal value) {
  value.normalizeMantissa();
  unsigned char bytes[16];
  value.toBytes(bytes);
  return addDataToParametersPart(part, bytes, sizeof bytes, item, DecimalCode);
}

// --- numbers ---

VELQOR_Retcode DecimalTranslator::addInteger(Part& part, TranslatorHost& item, bool negative,
                                             unsigned long long magnitude) {
  QESA_TRANSLATOR_FRAME(item, "DecimalTranslator::addInputData()");
  Decimal value;
  (void)inNaturalFrame(item, "DecimalTranslator::convertDataToNaturalType(INTEGER)", [&]() {
    // The Decimal is put together from two 64-bit halves. The magnitude is the low half; the high
    // half has the sign in bit 63 and the exponent from bit 49. Storing the bias itself stands for
    // exponent 0, so the number is the magnitude unscaled: -5 has 5 in the low half, and bit 63
    // plus the bias in the high one. No 64-bit magnitude needs rounding, so the step has no
    // failure to report.
    const std::uint64_t high = (negative ? std::uint64_t(1) << 63 : 0) | std::uint64_t(Decimal::ExponentBias) << 49;
    value = Decimal(magnitude, high);
    return VELQOR_OK;
  });
  return trace_return_1(addDecimal(part, item, value), frame);
}

// Defines one translateInput for each integer type. Splitting off the sign here lets all widths,
// signed or not, share addInteger: short -7 arrives there as (true, 7), unsigned char 200 as
// (false, 200).
#define QESA_DECIMAL_INTEGER(V, traceName)                                                                        \
  VELQOR_Retcode DecimalTranslator::translateInput(Part& part, TranslatorHost& item, const V& value, WriteLOB*) { \
    QESA_TRANSLATOR_FRAME(item, "DecimalTranslator::translateInput(" traceName ")");                              \
    traceHostValue(frame, dataIsEncrypted(), value);                                                              \
    return trace_return_1(addInteger(part, item, isNegative(value), magnitude(value)), frame);                    \
  }
QESA_DECIMAL_INTEGER(signed char, "const signed char&")
QESA_DECIMAL_INTEGER(short, "const short&")
QESA_DECIMAL_INTEGER(int, "const int&")
QESA_DECIMAL_INTEGER(long long, "const int64_t&")
QESA_DECIMAL_INTEGER(unsigned char, "const unsigned char&")
QESA_DECIMAL_INTEGER(unsigned short, "const unsigned short&")
QESA_DECIMAL_INTEGER(unsigned int, "const unsigned int&")
QESA_DECIMAL_INTEGER(unsigned long long, "const uint64_t&")
#undef QESA_DECIMAL_INTEGER

template <class F>
VELQOR_Retcode DecimalTranslator::addFloating(Part& part, TranslatorHost& item, F value, VELQOR_HostType hostType) {
  constexpr const char* Frame = "DecimalTranslator::convertDataToNaturalType(FLOAT)";
  // The branches differ in who converts to decimal. Unencrypted, the float or double goes out bit
  // for bit; converting it here first would add a rounding before the server's own.
  if (!mustEncryptData()) {
    // The server rounds the binary value once, to the column.
    unsigned char bytes[sizeof(F)];
    (void)inNaturalFrame(item, Frame, [&]() {
      std::memcpy(bytes, &value, sizeof(F));
      return VELQOR_OK;
    });
    // The size picks the code, 8 bytes DoubleCode and 4 bytes RealCode, so F must be double or
    // float.
    return addDataToParametersPart(part, bytes, sizeof(F), item, sizeof(F) == 8 ? DoubleCode : RealCode);
  }
  QESA_TRANSLATOR_FRAME(item, "DecimalTranslator::addInputData()");
  // The encrypted branch of addDataToParametersPart drops the type code that would tell a double
  // from a decimal, so the value is brought into the 16-byte decimal form before it gets there.
  Decimal decimal;
  if (inNaturalFrame(item, Frame, [&]() {
        bool failed = false;
        // The constructor reports through failed that the value cannot be held. The error is
        // recorded within the frame, and the part has not been touched by then.
        decimal = Decimal(value, failed);
        if (!failed) return VELQOR_OK;
        setNumberOutOfRangeError(item, hostType, static_cast<double>(value));
        return VELQOR_NOT_OK;
      }) != VELQOR_OK) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(addDecimal(part, item, decimal), frame);
}

VELQOR_Retcode DecimalTranslator::translateInput(Part& part, TranslatorHost& item, const double& value, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "DecimalTranslator::translateInput(const double&)");
  traceHostValue(frame, dataIsEncrypted(), value);
  return trace_return_1(addFloating(part, item, value, VELQOR_HOSTTYPE_DOUBLE), frame);
}

// The value is handed on as float and not widened, so an unencrypted column receives 4 bytes with
// RealCode.
VELQOR_Retcode DecimalTranslator::translateInput(Part& part, TranslatorHost& item, const float& value, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "DecimalTranslator::translateInput(const float&)");
  traceHostValue(frame, dataIsEncrypted(), value);
  return trace_return_1(addFloating(part, item, value, VELQOR_HOSTTYPE_FLOAT), frame);
}

// --- decimal host values ---

VELQOR_Retcode DecimalTranslator::translateInput(Part& part, TranslatorHost& item, const SQL_NUMERIC_STRUCT& value,
                                                 int scale, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "DecimalTranslator::translateInput(SQL_NUMERIC_STRUCT)");
  Decimal decimal;
  const VELQOR_Retcode rc = inNaturalFrame(item, "DecimalTranslator::convertDataToNaturalType(ODBCNUMERIC)", [&]() {
    // The scale is the caller's argument; the structure's own scale field is not consulted here.
    const DecimalInput input = decodeNumeric(value, scale, decimal);
    return input.status != DecimalInput::Ok ? reportDecimalInput(item, input, VELQOR_HOSTTYPE_NUMERIC, 0) : VELQOR_OK;
  });
  if (rc != VELQOR_OK) return trace_return_1(rc, frame);
  return trace_return_1(addDecimal(part, item, decimal), frame);
}

// Shared by translateDecimalInput, whose word comes from the bound indicator, and by the fixed
// formats, whose word is a constant. Null data and a scale larger than the digits are left to
// decodePacked, so the callers do not test for them. Nothing reaches the part unless the decoding
// succeeded.
VELQOR_Retcode DecimalTranslator::addPacked(Part& part, TranslatorHost& item, const unsigned char* data,
                                            std::uint32_t word, VELQOR_HostType hostType) {
  Decimal value;
  const VELQOR_Retcode rc = inNaturalFrame(item, "DecimalTranslator::convertDataToNaturalType(DECIMAL)", [&]() {
    const DecimalInput input = decodePacked(data, word, value);
    return input.status != DecimalInput::Ok ? reportDecimalInput(item, input, hostType, 0) : VELQOR_OK;
  });
  if (rc != VELQOR_OK) return rc;
  return addDecimal(part, item, value);
}

// Here the indicator is a byte count, 8 or 16, and not a description word as for packed decimals.
// The flag ibm selects the densely packed decoders; without it the binary integer ones are used.
VELQOR_Retcode DecimalTranslator::addDecFloat(Part& part, TranslatorHost& item, const unsigned char* data,
                                              const std::int64_t* lengthIndicator, std::int64_t bufferLength, bool ibm,
                                              VELQOR_HostType hostType) {
  Decimal value;
  const VELQOR_Retcode rc = inNaturalFrame(item, "DecimalTranslator::convertDataToNaturalType(DECFLOAT)", [&]() {
    const DecimalInput input = decodeDecFloat(data, lengthIndicator, bufferLength, ibm, value);
    return input.status != DecimalInput::Ok ? reportDecimalInput(item, input, hostType, bufferLength) : VELQOR_OK;
  });
  if (rc != VELQOR_OK) return rc;
  return addDecimal(part, item, value);
}

// Digits and scale are known only from the indicator, so a null one is an error here, whereas
// addDecFloat can fall back on bufferLength. The buffer length is not used at all.
VELQOR_Retcode DecimalTranslator::translateDecimalInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                        std::int64_t* lengthIndicator, std::int64_t, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "DecimalTranslator::translateDecimalInput");
  if (lengthIndicator == nullptr) {
    recordError(item, ERR_DECIMAL_INDICATOR_NULL, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // Only the low 32 bits of the indicator describe the number; the upper half is dropped.
  const auto word = static_cast<std::uint32_t>(*lengthIndicator);
  // decodePacked tests the word too, but only after the data pointer. Testing it here first means
  // that a bad word is the error reported when the data is null as well.
  if (!isDecimalIndicatorWord(word)) {
    recordError(item, ERR_DECIMAL_INDICATOR_INVALID, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(addPacked(part, item, data, word, VELQOR_HOSTTYPE_DECIMAL), frame);
}

// For the fixed formats the word alone sets the layout: indicator and buffer length are ignored,
// so the data must hold as many bytes as the word implies.
#define QESA_DECIMAL_PACKED(name, traceName, word, host)                                                             \
  VELQOR_Retcode DecimalTranslator::name(Part& part, TranslatorHost& item, const unsigned char* data, std::int64_t*, \
                                         std::int64_t, WriteLOB*) {                                                  \
    QESA_TRANSLATOR_FRAME(item, "DecimalTranslator::" traceName);                                                    \
    return trace_return_1(addPacked(part, item, data, word, host), frame);                                           \
  }
// 0x40000F03 is 15 digits in (15 + 2) / 2 = 8 bytes and 0x40001D03 is 29 digits in (29 + 2) / 2 =
// 15 bytes, both with 3 fraction digits. 0x40000F00 is 15 digits without a fraction, again 8
// bytes, and is sent as a plain number.
QESA_DECIMAL_PACKED(translateQuvPacked_8_3_Input, "translateQuvPacked_8_3__Input", Packed_8_3_Word,
                    VELQOR_HOSTTYPE_QUV_PACKED_8_3)
QESA_DECIMAL_PACKED(translateQuvPacked_15_3_Input, "translateQuvPacked_15_3__Input", Packed_15_3_Word,
                    VELQOR_HOSTTYPE_QUV_PACKED_15_3)
QESA_DECIMAL_PACKED(translateQuvTimestampInput, "translateQuvTimestamp_Input", QuvTimestampWord,
                    VELQOR_HOSTTYPE_QUV_TIMESTAMP)
#undef QESA_DECIMAL_PACKED

VELQOR_Retcode DecimalTranslator::translateIBMDecFloatInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                            std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                            WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "DecimalTranslator::translateIBMDecFloatInput");
  return trace_return_1(
      addDecFloat(part, item, data, lengthIndicator, bufferLength, true, VELQOR_HOSTTYPE_DECFLOAT_IBM), frame);
}

VELQOR_Retcode DecimalTranslator::translateIntelDecFloatInput(Part& part, TranslatorHost& item,
                                                              const unsigned char* data, std::int64_t* lengthIndicator,
                                                              std::int64_t bufferLength, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "DecimalTranslator::translateIntelDecFloatInput");
  return trace_return_1(
      addDecFloat(part, item, data, lengthIndicator, bufferLength, false, VELQOR_HOSTTYPE_DECFLOAT_INTEL), frame);
}

// --- number texts ---

VELQOR_Retcode DecimalTranslator::addText(Part& part, TranslatorHost& item, const char* text, std::size_t length,
                                          VELQOR_HostType hostType) {
  QESA_TRANSLATOR_FRAME(item, "DecimalTranslator::addInputData(STRING)");
  // This only picks the frame name for the trace. Wide text has already been converted by
  // translateText; hostType still tells the encoding it was bound in, which the error message
  // names.
  const bool wide = hostType != VELQOR_HOSTTYPE_ASCII && hostType != VELQOR_HOSTTYPE_UTF8 &&
                    hostType != VELQOR_HOSTTYPE_CESU8 && hostType != VELQOR_HOSTTYPE_ASCII_7BIT;
  const char* frameName = wide ? "DecimalTranslator::convertDataToNaturalType(UNICODE)"
                               : "DecimalTranslator::convertDataToNaturalType(ASCII)";
  if (!mustEncryptData()) {
    // Without a separator to replace, the caller's bytes go out in place and no copy is made. The
    // text is not parsed on this route, so whether it is a number is not checked here.
    if (m_separator == '.' || std::memchr(text, m_separator, length) == nullptr) {
      (void)inNaturalFrame(item, frameName, []() { return VELQOR_OK; });
      return trace_return_1(
          addDataToParametersPart(part, reinterpret_cast<const unsigned char*>(text), length, item, StringCode), frame);
    }
    // One character replaces one, so length holds for the copy as well: with ',' as the separator,
    // "3,14" becomes "3.14", 4 bytes each. The copy must live until addDataToParametersPart has
    // returned.
    String dotted(item.getTranslatorAllocator());
    (void)inNaturalFrame(item, frameName, [&]() {
      for (std::size_t i = 0; i < length; ++i) {
        dotted += text[i] == m_separator ? '.' : text[i];
      }
      return VELQOR_OK;
    });
    return trace_return_1(
        addDataToParametersPart(part, reinterpret_cast<const unsigned char*>(dotted.data()), length, item, StringCode),
        frame);
  }
  // An encrypted column gets the 16-byte decimal form, so the text has to be parsed here, and one
  // that fromString refuses fails before anything is added.
  Decimal value;
  if (inNaturalFrame(item, frameName, [&]() {
        // Up to the first NUL, zero-terminated for the parser.
        const void* nul = std::memchr(text, 0, length);
        const String copy(text, nul != nullptr ? std::size_t(static_cast<const char*>(nul) - text) : length,
                          item.getTranslatorAllocator());
        if (value.fromString(copy.c_str()) == VELQOR_OK) return VELQOR_OK;
        recordError(item, ERR_INVALID_NUMERIC_VALUE, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
        return VELQOR_NOT_OK;
      }) != VELQOR_OK) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(addDecimal(part, item, value), frame);
}

// The value addText sends for a text without the connection's own separator.
bool DecimalTranslator::writeText(const Translator& translator, Part& part, const unsigned char* data,
                                  const std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate) {
  // Most bound numbers: a short length in the indicator and the usual
  // separator, copied without a call.
  if (data != nullptr && lengthIndicator != nullptr &&
      static_cast<const DecimalTranslator&>(translator).m_separator == '.') {
    const std::uint64_t n = static_cast<std::uint64_t>(*lengthIndicator);
    // The unsigned subtraction covers three cases in one test. An indicator of 0 wraps to 2^64 - 1
    // and a negative one stays huge, so both fail the comparison along with the longer texts and
    // go on to writeMeasuredText.
    if (n - 1 < ShortText<16>::LongestLength) {
      const ShortText<16> text(data, std::uint32_t(n));
      unsigned char* out = part.appendShortValue(StringCode, std::uint32_t(n));
      // A null pointer means that the part did not take the value; false is returned without
      // trying the measured route.
      if (out == nullptr) return false;
      text.copyTo(out);
      return true;
    }
  }
  return writeMeasuredText(translator, part, data, lengthIndicator, bufferLength, terminate);
}

// Takes what the short route leaves: a missing indicator, lengths of 0, below 0 or too long for
// ShortText, and connections with another separator. It is kept out of line so that writeText
// stays small. It records no error for what it turns down.
[[gnu::noinline]] bool DecimalTranslator::writeMeasuredText(const Translator& translator, Part& part,
                                                            const unsigned char* data,
                                                            const std::int64_t* lengthIndicator,
                                                            std::int64_t bufferLength, bool terminate) {
  if (data == nullptr) return false;
  const auto& self = static_cast<const DecimalTranslator&>(translator);
  std::int64_t length = 0;
  // The limit is tested here, before the length is cut to 32 bits for the part.
  if (!hostTextLength<1>(data, lengthIndicator, bufferLength, terminate, length) || length > MaxValueLength) {
    return false;
  }
  const auto n = static_cast<std::size_t>(length);
  // A text holding the connection's separator needs the rewriting that addText does, so it is
  // declined here.
  if (self.m_separator != '.' && std::memchr(data, self.m_separator, n) != nullptr) return false;
  return part.appendPrefixedBytes(StringCode, data, std::uint32_t(n));
}

// 8-bit text can be copied as bound, while wide text must first become CESU-8, so other hosts get
// no direct function. writeText casts its translator to DecimalTranslator unchecked and must be
// called with an object of that type.
Translator::DirectInput DecimalTranslator::directInput(VELQOR_HostType host) const noexcept {
  switch (host) {
    case VELQOR_HOSTTYPE_ASCII:
    case VELQOR_HOSTTYPE_ASCII_7BIT:
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8:
      return &writeText;
    default:
      return nullptr;
  }
}

// Common body of the text entry points. The length is settled before the pointer is tested, so a
// bad length is the error reported when both are wrong. Both errors are recorded before the part
// is touched.
template <int N>
VELQOR_Retcode DecimalTranslator::translateText(Part& part, TranslatorHost& item, VELQOR_HostType hostType,
                                                const unsigned char* data, std::int64_t* lengthIndicator,
                                                std::int64_t bufferLength, bool terminate) {
  std::int64_t length = 0;
  if (!hostTextLength<N>(data, lengthIndicator, bufferLength, terminate, length)) {
    recordError(item, ERR_INVALID_LENGTH_INDICATOR, int(getIndex()));
    return VELQOR_NOT_OK;
  }
  if (data == nullptr) {
    recordError(item, ERR_CONVERSION_FAILED_NULL_BUFFER, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
    return VELQOR_NOT_OK;
  }
  if constexpr (N == 1) {
    // 8-bit text is passed on in place, without a conversion or a copy.
    return addText(part, item, reinterpret_cast<const char*>(data), std::size_t(length), hostType);
  } else {
    // Owns the converted bytes until addText returns. Its own size is passed on, not length,
    // because the conversion changes the byte count: "12" in a two-byte encoding takes 4 bytes and
    // becomes 2.
    String text(item.getTranslatorAllocator());
    if (!createCESU8StringFromString(hostType, data, std::size_t(length), text, item)) {
      return VELQOR_NOT_OK;
    }
    return addText(part, item, text.data(), text.size(), hostType);
  }
}

// Generates the text entry points, which trace the bound text and hand it to translateText.
QESA_TEXT_ENTRIES((), (DecimalTranslator), "DecimalTranslator::", traceHostText, translateText)

}  // namespace Conversion
}  // namespace VELQOR
