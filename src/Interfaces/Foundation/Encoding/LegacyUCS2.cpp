/*
 * Handles strings of 2-byte and 4-byte units in two ways. The helpers modelled on the C string
 * functions walk native 16-bit units up to a zero unit and leave the room in the target to the
 * caller. The buffer routines take raw bytes with a length and are thin fronts that fix byte
 * order, unit width or quote handling for one of three shared routines: measuring, filling and
 * upper-casing. Nothing is remembered between calls; a fill carries its position and remaining
 * room in the caller's variables.
 */
#include "Interfaces/Foundation/Encoding/LegacyUCS2.hpp"

#include "Interfaces/Foundation/Encoding/CodecCore.hpp"
#include "Interfaces/Foundation/Encoding/LegacyEncoding.hpp"

namespace support {
namespace legacy {

const tsp81_UCS2Char sp81UCS2EmptyString[1] = {0};

namespace {

// A byte length that is no multiple of width counts as exhausted, decided from the length alone: 7
// bytes of width 2 give 3 units to scan and a true result, wherever the terminator is. Unit values
// are not checked, so isCorrupted stays false.
bool fixedInfo(const void* text, std::size_t length, bool lengthIsInBytes, std::size_t width, std::size_t* charLength,
               std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted) noexcept {
  const auto* p = static_cast<const unsigned char*>(text);
  const bool unbounded = length == sp77UntilTerminator;
  // The until-terminator marker is taken as it is, not divided by width, even when lengths are in
  // bytes.
  const std::size_t units = unbounded ? sp77UntilTerminator : lengthIsInBytes ? length / width : length;
  *isExhausted = !unbounded && lengthIsInBytes && length % width != 0;
  *isCorrupted = false;
  *isTerminated = false;
  std::size_t n = 0;
  for (; n < units; ++n) {
    bool zero = true;
    // All bytes of the unit must be zero; 0x0041 holds a zero byte but does not end the text.
    for (std::size_t k = 0; k < width; ++k) zero = zero && p[n * width + k] == 0;
    if (zero) {
      *isTerminated = true;
      break;
    }
  }
  *charLength = n;
  *byteLength = n * width;
  return *isExhausted;
}

// Writes whole units only and moves *out and *room along, so that calls can follow one another.
// With 5 bytes of room, width 2 and count 4 it writes 2 units and leaves 1 byte.
void fillUnits(void** out, std::size_t* room, std::size_t count, char fill, bool littleEndian,
               std::size_t width) noexcept {
  std::size_t n = *room / width;
  if (n > count) n = count;
  auto* p = static_cast<unsigned char*>(*out);
  for (std::size_t i = 0; i < n; ++i) {
    // Where char is signed, 0xE9 would otherwise widen to 0xFFE9 instead of 0x00E9.
    const auto v = static_cast<unsigned char>(fill);
    if (width == 2) {
      codec::store16(p + 2 * i, v, littleEndian);
    } else {
      codec::store32(p + 4 * i, v, littleEndian);
    }
  }
  *out = p + n * width;
  *room -= n * width;
}

void toUpper(void* buffer, std::size_t byteLength, bool littleEndian, bool keepQuoted) noexcept {
  auto* p = static_cast<unsigned char*>(buffer);
  std::uint32_t quote = 0;  // the quote character of an open quoted stretch
  // An odd last byte is left untouched.
  for (std::size_t i = 0; i + 2 <= byteLength; i += 2) {
    const std::uint32_t c = codec::load16(p + i, littleEndian);
    if (keepQuoted) {
      if (quote != 0) {
        // Only the character that opened the stretch closes it, so the apostrophe in "it's" does
        // not. An unclosed quote shields the rest of the buffer.
        if (c == quote) quote = 0;
        continue;
      }
      if (c == 0x22 || c == 0x27) {
        quote = c;
        continue;
      }
    }
    codec::store16(p + i, sp81UCS2ToUpper(static_cast<tsp81_UCS2Char>(c)), littleEndian);
  }
}

}  // namespace

std::size_t sp81UCS2strlen(const tsp81_UCS2Char* s) noexcept {
  if (s == nullptr) return 0;
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

tsp81_UCS2Char* sp81UCS2strcpy(tsp81_UCS2Char* target, const tsp81_UCS2Char* source) noexcept {
  std::size_t i = 0;
  // The test follows the copy so that the zero unit is copied too; target needs the source length
  // plus one unit.
  do {
    target[i] = source[i];
  } while (source[i++] != 0);
  return target;
}

tsp81_UCS2Char* sp81UCS2strcat(tsp81_UCS2Char* target, const tsp81_UCS2Char* source) noexcept {
  sp81UCS2strcpy(target + sp81UCS2strlen(target), source);
  return target;
}

tsp81_UCS2Char* sp81UCS2strncpy(tsp81_UCS2Char* target, const tsp81_UCS2Char* source, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i < n && source[i] != 0; ++i) target[i] = source[i];
  // Runs only if source ended early. A source of n or more units leaves target without a
  // terminator.
  for (; i < n; ++i) target[i] = 0;
  return target;
}

int sp81UCS2strcmp(const tsp81_UCS2Char* a, const tsp81_UCS2Char* b) noexcept {
  for (std::size_t i = 0;; ++i) {
    // Compares unit values, so surrogates sort below 0xE000-0xFFFF, unlike code point order. The
    // difference of two 16-bit values fits an int.
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    if (a[i] == 0) return 0;
  }
}

const tsp81_UCS2Char* sp81UCS2strchr(const tsp81_UCS2Char* s, tsp81_UCS2Char c) noexcept {
  for (; *s != 0; ++s) {
    if (*s == c) return s;
  }
  // Searching for zero finds the terminator itself.
  return c == 0 ? s : nullptr;
}

void sp81UCS2StringToupper(void* buffer, std::size_t byteLength) noexcept { toUpper(buffer, byteLength, false, false); }

// Swapped means little-endian here; the plain variant reads big-endian on every platform.
void sp81UCS2SwappedStringToupper(void* buffer, std::size_t byteLength) noexcept {
  toUpper(buffer, byteLength, true, false);
}

void sp81UCS2QuotesContainingStringToupper(void* buffer, std::size_t byteLength) noexcept {
  toUpper(buffer, byteLength, false, true);
}

void sp81UCS2QuotesContainingSwappedStringToupper(void* buffer, std::size_t byteLength) noexcept {
  toUpper(buffer, byteLength, true, true);
}

void sp81AnyUCS2QuotedStringToupper(void* buffer, std::size_t byteLength, bool littleEndian) noexcept {
  toUpper(buffer, byteLength, littleEndian, true);
}

bool sp81UCS2StringInfo(const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                        std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted) noexcept {
  return fixedInfo(text, length, lengthIsInBytes, 2, charLength, byteLength, isTerminated, isCorrupted, isExhausted);
}

bool sp81UCS4StringInfo(const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                        std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted) noexcept {
  return fixedInfo(text, length, lengthIsInBytes, 4, charLength, byteLength, isTerminated, isCorrupted, isExhausted);
}

void sp81UCS2FillString(void** out, std::size_t* room, std::size_t count, char fill, bool littleEndian) noexcept {
  fillUnits(out, room, count, fill, littleEndian, 2);
}

void sp81UCS4FillString(void** out, std::size_t* room, std::size_t count, char fill, bool littleEndian) noexcept {
  fillUnits(out, room, count, fill, littleEndian, 4);
}

}  // namespace legacy
}  // namespace support
