// Integers to text without any locale: no grouping, no blanks, no prefixes.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace mion {

[[noreturn]] void throwOutOfRange(const char* file, int line, long index, long begin, long end);

namespace impl {

// The integer formatting reads only the base bits and upper case.
using FmtFlags = unsigned int;
constexpr FmtFlags fmt_uppercase = 0x4;
constexpr FmtFlags fmt_dec = 0x200;
constexpr FmtFlags fmt_oct = 0x400;
constexpr FmtFlags fmt_hex = 0x800;
constexpr FmtFlags fmt_basefield = 0xe00;

// "0123456789abcdefx" or "0123456789ABCDEFX"; index 16 is the prefix letter.
const char* hexCharTable(bool upper) noexcept;

// Decimal text of value into buf. Returns buf when the text and its zero
// byte fit in size bytes; otherwise writes what fits (still terminated, when
// size is at least 1) and returns null.
char* iToA(std::int32_t value, char* buf, unsigned int size) noexcept;

// Builds the text of value backwards so that it ends just before `end` and
// returns its first character. Hexadecimal and octal take the unsigned bit
// pattern of T's own width; decimal the signed value. `end` needs 23 bytes
// of room in front of it.
template <class T>
char* integer_text_(T value, FmtFlags flags, char* end) noexcept {
  static_assert(std::is_integral<T>::value && sizeof(T) <= 8, "integer types only");
  using U = typename std::make_unsigned<T>::type;
  char* p = end;
  const FmtFlags base = flags & fmt_basefield;
  if (base == fmt_hex || base == fmt_oct) {
    std::uint64_t u = static_cast<U>(value);
    const char* digits = hexCharTable((flags & fmt_uppercase) != 0);
    const unsigned shift = base == fmt_hex ? 4 : 3;
    const unsigned mask = base == fmt_hex ? 0xF : 0x7;
    do {
      *--p = digits[u & mask];
      u >>= shift;
    } while (u != 0);
    return p;
  }
  const bool negative = value < 0;
  // Magnitude in unsigned arithmetic: the smallest value does not overflow.
  std::uint64_t u =
      negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(value)) : static_cast<std::uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (negative) *--p = '-';
  return p;
}

// Writes value under flags and width; n is the length of the text:
//  width 0:        the text and a zero byte; returns n + 1 (dst holds n + 1 bytes).
//  width >= n:     zeros in front (also in front of a '-'), no zero byte; returns width.
//  0 < width < n:  only the last width characters, no zero byte; returns n.
//  width < 0:      writes nothing; returns n.
template <class T>
unsigned long write_integer(T value, char* dst, FmtFlags flags, int width) noexcept {
  char tmp[24];
  char* end = tmp + sizeof tmp;
  const char* first = integer_text_(value, flags, end);
  const unsigned long n = static_cast<unsigned long>(end - first);
  if (width == 0) {
    std::memcpy(dst, first, n);
    dst[n] = '\0';
    return n + 1;
  }
  if (width < 0) return n;
  const unsigned long w = static_cast<unsigned long>(width);
  if (w >= n) {
    std::memset(dst, '0', w - n);
    std::memcpy(dst + (w - n), first, n);
    return w;
  }
  std::memcpy(dst, end - w, w);
  return n;
}

// The text of value with fixed flags into buf of size bytes, as write_integer
// with the given width. Raises mion::out_of_range when the text does not fit:
// with IDX the result and BEG = END = width when a non-zero width cut it
// (buf then holds the cut text), else with IDX the result, BEG 0 and END size
// (nothing written). N is the text length the caller plans for.
template <class T, unsigned N, int Flags>
unsigned long iToA(T value, char* buf, unsigned long size, unsigned width) {
  char tmp[24];
  char* end = tmp + sizeof tmp;
  const char* first = integer_text_(value, static_cast<FmtFlags>(Flags), end);
  const unsigned long n = static_cast<unsigned long>(end - first);
  if (width == 0) {
    if (n + 1 > size) throwOutOfRange(__FILE__, __LINE__, static_cast<long>(n + 1), 0, static_cast<long>(size));
    std::memcpy(buf, first, n);
    buf[n] = '\0';
    return n + 1;
  }
  const unsigned long result = width >= n ? width : n;
  if (size < width) throwOutOfRange(__FILE__, __LINE__, static_cast<long>(result), 0, static_cast<long>(size));
  if (width >= n) {
    std::memset(buf, '0', width - n);
    std::memcpy(buf + (width - n), first, n);
    return result;
  }
  std::memcpy(buf, end - width, width);
  throwOutOfRange(__FILE__, __LINE__, static_cast<long>(result), static_cast<long>(width), static_cast<long>(width));
}

// The same with the base chosen at run time: 16 hexadecimal (lower case),
// 8 octal, anything else decimal.
template <class T>
unsigned long iToA(T value, char* buf, unsigned long size, int base, unsigned width) {
  switch (base) {
    case 16:
      return iToA<T, 16u, static_cast<int>(fmt_hex)>(value, buf, size, width);
    case 8:
      return iToA<T, 22u, static_cast<int>(fmt_oct)>(value, buf, size, width);
    default:
      return iToA<T, 20u, static_cast<int>(fmt_dec)>(value, buf, size, width);
  }
}

}  // namespace impl
}  // namespace mion
