/*
 * Puts binary input values into a parameters part, either from raw bytes or from hexadecimal text
 * in one of several encodings. Text goes through translateHexText and convertHexText to become
 * bytes, and whole values of both kinds end in addDataToParametersPart, which chooses between
 * plain and encrypted storage. appendBinaryInput is the separate path for values that arrive in
 * pieces and grows the open value in the part directly. Failures are recorded on the item and
 * returned as a code, while a full part is returned as VELQOR_BUFFER_FULL with no error recorded.
 */
#include "Interfaces/VELQOR/Conversion/Translators/BinaryTranslator.hpp"

#include <cstdio>
#include <cstring>

#include "Interfaces/VELQOR/Conversion/Translators/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR {
namespace Conversion {

namespace codec = support::codec;

namespace {

bool isWhitespace(std::uint32_t c) noexcept { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

// Returns -1 for anything but an ASCII hex digit, which convertHexText uses as its test for
// illegal characters.
int hexValue(std::uint32_t c) noexcept {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
  return -1;
}

VELQOR_StringEncodingType::Encoding encodingOf(int n) { return static_cast<VELQOR_StringEncodingType::Encoding>(n); }

}  // namespace

BinaryTranslator::BinaryTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                   const ParameterMetaDataView& metadata, TranslatorHost& item)
    : Translator(index, outputIndex, metadata, item) {
  QESA_TRANSLATOR_FRAME(item, "BinaryTranslator::BinaryTranslator(ParameterMetaData)");
}

BinaryTranslator::~BinaryTranslator() = default;

VELQOR_Retcode BinaryTranslator::addDataToParametersPart(Part& part, const void* data, std::size_t length,
                                                         TranslatorHost& item) {
  QESA_TRANSLATOR_FRAME(item, "BinaryTranslator::addDataToDataPart()");
  // Checked before the length is narrowed to 32 bits below, so the cast cannot drop bits.
  if (length > std::size_t(MaxValueLength)) {
    recordError(item, ERR_REQUEST_PACKET_FULL);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const auto n = static_cast<std::uint32_t>(length);
  if (!mustEncryptData()) {
    switch (part.addValue(switchSpatialType(typeCode), data, n)) {
      case Part::Opened:
        return trace_return_1(VELQOR_OK, frame);
      // A full part is not an error of the value, so nothing is recorded and the caller can tell
      // it from VELQOR_NOT_OK.
      case Part::NoRoom:
        return trace_return_1(VELQOR_BUFFER_FULL, frame);
      default:
        recordError(item, ERR_CONVERSION_FAILED_TO_TYPE, int(getIndex()), "BINARY");
        return trace_return_1(VELQOR_NOT_OK, frame);
    }
  }
  // The parameter hides the member of the same name: this->length is the limit of the column, and
  // a negative one means that no limit is checked. The test is on the plain bytes, before
  // encryption.
  if (this->length >= 0 && length > std::size_t(this->length)) {
    setEncryptedValueTooLargeError(item, n);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(addEncryptedValue(part, item, data, n, getEncryptionType() == 1), frame);
}

VELQOR_Retcode BinaryTranslator::addBinaryValue(Part& part, TranslatorHost& item, const unsigned char* data,
                                                std::int64_t length) {
  QESA_TRANSLATOR_FRAME(item, "BinaryTranslator::addInputData(BINARY)");
  if (mustEncryptData() && isSpatialType()) {
    recordError(item, ERR_CONVERSION_FAILED, int(getIndex()), "BINARY", sqlTypeName());
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (length > MaxValueLength) {
    recordError(item, ERR_REQUEST_PACKET_FULL);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // A null pointer with length 0 passes and is added as an empty value.
  if (data == nullptr && length != 0) {
    recordError(item, ERR_CONVERSION_FAILED_NULL_BUFFER, int(getIndex()), "BINARY", sqlTypeName());
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(addDataToParametersPart(part, data, std::size_t(length), item), frame);
}

VELQOR_Retcode BinaryTranslator::translateBinaryInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                      std::int64_t* lengthIndicator, std::int64_t bufferLength) {
  QESA_TRANSLATOR_FRAME(item, "BinaryTranslator::translateBinaryInput");
  // The indicator wins over the buffer length when there is one: an indicator of 5 with a buffer
  // of 100 sends 5 bytes. Any negative length is refused, so a NULL cannot be passed this way.
  const std::int64_t length = lengthIndicator != nullptr ? *lengthIndicator : bufferLength;
  if (length < 0) {
    recordError(item, ERR_INVALID_LENGTH_INDICATOR, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(addBinaryValue(part, item, data, length), frame);
}

// Adds one piece of a value. The first piece opens the parameter in the part; later ones are
// copied behind the bytes already pending, and the length in the header is rewritten each time, so
// the header matches the data after every successful call.
VELQOR_Retcode BinaryTranslator::appendBinaryInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                   std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                   std::int64_t&, WriteLOB*, bool) {
  QESA_TRANSLATOR_FRAME(item, "BinaryTranslator::appendBinaryInput");
  const int index = int(getIndex());
  if (mustEncryptData()) {
    // Pieces are written as they come; they are never sent unencrypted.
    recordError(item, ERR_ENCRYPTION_FAILED_REASON, index,
                "data at execute is not supported for client-side encrypted columns");
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const std::int64_t length = lengthIndicator != nullptr ? *lengthIndicator : bufferLength;
  if (length < 0) {
    recordError(item, ERR_INVALID_LENGTH_INDICATOR, index);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (data == nullptr && length != 0) {
    recordError(item, ERR_CONVERSION_FAILED_NULL_BUFFER, index, "BINARY", sqlTypeName());
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // The limit applies to the pending bytes and the new piece together, so many small pieces cannot
  // pass it. The sum is made in 64 bits to keep it from wrapping.
  const std::uint64_t total = std::uint64_t(part.getPendingValueLength()) + std::uint64_t(length);
  if (total > std::uint64_t(MaxValueLength)) {
    recordError(item, ERR_REQUEST_PACKET_FULL);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const auto n = static_cast<std::uint32_t>(length);
  if (part.getPendingValueLength() == 0) {
    // The first piece: the 4-byte length form, so that later pieces can grow it.
    if (part.addParameter(switchSpatialType(typeCode), n, true, false) != Part::Opened) {
      return trace_return_1(VELQOR_BUFFER_FULL, frame);
    }
    if (n != 0) {
      std::memcpy(part.openValueData(), data, n);
    }
    return trace_return_1(VELQOR_OK, frame);
  }
  const std::uint64_t needed = std::uint64_t(part.getRowOffset()) + part.getPendingHeaderLength() + total;
  // Later pieces need the 6-byte header, whose last 4 bytes are the length. A piece that does not
  // fit is an error here and not VELQOR_BUFFER_FULL, as it is for the first one.
  if (part.getPendingHeaderLength() != 6 || needed > part.getFreeBytes()) {
    recordError(item, ERR_CONVERSION_FAILED_TO_TYPE, index, "BINARY");
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // The copy has to come before growPendingValue, because the pending length is the offset of the
  // new piece; grown first, the bytes would land n too far.
  std::memcpy(part.openValueData() + part.getPendingValueLength(), data, n);
  part.growPendingValue(n);
  unsigned char* lengthField = part.rowEnd() + 2;
  // Writes the new total with its lowest byte first. With 3 bytes pending and a piece of 5 the
  // field becomes 08 00 00 00.
  for (int i = 0; i < 4; ++i) {
    lengthField[i] = static_cast<unsigned char>(total >> (8 * i));
  }
  return trace_return_1(VELQOR_OK, frame);
}

// --- hexadecimal text ---

template <int N>
void BinaryTranslator::setStringConversionError(TranslatorHost& item, VELQOR_HostType hostType,
                                                const unsigned char* begin, const unsigned char* end) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, item.getTranslatorTracer(), "BinaryTranslator::setStringConversionError");
  String text(item.getTranslatorAllocator());
  // The text of an encrypted column must not show up in the error message, so only its byte count
  // is given. The longest such message takes 43 characters and a NUL, which fits the 64 bytes.
  if (dataIsEncrypted()) {
    char masked[64];
    std::snprintf(masked, sizeof masked, "*** (encrypted, %llu bytes)", static_cast<unsigned long long>(end - begin));
    text = masked;
  } else {
    // The text from its first non-blank character, in CESU-8, up to the
    // first character that does not decode.
    const unsigned char* p = begin;
    while (p < end) {
      codec::Char c{0, 1};
      if (decodeHostCharacter<N>(p, end, c) != codec::Decode::ok) break;
      // Six bytes hold the longest CESU-8 form, a surrogate pair of two 3-byte sequences.
      unsigned char bytes[6];
      const unsigned char* stop = codec::encodeCESU8(c.value, bytes);
      text.append(reinterpret_cast<const char*>(bytes), std::size_t(stop - bytes));
      p += c.length;
    }
  }
  recordError(item, ERR_CONVERSION_FAILED_INVALID_HEX, int(getIndex()), hosttype_tostr(hostType), sqlTypeName(),
              text.c_str());
}

// N selects how host characters are decoded; the steps are the same for all encodings. The text is
// turned into bytes completely before the part is touched, so illegal text leaves no half-written
// value in it.
template <int N>
VELQOR_Retcode BinaryTranslator::translateHexText(Part& part, TranslatorHost& item, VELQOR_HostType hostType,
                                                  const unsigned char* data, std::int64_t* lengthIndicator,
                                                  std::int64_t bufferLength, bool terminate) {
  std::int64_t length = 0;
  const bool known = hostTextLength<N>(data, lengthIndicator, bufferLength, terminate, true, length);
  if (known && mustEncryptData() && isSpatialType()) {
    // Spatial values are never encrypted.
    recordError(item, ERR_CONVERSION_FAILED, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
    return VELQOR_NOT_OK;
  }
  if (checkTextLength(item, known, data, length, hostType) != VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, item.getTranslatorTracer(), "BinaryTranslator::addInputData(STRING)");
  String bytes(item.getTranslatorAllocator());
  if (inNaturalFrame(item, "BinaryTranslator::convertDataToNaturalType(ASCII_STRING)", [&]() {
        return convertHexText<N>(item, hostType, data, std::size_t(length), bytes);
      }) != VELQOR_OK) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(addDataToParametersPart(part, bytes.data(), bytes.size(), item), frame);
}

// Blanks are allowed before and after the digits but not between them: 12 34 is refused. An odd
// count is read as if a 0 stood in front, so 1AF gives the bytes 01 AF.
template <int N>
VELQOR_Retcode BinaryTranslator::convertHexText(TranslatorHost& item, VELQOR_HostType hostType,
                                                const unsigned char* data, std::size_t length, String& bytes) {
  // One pass finds the digit run and checks every character; a second
  // writes the bytes.
  const unsigned char* const end = data + length;
  const unsigned char* p = data;
  const unsigned char* first = nullptr;
  const unsigned char* runEnd = nullptr;
  std::size_t digits = 0;
  while (p < end) {
    codec::Char c{0, 1};
    if (decodeHostCharacter<N>(p, end, c) != codec::Decode::ok) {
      c.value = 0;  // malformed text is no digit
      c.length = 1;
    }
    if (isWhitespace(c.value)) {
      // The first blank behind a digit closes the run; any later character that is not blank is
      // then an error.
      if (first != nullptr && runEnd == nullptr) runEnd = p;
    } else {
      if (first == nullptr) first = p;
      if (runEnd != nullptr || hexValue(c.value) < 0) {
        setStringConversionError<N>(item, hostType, first, end);
        return VELQOR_NOT_OK;
      }
      ++digits;
    }
    p += c.length;
  }
  bytes.resize((digits + 1) / 2);
  std::size_t out = 0;
  // With an odd count the first digit goes into the low half of bytes[0], which has not been
  // assigned yet, so this relies on resize filling with zeros.
  bool high = digits % 2 == 0;
  // Empty or all-blank text leaves first null, and the test on digits keeps the loop from using
  // it. Errors need no check here because the first pass has accepted every character.
  for (p = first; digits != 0 && p < end;) {
    codec::Char c{0, 1};
    (void)decodeHostCharacter<N>(p, end, c);
    if (isWhitespace(c.value)) break;
    const int v = hexValue(c.value);
    if (high) {
      bytes[out] = static_cast<char>(v << 4);
    } else {
      bytes[out] = static_cast<char>(bytes[out] | v);
      ++out;
    }
    high = !high;
    p += c.length;
  }
  return VELQOR_OK;
}

// Shares decoder 1 with the CESU-8 input and differs in the trace encoding and in the host type
// named in errors. It stands outside the macro because its signature has one more flag, which is
// not used.
VELQOR_Retcode BinaryTranslator::translateAsciiInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                     std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                     bool terminate, bool) {
  QESA_TRANSLATOR_FRAME(item, "BinaryTranslator::translateAsciiInput");
  traceHostText(frame, dataIsEncrypted(), VELQOR_StringEncodingType::Ascii, data, bufferLength, lengthIndicator);
  return trace_return_1(
      translateHexText<1>(part, item, VELQOR_HOSTTYPE_ASCII, data, lengthIndicator, bufferLength, terminate), frame);
}

// N picks the decoder and traceEncoding only the form of the trace. The two numbers agree except
// for CESU-8, which has 1 and 5.
#define QESA_HEX_INPUT(name, N, traceEncoding, host)                                                                \
  VELQOR_Retcode BinaryTranslator::name(Part& part, TranslatorHost& item, const unsigned char* data,                \
                                        std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate) { \
    QESA_TRANSLATOR_FRAME(item, "BinaryTranslator::" #name);                                                        \
    traceHostText(frame, dataIsEncrypted(), encodingOf(traceEncoding), data, bufferLength, lengthIndicator);        \
    return trace_return_1(translateHexText<N>(part, item, host, data, lengthIndicator, bufferLength, terminate),    \
                          frame);                                                                                   \
  }
QESA_HEX_INPUT(translateCESU8Input, 1, 5, VELQOR_HOSTTYPE_CESU8)
QESA_HEX_INPUT(translateUTF8Input, 4, 4, VELQOR_HOSTTYPE_UTF8)
QESA_HEX_INPUT(translateUCS2LEInput, 3, 3, VELQOR_HOSTTYPE_UCS2_LE)
QESA_HEX_INPUT(translateUCS2BEInput, 2, 2, VELQOR_HOSTTYPE_UCS2_BE)
QESA_HEX_INPUT(translateUCS4LEInput, 9, 9, VELQOR_HOSTTYPE_UCS4_LE)
QESA_HEX_INPUT(translateUCS4BEInput, 8, 8, VELQOR_HOSTTYPE_UCS4_BE)
#undef QESA_HEX_INPUT

}  // namespace Conversion
}  // namespace VELQOR
