/*
 * Works out how many bytes a bound host text has, checks the grammar of number texts, and turns
 * host text into CESU-8 in two passes. cesu8Length validates the text and returns the exact output
 * size; writeCESU8 then fills a buffer of that size without any bounds check, so it must get the
 * same bytes and encoding that the first pass accepted. The wide length functions share one
 * reading of the indicator and differ in unit width and trimming. No state is kept between calls.
 */
#include "Interfaces/VELQOR/Conversion/Translators/HostText.hpp"

#include "Interfaces/Foundation/Encoding/Ucs2Blocks.hpp"
#include "Interfaces/Foundation/Encoding/Utf8Scan.hpp"

#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VELQOR {
namespace Conversion {

namespace codec = support::codec;

namespace {

// Offset of the first zero unit of the given width at a multiple of the
// width; with a bound above 0 only units wholly inside it count, and the
// bound is the answer when there is none.
std::int64_t terminatorOffset(const unsigned char* data, std::int64_t bound, unsigned width) noexcept {
  // Without a bound the search runs up to MaxValueLength, so the data must really hold a
  // terminator. With bound 7 and width 2 the units at 0, 2 and 4 are tested, and 7 comes back if
  // none is zero: the answer need not be a multiple of the width.
  const std::int64_t limit = bound > 0 ? bound : MaxValueLength;
  std::int64_t offset = 0;
  for (; offset + width <= limit; offset += width) {
    bool zero = true;
    for (unsigned i = 0; i < width && zero; ++i) {
      zero = data[offset + i] == 0;
    }
    if (zero) {
      return offset;
    }
  }
  return limit;
}

bool wideDataLength(const unsigned char* data, const std::int64_t* indicator, std::int64_t bufferLength,
                    std::int64_t& length, bool terminate, unsigned width) noexcept {
  // The order matters: once lengths of 0 or more and refused negatives are gone, a non-null
  // indicator can only be the terminator request.
  if (indicator != nullptr && *indicator >= 0) {
    length = *indicator;
  } else if (indicator != nullptr && *indicator != NullTerminatedIndicator) {
    return false;
  } else if (indicator != nullptr || terminate) {
    length = terminatorOffset(data, bufferLength, width);
  } else {
    length = bufferLength;
  }
  return true;
}

bool isBlank(unsigned char c) noexcept { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

bool ucs2_datalength(const unsigned char* data, const std::int64_t* indicator, std::int64_t bufferLength,
                     std::int64_t& length, bool terminate, bool trim, bool littleEndian) noexcept {
  if (!wideDataLength(data, indicator, bufferLength, length, terminate, 2)) {
    return false;
  }
  if (trim && length > 0) {
    // Clearing the low bit drops half a unit, so 7 becomes 6 and the loop steps back over whole
    // units.
    std::int64_t n = length & ~std::int64_t(1);
    while (n >= 2 && codec::load16(data + n - 2, littleEndian) == 0x20) {
      n -= 2;
    }
    length = n;
  }
  return true;
}

std::int64_t ucs4_padlength(const unsigned char* data, std::int64_t length, unsigned char pad,
                            bool littleEndian) noexcept {
  // Also catches negative lengths, so the backward reads below start from at least one whole unit.
  if (length < 4) {
    return 0;
  }
  std::int64_t n = length & ~std::int64_t(3);
  while (n >= 4 && codec::load32(data + n - 4, littleEndian) == pad) {
    n -= 4;
  }
  return n;
}

bool ucs4_datalength(const unsigned char* data, const std::int64_t* indicator, std::int64_t bufferLength,
                     std::int64_t& length, bool terminate, bool trim, bool littleEndian) noexcept {
  if (!wideDataLength(data, indicator, bufferLength, length, terminate, 4)) {
    return false;
  }
  if (trim) {
    length = ucs4_padlength(data, length, 0x20, littleEndian);
  }
  return true;
}

std::size_t sevenBitPrefix(const unsigned char* data, std::size_t length) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Long texts 64 bytes at a time; the block with the first high byte is searched below.
  for (; i + 64 <= length; i += 64) {
    const auto* block = reinterpret_cast<const __m128i*>(data + i);
    // OR-ing the four vectors lets one test of the top bits cover all 64 bytes; the unaligned
    // loads put no demand on the address.
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                                     _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
#endif
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    // The mask picks the top bit of every byte, so byte order does not matter; the byte loop then
    // finds the exact position inside the word.
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < length && data[i] < 0x80) ++i;
  return i;
}

bool isValidDecimalNumberString(const char* text, std::size_t length) noexcept {
  std::size_t i = 0;
  std::size_t end = length;
  while (i < end && isBlank(static_cast<unsigned char>(text[i]))) ++i;
  while (end > i && isBlank(static_cast<unsigned char>(text[end - 1]))) --end;
  // Empty or blank text is no number, and past this point text[i] is within the text for the sign
  // test.
  if (i == end) {
    return false;
  }
  if (text[i] == '+' || text[i] == '-') ++i;
  std::size_t integerDigits = 0;
  while (i < end && isDigit(text[i])) ++i, ++integerDigits;
  std::size_t fractionDigits = 0;
  if (i < end && (text[i] == '.' || text[i] == ',')) {
    ++i;
    while (i < end && isDigit(text[i])) ++i, ++fractionDigits;
  }
  // "5." and ",5" pass; a lone "." or "+" does not.
  if (integerDigits + fractionDigits == 0) {
    return false;
  }
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < end && isDigit(text[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) {
      return false;
    }
  }
  // Anything the grammar did not consume, such as the second point in "1.2.3", makes the text
  // invalid.
  return i == end;
}

template <int N>
std::int64_t cesu8Length(const unsigned char* data, std::size_t length, bool pieceEdges, bool& all7Bit,
                         std::size_t& malformedAt) noexcept {
  // Pieces split pairs of UCS-2 only.
  (void)pieceEdges;
  const unsigned char* p = data;
  const unsigned char* const end = data + length;
  std::int64_t n = 0;
  all7Bit = true;
  if constexpr (N == 1) {
    // No byte is refused here. Those from 0x80 up take two bytes, so n equals length exactly when
    // there are none.
    for (; p != end; ++p) {
      n += *p < 0x80 ? 1 : 2;
    }
    all7Bit = n == std::int64_t(length);
    return n;
  }
  if constexpr (N == 2 || N == 3) {
    return codec::measureCESU8FromUCS2(data, length, N == 3, pieceEdges, all7Bit, malformedAt);
  }
  if constexpr (N == 4) {
    // Checked in blocks: each four-byte character grows by two in CESU-8.
    std::size_t fourByte = 0;
    if (!codec::scanUTF8(data, length, fourByte)) {
      malformedAt = codec::malformedUTF8Offset(data, length);
      return -1;
    }
    all7Bit = sevenBitPrefix(data, length) == length;
    // A four-byte UTF-8 character becomes two surrogates of three bytes each: "a" plus one such
    // character is 5 bytes in and 5 + 2 = 7 out.
    return std::int64_t(length + 2 * fourByte);
  }
  while (p != end) {
    codec::Char c{0, 1};
    if (decodeHostCharacter<N>(p, end, c) != codec::Decode::ok) {
      // p has not moved past the failed character, so this is the offset where it begins.
      malformedAt = std::size_t(p - data);
      return -1;
    }
    const std::uint32_t bytes = codec::cesu8Length(c.value);
    all7Bit = all7Bit && bytes == 1;
    n += bytes;
    p += c.length;
  }
  return n;
}

template <int N>
unsigned char* writeCESU8(const unsigned char* data, std::size_t length, bool pieceEdges, unsigned char* out) noexcept {
  (void)pieceEdges;
  if constexpr (N == 2 || N == 3) {
    // Text cesu8Length accepted: a pair's surrogates are written one by one, as CESU-8 has them.
    return codec::writeCESU8FromUCS2(data, length, N == 3, out);
  }
  if constexpr (N == 4) {
    return codec::writeCESU8FromUTF8(data, length, out);
  }
  const unsigned char* p = data;
  const unsigned char* const end = data + length;
  while (p != end) {
    codec::Char c{0, 1};
    if (decodeHostCharacter<N>(p, end, c) != codec::Decode::ok) {
      break;  // cesu8Length refused such text before
    }
    if (c.value < 0x80) {
      *out++ = static_cast<unsigned char>(c.value);
    } else {
      out = codec::encodeCESU8(c.value, out);
    }
    p += c.length;
  }
  return out;
}

// The template bodies are in this source file, so code elsewhere can link only the encodings
// instantiated here.
#define QESA_HOST_TEXT(N)                                                                                      \
  template std::int64_t cesu8Length<N>(const unsigned char*, std::size_t, bool, bool&, std::size_t&) noexcept; \
  template unsigned char* writeCESU8<N>(const unsigned char*, std::size_t, bool, unsigned char*) noexcept;
QESA_HOST_TEXT(1)
QESA_HOST_TEXT(2)
QESA_HOST_TEXT(3)
QESA_HOST_TEXT(4)
QESA_HOST_TEXT(8)
QESA_HOST_TEXT(9)
#undef QESA_HOST_TEXT

mion::basic_string<char, mion::char_traits<char>> messageText(const char* text, std::size_t length,
                                                              mion::allocator& allocator) {
  constexpr std::size_t Limit = 1024;
  // With a 64-bit count the marker has at most 19 + 20 + 12 = 51 characters, and 973 + 51 = 1024,
  // so a cut text stays within Limit. A text of 1025 bytes keeps 973 and reports 52 left.
  constexpr std::size_t Kept = 973;
  const bool cut = length > Limit;
  mion::basic_string<char, mion::char_traits<char>> shown(text, cut ? Kept : length, allocator);
  if (cut) {
    char marker[64];
    std::snprintf(marker, sizeof marker, "      ***TRUNCATED(%llu bytes left)",
                  static_cast<unsigned long long>(length - Kept));
    shown += marker;
  }
  return shown;
}

}  // namespace Conversion
}  // namespace VELQOR
