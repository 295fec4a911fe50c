/*
 * Converts text between seven encodings through a 7 by 7 table of converters that share one
 * signature. sp78convertStringCp is the way in: it checks the arguments, trims the source to whole
 * characters, calls the table entry for the two encodings, then judges the trimmed tail and adds a
 * terminator if asked. Most entries pair a source decoder with a target encoder in the conversion
 * engine, while a few copy, swap or resize fixed-width units directly. Results travel as status
 * codes together with counts of bytes consumed and written.
 */
#include "Interfaces/Foundation/Encoding/LegacyConvert.hpp"

#include <cstring>

#include "Interfaces/Foundation/Encoding/ConvertEngine.hpp"

namespace support {
namespace legacy {

namespace {

using codec::AsciiSource;
using codec::AsciiTarget;
using codec::CESU8Source;
using codec::CESU8Target;
using codec::UCS2Source;
using codec::UCS2Target;
using codec::UCS4Source;
using codec::UCS4Target;
using codec::UTF8Source;
using codec::UTF8Target;

const unsigned char* bytesOf(const void* p) noexcept { return static_cast<const unsigned char*>(p); }
unsigned char* bytesOf(void* p) noexcept { return static_cast<unsigned char*>(p); }

// The swap types are the little-endian ones; for each other type, the byte-oriented ones included,
// this is false.
bool isLittleEndian(const tsp77encoding* e) noexcept {
  return e->legacyType == csp_unicode_swap || e->legacyType == csp_ucs4_swap;
}

// Runs the engine for one source and target pair. The counts are stored whatever the status, so
// after a failure the caller still sees how far the conversion came.
template <class Source, class Target>
tsp78ConversionResult run(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst, std::size_t dstSize,
                          std::size_t* written, const Source& source, const Target& target) noexcept {
  std::size_t c = 0;
  std::size_t w = 0;
  const codec::Status s = codec::convert(bytesOf(src), srcLength, c, bytesOf(dst), dstSize, w, source, target);
  *consumed = c;
  *written = w;
  // The status is cast by number, so codec::Status and tsp78ConversionResult must keep matching
  // values.
  return static_cast<tsp78ConversionResult>(s);
}

// The target side chosen by descriptor; ASCII targets replace with '?'.
template <class Source>
tsp78ConversionResult toTarget(const tsp77encoding* dstEncoding, const Source& source, const void* src,
                               std::size_t srcLength, std::size_t* consumed, void* dst, std::size_t dstSize,
                               std::size_t* written, const tsp81_CodePage* codePage) noexcept {
  switch (dstEncoding->legacyType) {
    case csp_ascii:
      return run(src, srcLength, consumed, dst, dstSize, written, source, AsciiTarget{'?', nullptr, codePage});
    case csp_unicode:
    case csp_unicode_swap:
      return run(src, srcLength, consumed, dst, dstSize, written, source, UCS2Target{isLittleEndian(dstEncoding)});
    case csp_ucs4:
    case csp_ucs4_swap:
      return run(src, srcLength, consumed, dst, dstSize, written, source, UCS4Target{isLittleEndian(dstEncoding)});
    case csp_utf8:
      return run(src, srcLength, consumed, dst, dstSize, written, source, UTF8Target{});
    case csp_cesu8:
      return run(src, srcLength, consumed, dst, dstSize, written, source, CESU8Target{});
    // Leaves both counts untouched, so they keep whatever the caller put there.
    default:
      return sp78_BadTargetEncoding;
  }
}

// Fixed-width copy of whole units: as many as fit, 3 when some remain. A
// UCS-2 copy cut short never ends on the first half of a surrogate pair.
tsp78ConversionResult copyUnits(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst,
                                std::size_t dstSize, std::size_t* written, std::size_t width, bool swap,
                                bool sourceLittleEndian = false) noexcept {
  // Division drops a partial last unit: 7 bytes of width 2 are 3 units, and the seventh byte is
  // neither copied nor counted as consumed.
  const std::size_t srcUnits = srcLength / width;
  const std::size_t dstUnits = dstSize / width;
  std::size_t units = srcUnits < dstUnits ? srcUnits : dstUnits;
  const unsigned char* s = bytesOf(src);
  // With 4 source units, room for 2 and D83D as the second, only 1 unit is copied, so the pair
  // stays whole for the next call. A high surrogate that ends the source itself is copied as it
  // is, because units then equals srcUnits.
  if (width == 2 && units != 0 && units < srcUnits &&
      (codec::load16(s + (units - 1) * 2, sourceLittleEndian) & 0xFC00) == 0xD800) {
    --units;
  }
  unsigned char* d = bytesOf(dst);
  if (!swap) {
    // memmove allows overlapping buffers; the test keeps it from being called with null pointers
    // when there is nothing to copy.
    if (units != 0) std::memmove(d, s, units * width);
  } else {
    for (std::size_t i = 0; i < units * width; i += width) {
      // Reverses the bytes of each unit, so 00 41 becomes 41 00. It writes before it has read the
      // whole unit, so source and target must not overlap.
      for (std::size_t k = 0; k < width; ++k) d[i + k] = s[i + width - 1 - k];
    }
  }
  *consumed = units * width;
  *written = units * width;
  // A unit held back for its surrogate needs no test here, as that happens only when srcUnits
  // already exceeds dstUnits.
  return srcUnits > dstUnits ? sp78_TargetExhausted : sp78_Ok;
}

// Between UCS-2 and UCS-4 of one byte order: only characters of the basic
// plane outside the surrogate range; anything else is not supported.
tsp78ConversionResult widenOrNarrow(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst,
                                    std::size_t dstSize, std::size_t* written, std::size_t srcWidth,
                                    std::size_t dstWidth, bool littleEndian) noexcept {
  const unsigned char* s = bytesOf(src);
  unsigned char* d = bytesOf(dst);
  std::size_t i = 0;
  std::size_t o = 0;
  tsp78ConversionResult result = sp78_Ok;
  // Stops before a partial last unit, which stays out of the consumed count.
  while (i + srcWidth <= srcLength) {
    const std::uint32_t v = srcWidth == 2 ? codec::load16(s + i, littleEndian) : codec::load32(s + i, littleEndian);
    // This test comes before the space test, so an unsupported character is reported even when the
    // target is full. What was converted before it stays in the target and in the counts.
    if (v > 0xFFFF || codec::isSurrogate(v)) {
      result = sp78_BadSourceEncoding;
      break;
    }
    // Nothing of the character is written unless all of it fits, so both counts stay on character
    // boundaries.
    if (o + dstWidth > dstSize) {
      result = sp78_TargetExhausted;
      break;
    }
    if (dstWidth == 2) {
      codec::store16(d + o, v, littleEndian);
    } else {
      codec::store32(d + o, v, littleEndian);
    }
    i += srcWidth;
    o += dstWidth;
  }
  *consumed = i;
  *written = o;
  return result;
}

bool sameOrder(const tsp77encoding* a, const tsp77encoding* b) noexcept {
  return isLittleEndian(a) == isLittleEndian(b);
}

// After the whole-character prefix converted: is the trimmed tail the start of
// a character, or bytes that can never become one?
bool tailIsMalformed(const tsp77encoding* srcEncoding, const unsigned char* tail, const unsigned char* end) noexcept {
  // Only the two multi-byte encodings can have a malformed tail. A leftover piece of a fixed-width
  // unit may still be completed by later bytes, so it counts as cut, not as malformed.
  if (tail == end) return false;
  codec::Char c;
  // The bytes E2 82 can still become a three-byte character, so they are not invalid, only
  // incomplete.
  if (srcEncoding->legacyType == csp_utf8) return codec::decodeUTF8(tail, end, c) == codec::Decode::invalid;
  if (srcEncoding->legacyType == csp_cesu8) {
    return codec::decodeSequence(tail, end, true, c) == codec::Decode::invalid;
  }
  return false;
}

}  // namespace

// Maps an encoding to its row and column in sp78Converter. The numbers must follow the order of
// the table's rows and columns: a changed number would select a converter for another encoding
// without any error.
int sp78getConvertFuncIndex(const tsp77encoding* encoding) noexcept {
  if (!sp77isValidEncoding(encoding)) return -1;
  switch (encoding->legacyType) {
    case csp_ascii:
      return 0;
    case csp_unicode:
      return 1;
    case csp_unicode_swap:
      return 2;
    case csp_utf8:
      return 3;
    case csp_ucs4:
      return 4;
    case csp_ucs4_swap:
      return 5;
    case csp_cesu8:
      return 6;
    default:
      return -1;
  }
}

// Gives the converters the one signature that the table needs. They use the descriptors and count
// pointers without checking them, so a direct caller must pass valid ones, as sp78convertStringCp
// does.
#define QESA_SP78_DEFINE(name)                                                                         \
  tsp78ConversionResult name(const tsp77encoding* srcEncoding, const void* src, std::size_t srcLength, \
                             std::size_t* srcBytesParsed, const tsp77encoding* dstEncoding, void* dst, \
                             std::size_t dstSize, std::size_t* dstBytesWritten,                        \
                             const tsp81_CodePage* codePage) noexcept

// Serves three diagonal entries of the table. UTF-8 and CESU-8 are decoded and encoded again
// instead of copied, so malformed input is noticed and a full target does not split a character.
QESA_SP78_DEFINE(sp78_CallFromSame) {
  (void)dstEncoding;
  (void)codePage;
  switch (srcEncoding->legacyType) {
    // Single bytes are copied unexamined, values above 7F included.
    case csp_ascii:
      return copyUnits(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, 1, false);
    case csp_utf8:
      return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, UTF8Source{}, UTF8Target{});
    case csp_cesu8:
      return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, CESU8Source{}, CESU8Target{});
    default:
      return sp78_BadSourceEncoding;
  }
}

// Surrogates are looked at only where the target cuts the text; the rest is copied without a check
// for pairing.
QESA_SP78_DEFINE(sp78_CallFromSameUCS2) {
  (void)dstEncoding;
  (void)codePage;
  return copyUnits(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, 2, false,
                   isLittleEndian(srcEncoding));
}

QESA_SP78_DEFINE(sp78_CallFromSwapped) {
  (void)dstEncoding;
  (void)codePage;
  // The byte order passed is that of the source, since the surrogate test reads the units before
  // they are swapped.
  return copyUnits(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, 2, true, isLittleEndian(srcEncoding));
}

QESA_SP78_DEFINE(sp78_CallFromAsciiToUCS2) {
  (void)srcEncoding;
  // The code page goes to the source side here, where it takes part in decoding the single bytes.
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, AsciiSource{codePage},
             UCS2Target{isLittleEndian(dstEncoding)});
}

QESA_SP78_DEFINE(sp78_CallFromAsciiToUTF8) {
  (void)srcEncoding;
  (void)dstEncoding;
  (void)codePage;
  // UTF-8 and CESU-8 agree on every character of a single-byte text.
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, AsciiSource{}, UTF8Target{});
}

QESA_SP78_DEFINE(sp78_CallFromAsciiToUCS4) {
  (void)srcEncoding;
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, AsciiSource{codePage},
             UCS4Target{isLittleEndian(dstEncoding)});
}

// Shared by both UCS-2 byte orders. The flag says big-endian while UCS2Source takes little-endian,
// hence the negation.
tsp78ConversionResult sp78_FromUCS2(const tsp77encoding* dstEncoding, const void* src, std::size_t srcLength,
                                    std::size_t* srcBytesParsed, bool srcIsBigEndian, void* dst, std::size_t dstSize,
                                    std::size_t* dstBytesWritten, const tsp81_CodePage* codePage) noexcept {
  return toTarget(dstEncoding, UCS2Source{!srcIsBigEndian}, src, srcLength, srcBytesParsed, dst, dstSize,
                  dstBytesWritten, codePage);
}

QESA_SP78_DEFINE(sp78_CallFromUCS2) {
  (void)srcEncoding;
  return sp78_FromUCS2(dstEncoding, src, srcLength, srcBytesParsed, true, dst, dstSize, dstBytesWritten, codePage);
}

QESA_SP78_DEFINE(sp78_CallFromUCS2Swapped) {
  (void)srcEncoding;
  return sp78_FromUCS2(dstEncoding, src, srcLength, srcBytesParsed, false, dst, dstSize, dstBytesWritten, codePage);
}

QESA_SP78_DEFINE(sp78_CallFromUCS2toUCS4) {
  (void)codePage;
  // The table sends all four byte order combinations here, so mixed ones are refused at this
  // point, before either count is set.
  if (!sameOrder(srcEncoding, dstEncoding)) return sp78_BadTargetEncoding;
  // A surrogate pair is refused as a bad source, not joined into one UCS-4 character.
  return widenOrNarrow(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, 2, 4,
                       isLittleEndian(srcEncoding));
}

QESA_SP78_DEFINE(sp78_CallFromUCS2toCESU8) {
  (void)srcEncoding;
  (void)dstEncoding;
  (void)codePage;
  // The byte order is fixed in the code, false meaning big-endian, so this entry belongs only in
  // the big-endian row; the little-endian row has its own converter.
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, UCS2Source{false}, CESU8Target{});
}

QESA_SP78_DEFINE(sp78_CallFromUCS2SwappedtoCESU8) {
  (void)srcEncoding;
  (void)dstEncoding;
  (void)codePage;
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, UCS2Source{true}, CESU8Target{});
}

QESA_SP78_DEFINE(sp78_CallFromUTF8toAscii) {
  (void)srcEncoding;
  (void)dstEncoding;
  // The code page goes to the target side here, as the single bytes are what is produced.
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, UTF8Source{},
             AsciiTarget{'?', nullptr, codePage});
}

QESA_SP78_DEFINE(sp78_CallFromUTF8toUCS2) {
  (void)srcEncoding;
  (void)codePage;
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, UTF8Source{},
             UCS2Target{isLittleEndian(dstEncoding)});
}

QESA_SP78_DEFINE(sp78_CallFromUTF8toUCS4) {
  (void)srcEncoding;
  (void)codePage;
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, UTF8Source{},
             UCS4Target{isLittleEndian(dstEncoding)});
}

QESA_SP78_DEFINE(sp78_CallFromUTF8toCESU8) {
  (void)srcEncoding;
  (void)dstEncoding;
  (void)codePage;
  // The two forms differ only beyond the basic plane: U+1F600 takes 4 bytes in UTF-8 and 6 in
  // CESU-8, as two surrogates of 3 bytes each. The output can therefore be longer than the input.
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, UTF8Source{}, CESU8Target{});
}

QESA_SP78_DEFINE(sp78_CallFromUCS4toAscii) {
  (void)srcEncoding;
  (void)src;
  (void)srcLength;
  (void)srcBytesParsed;
  (void)dstEncoding;
  (void)dst;
  (void)dstSize;
  (void)dstBytesWritten;
  (void)codePage;
  // This pair is not supported: whatever the text, nothing is converted and the counts stay as the
  // caller set them.
  return sp78_BadSourceEncoding;
}

QESA_SP78_DEFINE(sp78_CallFromUCS4toUCS2) {
  (void)codePage;
  // As in the other direction, only equal byte orders are accepted.
  if (!sameOrder(srcEncoding, dstEncoding)) return sp78_BadTargetEncoding;
  // A character above FFFF ends the conversion as a bad source; no surrogate pair is made for it.
  return widenOrNarrow(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, 4, 2,
                       isLittleEndian(srcEncoding));
}

QESA_SP78_DEFINE(sp78_CallFromUCS4toUTF8) {
  (void)dstEncoding;
  (void)codePage;
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, UCS4Source{isLittleEndian(srcEncoding)},
             UTF8Target{});
}

// Refuses every UCS-4 to UCS-4 pair, even with equal byte orders, by passing on to the converter
// that always fails.
QESA_SP78_DEFINE(sp78_CallFromUCS4toUCS4) {
  return sp78_CallFromUCS4toAscii(srcEncoding, src, srcLength, srcBytesParsed, dstEncoding, dst, dstSize,
                                  dstBytesWritten, codePage);
}

QESA_SP78_DEFINE(sp78_CallFromUCS4toCESU8) {
  (void)dstEncoding;
  (void)codePage;
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, UCS4Source{isLittleEndian(srcEncoding)},
             CESU8Target{});
}

QESA_SP78_DEFINE(sp78_CallFromCESU8toAscii) {
  (void)srcEncoding;
  (void)dstEncoding;
  (void)codePage;  // not used for CESU-8
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, CESU8Source{}, AsciiTarget{});
}

QESA_SP78_DEFINE(sp78_CallFromCESU8toUCS2) {
  (void)srcEncoding;
  (void)codePage;
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, CESU8Source{},
             UCS2Target{isLittleEndian(dstEncoding)});
}

QESA_SP78_DEFINE(sp78_CallFromCESU8toUTF8) {
  (void)srcEncoding;
  (void)dstEncoding;
  (void)codePage;
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, CESU8Source{}, UTF8Target{});
}

QESA_SP78_DEFINE(sp78_CallFromCESU8toUCS4) {
  (void)srcEncoding;
  (void)codePage;
  return run(src, srcLength, srcBytesParsed, dst, dstSize, dstBytesWritten, CESU8Source{},
             UCS4Target{isLittleEndian(dstEncoding)});
}

#undef QESA_SP78_DEFINE

// clang-format off
const tsp78ConvertFunc sp78Converter[7][7] = {
  // ASCII
  {sp78_CallFromSame, sp78_CallFromAsciiToUCS2, sp78_CallFromAsciiToUCS2, sp78_CallFromAsciiToUTF8,
   sp78_CallFromAsciiToUCS4, sp78_CallFromAsciiToUCS4, sp78_CallFromAsciiToUTF8},
  // UCS-2 big-endian
  {sp78_CallFromUCS2, sp78_CallFromSameUCS2, sp78_CallFromSwapped, sp78_CallFromUCS2,
   sp78_CallFromUCS2toUCS4, sp78_CallFromUCS2toUCS4, sp78_CallFromUCS2toCESU8},
  // UCS-2 little-endian
  {sp78_CallFromUCS2Swapped, sp78_CallFromSwapped, sp78_CallFromSameUCS2, sp78_CallFromUCS2Swapped,
   sp78_CallFromUCS2toUCS4, sp78_CallFromUCS2toUCS4, sp78_CallFromUCS2SwappedtoCESU8},
  // UTF-8
  {sp78_CallFromUTF8toAscii, sp78_CallFromUTF8toUCS2, sp78_CallFromUTF8toUCS2, sp78_CallFromSame,
   sp78_CallFromUTF8toUCS4, sp78_CallFromUTF8toUCS4, sp78_CallFromUTF8toCESU8},
  // UCS-4 big-endian
  {sp78_CallFromUCS4toAscii, sp78_CallFromUCS4toUCS2, sp78_CallFromUCS4toUCS2, sp78_CallFromUCS4toUTF8,
   sp78_CallFromUCS4toUCS4, sp78_CallFromUCS4toUCS4, sp78_CallFromUCS4toCESU8},
  // UCS-4 little-endian
  {sp78_CallFromUCS4toAscii, sp78_CallFromUCS4toUCS2, sp78_CallFromUCS4toUCS2, sp78_CallFromUCS4toUTF8,
   sp78_CallFromUCS4toUCS4, sp78_CallFromUCS4toUCS4, sp78_CallFromUCS4toCESU8},
  // CESU-8
  {sp78_CallFromCESU8toAscii, sp78_CallFromCESU8toUCS2, sp78_CallFromCESU8toUCS2, sp78_CallFromCESU8toUTF8,
   sp78_CallFromCESU8toUCS4, sp78_CallFromCESU8toUCS4, sp78_CallFromSame},
};
// clang-format on

tsp78ConversionResult sp78convertStringCp(const tsp77encoding* dstEncoding, void* dst, std::size_t dstSize,
                                          std::size_t* dstBytesWritten, bool addZeroTerminator,
                                          const tsp77encoding* srcEncoding, const void* src, std::size_t srcLength,
                                          std::size_t* srcBytesParsed, const tsp81_CodePage* codePage) noexcept {
  // The counts are cleared before any check, so an early failure reports 0 bytes instead of stale
  // values.
  if (dstBytesWritten != nullptr) *dstBytesWritten = 0;
  if (srcBytesParsed != nullptr) *srcBytesParsed = 0;
  // A null source is accepted with length 0, which lets a caller produce just a terminator.
  if (dstEncoding == nullptr || srcEncoding == nullptr || dstBytesWritten == nullptr || dst == nullptr ||
      srcBytesParsed == nullptr || (src == nullptr && srcLength != 0)) {
    return sp78_NullArgument;
  }
  // Comes before the encodings are examined and applies to an empty source too, so a target
  // without space always gives this result.
  if (dstSize == 0) return sp78_TargetExhausted;
  const int srcIndex = sp78getConvertFuncIndex(srcEncoding);
  if (srcIndex < 0) return sp78_BadSourceEncoding;
  const int dstIndex = sp78getConvertFuncIndex(dstEncoding);
  if (dstIndex < 0) return sp78_BadTargetEncoding;

  bool cut = false;
  if (srcLength != 0) {
    std::size_t complete = srcLength;
    // A true result is taken as a cut text, with complete holding the length of the
    // whole-character part. For the UTF-8 bytes 41 E2 82, a complete of 1 converts the 41 and
    // leaves E2 82 as the tail.
    cut = srcEncoding->stringComplete(src, srcLength, &complete);
    const tsp78ConversionResult r = sp78Converter[srcIndex][dstIndex](
        srcEncoding, src, complete, srcBytesParsed, dstEncoding, dst, dstSize, dstBytesWritten, codePage);
    // A failed conversion returns before the terminator step, so the output is then not
    // terminated, although the counts cover what was converted.
    if (r != sp78_Ok) return r;
    // The tail is judged only after the part before it has converted, so an earlier error is
    // reported first. On this return too the output has no terminator.
    if (cut && tailIsMalformed(srcEncoding, bytesOf(src) + complete, bytesOf(src) + srcLength)) {
      return sp78_SourceCorrupted;
    }
  }

  if (addZeroTerminator) {
    const auto width = static_cast<std::size_t>(dstEncoding->terminatorSize);
    const unsigned char* out = bytesOf(dst);
    const std::size_t written = *dstBytesWritten;
    bool terminated = false;
    // The last bytes are examined only when the output is longer than one terminator, so the index
    // cannot go below 0. UCS-2 output of 6 bytes that ends in 00 00 counts as terminated and gets
    // no second terminator.
    if (written > width) {
      terminated = true;
      for (std::size_t i = written - width; i < written; ++i) terminated = terminated && out[i] == 0;
    }
    if (!terminated) {
      // The text itself is complete and counted here; only the terminator lacks space. With 4
      // bytes written, width 2 and a target of 5, 6 exceeds 5. This result also takes precedence
      // over that of a cut source.
      if (written + width > dstSize) return sp78_TargetNotTerminated;
      std::memset(bytesOf(dst) + written, 0, width);
      *dstBytesWritten = written + width;
    }
  }
  // A cut source still gets its whole characters converted and terminated; srcBytesParsed tells
  // the caller where the unfinished character starts.
  return cut ? sp78_SourceExhausted : sp78_Ok;
}

// The same conversion without a code page; the checks, counts and results are those of
// sp78convertStringCp.
tsp78ConversionResult sp78convertString(const tsp77encoding* dstEncoding, void* dst, std::size_t dstSize,
                                        std::size_t* dstBytesWritten, bool addZeroTerminator,
                                        const tsp77encoding* srcEncoding, const void* src, std::size_t srcLength,
                                        std::size_t* srcBytesParsed) noexcept {
  return sp78convertStringCp(dstEncoding, dst, dstSize, dstBytesWritten, addZeroTerminator, srcEncoding, src, srcLength,
                             srcBytesParsed, nullptr);
}

}  // namespace legacy
}  // namespace support
