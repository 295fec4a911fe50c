// Text forms of dates, times and timestamps shared by the date and time
// families: zero-filled digit fields, the separated and the compact forms.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "Interfaces/VELQOR/Conversion/Output/ConversionTypes.hpp"

namespace VELQOR {
namespace Conversion {

struct DateTimeFields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t fraction = 0;  // nanoseconds
};

// "00" to "99", two characters a pair.
inline constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char* putTwoDigits(char* out, std::uint32_t value) noexcept {
  std::memcpy(out, DigitPairs + 2 * value, 2);
  return out + 2;
}

static_assert(std::endian::native == std::endian::little, "the digit words are stored in little-endian byte order");

// The eight digits of value (below 10^8), zero-filled, as the bytes of a
// little-endian word: the four-digit halves, then pairs, then digits are
// split in every lane of the word at once, by multiplications.
inline std::uint64_t eightDigitText(std::uint32_t value) noexcept {
  const std::uint64_t halves = (value / 10000) | (std::uint64_t(value % 10000) << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  return (tens | ((pairs - tens * 10) << 8)) + 0x3030303030303030ULL;
}

inline char* putEightDigits(char* out, std::uint32_t value) noexcept {
  const std::uint64_t text = eightDigitText(value);
  std::memcpy(out, &text, 8);
  return out + 8;
}

// value in at least width digits, zero-filled on the left; returns the end.
inline char* putDigits(char* out, std::uint32_t value, int width) noexcept {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) {
    *out++ = '0';
  }
  while (n > 0) {
    *out++ = digits[--n];
  }
  return out;
}

// The same for a field of Width digits: a value that fills the width exactly
// (every field of a valid date or time) goes by digit pairs, inline at each
// use even where the compiler keeps putDigits out of line.
template <int Width>
inline char* putField(char* out, std::uint32_t value) noexcept {
  if constexpr (Width == 2) {
    if (value < 100) {
      return putTwoDigits(out, value);
    }
  } else if constexpr (Width == 4) {
    if (value < 10000) {
      return putTwoDigits(putTwoDigits(out, value / 100), value % 100);
    }
  } else if constexpr (Width == 9) {
    if (value < 1000000000) {
      const std::uint32_t first = value / 100000000;
      *out++ = char('0' + first);
      return putEightDigits(out, value - first * 100000000);
    }
  }
  return putDigits(out, value, Width);
}

inline char* putDate(char* out, const DateTimeFields& f, bool separated) noexcept {
  out = putField<4>(out, std::uint32_t(f.year));
  if (separated) {
    *out++ = '-';
  }
  out = putField<2>(out, std::uint32_t(f.month));
  if (separated) {
    *out++ = '-';
  }
  return putField<2>(out, std::uint32_t(f.day));
}

inline char* putTime(char* out, const DateTimeFields& f, bool separated) noexcept {
  out = putField<2>(out, std::uint32_t(f.hour));
  if (separated) {
    *out++ = ':';
  }
  out = putField<2>(out, std::uint32_t(f.minute));
  if (separated) {
    *out++ = ':';
  }
  return putField<2>(out, std::uint32_t(f.second));
}

// The timestamp text into out (32 bytes). With the compact format the form
// follows the buffer's length in characters: 14 date and time, 8 the date,
// 6 the time, any other the date, time and nine fraction digits. Otherwise
// YYYY-MM-DD HH:MM:SS (T instead of the blank for ISO output), followed by
// "." and nine fraction digits when withFraction. Returns the length.
// Always inline: with the fields in registers and the form known at the
// call, the text of a fetched timestamp costs a quarter less.
[[gnu::always_inline]] inline int timestampText(const DateTimeFields& f, bool withFraction,
                                                const ConversionOptions& options, std::int64_t characters,
                                                char* out) noexcept {
  char* p = out;
  if (options.tarqTimeFormat) {
    if (characters == 8) {
      p = putDate(p, f, false);
    } else if (characters == 6) {
      p = putTime(p, f, false);
    } else {
      p = putDate(p, f, false);
      p = putTime(p, f, false);
      if (characters != 14) {
        p = putField<9>(p, f.fraction);
      }
    }
    return int(p - out);
  }
  p = putDate(p, f, true);
  *p++ = options.isoTimestampOutput ? 'T' : ' ';
  p = putTime(p, f, true);
  if (withFraction) {
    *p++ = '.';
    p = putField<9>(p, f.fraction);
  }
  return int(p - out);
}

}  // namespace Conversion
}  // namespace VELQOR
