/*
 * Changes and compares case in 16-bit and byte strings, converts to and from UTF-8 with a report
 * when the destination fills up, and formats text into bounded buffers. The exported case
 * functions are thin: they pick a count, a map and whether to write a terminator, and leave the
 * loop to mapUnits, mapBytes, compareUnits or compareBytes. Conversion problems go to the u16_
 * reporting functions along with the caller's file and line, and a full destination also sets
 * errno to ENAMETOOLONG.
 */
#include "flat/nlsui1.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "i18n/zyru16/u16_aux.hpp"
#include "i18n/zyru16/u16_cty.hpp"
#include "i18n/zyru16/u16_str.hpp"

namespace {

using zyr_internal::encodeUtf8Unit;
using zyr_internal::utf8UnitLength;

// As a count it means no limit, so only the terminator ends the loop; it is also the value by
// which Utf8sToU2s signals invalid input.
constexpr std::size_t kAll = static_cast<std::size_t>(-1);

// --- 16-bit case helpers ---

ZYR_UTF16 upperUnit(ZYR_UTF16 u) { return static_cast<ZYR_UTF16>(toupperU16(u)); }
ZYR_UTF16 lowerUnit(ZYR_UTF16 u) { return static_cast<ZYR_UTF16>(tolowerU16(u)); }

// Stops at n units or at the terminator, whichever comes first. d may be s; with terminate set, d
// needs room for one unit more than was mapped.
ZYR_UTF16* mapUnits(ZYR_UTF16* d, const ZYR_UTF16* s, std::size_t n, ZYR_UTF16 (*map)(ZYR_UTF16), bool terminate) {
  std::size_t i = 0;
  for (; i < n && s[i] != 0; ++i) d[i] = map(s[i]);
  if (terminate) d[i] = 0;
  return d;
}

// Returns the difference of the first lowered units that differ, so "ab" against "AC" gives -1. A
// string that ends early compares as smaller, because its terminator is 0.
int compareUnits(const ZYR_UTF16* a, const ZYR_UTF16* b, std::size_t n) {
  if (a == b) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    int const p = tolowerU16(a[i]);
    int const q = tolowerU16(b[i]);
    if (p != q || a[i] == 0) return p - q;
  }
  return 0;
}

// --- byte-string case helpers ---

// A two-byte character of a double-byte locale starts at s[i]; its second
// byte must be neither the terminator nor beyond n.
bool doubleByteAt(const unsigned char* s, std::size_t i, std::size_t n) {
  // The range test comes before s[i + 1] is read. The fresh state makes each test independent of
  // earlier text, and mbrlen returns 2 only for a complete two-byte character; the bytes of a
  // longer sequence are handled one by one.
  if (s[i] < 0x80U || MB_CUR_MAX < 2 || i + 1 >= n || s[i + 1] == 0) return false;
  std::mbstate_t state{};
  return std::mbrlen(reinterpret_cast<const char*>(s + i), 2, &state) == 2;
}

// ASCII is mapped by hand, so the locale cannot alter it; only bytes from 0x80 up go to toupper.
// The unsigned type keeps them in the range toupper accepts.
unsigned char upperByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c < 0x80U) return c;
  return static_cast<unsigned char>(std::toupper(c));
}

unsigned char lowerByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c < 0x80U) return c;
  return static_cast<unsigned char>(std::tolower(c));
}

// Maps at most n bytes of s into d (which may be s); `terminate` copies the terminator too.
char* mapBytes(char* d, const char* s, std::size_t n, unsigned char (*map)(unsigned char), bool terminate) {
  auto const* in = reinterpret_cast<const unsigned char*>(s);
  auto* out = reinterpret_cast<unsigned char*>(d);
  std::size_t i = 0;
  while (i < n && in[i] != 0) {
    // Both bytes are copied as a pair because the second may look like an ASCII letter: in
    // Shift-JIS a second byte 0x61 would turn into 0x41 and make a different character.
    if (doubleByteAt(in, i, n)) {
      out[i] = in[i];
      out[i + 1] = in[i + 1];
      i += 2;
      continue;
    }
    out[i] = map(in[i]);
    ++i;
  }
  if (terminate) out[i] = 0;
  return d;
}

// Ignores case for single bytes but compares a two-byte character of a exactly. Equal pointers or
// a count of 0 return before anything is read.
int compareBytes(const char* a, const char* b, std::size_t n) {
  if (a == b || n == 0) return 0;
  auto const* x = reinterpret_cast<const unsigned char*>(a);
  auto const* y = reinterpret_cast<const unsigned char*>(b);
  std::size_t i = 0;
  while (i < n) {
    if (doubleByteAt(x, i, n)) {
      // Both bytes of the pair in x are nonzero, so a terminator in y counts as a difference and
      // ends the comparison before y is read past its end.
      for (std::size_t k = 0; k < 2; ++k, ++i) {
        if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
      }
      continue;
    }
    unsigned char const p = lowerByte(x[i]);
    unsigned char const q = lowerByte(y[i]);
    if (p != q || p == 0) return static_cast<int>(p) - static_cast<int>(q);
    ++i;
  }
  return 0;
}

}  // namespace

extern "C" {

// In-place variants pass false for terminate, since the string's own terminator stays where it is;
// the copying variants pass true and need room for it in d.
ZYR_UTF16* strtoupperU16(ZYR_UTF16* s) { return mapUnits(s, s, kAll, upperUnit, false); }
ZYR_UTF16* strtolowerU16(ZYR_UTF16* s) { return mapUnits(s, s, kAll, lowerUnit, false); }
ZYR_UTF16* strntoupperU16(ZYR_UTF16* s, std::size_t n) { return mapUnits(s, s, n, upperUnit, false); }
ZYR_UTF16* strntolowerU16(ZYR_UTF16* s, std::size_t n) { return mapUnits(s, s, n, lowerUnit, false); }
ZYR_UTF16* strcpytoupperU16(ZYR_UTF16* d, const ZYR_UTF16* s) { return mapUnits(d, s, kAll, upperUnit, true); }
ZYR_UTF16* strcpytolowerU16(ZYR_UTF16* d, const ZYR_UTF16* s) { return mapUnits(d, s, kAll, lowerUnit, true); }
int strcasecmpU16(const ZYR_UTF16* a, const ZYR_UTF16* b) { return compareUnits(a, b, kAll); }
int strncasecmpU16(const ZYR_UTF16* a, const ZYR_UTF16* b, std::size_t n) { return compareUnits(a, b, n); }

std::size_t nlsui_U2sToUtf8s_checked(unsigned char* destination, const ZYR_UTF16* source, std::size_t capacity,
                                     const char* file, int line, const char* function, const char* array,
                                     const char* limit) {
  std::size_t const n = U2sToUtf8s(destination, source, capacity);
  // A result equal to capacity means the destination is full. errno is set after the report so
  // that nothing done while reporting can overwrite it.
  if (n == capacity) {
    u16_array_short(limit, function, array, file, line);
    errno = ENAMETOOLONG;
  }
  return n;
}

std::size_t nlsui_Utf8sToU2s_checked(ZYR_UTF16* destination, const unsigned char* source, std::size_t capacity,
                                     const char* file, int line, const char* function, const char* array,
                                     const char* limit) {
  std::size_t const n = Utf8sToU2s(destination, source, capacity);
  // Invalid input is tested first because kAll is an error mark, not a length.
  if (n == kAll) {
    u16_utf8conv_error(destination, source, capacity, file, line, function);
  } else if (n == capacity) {
    u16_array_short(limit, function, array, file, line);
    errno = ENAMETOOLONG;
  }
  return n;
}

void nlsui_u16ToFixedUtf8(char* out, std::size_t size, const ZYR_UTF16* source, const char* limit, const char* function,
                          const char* array, const char* file, int line) {
  std::size_t used = 0;
  for (; *source != 0; ++source) {
    std::size_t const need = utf8UnitLength(*source);
    if (used + need > size) break;
    // A unit that would exactly fill the buffer leaves no byte for the terminator, so it is
    // dropped and reported. With size 4, "abcd" becomes "abc" and sets ENAMETOOLONG; "ab" followed
    // by a three-byte unit would need 5 bytes and is cut to "ab" without a report.
    if (used + need == size) {
      u16_array_short(limit, function, array, file, line);
      errno = ENAMETOOLONG;
      break;
    }
    used += encodeUtf8Unit(reinterpret_cast<unsigned char*>(out) + used, *source);
  }
  // Only whole units were written, so the cut never splits one. A size of 0 writes nothing.
  if (size > 0) out[used < size ? used : size - 1] = '\0';
}

void* nlsui_cast_raw2uc(void* pointer, const ZYR_UTF16* file, int line) {
  // The lowest address bit is clear for each even address, which is what a 16-bit unit needs.
  if ((reinterpret_cast<std::uintptr_t>(pointer) & 1U) == 0) return pointer;
  char fileC[512];
  nlsui_u16ToFixedUtf8(fileC, sizeof fileC, file, "MAX_FILENAME_LN", "nlsui_cast_raw2uc", "fileC", __FILE__, __LINE__);
  // Large enough for the 511 bytes fileC can hold plus the fixed text and the line number, which
  // take fewer than 100.
  char message[612];
  sprintf_sRFB(message, sizeof message, "ERROR: Casting an odd adress to ZYR_UTF16* in file %s, line %d\n", fileC,
               line);
  std::fputs(message, stderr);
  const char* check = std::getenv("ZYRCASTRAW2UCCHK");
  // Only the exact value "0" lets the program go on, and then the odd pointer is returned
  // unchanged after the message.
  if (check == nullptr || std::strcmp(check, "0") != 0) std::abort();
  return pointer;
}

void nlsui_set_trace(void (*func)(const char*, std::size_t), int level) { u16_set_trace(func, level); }
void nlsui_internalErrorMsg(const char* file, int line) { u16_internalErrorMsg(file, line); }
void nlsui_array_short(const char* limit, const char* function, const char* array, const char* file, int line) {
  u16_array_short(limit, function, array, file, line);
}
void nlsui_utf8conv_error(ZYR_UTF16* destination, const unsigned char* source, std::size_t capacity, const char* file,
                          int line, const char* function) {
  u16_utf8conv_error(destination, source, capacity, file, line, function);
}
void nlsui_malloc_error(const char* function, const char* file, int line) { u16_malloc_error(function, file, line); }

void nlsui_traceFopen(const ZYR_UTF16* name, int descriptor, const char* function, const char* file, int line) {
  std::size_t const length = strlenU16(name);
  // Keeps the end of a long name, where the file itself is named: of 100 units, the copy starts at
  // unit 20. Each unit is cut to its low byte, so U+0141 is traced as "A".
  ZYR_UTF16 const* from = length > 80 ? name + length - 80 : name;
  char narrow[81];
  std::size_t n = 0;
  for (; from[n] != 0 && n < 80; ++n) narrow[n] = static_cast<char>(from[n] & 0xFF);
  narrow[n] = '\0';
  u16_traceFopen(narrow, descriptor, function, file, line);
}

char* strtoupperR(char* s) { return mapBytes(s, s, kAll, upperByte, false); }
char* strtolowerR(char* s) { return mapBytes(s, s, kAll, lowerByte, false); }
char* strntoupperR(char* s, std::size_t n) { return mapBytes(s, s, n, upperByte, false); }
char* strntolowerR(char* s, std::size_t n) { return mapBytes(s, s, n, lowerByte, false); }
char* strcpytoupperR(char* d, const char* s) { return mapBytes(d, s, kAll, upperByte, true); }
char* strcpytolowerR(char* d, const char* s) { return mapBytes(d, s, kAll, lowerByte, true); }
int strcasecmpR(const char* a, const char* b) { return compareBytes(a, b, kAll); }
int strncasecmpR(const char* a, const char* b, std::size_t n) { return compareBytes(a, b, n); }

int vsprintf_sRFB(char* buffer, std::size_t size, const char* format, va_list arguments) {
  if (size == 0) return -1;
  int const n = std::vsnprintf(buffer, size, format, arguments);
  // vsnprintf returns the length the whole text needs, so n >= size means it was cut. "hello" with
  // size 5 gives 5 and therefore -1, with "hell" left in the buffer.
  if (n >= 0 && static_cast<std::size_t>(n) < size && buffer[n] == '\0') return n;
  // Also covers a failed format, after which the buffer's contents cannot be relied on to be
  // terminated.
  buffer[size - 1] = '\0';
  return -1;
}

int sprintf_sRFB(char* buffer, std::size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int const n = vsprintf_sRFB(buffer, size, format, arguments);
  va_end(arguments);
  return n;
}

int vsnprintf_sRFB(char* buffer, std::size_t size, const char* format, va_list arguments) {
  if (size == 0) return 0;
  int const n = std::vsnprintf(buffer, size, format, arguments);
  if (n >= 0 && static_cast<std::size_t>(n) < size) return n;
  buffer[size - 1] = '\0';
  // Cut text and a failed format both return size, which a complete text cannot reach, so callers
  // test for equality. The value is capped because the result is an int.
  return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

int snprintf_sRFB(char* buffer, std::size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int const n = vsnprintf_sRFB(buffer, size, format, arguments);
  va_end(arguments);
  return n;
}

}  // extern "C"
