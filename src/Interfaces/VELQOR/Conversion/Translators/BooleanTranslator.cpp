/*
 * Turns each host value given for a BOOLEAN parameter into one truth byte and puts it into the
 * parameters part. The entry points narrow to three routes: addNumber compares native numbers with
 * zero, addDecimal judges the packed, numeric and floating decimals once they are decoded into a
 * Decimal, and addWord looks up texts and binary bytes as words. The three routes meet in
 * addDataToParametersPart, which alone chooses between plain and encrypted output. Conversion runs
 * before that call, so input without a truth value is refused before anything is written to the
 * part.
 */
#include "Interfaces/VELQOR/Conversion/Translators/BooleanTranslator.hpp"

#include <cstdio>
#include <cstring>

#include "Interfaces/VELQOR/Conversion/Translators/DecimalInput.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

constexpr unsigned char BooleanCode = 28;

// The text matches when it is a prefix of the word, or the word followed by
// a NUL (what follows that NUL does not count).
bool matches(const char* text, std::size_t length, const char* word, bool anyCase) noexcept {
  const std::size_t wordLength = std::strlen(word);
  // The loop runs over the text, not the word, which is what lets a shortened word pass: "T", "tr"
  // and "TRUE" all match TRUE. An empty text would match whatever word is tried first, so the
  // caller must deal with length 0 itself.
  for (std::size_t i = 0; i < length; ++i) {
    char c = text[i];
    // Only ASCII letters are folded, without regard to the locale, and only the text: the words in
    // the table must be in capitals when anyCase is set.
    if (anyCase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Past its end the word counts as NUL. "TRUEX" therefore fails at index 4, where X meets NUL,
    // while "TRUE" followed by a NUL and more bytes reaches the return below at that same index.
    const char w = i < wordLength ? word[i] : '\0';
    if (c != w) return false;
    if (c == '\0') return true;
  }
  // The text ran out before any difference was found, so it is a prefix of the word or the whole
  // of it.
  return true;
}

// The frame of the conversion into the wire byte, by the host group converted.
const char* naturalFrame(VELQOR_HostType hostType) noexcept {
  // The returned strings are literals, so the pointer stays valid for as long as a frame needs it.
  // The fixed-point Quv types share the DECIMAL name because they too go through addPacked; the
  // native integers and binary floating-point types fall to the default.
  switch (hostType) {
    case VELQOR_HOSTTYPE_NUMERIC:
      return "BooleanTranslator::convertDataToNaturalType(ODBCNUMERIC)";
    case VELQOR_HOSTTYPE_DECIMAL:
    case VELQOR_HOSTTYPE_QUV_PACKED_8_3:
    case VELQOR_HOSTTYPE_QUV_PACKED_15_3:
    case VELQOR_HOSTTYPE_QUV_TIMESTAMP:
      return "BooleanTranslator::convertDataToNaturalType(DECIMAL)";
    case VELQOR_HOSTTYPE_DECFLOAT_IBM:
    case VELQOR_HOSTTYPE_DECFLOAT_INTEL:
      return "BooleanTranslator::convertDataToNaturalType(DECFLOAT)";
    case VELQOR_HOSTTYPE_ASCII:
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8:
      return "BooleanTranslator::convertDataToNaturalType(ASCII_STRING)";
    case VELQOR_HOSTTYPE_UCS2_BE:
    case VELQOR_HOSTTYPE_UCS2_LE:
    case VELQOR_HOSTTYPE_UCS4_BE:
    case VELQOR_HOSTTYPE_UCS4_LE:
      return "BooleanTranslator::convertDataToNaturalType(UNICODE_STRING)";
    case VELQOR_HOSTTYPE_BINARY:
      return "BooleanTranslator::convertDataToNaturalType(BINARY)";
    default:
      return "BooleanTranslator::convertDataToNaturalType(NUMBER)";
  }
}

}  // namespace

BooleanTranslator::BooleanTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                     const ParameterMetaDataView& metadata, TranslatorHost& item)
    : Translator(index, outputIndex, metadata, item) {
  QESA_TRANSLATOR_FRAME(item, "BooleanTranslator::BooleanTranslator(ParameterMetaData)");
}

BooleanTranslator::~BooleanTranslator() = default;

// Takes a value already reduced to False, Unknown or True. The host type has no influence on the
// byte; it only supplies the type name for the error message and for the encrypted NULL calls.
VELQOR_Retcode BooleanTranslator::addDataToParametersPart(Part& part, unsigned char value, VELQOR_HostType hostType,
                                                          TranslatorHost& item) {
  if (mustEncryptData()) {
    VELQOR_Retcode rc;
    // Unknown is not encrypted as a byte: it goes out as a NULL made for the column's encryption
    // type, random for type 1 and deterministic for every other. False and True are encrypted as
    // one byte of plain data.
    if (value == Unknown) {
      rc = getEncryptionType() == 1 ? putRandomEncryptedNullValue(part, hosttype_tostr(hostType), item)
                                    : putDeterministicEncryptedNullValue(part, hosttype_tostr(hostType), item);
    } else {
      rc = encryptAndAddData(part, item, &value, 1);
    }
    // The value is completed only after a successful write. On any other code the part is left
    // uncompleted and the code goes to the caller unchanged.
    if (rc == VELQOR_OK) part.completeValue();
    return rc;
  }
  // Opened means that the part is ready for the value byte, which must be stored through
  // openValueData before completeValue closes the parameter.
  switch (part.addParameter(BooleanCode, 0, false, false)) {
    case Part::Opened:
      *part.openValueData() = value;
      part.completeValue();
      return VELQOR_OK;
    // A full part is no error of the value, so nothing is recorded. The separate return code lets
    // the caller tell this case from a failed conversion.
    case Part::NoRoom:
      return VELQOR_BUFFER_FULL;
    default:
      recordError(item, ERR_CONVERSION_FAILED_TO_TYPE, int(getIndex()), hosttype_tostr(hostType));
      return VELQOR_NOT_OK;
  }
}

// --- numbers: TRUE unless zero ---

VELQOR_Retcode BooleanTranslator::addNumber(Part& part, TranslatorHost& item, bool nonZero, VELQOR_HostType hostType) {
  QESA_TRANSLATOR_FRAME(item, "BooleanTranslator::addInputData");
  // This conversion cannot fail, which is why the result of the frame is discarded. It runs inside
  // the frame all the same, so that numbers are traced like the other kinds of input. A number
  // never yields Unknown.
  unsigned char value = False;
  (void)inNaturalFrame(item, naturalFrame(hostType), [&]() {
    value = nonZero ? True : False;
    return VELQOR_OK;
  });
  return trace_return_1(addDataToParametersPart(part, value, hostType, item), frame);
}

// NaN is not zero: TRUE, as every other value but +0.0 and -0.0.
#define QESA_BOOLEAN_NUMBER(V, traceName, host)                                                                   \
  VELQOR_Retcode BooleanTranslator::translateInput(Part& part, TranslatorHost& item, const V& value, WriteLOB*) { \
    QESA_TRANSLATOR_FRAME(item, "BooleanTranslator::translateInput(" traceName ")");                              \
    traceHostValue(frame, dataIsEncrypted(), value);                                                              \
    return trace_return_1(addNumber(part, item, !(value == static_cast<V>(0)), host), frame);                     \
  }
// Each line defines the override for one C++ type. The comparison is made in that type, so a
// double of 0.5 differs from zero and gives TRUE, whereas a decimal 0.5 is judged by its integer
// part in addDecimal. The host type only chooses the names shown in traces and messages.
QESA_BOOLEAN_NUMBER(signed char, "const signed char&", VELQOR_HOSTTYPE_INT1)
QESA_BOOLEAN_NUMBER(short, "const short&", VELQOR_HOSTTYPE_INT2)
QESA_BOOLEAN_NUMBER(int, "const int&", VELQOR_HOSTTYPE_INT4)
QESA_BOOLEAN_NUMBER(long long, "const int64_t&", VELQOR_HOSTTYPE_INT8)
QESA_BOOLEAN_NUMBER(unsigned char, "const unsigned char&", VELQOR_HOSTTYPE_UINT1)
QESA_BOOLEAN_NUMBER(unsigned short, "const unsigned short&", VELQOR_HOSTTYPE_UINT2)
QESA_BOOLEAN_NUMBER(unsigned int, "const unsigned int&", VELQOR_HOSTTYPE_UINT4)
QESA_BOOLEAN_NUMBER(unsigned long long, "const uint64_t&", VELQOR_HOSTTYPE_UINT8)
QESA_BOOLEAN_NUMBER(double, "const double&", VELQOR_HOSTTYPE_DOUBLE)
QESA_BOOLEAN_NUMBER(float, "const float&", VELQOR_HOSTTYPE_FLOAT)
#undef QESA_BOOLEAN_NUMBER

// --- decimals: the integer part decides; beyond 64 bits is TRUE ---

VELQOR_Retcode BooleanTranslator::addDecimal(Part& part, TranslatorHost& item, const Decimal& value,
                                             VELQOR_HostType hostType) {
  QESA_TRANSLATOR_FRAME(item, "BooleanTranslator::addInputData");
  unsigned char truth = False;
  const VELQOR_Retcode rc = inNaturalFrame(item, naturalFrame(hostType), [&]() {
    long long integer = 0;
    // The conversion to a 64-bit integer serves only as a test for zero. Lost fraction digits are
    // accepted: 0.75 leaves 0 and gives FALSE, 1.75 leaves 1 and gives TRUE.
    switch (value.to(integer)) {
      case VELQOR_OK:
      case VELQOR_DATA_TRUNC:
        truth = integer != 0 ? True : False;
        return VELQOR_OK;
      // A value too large for 64 bits, such as 10 to the power of 30, cannot have an integer part
      // of zero, so TRUE is certain without knowing the digits.
      case VELQOR_OVERFLOW:
        truth = True;
        return VELQOR_OK;
      default:
        // Decimal floating-point NaN and infinity: no truth value.
        recordError(item, ERR_CONVERSION_FAILED, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
        return VELQOR_NOT_OK;
    }
  });
  // Without a truth value nothing may reach the part; the error has already been recorded inside
  // the conversion.
  if (rc != VELQOR_OK) return trace_return_1(rc, frame);
  return trace_return_1(addDataToParametersPart(part, truth, hostType, item), frame);
}

VELQOR_Retcode BooleanTranslator::translateInput(Part& part, TranslatorHost& item, const SQL_NUMERIC_STRUCT& value,
                                                 int scale, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "BooleanTranslator::translateInput(SQL_NUMERIC_STRUCT)");
  Decimal decimal;
  // The scale comes from the caller as a separate argument and decides where the integer part
  // ends: digits 5 with scale 1 mean 0.5 and give FALSE, with scale 0 they mean 5 and give TRUE.
  const DecimalInput input = decodeNumeric(value, scale, decimal);
  if (input.status != DecimalInput::Ok) {
    return trace_return_1(reportDecimalInput(item, input, VELQOR_HOSTTYPE_NUMERIC, 0), frame);
  }
  return trace_return_1(addDecimal(part, item, decimal, VELQOR_HOSTTYPE_NUMERIC), frame);
}

// Shared by the DECIMAL entry, whose format word comes from the host, and the three Quv entries,
// whose format words are constants. It opens no frame of its own, since each of those entries has
// already opened one.
VELQOR_Retcode BooleanTranslator::addPacked(Part& part, TranslatorHost& item, const unsigned char* data,
                                            std::uint32_t word, VELQOR_HostType hostType) {
  Decimal value;
  const DecimalInput input = decodePacked(data, word, value);
  // A failed decoding ends here, because the Decimal then holds no usable value. The report
  // receives the host type, so the message names the format the application supplied.
  if (input.status != DecimalInput::Ok) {
    return reportDecimalInput(item, input, hostType, 0);
  }
  return addDecimal(part, item, value, hostType);
}

VELQOR_Retcode BooleanTranslator::addDecFloat(Part& part, TranslatorHost& item, const unsigned char* data,
                                              const std::int64_t* lengthIndicator, std::int64_t bufferLength, bool ibm,
                                              VELQOR_HostType hostType) {
  Decimal value;
  // Unlike the packed formats, the decimal floating-point ones need the indicator and the buffer
  // length for decoding; the flag ibm selects between the two encodings. A value that decodes but
  // is NaN or infinite is refused later, in addDecimal.
  const DecimalInput input = decodeDecFloat(data, lengthIndicator, bufferLength, ibm, value);
  if (input.status != DecimalInput::Ok) {
    return reportDecimalInput(item, input, hostType, bufferLength);
  }
  return addDecimal(part, item, value, hostType);
}

VELQOR_Retcode BooleanTranslator::translateDecimalInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                        std::int64_t* lengthIndicator, std::int64_t, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "BooleanTranslator::translateDecimalInput");
  // For DECIMAL the indicator is not a byte length but carries the word that describes the packed
  // format. Without it the bytes cannot be interpreted, so a null pointer is an error here, while
  // text and binary input can do without an indicator.
  if (lengthIndicator == nullptr) {
    recordError(item, ERR_DECIMAL_INDICATOR_NULL, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // Only the low 32 bits of the indicator are kept, and the check below sees just these. It has to
  // come before addPacked, which passes the word to the decoder unchecked.
  const auto word = static_cast<std::uint32_t>(*lengthIndicator);
  if (!isDecimalIndicatorWord(word)) {
    recordError(item, ERR_DECIMAL_INDICATOR_INVALID, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(addPacked(part, item, data, word, VELQOR_HOSTTYPE_DECIMAL), frame);
}

VELQOR_Retcode BooleanTranslator::translateQuvPacked_8_3_Input(Part& part, TranslatorHost& item,
                                                               const unsigned char* data, std::int64_t*, std::int64_t,
                                                               WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "BooleanTranslator::translateQuvPacked_8_3__Input");
  // The format is fixed by the host type, so a constant word takes the place of the indicator, and
  // the length arguments are ignored. The next two entries work the same way with their own words.
  return trace_return_1(addPacked(part, item, data, Packed_8_3_Word, VELQOR_HOSTTYPE_QUV_PACKED_8_3), frame);
}

VELQOR_Retcode BooleanTranslator::translateQuvPacked_15_3_Input(Part& part, TranslatorHost& item,
                                                                const unsigned char* data, std::int64_t*, std::int64_t,
                                                                WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "BooleanTranslator::translateQuvPacked_15_3__Input");
  return trace_return_1(addPacked(part, item, data, Packed_15_3_Word, VELQOR_HOSTTYPE_QUV_PACKED_15_3), frame);
}

VELQOR_Retcode BooleanTranslator::translateQuvTimestampInput(Part& part, TranslatorHost& item,
                                                             const unsigned char* data, std::int64_t*, std::int64_t,
                                                             WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "BooleanTranslator::translateQuvTimestamp_Input");
  return trace_return_1(addPacked(part, item, data, QuvTimestampWord, VELQOR_HOSTTYPE_QUV_TIMESTAMP), frame);
}

VELQOR_Retcode BooleanTranslator::translateIBMDecFloatInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                            std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                            WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "BooleanTranslator::translateIBMDecFloatInput");
  return trace_return_1(
      addDecFloat(part, item, data, lengthIndicator, bufferLength, true, VELQOR_HOSTTYPE_DECFLOAT_IBM), frame);
}

VELQOR_Retcode BooleanTranslator::translateIntelDecFloatInput(Part& part, TranslatorHost& item,
                                                              const unsigned char* data, std::int64_t* lengthIndicator,
                                                              std::int64_t bufferLength, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "BooleanTranslator::translateIntelDecFloatInput");
  return trace_return_1(
      addDecFloat(part, item, data, lengthIndicator, bufferLength, false, VELQOR_HOSTTYPE_DECFLOAT_INTEL), frame);
}

// --- words ---

VELQOR_Retcode BooleanTranslator::convertCESU8StringValueToBoolean(const char* text, std::size_t length,
                                                                   unsigned char& value, TranslatorHost& item) {
  // This must come before the table: a text of length 0 is a prefix of every word and would
  // otherwise be taken for TRUE. It also returns before text is read, so a null pointer is allowed
  // with length 0.
  if (length == 0) {
    value = Unknown;
    return VELQOR_OK;
  }
  // The first match wins, but the order does not matter for texts of one character or more, since
  // no two words start alike. The last entry catches a text whose first character is NUL: whatever
  // follows it, the result is Unknown.
  const struct {
    const char* word;
    bool anyCase;
    unsigned char value;
  } words[] = {{"TRUE", true, True}, {"FALSE", true, False}, {"UNKNOWN", true, Unknown},
               {"1", false, True},   {"0", false, False},    {"", false, Unknown}};
  for (const auto& w : words) {
    if (matches(text, length, w.word, w.anyCase)) {
      value = w.value;
      return VELQOR_OK;
    }
  }
  // The rejected text is normally quoted in the message. For an encrypted column that would reveal
  // the plain value, so a fixed mask is shown in its place.
  if (dataIsEncrypted()) {
    recordError(item, ERR_CONVERSION_FAILED_INVALID_STRING, int(getIndex()), sqlTypeName(), "*** (encrypted)");
    return VELQOR_NOT_OK;
  }
  const String shown = messageText(text, length, item.getTranslatorAllocator());
  recordError(item, ERR_CONVERSION_FAILED_INVALID_STRING, int(getIndex()), sqlTypeName(), shown.c_str());
  return VELQOR_NOT_OK;
}

VELQOR_Retcode BooleanTranslator::addWord(Part& part, TranslatorHost& item, const unsigned char* data,
                                          std::size_t length, VELQOR_HostType hostType) {
  QESA_TRANSLATOR_FRAME(item, "BooleanTranslator::addInputData");
  // A null pointer is refused only together with a length. With length 0 it passes and becomes
  // Unknown, a case that binary input can reach; translateText turns away null data before it gets
  // here.
  if (data == nullptr && length != 0) {
    recordError(item, ERR_CONVERSION_FAILED_NULL_BUFFER, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  unsigned char value = False;
  // The lambda fills value by reference, and value is used only after VELQOR_OK. Its initial False
  // is never sent for a text that matched no word.
  if (inNaturalFrame(item, naturalFrame(hostType), [&]() {
        return convertCESU8StringValueToBoolean(reinterpret_cast<const char*>(data), length, value, item);
      }) != VELQOR_OK) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(addDataToParametersPart(part, value, hostType, item), frame);
}

template <int N>
VELQOR_Retcode BooleanTranslator::translateText(Part& part, TranslatorHost& item, VELQOR_HostType hostType,
                                                const unsigned char* data, std::int64_t* lengthIndicator,
                                                std::int64_t bufferLength, bool terminate) {
  std::int64_t length = 0;
  // The length is settled before the data pointer is checked, so when both are bad the error about
  // the indicator is the one recorded.
  if (!hostTextLength<N>(data, lengthIndicator, bufferLength, terminate, length)) {
    recordError(item, ERR_INVALID_LENGTH_INDICATOR, int(getIndex()));
    return VELQOR_NOT_OK;
  }
  if (data == nullptr) {
    recordError(item, ERR_CONVERSION_FAILED_NULL_BUFFER, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
    return VELQOR_NOT_OK;
  }
  // Single-byte text is compared as it stands, because the words are plain ASCII. The other
  // encodings are first converted to CESU-8, so that one table serves them all.
  if constexpr (N == 1) {
    return addWord(part, item, data, std::size_t(length), hostType);
  } else {
    // The converted copy lives until this function returns, long enough for addWord, which reads
    // it only during the call. From here on the length is that of the copy, not of the host data.
    String text(item.getTranslatorAllocator());
    if (!createCESU8StringFromString(hostType, data, std::size_t(length), text, item)) {
      return VELQOR_NOT_OK;
    }
    return addWord(part, item, reinterpret_cast<const unsigned char*>(text.data()), text.size(), hostType);
  }
}

QESA_TEXT_ENTRIES((), (BooleanTranslator), "BooleanTranslator::", traceHostText, translateText)

VELQOR_Retcode BooleanTranslator::translateBinaryInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                       std::int64_t* lengthIndicator, std::int64_t bufferLength) {
  QESA_TRANSLATOR_FRAME(item, "BooleanTranslator::translateBinaryInput");
  // An indicator takes precedence over the buffer length. No negative value has a special meaning
  // for binary data, so there is no search for a terminator: every negative length is an error.
  const std::int64_t length = lengthIndicator != nullptr ? *lengthIndicator : bufferLength;
  if (length < 0) {
    recordError(item, ERR_INVALID_LENGTH_INDICATOR, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // The bytes are read as characters of a word, not as a number: the byte 0x31, the digit 1, gives
  // TRUE, while a single byte 0x01 matches no word and is refused.
  return trace_return_1(addWord(part, item, data, std::size_t(length), VELQOR_HOSTTYPE_BINARY), frame);
}

}  // namespace Conversion
}  // namespace VELQOR
