/*
 * Implements string handling for 16-bit units and for bytes from one set of templates, so a U16
 * function and its RFB twin differ only in element type. The exported functions are mostly thin
 * wrappers: tokenizers go through token, bounded copies through copyBounded, appendBounded,
 * copyCounted or memoryBounded. Text output runs from fwrite_unlockedU16 or fputcU16 through
 * encodeUnit, which turns each unit into UTF-8 bytes for the C stream. The only state kept between
 * calls is strtokPosition, used by strtokU16.
 */
#include "i18n/zyru16/u16_str.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "i18n/zyru16/u16_utf8.hpp"

namespace {

template <typename C>
std::size_t length(const C* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// The bound is tested before the element is read, so s needs no terminator as long as bound
// elements are readable. A result equal to bound means no terminator was found, which the bounded
// copies use as their overflow test.
template <typename C>
std::size_t boundedLength(const C* s, std::size_t bound) {
  std::size_t n = 0;
  while (n < bound && s[n] != 0) ++n;
  return n;
}

// The set's terminator is not a member, so looking for 0 gives false. Loops that run while a unit
// is not in the set must therefore test for the end of the string themselves.
template <typename C>
bool contains(const C* set, C c) {
  for (; *set != 0; ++set) {
    if (*set == c) return true;
  }
  return false;
}

// Cuts the string in place by overwriting the delimiter after each token. With "a,,b" and ",", the
// first call returns "a" and saves the position of the second comma; the next skips that comma,
// returns "b" and saves null, since the text is used up.
template <typename C>
C* token(C* s, const C* delimiters, C** saved) {
  if (s == nullptr) {
    // A null saved position means the previous call reached the end, so a further call fails with
    // EINVAL instead of reading through null.
    if (*saved == nullptr) {
      errno = EINVAL;
      return nullptr;
    }
    s = *saved;
  }
  while (*s != 0 && contains(delimiters, *s)) ++s;
  if (*s == 0) {
    *saved = nullptr;
    return nullptr;
  }
  C* end = s;
  while (*end != 0 && !contains(delimiters, *end)) ++end;
  if (*end == 0) {
    *saved = nullptr;
  } else {
    *end = 0;
    *saved = end + 1;
  }
  return s;
}

template <typename C>
int copyBounded(C* d, std::size_t size, const C* s) {
  if (size == 0) return 0;
  std::size_t const n = boundedLength(s, size);
  // No terminator within size elements means the text plus its terminator cannot fit. With size 4,
  // "abc" gives 3 and is copied whole; "abcd" gives 4, so d becomes empty and ERANGE is returned.
  if (n == size) {
    d[0] = 0;
    return ERANGE;
  }
  std::memcpy(d, s, n * sizeof(C));
  d[n] = 0;
  return 0;
}

// Appends at most count elements of s, or nothing at all: a text that does not fit empties d,
// losing its earlier content too. Passing the largest size_t as count appends the whole string.
template <typename C>
int appendBounded(C* d, std::size_t size, const C* s, std::size_t count) {
  std::size_t const used = boundedLength(d, size);
  // d has no terminator within its capacity, or size is 0. This return leaves d untouched and
  // keeps the subtraction below from wrapping.
  if (used == size) return ERANGE;
  std::size_t const room = size - used - 1;
  std::size_t const n = boundedLength(s, count);
  if (n > room) {
    d[0] = 0;
    return ERANGE;
  }
  std::memcpy(d + used, s, n * sizeof(C));
  d[used + n] = 0;
  return 0;
}

// Unlike copyBounded, this cuts a long source to size - 1 elements, terminates it and still
// returns 0. With size 4 and count 10, "abcdef" becomes "abc".
template <typename C>
int copyCounted(C* d, std::size_t size, const C* s, std::size_t count) {
  if (size == 0) return 0;
  std::size_t const limit = count < size - 1 ? count : size - 1;
  std::size_t const n = boundedLength(s, limit);
  std::memcpy(d, s, n * sizeof(C));
  d[n] = 0;
  return 0;
}

// Both sizes are in bytes, so the U16 callers multiply their unit counts first. When n exceeds
// size, the whole destination is zeroed and nothing is copied; move selects memmove for ranges
// that may overlap.
int memoryBounded(void* d, std::size_t size, const void* s, std::size_t n, bool move) {
  if (n > size) {
    if (size != 0) std::memset(d, 0, size);
    return ERANGE;
  }
  if (move) {
    std::memmove(d, s, n);
  } else {
    std::memcpy(d, s, n);
  }
  return 0;
}

// Callers must leave room for three bytes, the longest UTF-8 form of a single 16-bit value.
std::size_t encodeUnit(unsigned char* d, ZYR_UTF16 unit) { return U2nToUtf8(d, &unit, 1); }

// One position shared by every strtokU16 caller, so starting a second string drops the place in
// the first. strtok_rU16 keeps the position with its caller instead.
ZYR_UTF16* strtokPosition = nullptr;

}  // namespace

extern "C" {

std::size_t strlenU16(const ZYR_UTF16* s) { return length(s); }
std::size_t strnlenU16(const ZYR_UTF16* s, std::size_t bound) { return boundedLength(s, bound); }
std::size_t strnlenRFB(const char* s, std::size_t bound) { return boundedLength(s, bound); }

ZYR_UTF16* strcpyU16(ZYR_UTF16* d, const ZYR_UTF16* s) {
  std::memcpy(d, s, (length(s) + 1) * sizeof *s);
  return d;
}

// Fills exactly n units, padding a short source with zeros. A source of n or more units leaves d
// without a terminator.
ZYR_UTF16* strncpyU16(ZYR_UTF16* d, const ZYR_UTF16* s, std::size_t n) {
  std::size_t const copied = boundedLength(s, n);
  std::memcpy(d, s, copied * sizeof *s);
  for (std::size_t i = copied; i < n; ++i) d[i] = 0;
  return d;
}

ZYR_UTF16* strcatU16(ZYR_UTF16* d, const ZYR_UTF16* s) {
  strcpyU16(d + length(d), s);
  return d;
}

// d needs room for its own text, up to n more units and the terminator, which is written even when
// s is cut.
ZYR_UTF16* strncatU16(ZYR_UTF16* d, const ZYR_UTF16* s, std::size_t n) {
  ZYR_UTF16* const end = d + length(d);
  std::size_t const copied = boundedLength(s, n);
  std::memcpy(end, s, copied * sizeof *s);
  end[copied] = 0;
  return d;
}

// The copy comes from malloc and belongs to the caller, who frees it; null means the allocation
// failed.
ZYR_UTF16* strdupU16(const ZYR_UTF16* s) {
  std::size_t const bytes = (length(s) + 1) * sizeof *s;
  auto* copy = static_cast<ZYR_UTF16*>(std::malloc(bytes));
  if (copy != nullptr) std::memcpy(copy, s, bytes);
  return copy;
}

// The largest size_t serves as no limit, so a difference or the terminator ends the comparison.
int strcmpU16(const ZYR_UTF16* a, const ZYR_UTF16* b) { return strncmpU16(a, b, static_cast<std::size_t>(-1)); }

int strncmpU16(const ZYR_UTF16* a, const ZYR_UTF16* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i] || a[i] == 0) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  }
  return 0;
}

// Counts units, not bytes, and does not stop at zero units.
int memcmpU16(const ZYR_UTF16* a, const ZYR_UTF16* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  }
  return 0;
}

ZYR_UTF16* strchrU16(const ZYR_UTF16* s, int unit) {
  auto const u = static_cast<ZYR_UTF16>(unit);
  for (;; ++s) {
    // The match is tested before the end, so searching for 0 returns the terminator's address. The
    // argument is first cut to 16 bits: 0x10041 finds 0x0041.
    if (*s == u) return const_cast<ZYR_UTF16*>(s);
    if (*s == 0) return nullptr;
  }
}

ZYR_UTF16* strrchrU16(const ZYR_UTF16* s, int unit) {
  auto const u = static_cast<ZYR_UTF16>(unit);
  const ZYR_UTF16* found = nullptr;
  for (;; ++s) {
    if (*s == u) found = s;
    if (*s == 0) return const_cast<ZYR_UTF16*>(found);
  }
}

ZYR_UTF16* strstrU16(const ZYR_UTF16* haystack, const ZYR_UTF16* needle) {
  std::size_t const n = length(needle);
  for (;; ++haystack) {
    // An empty needle matches at once and returns haystack. Near the end, strncmpU16 stops at
    // haystack's terminator, so no unit beyond it is read.
    if (strncmpU16(haystack, needle, n) == 0) return const_cast<ZYR_UTF16*>(haystack);
    if (*haystack == 0) return nullptr;
  }
}

ZYR_UTF16* strpbrkU16(const ZYR_UTF16* s, const ZYR_UTF16* accept) {
  for (; *s != 0; ++s) {
    if (contains(accept, *s)) return const_cast<ZYR_UTF16*>(s);
  }
  return nullptr;
}

std::size_t strspnU16(const ZYR_UTF16* s, const ZYR_UTF16* accept) {
  std::size_t n = 0;
  while (s[n] != 0 && contains(accept, s[n])) ++n;
  return n;
}

std::size_t strcspnU16(const ZYR_UTF16* s, const ZYR_UTF16* reject) {
  std::size_t n = 0;
  while (s[n] != 0 && !contains(reject, s[n])) ++n;
  return n;
}

ZYR_UTF16* memchrU16(const ZYR_UTF16* s, int unit, std::size_t n) {
  auto const u = static_cast<ZYR_UTF16>(unit);
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] == u) return const_cast<ZYR_UTF16*>(s + i);
  }
  return nullptr;
}

ZYR_UTF16* strtokU16(ZYR_UTF16* s, const ZYR_UTF16* delimiters) { return token(s, delimiters, &strtokPosition); }
ZYR_UTF16* strtok_rU16(ZYR_UTF16* s, const ZYR_UTF16* delimiters, ZYR_UTF16** saved) {
  return token(s, delimiters, saved);
}
char* strtok_rRFB(char* s, const char* delimiters, char** saved) { return token(s, delimiters, saved); }

ZYR_UTF16* memsetU16(ZYR_UTF16* s, int unit, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<ZYR_UTF16>(unit);
  return s;
}

std::size_t ascii7bitToU16(ZYR_UTF16* d, const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // Going through unsigned char keeps high bytes positive: 0xE9 becomes 0x00E9, not 0xFFE9.
    d[i] = static_cast<unsigned char>(s[i]);
    // The terminator is copied but not counted. If none occurs in n bytes, the result is n and d
    // is left unterminated.
    if (s[i] == 0) return i;
  }
  return n;
}

int strcpy_sU16(ZYR_UTF16* d, std::size_t size, const ZYR_UTF16* s) { return copyBounded(d, size, s); }
int strcpy_sRFB(char* d, std::size_t size, const char* s) { return copyBounded(d, size, s); }
int strcat_sU16(ZYR_UTF16* d, std::size_t size, const ZYR_UTF16* s) {
  return appendBounded(d, size, s, static_cast<std::size_t>(-1));
}
int strcat_sRFB(char* d, std::size_t size, const char* s) {
  return appendBounded(d, size, s, static_cast<std::size_t>(-1));
}
int strncat_sU16(ZYR_UTF16* d, std::size_t size, const ZYR_UTF16* s, std::size_t count) {
  return appendBounded(d, size, s, count);
}
int strncat_sRFB(char* d, std::size_t size, const char* s, std::size_t count) {
  return appendBounded(d, size, s, count);
}
int strncpy_sU16(ZYR_UTF16* d, std::size_t size, const ZYR_UTF16* s, std::size_t count) {
  return copyCounted(d, size, s, count);
}
int strncpy_sRFB(char* d, std::size_t size, const char* s, std::size_t count) { return copyCounted(d, size, s, count); }
int memcpy_sU16(ZYR_UTF16* d, std::size_t size, const ZYR_UTF16* s, std::size_t n) {
  return memoryBounded(d, size * sizeof *d, s, n * sizeof *s, false);
}
int memmove_sU16(ZYR_UTF16* d, std::size_t size, const ZYR_UTF16* s, std::size_t n) {
  return memoryBounded(d, size * sizeof *d, s, n * sizeof *s, true);
}
int memcpy_sRFB(void* d, std::size_t size, const void* s, std::size_t n) { return memoryBounded(d, size, s, n, false); }
int memmove_sRFB(void* d, std::size_t size, const void* s, std::size_t n) { return memoryBounded(d, size, s, n, true); }

// Encodes size * n units through a fixed buffer and reports whole elements. *bytes gets the exact
// number of bytes the stream took, also on failure. strict matters only when a flush writes
// nothing: the result is then the largest size_t instead of a short count.
std::size_t fwrite_unlockedU16(const ZYR_UTF16* p, std::size_t size, std::size_t n, FILE* file, std::size_t* bytes,
                               int strict) {
  std::size_t const units = size * n;
  std::size_t total = 0;
  std::size_t notWritten = 0;
  if (units != 0) {
    unsigned char buffer[512];
    std::size_t used = 0;
    std::size_t leftAtBufferStart = units;
    for (std::size_t i = 0; i < units; ++i) {
      used += encodeUnit(buffer + used, p[i]);
      // Flush once more than 506 bytes are held, or after the last unit. From 506, one more unit
      // reaches at most 509, which still fits in 512.
      if (used <= 506 && i + 1 < units) continue;
      std::size_t const written = std::fwrite(buffer, 1, used, file);
      if (strict != 0 && written == 0) {
        if (bytes != nullptr) *bytes = total;
        return static_cast<std::size_t>(-1);
      }
      total += written;
      if (written < used) {
        // A short write does not tell how many units went out, so three bytes per unit are
        // assumed, giving a low count. For 600 ASCII units, the first flush holds 507 bytes; if
        // 300 are taken, 600 - 100 = 500 count as unwritten and 100 as written.
        std::size_t const estimate = leftAtBufferStart - written / 3;
        notWritten = estimate == 0 ? 1 : estimate;
        break;
      }
      used = 0;
      leftAtBufferStart = units - (i + 1);
    }
  }
  if (bytes != nullptr) *bytes = total;
  // The zero test also guards the division, since a size of 0 makes units 0. An element written
  // only in part is not counted.
  return units == 0 ? 0 : (units - notWritten) / size;
}

std::size_t fwriteU16(const ZYR_UTF16* p, std::size_t size, std::size_t n, FILE* file) {
  return fwrite_unlockedU16(p, size, n, file, nullptr, 0);
}

std::size_t fwriteU16_impl(const ZYR_UTF16* p, std::size_t size, std::size_t n, FILE* file, std::size_t* bytes) {
  return fwrite_unlockedU16(p, size, n, file, bytes, 0);
}
std::size_t u16_fwriteU16(const ZYR_UTF16* p, std::size_t size, std::size_t n, FILE* file, std::size_t* bytes) {
  return fwrite_unlockedU16(p, size, n, file, bytes, 0);
}
std::size_t u16_fwriteU(const ZYR_UTF16* p, std::size_t size, std::size_t n, FILE* file, std::size_t* bytes) {
  return fwrite_unlockedU16(p, size, n, file, bytes, 0);
}

// Returns the argument as passed, although only its low 16 bits are written.
int fputcU16(int unit, FILE* file) {
  unsigned char encoded[3];
  std::size_t const n = encodeUnit(encoded, static_cast<ZYR_UTF16>(unit));
  for (std::size_t i = 0; i < n; ++i) {
    if (std::putc(encoded[i], file) == EOF) return -1;
  }
  return unit;
}

int putc_unlockedU16(int unit, FILE* file) { return fputcU16(unit, file); }

int fputsU16(const ZYR_UTF16* s, FILE* file) {
  std::size_t const n = length(s);
  if (n == 0) return 0;
  std::size_t bytes = 0;
  // A short write and the strict failure value both differ from n, so either gives -1. Success
  // returns bytes, not units: "a" followed by U+00E9 gives 3.
  if (fwrite_unlockedU16(s, 1, n, file, &bytes, 1) != n) return -1;
  return static_cast<int>(bytes);
}

int putsU16(const ZYR_UTF16* s) {
  int const text = fputsU16(s, stdout);
  if (text < 0 || std::fputc('\n', stdout) == EOF) return -1;
  // The added one is the newline, so an empty string gives 1.
  return text + 1;
}

void* mallocU(std::size_t size) { return std::malloc(size); }
void* reallocU(void* pointer, std::size_t size) { return std::realloc(pointer, size); }
void* callocU(std::size_t count, std::size_t size) { return std::calloc(count, size); }
void* memcpyU(void* d, const void* s, std::size_t n) { return std::memcpy(d, s, n); }
void* memmoveU(void* d, const void* s, std::size_t n) { return std::memmove(d, s, n); }

// The bare ellipsis lets each entry accept any argument list, and none of the arguments is read. A
// new name needs both a line here and a matching declaration in the header.
#define U16_PLACEHOLDER(name) \
  long name(...) { return 0; }
U16_PLACEHOLDER(strlenU)
U16_PLACEHOLDER(strcatU)
U16_PLACEHOLDER(strchrU)
U16_PLACEHOLDER(strcmpU)
U16_PLACEHOLDER(strcpyU)
U16_PLACEHOLDER(strcspnU)
U16_PLACEHOLDER(strdupU)
U16_PLACEHOLDER(strncatU)
U16_PLACEHOLDER(strncmpU)
U16_PLACEHOLDER(strncpyU)
U16_PLACEHOLDER(strpbrkU)
U16_PLACEHOLDER(strrchrU)
U16_PLACEHOLDER(strspnU)
U16_PLACEHOLDER(strstrU)
U16_PLACEHOLDER(strtokU)
U16_PLACEHOLDER(strtok_rU)
U16_PLACEHOLDER(memcmpU)
U16_PLACEHOLDER(memchrU)
U16_PLACEHOLDER(memsetU)
U16_PLACEHOLDER(fputcU)
U16_PLACEHOLDER(fputsU)
U16_PLACEHOLDER(putsU)
#undef U16_PLACEHOLDER

}  // extern "C"
