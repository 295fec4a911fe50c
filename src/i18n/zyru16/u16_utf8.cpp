/*
 * Converts text between UTF-8 bytes and 16-bit units in single steps that the exported functions
 * repeat in a loop. Towards 16 bits, decodeUtf8 yields one value and its length, and a value above
 * 0xFFFF is split into a surrogate pair. Towards UTF-8, encodeUtf8Unit writes one unit, and
 * utf8UnitLength gives its size beforehand where a capacity must be kept. The functions share no
 * state apart from errno.
 */
#include "i18n/zyru16/u16_utf8.hpp"

#include <cerrno>

namespace zyr_internal {

namespace {
bool continuation(unsigned char c) { return (c & 0xC0U) == 0x80U; }
}  // namespace

std::size_t decodeUtf8(const unsigned char* s, std::size_t available, std::uint32_t& value) {
  // The lead byte is read before `available` is looked at, so the caller must have at least one
  // byte left.
  unsigned char const lead = s[0];
  std::size_t length = 0;
  if (lead < 0x80U) {
    value = lead;
    return 1;
  }
  if (lead >= 0xC0U && lead <= 0xDFU) {
    length = 2;
    value = lead & 0x1FU;
  } else if (lead >= 0xE0U && lead <= 0xEFU) {
    length = 3;
    value = lead & 0x0FU;
  } else if (lead >= 0xF0U && lead <= 0xF7U) {
    length = 4;
    value = lead & 0x07U;
  } else {
    return 0;
  }
  // Tested before the loop below, so a sequence cut off by the end of the input fails without a
  // read past it.
  if (available != static_cast<std::size_t>(-1) && length > available) return 0;
  // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(s[i])) return 0;
    value = (value << 6) | (s[i] & 0x3FU);
  }
  // Four bytes can carry more than Unicode has: F4 90 80 80 gives 0x110000, which no surrogate
  // pair can express.
  if (value > 0x10FFFFU) return 0;
  return length;
}

std::size_t utf8UnitLength(ZYR_UTF16 unit) { return unit < 0x80U ? 1 : unit < 0x800U ? 2 : 3; }

std::size_t encodeUtf8Unit(unsigned char* d, ZYR_UTF16 unit) {
  if (unit < 0x80U) {
    d[0] = static_cast<unsigned char>(unit);
    return 1;
  }
  if (unit < 0x800U) {
    d[0] = static_cast<unsigned char>(0xC0U | (unit >> 6));
    d[1] = static_cast<unsigned char>(0x80U | (unit & 0x3FU));
    return 2;
  }
  d[0] = static_cast<unsigned char>(0xE0U | (unit >> 12));
  d[1] = static_cast<unsigned char>(0x80U | ((unit >> 6) & 0x3FU));
  d[2] = static_cast<unsigned char>(0x80U | (unit & 0x3FU));
  return 3;
}

}  // namespace zyr_internal

namespace {

using zyr_internal::decodeUtf8;
using zyr_internal::encodeUtf8Unit;
using zyr_internal::utf8UnitLength;

constexpr std::size_t kAll = static_cast<std::size_t>(-1);

// 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D. The low ten bits are not
// changed by the subtraction, so lowSurrogate masks the full value: 0x200 gives DE00.
ZYR_UTF16 highSurrogate(std::uint32_t v) { return static_cast<ZYR_UTF16>(0xD800U + ((v - 0x10000U) >> 10)); }
ZYR_UTF16 lowSurrogate(std::uint32_t v) { return static_cast<ZYR_UTF16>(0xDC00U + (v & 0x3FFU)); }

}  // namespace

extern "C" {

std::size_t Utf8sToU2s(ZYR_UTF16* destination, const unsigned char* source, std::size_t capacity) {
  std::size_t produced = 0;
  std::size_t at = 0;
  for (;;) {
    // Capacity counts only with a destination. The free slot proved here is also the one the
    // terminator takes below.
    if (destination != nullptr && produced >= capacity) return produced;
    std::uint32_t value = 0;
    std::size_t const length = decodeUtf8(source + at, kAll, value);
    if (length == 0) {
      errno = EILSEQ;
      return kAll;
    }
    at += length;
    if (value == 0) {
      if (destination != nullptr) destination[produced] = 0;
      return produced;
    }
    if (value <= 0xFFFFU) {
      if (destination != nullptr) destination[produced] = static_cast<ZYR_UTF16>(value);
      ++produced;
      continue;
    }
    if (destination != nullptr) destination[produced] = highSurrogate(value);
    ++produced;
    if (destination != nullptr && produced >= capacity) return produced;
    if (destination != nullptr) destination[produced] = lowSurrogate(value);
    ++produced;
  }
}

std::size_t Utf8snToU2n(ZYR_UTF16* destination, std::size_t capacity, const unsigned char* source, std::size_t length,
                        std::size_t* errors, ZYR_UTF16 replacement) {
  if (errors != nullptr) *errors = 0;
  if (capacity == 0) destination = nullptr;
  if (length == 0) return 0;
  bool const toZero = length == kAll;
  std::size_t const limit = destination != nullptr ? capacity : kAll;
  std::size_t produced = 0;
  auto emit = [&](ZYR_UTF16 unit) {
    if (destination != nullptr) destination[produced] = unit;
    ++produced;
  };
  std::size_t at = 0;
  while (toZero || at < length) {
    // Reached only while input remains, so text that fills the destination exactly succeeds: "ab"
    // into two units returns 2, "abc" fails.
    if (produced >= limit) {
      errno = ERANGE;
      return 0;
    }
    std::uint32_t value = 0;
    std::size_t const used = decodeUtf8(source + at, toZero ? kAll : length - at, value);
    if (used == 0) {
      if (errors == nullptr) {
        if (destination != nullptr) destination[produced] = 0;
        errno = EILSEQ;
        return 0;
      }
      ++*errors;
      emit(replacement);
      // Resumes one byte further on, not after the whole broken sequence: E2 82 41 gives two
      // errors, two replacements and then 'A'.
      ++at;
      // A zero replacement ends zero-terminated input just as a real terminator would.
      if (toZero && replacement == 0) return produced;
      continue;
    }
    at += used;
    if (value <= 0xFFFFU) {
      emit(static_cast<ZYR_UTF16>(value));
      // The terminator has been emitted and is part of the result here; with an explicit length a
      // zero is ordinary data.
      if (toZero && value == 0) return produced;
      continue;
    }
    emit(highSurrogate(value));
    if (produced < limit) emit(lowSurrogate(value));
  }
  return produced;
}

std::size_t U2sToUtf8s(unsigned char* destination, const ZYR_UTF16* source, std::size_t capacity) {
  if (destination == nullptr) {
    std::size_t needed = 0;
    for (; *source != 0; ++source) needed += utf8UnitLength(*source);
    return needed;
  }
  if (capacity == 0) return 0;
  std::size_t at = 0;
  for (;; ++source) {
    if (at == capacity) return capacity;
    // A unit is never split: 'a' and 0x20AC into three bytes stores 'a' and the terminator and
    // returns 1.
    if (*source == 0 || at + utf8UnitLength(*source) > capacity) {
      destination[at] = 0;
      return at;
    }
    at += encodeUtf8Unit(destination + at, *source);
  }
}

std::size_t U2nToUtf8(unsigned char* destination, const ZYR_UTF16* source, std::size_t count) {
  if (destination == nullptr) return kAll;
  std::size_t at = 0;
  // The caller must provide up to three bytes for each unit.
  for (std::size_t i = 0; i < count; ++i) at += encodeUtf8Unit(destination + at, source[i]);
  return at;
}

std::size_t U2snToUtf8n(unsigned char* destination, std::size_t capacity, const ZYR_UTF16* source, std::size_t count) {
  if (count == 0) return 0;
  bool const counting = destination == nullptr || capacity == 0;
  bool const toZero = count == kAll;
  std::size_t at = 0;
  for (std::size_t i = 0; toZero || i < count; ++i) {
    ZYR_UTF16 const unit = source[i];
    std::size_t const needed = utf8UnitLength(unit);
    if (counting) {
      at += needed;
    } else {
      if (at + needed > capacity) {
        errno = ERANGE;
        return 0;
      }
      at += encodeUtf8Unit(destination + at, unit);
    }
    // Tested after the unit is handled, so the terminator is written and counted too.
    if (toZero && unit == 0) break;
  }
  return at;
}

}  // extern "C"
