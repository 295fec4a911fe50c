/*
 * Translates text between UTF-8 or CESU-8 and UCS-2 or single bytes, and measures it. A conversion
 * pairs a source type for one encoding with a target type for the other and hands both to the
 * shared convert routine through one of two adapters, which report progress as pointers or as
 * counts. Measuring goes around that routine and steps through the text with the decoder of the
 * encoding. Trimming a cut tail decodes nothing and looks only at the last lead byte and what
 * follows it.
 */
#include "Interfaces/Foundation/Encoding/LegacyUTF8.hpp"

#include "Interfaces/Foundation/Encoding/ConvertEngine.hpp"
#include "Interfaces/Foundation/Encoding/LegacyEncoding.hpp"

namespace support {
namespace legacy {

namespace {

using namespace support::codec;

// Adapter for callers that work with begin and end pointers. Both stop pointers are set whatever
// the status, so after an exhausted source or target the caller can resume from them with more
// input or room.
template <class Source, class Target>
tsp83UTF8_ConversionResult runPointers(const unsigned char* srcBegin, const unsigned char* srcEnd,
                                       const unsigned char** srcAt, unsigned char* dstBegin, unsigned char* dstEnd,
                                       unsigned char** dstAt, const Source& source, const Target& target) noexcept {
  std::size_t consumed = 0;
  std::size_t written = 0;
  // Each end must not lie before its begin: a negative difference would turn into a huge size.
  const Status s = convert(srcBegin, static_cast<std::size_t>(srcEnd - srcBegin), consumed, dstBegin,
                           static_cast<std::size_t>(dstEnd - dstBegin), written, source, target);
  *srcAt = srcBegin + consumed;
  *dstAt = dstBegin + written;
  // The cast carries the number over unchanged, so the values of Status must stay in step with
  // tsp83UTF8_ConversionResult.
  return static_cast<tsp83UTF8_ConversionResult>(s);
}

// The same adapter for callers that work with lengths. consumed and written are stored through
// without a check and must not be null.
template <class Source, class Target>
tsp83UTF8_ConversionResult runCounts(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst,
                                     std::size_t dstSize, std::size_t* written, const Source& source,
                                     const Target& target) noexcept {
  std::size_t c = 0;
  std::size_t w = 0;
  const Status s = convert(static_cast<const unsigned char*>(src), srcLength, c, static_cast<unsigned char*>(dst),
                           dstSize, w, source, target);
  *consumed = c;
  *written = w;
  return static_cast<tsp83UTF8_ConversionResult>(s);
}

// Walks characters up to the terminator or the length (characters, or bytes
// when lengthIsInBytes); a malformed sequence stops as corrupted, one that the
// byte length cuts as exhausted.
template <class Decoder>
bool variableInfo(const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                  std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted,
                  Decoder decode) noexcept {
  const auto* p = static_cast<const unsigned char*>(text);
  const bool unbounded = length == sp77UntilTerminator;
  // The marker for unbounded text is no byte count, so it switches the byte limit off even if
  // lengthIsInBytes is set.
  const bool byBytes = lengthIsInBytes && !unbounded;
  std::size_t chars = 0;
  std::size_t bytes = 0;
  *isTerminated = false;
  *isCorrupted = false;
  *isExhausted = false;
  for (;;) {
    // Tested before the byte is read, so a length of 0 touches no text. A character limit counts
    // decoded characters, however many bytes each one takes.
    if (byBytes ? bytes >= length : (!unbounded && chars >= length)) break;
    // The terminator is counted neither as a character nor in the bytes.
    if (p[bytes] == 0) {
      *isTerminated = true;
      break;
    }
    // Without a byte bound the terminator ends every malformed sequence
    // before the decoder could read past it.
    const unsigned char* end = byBytes ? p + length : p + bytes + 6;
    Char c;
    const Decode d = decode(p + bytes, end, c);
    // A cut sequence is exhausted only if the byte length could have cut it; under a character
    // limit or no limit it is corrupted. The bytes 41 E2 82 with a byte length of 3 stop as
    // exhausted with 1 character and 1 byte, since the bad sequence is not added to the counts.
    if (d != Decode::ok) {
      (d == Decode::cut && byBytes ? *isExhausted : *isCorrupted) = true;
      break;
    }
    bytes += c.length;
    ++chars;
  }
  *charLength = chars;
  *byteLength = bytes;
  // Reaching the length without a terminator is no failure; isTerminated alone tells the two
  // endings apart.
  return *isExhausted || *isCorrupted;
}

}  // namespace

tsp83UTF8_ConversionResult sp83UTF8ConvertFromUCS2(const unsigned char* srcBegin, const unsigned char* srcEnd,
                                                   const unsigned char** srcAt, bool srcIsLittleEndian,
                                                   unsigned char* dstBegin, unsigned char* dstEnd,
                                                   unsigned char** dstAt) noexcept {
  return runPointers(srcBegin, srcEnd, srcAt, dstBegin, dstEnd, dstAt, UCS2Source{srcIsLittleEndian}, UTF8Target{});
}

// The pair D83D DE00 becomes ED A0 BD ED B8 80 here, where sp83UTF8ConvertFromUCS2 writes F0 9F 98
// 80. The result is therefore not valid UTF-8 once it holds such a pair.
tsp83UTF8_ConversionResult sp83CESU8ConvertFromUCS2(const unsigned char* srcBegin, const unsigned char* srcEnd,
                                                    const unsigned char** srcAt, bool srcIsLittleEndian,
                                                    unsigned char* dstBegin, unsigned char* dstEnd,
                                                    unsigned char** dstAt) noexcept {
  return runPointers(srcBegin, srcEnd, srcAt, dstBegin, dstEnd, dstAt, UCS2Source{srcIsLittleEndian}, CESU8Target{});
}

// F0 9F 98 80 becomes the units D83D DE00 and takes 4 bytes of target. With only 2 bytes free the
// target is exhausted and *srcAt stays at the F0, so no half pair is written.
tsp83UTF8_ConversionResult sp83UTF8ConvertToUCS2(const unsigned char* srcBegin, const unsigned char* srcEnd,
                                                 const unsigned char** srcAt, unsigned char* dstBegin,
                                                 unsigned char* dstEnd, unsigned char** dstAt,
                                                 bool dstIsLittleEndian) noexcept {
  return runPointers(srcBegin, srcEnd, srcAt, dstBegin, dstEnd, dstAt, UTF8Source{}, UCS2Target{dstIsLittleEndian});
}

tsp83UTF8_ConversionResult sp83CESU8ConvertToUCS2(const unsigned char* srcBegin, const unsigned char* srcEnd,
                                                  const unsigned char** srcAt, unsigned char* dstBegin,
                                                  unsigned char* dstEnd, unsigned char** dstAt,
                                                  bool dstIsLittleEndian) noexcept {
  return runPointers(srcBegin, srcEnd, srcAt, dstBegin, dstEnd, dstAt, CESU8Source{}, UCS2Target{dstIsLittleEndian});
}

// Bytes from 0x80 up take two bytes, as E9 becomes C3 A9, so a target of twice srcLength is enough
// for any input.
tsp83UTF8_ConversionResult sp83UTF8fromASCII(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst,
                                             std::size_t dstSize, std::size_t* written) noexcept {
  return runCounts(src, srcLength, consumed, dst, dstSize, written, AsciiSource{}, UTF8Target{});
}

// The null code page selects the direct mapping of U+0000-U+00FF to bytes.
tsp83UTF8_ConversionResult sp83UTF8toASCII(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst,
                                           std::size_t dstSize, char replacement, std::size_t* replaced,
                                           std::size_t* written) noexcept {
  return sp83UTF8toASCIICp(src, srcLength, consumed, dst, dstSize, replacement, replaced, written, nullptr);
}

tsp83UTF8_ConversionResult sp83CESU8toASCII(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst,
                                            std::size_t dstSize, char replacement, std::size_t* replaced,
                                            std::size_t* written) noexcept {
  // Cleared before the conversion because the target type counts through this pointer. The count
  // covers one call, so a caller converting in pieces has to add the counts up. A null pointer is
  // allowed for callers that don't need it.
  if (replaced != nullptr) *replaced = 0;
  return runCounts(src, srcLength, consumed, dst, dstSize, written, CESU8Source{},
                   AsciiTarget{replacement, replaced, nullptr});
}

tsp83UTF8_ConversionResult sp83UTF8toASCIICp(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst,
                                             std::size_t dstSize, char replacement, std::size_t* replaced,
                                             std::size_t* written, const tsp81_CodePage* codePage) noexcept {
  if (replaced != nullptr) *replaced = 0;
  return runCounts(src, srcLength, consumed, dst, dstSize, written, UTF8Source{},
                   AsciiTarget{replacement, replaced, codePage});
}

tsp83UTF8_ConversionResult sp83CESU8toASCIICp(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst,
                                              std::size_t dstSize, char replacement, std::size_t* replaced,
                                              std::size_t* written, const tsp81_CodePage* codePage) noexcept {
  (void)codePage;
  // Ends with a null code page in the target, so a character above U+00FF is replaced or rejected
  // even if codePage has a byte for it.
  return sp83CESU8toASCII(src, srcLength, consumed, dst, dstSize, replacement, replaced, written);
}

bool sp83UTF8StringInfo(const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                        std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted) noexcept {
  return variableInfo(text, length, lengthIsInBytes, charLength, byteLength, isTerminated, isCorrupted, isExhausted,
                      decodeUTF8);
}

// Differs from the UTF-8 measure only in the decoder, which decides what is malformed: ED A0 BD ED
// B8 80 is well formed here but corrupted for sp83UTF8StringInfo.
bool sp83CESU8StringInfo(const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                         std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted) noexcept {
  return variableInfo(text, length, lengthIsInBytes, charLength, byteLength, isTerminated, isCorrupted, isExhausted,
                      decodeCESU8);
}

// Judges only the tail and does not validate what comes before it. Useful on a block cut at an
// arbitrary byte: the bytes from *completeLength on can be put in front of the next block.
bool sp83UTF8StringComplete(const void* text, std::size_t length, std::size_t* completeLength) noexcept {
  const auto* p = static_cast<const unsigned char*>(text);
  // Moves back over continuation bytes (10xxxxxx) until i is one past the last byte of another
  // kind. For 41 E2 82 it goes from 3 to 2, so the lead is the E2 at index 1.
  std::size_t i = length;
  while (i > 0 && (p[i - 1] & 0xC0) == 0x80) --i;
  // Also reached for empty text, which gives a length of 0 and false.
  if (i == 0) {
    // Continuation bytes without a lead.
    *completeLength = 0;
    return length != 0;
  }
  const unsigned lead = p[i - 1];
  const std::size_t follow = length - i;
  // The number of continuation bytes the lead calls for. The loop above has ruled out 0x80-0xBF,
  // so the second case means C0-DF. The 5-byte and 6-byte forms are counted by their lead although
  // the strict decoders refuse them.
  const std::size_t announced = lead < 0x80   ? 0
                                : lead < 0xE0 ? 1
                                : lead < 0xF0 ? 2
                                : lead < 0xF8 ? 3
                                : lead < 0xFC ? 4
                                              : 5;
  // Only a shortfall trims, and it takes the lead along. In 41 E2 82 the lead calls for 2 and 1
  // follows, so 1 byte remains; E2 82 AC has its 2 and is kept whole.
  if (announced > follow) {
    *completeLength = i - 1;
    return true;
  }
  *completeLength = length;
  return false;
}

}  // namespace legacy
}  // namespace support
