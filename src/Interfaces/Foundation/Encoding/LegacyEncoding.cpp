/*
 * Ties each of the seven encodings to one constant record holding its special characters, its
 * sizes and the functions that write ASCII text, count, trim and fill. A caller gets a record from
 * a named pointer or by number and calls through its function pointers, so it needs no branch per
 * encoding. Writers and fillers share a cursor convention: they move the position forward and
 * shrink the remaining room by what they wrote, so calls can be chained. The fixed-size writers
 * stop at the last unit that fits, while the one used for UTF-8 and CESU-8 takes the whole text or
 * nothing.
 */
#include "Interfaces/Foundation/Encoding/LegacyEncoding.hpp"

#include <cstring>

#include "Interfaces/Foundation/Encoding/CodecCore.hpp"
#include "Interfaces/Foundation/Encoding/LegacyUCS2.hpp"
#include "Interfaces/Foundation/Encoding/LegacyUTF8.hpp"

namespace support {
namespace legacy {

const tsp77encodingClass sp77EncodingClass = {"sp77_Encoding"};

namespace {

// clang-format off
constexpr t_sp77charTable asciiTable = {
  {0, {0}}, {1, {0x00}}, {1, {0x0A}}, {1, {0x0D}}, {1, {0x20}}, {1, {0x1A}}};
// Entries follow the field order of t_sp77charTable. Only the byte order mark differs from the
// ASCII table, where it is empty.
constexpr t_sp77charTable utf8Table = {
  {3, {0xEF, 0xBB, 0xBF}}, {1, {0x00}}, {1, {0x0A}}, {1, {0x0D}}, {1, {0x20}}, {1, {0x1A}}};
constexpr t_sp77charTable ucs2Table = {
  {2, {0xFE, 0xFF}}, {2, {0, 0}}, {2, {0, 0x0A}}, {2, {0, 0x0D}}, {2, {0, 0x20}}, {2, {0, 0x1A}}};
// Same characters as ucs2Table with the low byte first: a new line is 0A 00 here and 00 0A there.
constexpr t_sp77charTable ucs2SwappedTable = {
  {2, {0xFF, 0xFE}}, {2, {0, 0}}, {2, {0x0A, 0}}, {2, {0x0D, 0}}, {2, {0x20, 0}}, {2, {0x1A, 0}}};
constexpr t_sp77charTable ucs4Table = {
  {4, {0xFE, 0xFF, 0, 0}}, {4, {0, 0, 0, 0}}, {4, {0, 0, 0, 0x0A}}, {4, {0, 0, 0, 0x0D}},
  {4, {0, 0, 0, 0x20}}, {4, {0, 0, 0, 0x1A}}};
constexpr t_sp77charTable ucs4SwappedTable = {
  {4, {0xFF, 0xFE, 0, 0}}, {4, {0, 0, 0, 0}}, {4, {0x0A, 0, 0, 0}}, {4, {0x0D, 0, 0, 0}},
  {4, {0x20, 0, 0, 0}}, {4, {0x1A, 0, 0, 0}}};

const tsp77encoding encodingAscii = {&sp77EncodingClass, "encodingAscii", csp_ascii,
  sp77_AsciiAsciiCopy, sp77_AsciiStringInfo, sp77_AsciiStringComplete, sp77_AsciiFillString, 1, 1, &asciiTable};
const tsp77encoding encodingUCS2 = {&sp77EncodingClass, "encodingUCS2", csp_unicode,
  sp77_UCS2AsciiCopy, sp81UCS2StringInfo, sp77_UCS2StringComplete, sp77_UCS2FillString, 2, 2, &ucs2Table};
// Trimming is shared with the big-endian record because it depends on the length alone, not on the
// byte order.
const tsp77encoding encodingUCS2Swapped = {&sp77EncodingClass, "encodingUCS2Swapped", csp_unicode_swap,
  sp77_UCS2SwappedAsciiCopy, sp81UCS2StringInfo, sp77_UCS2StringComplete, sp77_UCS2SwappedFillString, 2, 2,
  &ucs2SwappedTable};
const tsp77encoding encodingUCS4 = {&sp77EncodingClass, "encodingUCS4", csp_ucs4,
  sp77_UCS4AsciiCopy, sp81UCS4StringInfo, sp77_UCS4StringComplete, sp77_UCS4FillString, 4, 4, &ucs4Table};
const tsp77encoding encodingUCS4Swapped = {&sp77EncodingClass, "encodingUCS4Swapped", csp_ucs4_swap,
  sp77_UCS4SwappedAsciiCopy, sp81UCS4StringInfo, sp77_UCS4StringComplete, sp77_UCS4SwappedFillString, 4, 4,
  &ucs4SwappedTable};
// A fixed character size of 0 keeps the formatter from dividing byte widths by a unit size. The
// one-byte fill function is enough because an ASCII fill character is a single byte in UTF-8 too.
const tsp77encoding encodingUTF8 = {&sp77EncodingClass, "encodingUTF8", csp_utf8,
  sp77_UTF8AsciiCopy, sp83UTF8StringInfo, sp83UTF8StringComplete, sp77_AsciiFillString, 0, 1, &utf8Table};
const tsp77encoding encodingCESU8 = {&sp77EncodingClass, "encodingCESU8", csp_cesu8,
  sp77_UTF8AsciiCopy, sp83CESU8StringInfo, sp83UTF8StringComplete, sp77_AsciiFillString, 0, 1, &utf8Table};
// clang-format on

unsigned char* advance(void** out, std::size_t* room, std::size_t n) noexcept {
  // n must not exceed *room, or the unsigned subtraction wraps around to a huge room. The old
  // position is returned so that the caller can still write there after the cursor has moved.
  auto* p = static_cast<unsigned char*>(*out);
  *out = p + n;
  *room -= n;
  return p;
}

// One unit per byte, as many as the room holds.
bool unitCopy(void** out, std::size_t* room, const char* text, std::size_t length, std::size_t width,
              bool littleEndian) noexcept {
  // Rounds down to whole units: 7 bytes of room take 3 units of width 2 and leave 1 byte unused.
  std::size_t units = *room / width;
  if (units > length) units = length;
  unsigned char* p = advance(out, room, units * width);
  for (std::size_t i = 0; i < units; ++i) {
    // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would be
    // sign-extended.
    const auto v = static_cast<unsigned char>(text[i]);
    if (width == 2) {
      support::codec::store16(p + 2 * i, v, littleEndian);
    } else {
      support::codec::store32(p + 4 * i, v, littleEndian);
    }
  }
  // A text cut short still counts as success. Only a non-empty text of which not one unit fitted
  // is reported.
  return units == 0 && length != 0;
}

// A length of 7 with width 2 gives 6; the callers compare the result with the length, and 6 != 7
// means that something was cut.
std::size_t roundDownComplete(std::size_t length, std::size_t width, std::size_t* completeLength) noexcept {
  *completeLength = length - length % width;
  return *completeLength;
}

}  // namespace

// These pointers and the records behind them are constant-initialized, so initializers of other
// static objects can already use them.
const tsp77encoding* const sp77encodingAscii = &encodingAscii;
const tsp77encoding* const sp77encodingUCS2 = &encodingUCS2;
const tsp77encoding* const sp77encodingUCS2Swapped = &encodingUCS2Swapped;
// The native names are aliases of the little-endian records, so comparing descriptors by pointer
// treats native and swapped as equal.
const tsp77encoding* const sp77encodingUCS2Native = &encodingUCS2Swapped;
const tsp77encoding* const sp77encodingUCS4 = &encodingUCS4;
const tsp77encoding* const sp77encodingUCS4Swapped = &encodingUCS4Swapped;
const tsp77encoding* const sp77encodingUCS4Native = &encodingUCS4Swapped;
const tsp77encoding* const sp77encodingUTF8 = &encodingUTF8;
const tsp77encoding* const sp77encodingCESU8 = &encodingCESU8;

// These numbers are not the legacyType values: UTF-8 is 4 here, but its record carries csp_utf8,
// which is 22.
const tsp77encoding* get_legacy_encoding(int encoding) noexcept {
  switch (encoding) {
    case 1:
      return &encodingAscii;
    case 2:
      return &encodingUCS2;
    case 3:
      return &encodingUCS2Swapped;
    case 4:
      return &encodingUTF8;
    case 5:
      return &encodingCESU8;
    case 8:
      return &encodingUCS4;
    case 9:
      return &encodingUCS4Swapped;
    default:
      return nullptr;
  }
}

const tsp77encoding* sp77nativeUnicodeEncoding() noexcept { return &encodingUCS2Swapped; }

bool sp77charIsEqual(const t_sp77charConst& c, const void* bytes, std::size_t count) noexcept {
  // The count is tested first so that memcmp stays within the given bytes. An empty character,
  // such as the ASCII byte order mark, matches everything without reading bytes.
  return count >= c.byteCount && (c.byteCount == 0 || std::memcmp(bytes, c.bytes, c.byteCount) == 0);
}

std::size_t sp77charMove(void* target, std::size_t targetSize, const t_sp77charConst& c) noexcept {
  if (c.byteCount == 0 || targetSize < c.byteCount) return 0;
  std::memcpy(target, c.bytes, c.byteCount);
  return c.byteCount;
}

bool sp77_AsciiAsciiCopy(void** out, std::size_t* room, const char* text, std::size_t length) noexcept {
  const std::size_t n = length < *room ? length : *room;
  // With n == 0 neither pointer is touched, so an empty text or a full buffer needs no valid
  // address.
  if (n != 0) std::memcpy(advance(out, room, n), text, n);
  return n == 0 && length != 0;
}

bool sp77_UCS2AsciiCopy(void** out, std::size_t* room, const char* text, std::size_t length) noexcept {
  return unitCopy(out, room, text, length, 2, false);
}

bool sp77_UCS2SwappedAsciiCopy(void** out, std::size_t* room, const char* text, std::size_t length) noexcept {
  return unitCopy(out, room, text, length, 2, true);
}

bool sp77_UCS4AsciiCopy(void** out, std::size_t* room, const char* text, std::size_t length) noexcept {
  return unitCopy(out, room, text, length, 4, false);
}

bool sp77_UCS4SwappedAsciiCopy(void** out, std::size_t* room, const char* text, std::size_t length) noexcept {
  return unitCopy(out, room, text, length, 4, true);
}

bool sp77_UTF8AsciiCopy(void** out, std::size_t* room, const char* text, std::size_t length) noexcept {
  std::size_t consumed = 0;
  std::size_t written = 0;
  // Bytes from 0x80 up take two bytes in UTF-8, so the cursor moves by written, not by length. On
  // failure it does not move at all.
  if (sp83UTF8fromASCII(text, length, &consumed, *out, *room, &written) != sp83UTF8Convert_Success) {
    return true;  // nothing counts unless the whole text fits
  }
  advance(out, room, written);
  return false;
}

bool sp77_AsciiStringInfo(const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                          std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted) noexcept {
  (void)lengthIsInBytes;
  const auto* p = static_cast<const char*>(text);
  std::size_t n = 0;
  if (length == sp77UntilTerminator) {
    // Without a length the text must really contain a zero byte, since strlen has no other bound.
    n = std::strlen(p);
    *isTerminated = true;
  } else {
    // The terminator is not counted: "ab", a zero byte and "c" with length 4 give 2 and
    // terminated. A length of 0 skips the search and reports an unterminated empty text.
    const void* zero = length != 0 ? std::memchr(p, 0, length) : nullptr;
    n = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : length;
    *isTerminated = zero != nullptr;
  }
  *charLength = n;
  *byteLength = n;
  *isCorrupted = false;
  *isExhausted = false;
  // One byte is one character and no byte value is rejected, so counting in bytes or characters is
  // the same and the text is neither corrupted nor exhausted.
  return false;
}

bool sp77_AsciiStringComplete(const void* text, std::size_t length, std::size_t* completeLength) noexcept {
  (void)text;
  *completeLength = length;
  // Every byte is a whole character, so there is never anything to cut.
  return false;
}

bool sp77_UCS2StringComplete(const void* text, std::size_t length, std::size_t* completeLength) noexcept {
  (void)text;
  return roundDownComplete(length, 2, completeLength) != length;
}

bool sp77_UCS4StringComplete(const void* text, std::size_t length, std::size_t* completeLength) noexcept {
  (void)text;
  return roundDownComplete(length, 4, completeLength) != length;
}

void sp77_AsciiFillString(void** out, std::size_t* room, std::size_t count, char fill) noexcept {
  // A fill larger than the room is shortened silently; the caller can tell only from the cursor.
  const std::size_t n = count < *room ? count : *room;
  if (n != 0) std::memset(advance(out, room, n), fill, n);
}

void sp77_UCS2FillString(void** out, std::size_t* room, std::size_t count, char fill) noexcept {
  // The last argument selects the byte order, false for the big-endian record and true for the
  // swapped one.
  sp81UCS2FillString(out, room, count, fill, false);
}

void sp77_UCS2SwappedFillString(void** out, std::size_t* room, std::size_t count, char fill) noexcept {
  sp81UCS2FillString(out, room, count, fill, true);
}

void sp77_UCS4FillString(void** out, std::size_t* room, std::size_t count, char fill) noexcept {
  sp81UCS4FillString(out, room, count, fill, false);
}

void sp77_UCS4SwappedFillString(void** out, std::size_t* room, std::size_t count, char fill) noexcept {
  sp81UCS4FillString(out, room, count, fill, true);
}

}  // namespace legacy
}  // namespace support
