/*
 * Turns bound host values into the values of a character column and writes them into a request
 * part. Whole texts are measured, checked and sent by translateText, while directInput offers a
 * shorter way for seven-bit text that writes the value or returns false to leave it to the general
 * way. Texts that come in pieces go through appendText, which keeps its state between calls (value
 * start, length and held blanks) in the part. Integers, dates, decimals and binary data end in
 * addDataToParametersPart, which also encrypts for encrypted columns; floating point is sent in
 * binary unless it must be encrypted.
 */
#include "Interfaces/VELQOR/Conversion/Translators/StringTranslator.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Interfaces/VELQOR/Conversion/Translators/DecimalInput.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ShortText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR {
namespace Conversion {

namespace codec = support::codec;

namespace {

constexpr unsigned char StringCode = 29;
const unsigned char Blank[] = {0x20};

// The numbers that select the text templates are the encoding's own enumerator values, except that
// 1 is mapped to Ascii by name.
VELQOR_StringEncodingType::Encoding encodingOf(int n) {
  return static_cast<VELQOR_StringEncodingType::Encoding>(n == 1 ? VELQOR_StringEncodingType::Ascii : n);
}

// Characters of CESU-8 text as the encrypted column's length counts them: a
// surrogate pair is one; malformed or cut text counts one and ends the count.
std::size_t cesu8Characters(const unsigned char* data, std::size_t length) {
  std::size_t count = 0;
  const unsigned char* p = data;
  const unsigned char* const end = data + length;
  while (p < end) {
    ++count;
    codec::Char c{0, 1};
    // A zero byte is counted without asking the decoder and steps one byte, so zeros inside a
    // value do not end the count as malformed bytes do.
    if (*p == 0 || codec::decodeCESU8(p, end, c) != codec::Decode::ok) {
      if (*p != 0) break;
      c.length = 1;
    }
    p += c.length;
  }
  return count;
}

}  // namespace

StringTranslator::StringTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                   const ParameterMetaDataView& metadata, bool chopBlanks_, bool chopBlanksOnInput_,
                                   bool spaceOption_, TranslatorHost& item, bool)
    : Translator(index, outputIndex, metadata, item),
      chopBlanks(chopBlanks_),
      chopBlanksOnInput(chopBlanksOnInput_),
      spaceOption(spaceOption_) {
  QESA_TRANSLATOR_FRAME(item, "StringTranslator::StringTranslator(ParameterMetaData)");
}

StringTranslator::~StringTranslator() = default;
AlphanumTranslator::~AlphanumTranslator() = default;

// --- the value writer ---

VELQOR_Retcode StringTranslator::addDataToParametersPart(Part& part, unsigned char typeCode, const void* data,
                                                         std::size_t length, TranslatorHost& item) {
  QESA_TRANSLATOR_FRAME(item, "StringTranslator::addDataToParametersPart()");
  // Tested while the length is still a size_t: after the narrowing below, 2^32 + 5 bytes would
  // look like 5.
  if (length > std::size_t(MaxValueLength)) {
    recordError(item, ERR_REQUEST_PACKET_FULL);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const auto n = static_cast<std::uint32_t>(length);
  if (!mustEncryptData()) {
    // NoRoom keeps a return code of its own, so that a full part can be told from a value that was
    // refused.
    switch (part.addValue(typeCode, data, n)) {
      case Part::Opened:
        return trace_return_1(VELQOR_OK, frame);
      case Part::NoRoom:
        return trace_return_1(VELQOR_BUFFER_FULL, frame);
      default:
        return trace_return_1(VELQOR_NOT_OK, frame);
    }
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  // The column's length is in characters, not bytes: with a length of 3, the eight bytes of "a", a
  // surrogate pair and "b" still fit. A negative column length turns the test off, and an empty
  // value needs none.
  if (n != 0 && this->length >= 0 && cesu8Characters(bytes, n) > std::size_t(this->length)) {
    setEncryptedValueTooLargeError(item, n);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(addEncryptedValue(part, item, bytes, n, getEncryptionType() == 1), frame);
}

// --- whole character values ---

template <int N>
VELQOR_Retcode StringTranslator::translateText(Part& part, TranslatorHost& item, VELQOR_HostType hostType,
                                               const unsigned char* data, std::int64_t* lengthIndicator,
                                               std::int64_t bufferLength, bool terminate, bool asciiOnly) {
  // Measures the text first, then settles the blank that may replace an empty value, and only then
  // chooses the way out: encrypted or plain, and in each case either the bytes as they are or a
  // conversion to CESU-8. The length is in bytes for each encoding.
  const int index = int(getIndex());
  std::int64_t length = 0;
  const bool known = hostTextLength<N>(data, lengthIndicator, bufferLength, terminate, chopBlanksOnInput, length);
  if (checkTextLength(item, known, data, length, hostType) != VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  auto n = static_cast<std::size_t>(length);
  // Stays true for encodings other than ASCII, which are not scanned here; the tests below
  // therefore pair it with N == 1.
  bool sevenBit = true;
  if constexpr (N == 1) {
    sevenBit = isSevenBit(data, n);
    if (!sevenBit && asciiOnly) {
      recordError(item, ERR_NON_ASCII_CHARACTER, index);
      return VELQOR_NOT_OK;
    }
  }
  // Done before the null test below, because from here on data points to the static blank and no
  // longer to the host's buffer.
  const bool blank = n == 0 && spaceOption;
  if (blank) {
    data = Blank;
    n = 1;
  }
  if (mustEncryptData()) {
    if (data == nullptr) {
      recordError(item, ERR_CONVERSION_FAILED_NULL_BUFFER, index, hosttype_tostr(hostType), sqlTypeName());
      return VELQOR_NOT_OK;
    }
    // These bytes are already valid as CESU-8: CESU-8 text itself, the single blank, and ASCII
    // without a byte above 0x7F. They are encrypted from where they lie, without a copy.
    if (N == 5 || blank || (sevenBit && N == 1)) {
      return addDataToParametersPart(part, StringCode, data, n, item);
    }
    // Host text is encrypted as CESU-8, as the plain road sends it; ASCII
    // bytes 0x80-0xFF are characters, not CESU-8 bytes.
    String text(item.getTranslatorAllocator());
    if (!toCESU8String < N == 5 ? 1 : N > (data, n, text)) {
      recordError(item, ERR_CONVERSION_FAILED, index, hosttype_tostr(hostType), sqlTypeName());
      return VELQOR_NOT_OK;
    }
    return addDataToParametersPart(part, StringCode, text.data(), text.size(), item);
  }
  if constexpr (N == 5) {
    // The last two arguments are append and forceLongPrefix, as the call in appendText shows; a
    // whole value needs neither.
    return fastAddCESU8Data(part, item, data, std::int64_t(n), true, false, false);
  } else {
    // The blank must take this way whatever N is: it is one byte, and addCharacterData<N> would
    // read it in the host encoding, where one byte is only half a UCS-2 character.
    if (blank || (N == 1 && sevenBit)) {
      return fastAdd7BitData(part, item, StringCode, data, std::int64_t(n), hostType, true, false, false);
    }
    return addCharacterData<N>(part, item, StringCode, data, n, true, false, false, true);
  }
}

// The value translateText writes for seven-bit text that is not empty and,
// in UTF-8, does not end in a blank (which may have to be refused); any
// other goes that way.
template <int N>
bool StringTranslator::writeSevenBitText(const Translator& translator, Part& part, const unsigned char* data,
                                         const std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                         bool terminate) {
  // Most bound texts: a short length in the indicator and no trailing blank
  // (none to chop or refuse), checked and copied without a call.
  if (data != nullptr && lengthIndicator != nullptr) {
    // The cast lets one comparison test both ends of the range. For 0, n - 1 wraps to 2^64 - 1,
    // and a negative indicator such as -3 becomes 2^64 - 4, so only 1 to 32 pass. The last byte is
    // read only after that, which keeps data[n - 1] inside the text.
    const std::uint64_t n = static_cast<std::uint64_t>(*lengthIndicator);
    if (n - 1 < ShortText<32>::LongestLength && data[n - 1] != 0x20) {
      const ShortText<32> text(data, std::uint32_t(n));
      // Refused before the part is touched, so that the general way starts from the same state.
      if (!text.isSevenBit()) return false;
      // Taken before the append, so that the value start recorded below is the offset at which the
      // value was begun, not the one after it.
      const std::uint32_t start = part.getRowOffset();
      unsigned char* out = part.appendShortValue(StringCode, std::uint32_t(n));
      if (out == nullptr) return false;
      text.copyTo(out);
      // Start and length are recorded here by hand, because this way does not go through
      // addDataToParametersPart.
      part.setValueStart(start);
      part.setValueLength(std::uint32_t(n));
      return true;
    }
  }
  return writeMeasuredSevenBitText<N>(translator, part, data, lengthIndicator, bufferLength, terminate);
}

// Takes what the short way passes on: a missing indicator, lengths above 32 and texts with a
// trailing blank. It records no error of its own; false means that the value was not written here,
// and translateText must then write it or report why it cannot.
template <int N>
[[gnu::noinline]] bool StringTranslator::writeMeasuredSevenBitText(const Translator& translator, Part& part,
                                                                   const unsigned char* data,
                                                                   const std::int64_t* lengthIndicator,
                                                                   std::int64_t bufferLength, bool terminate) {
  if (data == nullptr) return false;
  // The function is static and gets the base class, so it must be called with a StringTranslator,
  // such as the one whose directInput returned it; the cast does not check this.
  const auto& self = static_cast<const StringTranslator&>(translator);
  std::int64_t length = 0;
  // Empty text is left to translateText, since it may have to become a blank under spaceOption. A
  // text that is too long or cannot be measured goes there as well, to have its error recorded.
  if (!hostTextLength<N>(data, lengthIndicator, bufferLength, terminate, self.chopBlanksOnInput, length) ||
      length <= 0 || length > MaxValueLength) {
    return false;
  }
  const auto n = static_cast<std::size_t>(length);
  // A value without room takes the general way, which tells the row's need: not scanned here first.
  const std::uint64_t header = n <= 245 ? 2 : n <= 65535 ? 4 : 6;
  // The header grows with the length: 245 bytes of text need 247 in the part, 246 need 250, and
  // 65536 need 65542. The sum is made in 64 bits, so it cannot wrap before it is compared with the
  // free bytes.
  if (std::uint64_t(part.getRowOffset()) + header + n > part.getFreeBytes()) return false;
  // A long one is scanned only as far as its first byte above seven bits,
  // and not at all when it was measured before its row's part grew for it.
  Part::MeasuredValue measured;
  // The order inside the || matters: takeMeasured is asked only for texts above 4096 bytes, and
  // measured holds a result only when remeasure is false.
  const bool remeasure = n <= 4096 || !part.takeMeasured(data, n, N, measured);
  // Up to 4096 bytes the whole text is scanned. Above that, either the prefix scan must reach n,
  // or the earlier measurement answers without reading the text again.
  const bool sevenBit = n <= 4096 ? isSevenBit(data, n) : remeasure ? sevenBitPrefix(data, n) == n : measured.sevenBit;
  // For ASCII a trailing blank that is still there after measuring is simply part of the value;
  // for UTF-8 "ab " is left to the general way.
  if (!sevenBit || (N != 1 && data[n - 1] == 0x20)) {
    if (!remeasure) part.keepMeasured(measured);  // for the general way
    return false;
  }
  const std::uint32_t start = part.getRowOffset();
  if (!part.appendPrefixedBytes(StringCode, data, std::uint32_t(n))) return false;
  part.setValueStart(start);
  part.setValueLength(std::uint32_t(n));
  return true;
}

// Both ASCII host types can share one writer, because they differ only in how bytes above 0x7F are
// treated and the writer refuses those. Null means that the host type has no direct writer.
Translator::DirectInput StringTranslator::directInput(VELQOR_HostType host) const noexcept {
  switch (host) {
    case VELQOR_HOSTTYPE_ASCII:
    case VELQOR_HOSTTYPE_ASCII_7BIT:
      return &writeSevenBitText<1>;
    case VELQOR_HOSTTYPE_UTF8:
      return &writeSevenBitText<4>;
    default:
      return nullptr;
  }
}

// With asciiOnly a byte above 0x7F is an error instead of a character to convert, and the host
// type named in error messages changes with it. The host text is traced before it is checked, so a
// refused value shows in the trace too.
VELQOR_Retcode StringTranslator::translateAsciiInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                     std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                     bool terminate, bool asciiOnly) {
  QESA_TRANSLATOR_FRAME(item, "StringTranslator::translateAsciiInput");
  traceHostText(frame, dataIsEncrypted(), encodingOf(1), data, bufferLength, lengthIndicator);
  return trace_return_1(translateText<1>(part, item, asciiOnly ? VELQOR_HOSTTYPE_ASCII_7BIT : VELQOR_HOSTTYPE_ASCII,
                                         data, lengthIndicator, bufferLength, terminate, asciiOnly),
                        frame);
}

// N must match the host type, since it selects both the way the text is measured and the branch in
// translateText: 5 is CESU-8, 4 UTF-8, 3 and 2 UCS-2 little and big endian, 9 and 8 UCS-4 little
// and big endian. asciiOnly is false for all of these.
#define QESA_TEXT_INPUT(name, N, host)                                                                               \
  VELQOR_Retcode StringTranslator::name(Part& part, TranslatorHost& item, const unsigned char* data,                 \
                                        std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate) {  \
    QESA_TRANSLATOR_FRAME(item, "StringTranslator::" #name);                                                         \
    traceHostText(frame, dataIsEncrypted(), encodingOf(N), data, bufferLength, lengthIndicator);                     \
    return trace_return_1(translateText<N>(part, item, host, data, lengthIndicator, bufferLength, terminate, false), \
                          frame);                                                                                    \
  }
QESA_TEXT_INPUT(translateCESU8Input, 5, VELQOR_HOSTTYPE_CESU8)
QESA_TEXT_INPUT(translateUTF8Input, 4, VELQOR_HOSTTYPE_UTF8)
QESA_TEXT_INPUT(translateUCS2LEInput, 3, VELQOR_HOSTTYPE_UCS2_LE)
QESA_TEXT_INPUT(translateUCS2BEInput, 2, VELQOR_HOSTTYPE_UCS2_BE)
QESA_TEXT_INPUT(translateUCS4LEInput, 9, VELQOR_HOSTTYPE_UCS4_LE)
QESA_TEXT_INPUT(translateUCS4BEInput, 8, VELQOR_HOSTTYPE_UCS4_BE)
#undef QESA_TEXT_INPUT

// --- pieces ---

template <int N>
VELQOR_Retcode StringTranslator::appendText(Part& part, TranslatorHost& item, VELQOR_HostType hostType,
                                            const unsigned char* data, std::int64_t* lengthIndicator,
                                            std::int64_t bufferLength, bool terminate, bool asciiOnly,
                                            std::int64_t offset, bool forceLongPrefix) {
  // Adds one piece to the value at the end of the row, or begins a new value with it. All refusals
  // come before the write, and the part's held blanks change only after it, so a failed call can
  // be repeated with the same piece.
  const int index = int(getIndex());
  if (mustEncryptData()) {
    // Pieces are written as they come; they are never sent unencrypted.
    recordError(item, ERR_ENCRYPTION_FAILED_REASON, index,
                "data at execute is not supported for client-side encrypted columns");
    return VELQOR_NOT_OK;
  }
  std::int64_t length = 0;
  // Measured with false where translateText passes chopBlanksOnInput: blanks at a piece's end may
  // turn out to be inside the value, so they are dealt with below.
  const bool known = hostTextLength<N>(data, lengthIndicator, bufferLength, terminate, false, length);
  if (checkTextLength(item, known, data, length, hostType) != VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  auto n = static_cast<std::size_t>(length);
  if constexpr (N == 1) {
    if (asciiOnly && !isSevenBit(data, n)) {
      recordError(item, ERR_NON_ASCII_CHARACTER, index);
      return VELQOR_NOT_OK;
    }
  }
  if (part.getPendingValueLength() != 0) {
    recordError(item, ERR_CONVERSION_FAILED, index, hosttype_tostr(hostType), sqlTypeName());
    return VELQOR_NOT_OK;
  }
  // An offset of -1 continues the value already in the row; any other offset begins a new one, and
  // held blanks of an earlier value are then ignored.
  const bool append = offset == -1;
  // The value so far is already CESU-8, so its end is judged by bytes while the new piece is still
  // UCS-2. The high surrogate D83D is stored as ED A0 BD and the low one DE00 as ED B8 80, so the
  // upper half of the second byte tells them apart. The value length is tested first, so that the
  // three bytes read belong to the value.
  if constexpr (N == 2 || N == 3) {
    // A surrogate pair may be split between two pieces, but a high surrogate
    // that ends the value so far must be followed by a low one, and a low
    // one that begins a piece must follow a high one.
    const bool valueEndsHigh = append && part.getValueLength() >= 3 &&
                               part.getRowOffset() >= part.getValueStart() + 9 && part.rowEnd()[-3] == 0xED &&
                               (part.rowEnd()[-2] & 0xF0) == 0xA0;
    const bool pieceStartsLow = n >= 2 && codec::isLowSurrogate(codec::load16(data, N == 3));
    // For a first piece valueEndsHigh is false, so only a leading low surrogate is refused. When
    // appending, both must agree: a high one before a low one, or neither. An empty piece passes
    // in any case and leaves a waiting high surrogate for the next piece to complete.
    if (n != 0 && valueEndsHigh != pieceStartsLow && (append || pieceStartsLow)) {
      recordError(item, ERR_CONVERSION_FAILED, index, hosttype_tostr(hostType), sqlTypeName());
      return VELQOR_NOT_OK;
    }
  }
  constexpr bool byteText = N == 1 || N == 4 || N == 5;
  // CHOPBLANKSINPUT removes the trailing blanks of the whole value, not of
  // each piece: a piece's trailing blanks are held back and written only
  // when more text follows them.
  const bool chop = byteText && chopBlanksOnInput;
  // release counts blanks held from earlier pieces that must now be written in front of this one;
  // hold counts those to remember after it.
  std::uint32_t release = 0;
  std::uint32_t hold = 0;
  if (chop) {
    // Take the pieces "ab" with two blanks, then two blanks alone, then "c" with one blank. The
    // first writes "ab" and holds 2. The second keeps nothing, so it writes no text and holds 2 +
    // 2 = 4. The third releases those 4, writes them with "c" and holds 1. If the value ends
    // there, that last blank is never written.
    const std::size_t kept = withoutTrailingBlanks(data, n);
    const std::uint32_t earlier = append ? part.heldBlanks() : 0;
    if (kept == 0) {
      hold = earlier + std::uint32_t(n);
    } else {
      release = earlier;
      hold = std::uint32_t(n - kept);
    }
    n = kept;
  }
  if (!append && n == 0 && spaceOption) {
    data = Blank;
    n = 1;
    // For a first piece of three blanks hold is 3; one is written now and 2 stay held. If "x"
    // follows, the two are released before it, and the value has its three blanks again.
    hold = hold > 0 ? hold - 1 : 0;  // the blank written stands for one of them
  }
  // Held blanks and the piece are written as one, so that a refused piece
  // leaves the value as it was.
  String joined(item.getTranslatorAllocator());
  // release is set only when chop is, so the text is in bytes and a plain ' ' is right for its
  // encoding. data then points into joined, which is why joined is declared outside this block: it
  // must live until the write below.
  if (release != 0) {
    joined.assign(release, ' ');
    joined.append(reinterpret_cast<const char*>(data), n);
    data = reinterpret_cast<const unsigned char*>(joined.data());
    n = joined.size();
  }
  VELQOR_Retcode rc;
  if constexpr (N == 5) {
    rc = fastAddCESU8Data(part, item, data, std::int64_t(n), true, append, forceLongPrefix);
  } else {
    // The last argument is true only for UCS-2, the encodings in which the check above lets a
    // surrogate pair be split between pieces.
    rc = addCharacterData<N>(part, item, StringCode, data, n, true, append, forceLongPrefix, false, N == 2 || N == 3);
  }
  // Stored only after success. If the part was full and the same piece comes again, the earlier
  // count is still there; storing it sooner would lose blanks or count them twice.
  if (rc == VELQOR_OK && chop) {
    part.setHeldBlanks(hold);
  }
  return rc;
}

// The offset arrives by reference but is passed on by value, so the caller's variable is left
// unchanged.
VELQOR_Retcode StringTranslator::appendAsciiInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                  std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                  bool terminate, bool asciiOnly, std::int64_t& offset, WriteLOB*,
                                                  bool forceLongPrefix) {
  QESA_TRANSLATOR_FRAME(item, "StringTranslator::appendAsciiInput");
  return trace_return_1(appendText<1>(part, item, asciiOnly ? VELQOR_HOSTTYPE_ASCII_7BIT : VELQOR_HOSTTYPE_ASCII, data,
                                      lengthIndicator, bufferLength, terminate, asciiOnly, offset, forceLongPrefix),
                        frame);
}

// Unlike the whole-value methods, these do not trace the host text. N has the same meaning as for
// whole values and must again match the host type.
#define QESA_TEXT_PIECE(name, N, host)                                                                            \
  VELQOR_Retcode StringTranslator::name(Part& part, TranslatorHost& item, const unsigned char* data,              \
                                        std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate, \
                                        std::int64_t& offset, WriteLOB*, bool forceLongPrefix) {                  \
    QESA_TRANSLATOR_FRAME(item, "StringTranslator::" #name);                                                      \
    return trace_return_1(appendText<N>(part, item, host, data, lengthIndicator, bufferLength, terminate, false,  \
                                        offset, forceLongPrefix),                                                 \
                          frame);                                                                                 \
  }
QESA_TEXT_PIECE(appendUTF8Input, 4, VELQOR_HOSTTYPE_UTF8)
QESA_TEXT_PIECE(appendCESU8Input, 5, VELQOR_HOSTTYPE_CESU8)
QESA_TEXT_PIECE(appendUCS2LEInput, 3, VELQOR_HOSTTYPE_UCS2_LE)
QESA_TEXT_PIECE(appendUCS2BEInput, 2, VELQOR_HOSTTYPE_UCS2_BE)
#undef QESA_TEXT_PIECE

// --- numbers ---

template <class V>
VELQOR_Retcode StringTranslator::addIntegerText(Part& part, TranslatorHost& item, V value) {
  QESA_TRANSLATOR_FRAME(item, "StringTranslator::addInputData");
  // The longest 64-bit texts, -9223372036854775808 and 18446744073709551615, have 20 characters.
  // No terminator is written; the length travels separately.
  char text[24];
  std::size_t n = 0;
  (void)inNaturalFrame(item, "StringTranslator::convertDataToNaturalType(INTEGER)", [&]() {
    // to_chars cannot run out of room here, so its end pointer gives the length and the frame's
    // return code can be ignored.
    n = std::size_t(std::to_chars(text, text + sizeof text, value).ptr - text);
    return VELQOR_OK;
  });
  return trace_return_1(addDataToParametersPart(part, StringCode, text, n, item), frame);
}

namespace {

// The shortest text that reads back to the same value: plain decimal for
// magnitudes in [1e-17, 1e18), else a mantissa and a signed exponent.
template <class V>
std::size_t shortestText(V value, char* out) {
  // Zero is answered at once, and negative zero compares equal to it, so both give "0" without a
  // sign. The value must be finite: the text of an infinity or NaN has no exponent for the search
  // below to find, and addFloatingPoint refuses those first.
  if (value == 0) {
    out[0] = '0';
    return 1;
  }
  char scientific[48];
  // Without a precision argument to_chars gives the fewest digits that read back to the same
  // value; the rest of the function only rearranges them.
  const auto end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
  const char* e = static_cast<const char*>(std::memchr(scientific, 'e', std::size_t(end - scientific)));
  int exponent = 0;
  // from_chars accepts a minus but no plus, so a plus is stepped over: "1.5e+03" is read from "03"
  // and "1.5e-03" from "-03".
  std::from_chars(e[1] == '+' ? e + 2 : e + 1, end, exponent);
  char digits[32] = {};
  std::size_t count = 0;
  bool negative = false;
  // Splits the mantissa into sign and bare digits: -1.25e-03 gives negative, the digits 125 and a
  // count of 3, with the exponent -3.
  for (const char* p = scientific; p < e; ++p) {
    if (*p == '-') {
      negative = true;
    } else if (*p != '.') {
      digits[count++] = *p;
    }
  }
  std::size_t n = 0;
  if (negative) out[n++] = '-';
  // 1.5e20 becomes "1.5e+20" and 1e18 becomes "1e+18", without a point because there is only one
  // digit. The largest exponents have three digits, so "e-324" and its terminator fit the 8 bytes
  // given to snprintf.
  if (exponent < -17 || exponent >= 18) {
    out[n++] = digits[0];
    if (count > 1) {
      out[n++] = '.';
      std::memcpy(out + n, digits + 1, count - 1);
      n += count - 1;
    }
    n += std::size_t(std::snprintf(out + n, 8, "e%+d", exponent));
  } else if (exponent < 0) {
    out[n++] = '0';
    out[n++] = '.';
    // Writes one zero less than the exponent's magnitude: for the digits 125 and the exponent -3
    // two zeros follow the point, giving 0.00125.
    for (int i = -1; i > exponent; --i) out[n++] = '0';
    std::memcpy(out + n, digits, count);
    n += count;
  } else {
    // Runs until the digits are used up and the units place is reached. Digits 15 with exponent 3
    // are filled with zeros to 1500; digits 125 with exponent 1 get the point before the third
    // digit, 12.5. The point is written only when a digit follows it, so a whole number does not
    // end in one.
    for (std::size_t i = 0; i < count || int(i) <= exponent; ++i) {
      if (int(i) == exponent + 1) out[n++] = '.';
      out[n++] = i < count ? digits[i] : '0';
    }
  }
  return n;
}

}  // namespace

template <class V>
VELQOR_Retcode StringTranslator::addFloatingPoint(Part& part, TranslatorHost& item, V value, VELQOR_HostType hostType) {
  QESA_TRANSLATOR_FRAME(item, "StringTranslator::addInputData(FLOAT)");
  // The test must come before either way of sending: the binary form would carry a NaN on
  // unnoticed, and shortestText relies on a finite value.
  if (inNaturalFrame(item, "StringTranslator::convertDataToNaturalType(FLOAT)", [&]() {
        if (std::isfinite(value)) return VELQOR_OK;
        // NaN and infinity are no values a character column can hold.
        recordError(item, ERR_INVALID_NUMERIC_VALUE, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
        return VELQOR_NOT_OK;
      }) != VELQOR_OK) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // The binary value goes out with a type code that tells its width, 6 for four bytes and 7 for
  // eight. addEncryptedValue is given no type code, so an encrypted number must already be text
  // when it gets there.
  if (!mustEncryptData()) {
    return trace_return_1(addDataToParametersPart(part, sizeof(V) == 4 ? 6 : 7, &value, sizeof value, item), frame);
  }
  // The longest result for a double is a small negative number in plain form: a sign, "0.", 16
  // zeros and 17 digits, 36 characters in all.
  char text[64];
  const std::size_t n = shortestText(value, text);
  return trace_return_1(addDataToParametersPart(part, StringCode, text, n, item), frame);
}

// The call argument is expanded inside the method, so it uses that method's part, item and value
// by name.
#define QESA_NUMBER_INPUT(T, traceName, call)                                                                    \
  VELQOR_Retcode StringTranslator::translateInput(Part& part, TranslatorHost& item, const T& value, WriteLOB*) { \
    QESA_TRANSLATOR_FRAME(item, "StringTranslator::translateInput(" traceName ")");                              \
    traceHostValue(frame, dataIsEncrypted(), value);                                                             \
    return trace_return_1(call, frame);                                                                          \
  }
// Narrow integers are widened with their signedness kept, so addIntegerText is needed for two
// types only, and a signed char of 65 is written as "65", not as the letter A.
QESA_NUMBER_INPUT(signed char, "const signed char&", addIntegerText(part, item, static_cast<long long>(value)))
QESA_NUMBER_INPUT(short, "const short&", addIntegerText(part, item, static_cast<long long>(value)))
QESA_NUMBER_INPUT(int, "const int&", addIntegerText(part, item, static_cast<long long>(value)))
QESA_NUMBER_INPUT(long long, "const int64_t&", addIntegerText(part, item, value))
QESA_NUMBER_INPUT(unsigned char, "const unsigned char&",
                  addIntegerText(part, item, static_cast<unsigned long long>(value)))
QESA_NUMBER_INPUT(unsigned short, "const unsigned short&",
                  addIntegerText(part, item, static_cast<unsigned long long>(value)))
QESA_NUMBER_INPUT(unsigned int, "const unsigned int&",
                  addIntegerText(part, item, static_cast<unsigned long long>(value)))
QESA_NUMBER_INPUT(unsigned long long, "const uint64_t&", addIntegerText(part, item, value))
QESA_NUMBER_INPUT(double, "const double&", addFloatingPoint(part, item, value, VELQOR_HOSTTYPE_DOUBLE))
QESA_NUMBER_INPUT(float, "const float&", addFloatingPoint(part, item, value, VELQOR_HOSTTYPE_FLOAT))
#undef QESA_NUMBER_INPUT

// --- dates, times and binary data ---

#define QESA_DATE_INPUT(T, traceName, format, ...)                                                               \
  VELQOR_Retcode StringTranslator::translateInput(Part& part, TranslatorHost& item, const T& value, WriteLOB*) { \
    QESA_TRANSLATOR_FRAME(item, "StringTranslator::translateInput(" traceName ")");                              \
    char text[64];                                                                                               \
    const int n = std::snprintf(text, sizeof text, format, __VA_ARGS__);                                         \
    return trace_return_1(addDataToParametersPart(part, StringCode, text, std::size_t(n), item), frame);         \
  }
QESA_DATE_INPUT(tagDATE_STRUCT, "SQL_DATE_STRUCT", "%.04hd-%.02hd-%.02hd", value.year, short(value.month),
                short(value.day))
QESA_DATE_INPUT(tagSQL_TIME_STRUCT, "SQL_TIME_STRUCT", "%.02hd:%.02hd:%.02hd", short(value.hour), short(value.minute),
                short(value.second))
QESA_DATE_INPUT(tagSQL_TIMESTAMP_STRUCT, "SQL_TIMESTAMP_STRUCT", "%.04hd-%.02hd-%.02hd %.02hd:%.02hd:%.02hd.%.09d",
                value.year, short(value.month), short(value.day), short(value.hour), short(value.minute),
                short(value.second), int(value.fraction))
#undef QESA_DATE_INPUT

bool StringTranslator::binaryIsValid(const unsigned char* data, std::size_t length) noexcept {
  // Stricter than cesu8Characters: a single malformed or cut character refuses the whole value. An
  // empty value is valid, and its pointer may be null because the loop never reads it.
  const unsigned char* p = data;
  const unsigned char* const end = data + length;
  while (p < end) {
    codec::Char c{0, 1};
    if (codec::decodeCESU8(p, end, c) != codec::Decode::ok) {
      return false;
    }
    p += c.length;
  }
  return true;
}

VELQOR_Retcode StringTranslator::translateBinaryInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                      std::int64_t* lengthIndicator, std::int64_t bufferLength) {
  QESA_TRANSLATOR_FRAME(item, "StringTranslator::translateBinaryInput");
  const int index = int(getIndex());
  // The indicator, when there is one, replaces the buffer length entirely; the two are not
  // compared.
  std::int64_t length = bufferLength;
  if (lengthIndicator != nullptr) {
    // Every negative indicator is an error here, including the one that means null-terminated in
    // ODBC, since binary data has no terminator to measure by.
    if (*lengthIndicator < 0) {
      recordError(item, ERR_INVALID_LENGTH_INDICATOR, index);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    length = *lengthIndicator;
  }
  if (length < 0 || length > MaxValueLength) {
    recordError(item, ERR_REQUEST_PACKET_FULL);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // A null pointer with length zero is accepted as an empty value.
  if (data == nullptr && length != 0) {
    recordError(item, ERR_CONVERSION_FAILED_NULL_BUFFER, index, "BINARY", sqlTypeName());
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // Only values to be encrypted are checked, because their characters are counted as CESU-8 later.
  // For a plain column the bytes are sent as they are, with the string type code.
  if (mustEncryptData() && !binaryIsValid(data, std::size_t(length))) {
    recordError(item, ERR_CONVERSION_FAILED_TO_TYPE, index, "BINARY");
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(addDataToParametersPart(part, StringCode, data, std::size_t(length), item), frame);
}

// --- decimals ---

VELQOR_Retcode StringTranslator::addDecimalText(Part& part, TranslatorHost& item, const Decimal& value,
                                                VELQOR_HostType hostType, bool fixedOnly) {
  QESA_TRANSLATOR_FRAME(item, "StringTranslator::addInputData");
  // The name only labels the trace frame; the conversion itself does not depend on it.
  const char* frameName = hostType == VELQOR_HOSTTYPE_NUMERIC
                              ? "StringTranslator::convertDataToNaturalType(ODBCNUMERIC)"
                          : hostType == VELQOR_HOSTTYPE_DECFLOAT_IBM || hostType == VELQOR_HOSTTYPE_DECFLOAT_INTEL
                              ? "StringTranslator::convertDataToNaturalType(DECFLOAT)"
                              : "StringTranslator::convertDataToNaturalType(DECIMAL)";
  String text(item.getTranslatorAllocator());
  if (inNaturalFrame(item, frameName, [&]() {
        if (value.isNull() || value.isInfinity()) {
          // NaN and infinity are no values: never the texts "null" or "inf".
          recordError(item, ERR_INVALID_NUMERIC_VALUE, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
          return VELQOR_NOT_OK;
        }
        const std::int64_t fixedLength = value.fixedStringLength();
        // Packed decimals ask for the fixed form whatever its length. Other decimals may have huge
        // exponents: 1e6000 would need 6001 digits, so a fixed form of more than 512 characters
        // gives way to the simple one. The extra byte in the resize is for the terminator.
        if (fixedOnly || fixedLength <= 512) {
          text.resize(std::size_t(fixedLength) + 1);
          value.toFixedString(&text[0]);
        } else {
          text.resize(Decimal::MaxSimpleStringLength);
          value.toSimpleString(&text[0]);
        }
        return VELQOR_OK;
      }) != VELQOR_OK) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // The string was sized for the longest possible text and its terminator, so its size() is not
  // the length of the value; the terminator tells where the text ends.
  const std::size_t n = std::strlen(text.c_str());
  return trace_return_1(addDataToParametersPart(part, StringCode, text.data(), n, item), frame);
}

VELQOR_Retcode StringTranslator::addPackedInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                std::uint32_t word, VELQOR_HostType hostType) {
  // The decoded value is used only when the status is Ok; any other status is turned into an error
  // for the host type that was bound.
  Decimal value;
  const DecimalInput input = decodePacked(data, word, value);
  if (input.status != DecimalInput::Ok) {
    return reportDecimalInput(item, input, hostType, 0);
  }
  return addDecimalText(part, item, value, hostType, true);
}

VELQOR_Retcode StringTranslator::addDecFloatInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                  const std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                  VELQOR_HostType hostType) {
  Decimal value;
  // The flag only tells IBM from everything else, so the host type must be one of the two decimal
  // float types.
  const DecimalInput input =
      decodeDecFloat(data, lengthIndicator, bufferLength, hostType == VELQOR_HOSTTYPE_DECFLOAT_IBM, value);
  if (input.status != DecimalInput::Ok) {
    return reportDecimalInput(item, input, hostType, bufferLength);
  }
  return addDecimalText(part, item, value, hostType, false);
}

VELQOR_Retcode StringTranslator::translateDecimalInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                       std::int64_t* lengthIndicator, std::int64_t, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "StringTranslator::translateDecimalInput");
  // For a packed decimal the indicator is not optional: its low 32 bits are the word from which
  // decodePacked learns how to read the data, so without it the bytes cannot be interpreted.
  if (lengthIndicator == nullptr) {
    recordError(item, ERR_DECIMAL_INDICATOR_NULL, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(
      addPackedInput(part, item, data, static_cast<std::uint32_t>(*lengthIndicator), VELQOR_HOSTTYPE_DECIMAL), frame);
}

// These host types have a fixed layout, so a constant word takes the place of the indicator, which
// is ignored and may be null.
#define QESA_PACKED_INPUT(name, traceName, word, host)                                                              \
  VELQOR_Retcode StringTranslator::name(Part& part, TranslatorHost& item, const unsigned char* data, std::int64_t*, \
                                        std::int64_t, WriteLOB*) {                                                  \
    QESA_TRANSLATOR_FRAME(item, "StringTranslator::" traceName);                                                    \
    return trace_return_1(addPackedInput(part, item, data, word, host), frame);                                     \
  }
QESA_PACKED_INPUT(translateQuvPacked_8_3_Input, "translateQuvPacked_8_3__Input", Packed_8_3_Word,
                  VELQOR_HOSTTYPE_QUV_PACKED_8_3)
QESA_PACKED_INPUT(translateQuvPacked_15_3_Input, "translateQuvPacked_15_3__Input", Packed_15_3_Word,
                  VELQOR_HOSTTYPE_QUV_PACKED_15_3)
QESA_PACKED_INPUT(translateQuvTimestampInput, "translateQuvTimestamp_Input", QuvTimestampWord,
                  VELQOR_HOSTTYPE_QUV_TIMESTAMP)
#undef QESA_PACKED_INPUT

VELQOR_Retcode StringTranslator::translateIBMDecFloatInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                           std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                           WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "StringTranslator::translateIBMDecFloatInput");
  return trace_return_1(addDecFloatInput(part, item, data, lengthIndicator, bufferLength, VELQOR_HOSTTYPE_DECFLOAT_IBM),
                        frame);
}

VELQOR_Retcode StringTranslator::translateIntelDecFloatInput(Part& part, TranslatorHost& item,
                                                             const unsigned char* data, std::int64_t* lengthIndicator,
                                                             std::int64_t bufferLength, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "StringTranslator::translateIntelDecFloatInput");
  return trace_return_1(
      addDecFloatInput(part, item, data, lengthIndicator, bufferLength, VELQOR_HOSTTYPE_DECFLOAT_INTEL), frame);
}

VELQOR_Retcode StringTranslator::translateInput(Part& part, TranslatorHost& item, const SQL_NUMERIC_STRUCT& value,
                                                int scale, WriteLOB*) {
  QESA_TRANSLATOR_FRAME(item, "StringTranslator::translateInput(SQL_NUMERIC_STRUCT)");
  Decimal decimal;
  // The scale comes from the caller as an argument beside the struct. The decoded value is then
  // treated like a decimal float, with the 512-character limit on the fixed form.
  const DecimalInput input = decodeNumeric(value, scale, decimal);
  if (input.status != DecimalInput::Ok) {
    return trace_return_1(reportDecimalInput(item, input, VELQOR_HOSTTYPE_NUMERIC, 0), frame);
  }
  return trace_return_1(addDecimalText(part, item, decimal, VELQOR_HOSTTYPE_NUMERIC, false), frame);
}

}  // namespace Conversion
}  // namespace VELQOR
