/*
 * Measures and converts text by encoding number, looking up the legacy descriptor where one is
 * needed. The two length functions choose a counter by source encoding and only read the text, so
 * a caller can size a buffer before converting. convertString hands the work to the legacy
 * converter, folds its result into four values and adds the terminator itself. Nothing is kept
 * between calls. Only the length functions raise; the others report trouble through results or
 * flags.
 */
#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"

#include <cstring>

#include "Interfaces/Foundation/Encoding/CodecCore.hpp"
#include "Interfaces/Foundation/Encoding/LegacyConvert.hpp"
#include "Interfaces/Foundation/Encoding/LegacyEncoding.hpp"
#include "Interfaces/Foundation/Encoding/UnicodeExceptions.hpp"

namespace support {
namespace UC {

namespace {

// Characters of a variable-length text, each measured by `size`; a malformed
// or cut sequence counts one byte and ends the count.
template <class Decoder, class Size>
std::size_t measure(const void* text, std::size_t byteLength, Decoder decode, Size size) noexcept {
  const auto* p = static_cast<const unsigned char*>(text);
  const unsigned char* const end = p + byteLength;
  std::size_t n = 0;
  while (p < end) {
    codec::Char c;
    if (*p < 0x80) {
      ++n;
      ++p;
      continue;
    }
    // The rest of the text is left out: one seven-bit byte and then a malformed sequence give 2,
    // whatever follows.
    if (decode(p, end, c) != codec::Decode::ok) return n + 1;
    n += size(c.value);
    p += c.length;
  }
  return n;
}

// The top bit of a byte is its extra output byte, so 41 E9 counts 1 + 2 = 3.
std::size_t asciiLength(const void* text, std::size_t byteLength) noexcept {
  const auto* p = static_cast<const unsigned char*>(text);
  std::size_t n = byteLength;
  for (std::size_t i = 0; i < byteLength; ++i) n += p[i] >> 7;
  return n;
}

// UCS-2 units: 1, 2 or 3 bytes each; a surrogate pair as one character of
// `pairBytes`, a lone surrogate unit as 3. A final odd byte counts 1.
std::size_t ucs2Length(const void* text, std::size_t byteLength, bool littleEndian, std::size_t pairBytes) noexcept {
  const auto* p = static_cast<const unsigned char*>(text);
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + 2 <= byteLength; i += 2) {
    const std::uint32_t v = codec::load16(p + i, littleEndian);
    // The bound of four bytes keeps the look at the partner inside the text; a high surrogate in
    // the last unit falls through and counts 3.
    if (codec::isHighSurrogate(v) && i + 4 <= byteLength &&
        codec::isLowSurrogate(codec::load16(p + i + 2, littleEndian))) {
      n += pairBytes;
      i += 2;
      continue;
    }
    n += v < 0x80 ? 1 : v < 0x800 ? 2 : 3;
  }
  // The loop leaves i at the last whole unit's end, so 00 41 00 E9 00 in big-endian order gives 1
  // + 2 + 1 = 4.
  return n + (byteLength - i);
}

// Both target results become TargetExhausted, and any result not listed becomes SourceCorrupted.
ConvertResult mapResult(legacy::tsp78ConversionResult r) noexcept {
  switch (r) {
    case legacy::sp78_Ok:
      return Success;
    case legacy::sp78_SourceExhausted:
      return SourceExhausted;
    case legacy::sp78_TargetExhausted:
    case legacy::sp78_TargetNotTerminated:
      return TargetExhausted;
    default:
      return SourceCorrupted;
  }
}

}  // namespace

bool stringInfo(int encoding, const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted) noexcept {
  const legacy::tsp77encoding* e = legacy::get_legacy_encoding(encoding);
  if (e == nullptr) {
    *charLength = 0;
    *byteLength = 0;
    *isTerminated = false;
    *isCorrupted = true;
    *isExhausted = false;
    // An unknown encoding also returns true; the caller learns of it from isCorrupted.
    return true;
  }
  return e->stringInfo(text, length, lengthIsInBytes, charLength, byteLength, isTerminated, isCorrupted, isExhausted);
}

std::size_t utf8ByteLength(int encoding, const void* text, std::size_t byteLength) {
  switch (encoding) {
    case ascii:
      return asciiLength(text, byteLength);
    case ucs2:
    case ucs2_swapped:
      // A surrogate pair is one four-byte character in UTF-8, but two three-byte sequences in
      // CESU-8, hence 6 in cesu8ByteLength.
      return ucs2Length(text, byteLength, encoding == ucs2_swapped, 4);
    case utf8:
      // Returned without reading the text, so a malformed sequence does not shorten this count.
      return byteLength;
    case cesu8:
      return measure(text, byteLength, codec::decodeCESU8, codec::utf8Length);
    default:
      mion::tThrow(invalid_character_encoding(__FILE__, __LINE__));
  }
}

std::size_t cesu8ByteLength(int encoding, const void* text, std::size_t byteLength) {
  switch (encoding) {
    case ascii:
      return asciiLength(text, byteLength);
    case ucs2:
    case ucs2_swapped:
      return ucs2Length(text, byteLength, encoding == ucs2_swapped, 6);
    case utf8:
      return measure(text, byteLength, codec::decodeUTF8, codec::cesu8Length);
    case cesu8:
      return byteLength;
    default:
      mion::tThrow(invalid_character_encoding(__FILE__, __LINE__));
  }
}

ConvertResult convertString(int targetEncoding, void* target, std::size_t targetSize, std::size_t* written,
                            bool addTerminator, int sourceEncoding, const void* source, std::size_t sourceLength,
                            std::size_t* consumed) noexcept {
  std::size_t w = 0;
  std::size_t c = 0;
  ConvertResult result;
  const legacy::tsp77encoding* dst = legacy::get_legacy_encoding(targetEncoding);
  const legacy::tsp77encoding* src = legacy::get_legacy_encoding(sourceEncoding);
  const std::size_t width = terminatorWidth(targetEncoding);
  // Decided before any conversion, so both counts are reported as 0.
  if (target == nullptr) {
    result = SourceCorrupted;
  } else if (!addTerminator) {
    result = mapResult(legacy::sp78convertString(dst, target, targetSize, &w, false, src, source, sourceLength, &c));
  } else if (targetSize < width) {
    // Not even the terminator fits: the target stays untouched.
    result = SourceCorrupted;
  } else if (targetSize == width) {
    // Room for the terminator alone: the source is not read, and the result is TargetExhausted
    // whatever it holds.
    terminateString(targetEncoding, target);
    w = width;
    result = TargetExhausted;
  } else {
    // The converter sees a target smaller by the terminator, which keeps that room free. With 10
    // bytes of UCS-2 target it may fill 8; if it writes 6, the zeros go to bytes 6 and 7 and
    // written becomes 8.
    result =
        mapResult(legacy::sp78convertString(dst, target, targetSize - width, &w, false, src, source, sourceLength, &c));
    std::memset(static_cast<unsigned char*>(target) + w, 0, width);
    w += width;
  }
  if (written != nullptr) *written = w;
  if (consumed != nullptr) *consumed = c;
  return result;
}

// The target must have room for the full width, up to 4 bytes, as no size is passed to check.
void terminateString(int encoding, void* target) noexcept { std::memset(target, 0, terminatorWidth(encoding)); }

}  // namespace UC
}  // namespace support
