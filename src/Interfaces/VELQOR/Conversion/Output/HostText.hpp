// ASCII text of numbers, dates and times delivered into the character hosts:
// each character becomes one unit of the host's width with the code in one
// byte (first byte little-endian, last byte big-endian), the rest zero.
#pragma once

#include <cstdint>
#include <cstring>

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {
namespace Conversion {

// Unit width and the byte of the unit that holds the character.
struct TextUnit {
  int width = 1;
  int position = 0;
};

constexpr TextUnit textUnitOf(int hostType) noexcept {
  switch (hostType) {
    case VELQOR_HOSTTYPE_UCS2_BE:
      return {2, 1};
    case VELQOR_HOSTTYPE_UCS2_LE:
      return {2, 0};
    case VELQOR_HOSTTYPE_UCS4_BE:
      return {4, 3};
    case VELQOR_HOSTTYPE_UCS4_LE:
      return {4, 0};
    default:
      return {1, 0};
  }
}

inline void putUnit(unsigned char* at, char c, TextUnit unit) noexcept {
  if (unit.width == 1) {
    *at = static_cast<unsigned char>(c);
    return;
  }
  std::memset(at, 0, std::size_t(unit.width));
  at[unit.position] = static_cast<unsigned char>(c);
}

// Copies n bytes of text: up to 32 by two overlapping moves of a fixed size,
// inline (the usual short value needs no call), longer ones by memcpy.
inline void copyShortText(void* to, const void* source, std::size_t n) noexcept {
  auto* out = static_cast<unsigned char*>(to);
  const auto* from = static_cast<const unsigned char*>(source);
  auto pair = [&](auto word) {
    std::memcpy(&word, from, sizeof word);
    std::memcpy(out, &word, sizeof word);
    std::memcpy(&word, from + n - sizeof word, sizeof word);
    std::memcpy(out + n - sizeof word, &word, sizeof word);
  };
  if (n >= 16) {
    if (n > 32) {
      std::memcpy(out, from, n);
      return;
    }
    struct Block {
      std::uint64_t a, b;
    };
    pair(Block{});
  } else if (n >= 8) {
    pair(std::uint64_t(0));
  } else if (n >= 4) {
    pair(std::uint32_t(0));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = from[i];
    }
  }
}

// Writes as many of the length characters as fit (one unit kept for the
// terminator when asked), then the terminator. The indicator gets the full
// length in bytes; VELQOR_DATA_TRUNC when characters were left out. A buffer
// of less than one unit receives nothing.
inline VELQOR_Retcode copyTextToHost(const char* text, std::int64_t length, HostValue& host, bool terminate,
                                     TextUnit unit) noexcept {
  setLengthIndicator(host, length * unit.width);
  const std::int64_t units = hostRoom(host) / unit.width;
  if (units == 0) {
    return length > 0 ? VELQOR_DATA_TRUNC : VELQOR_OK;
  }
  const std::int64_t capacity = units - (terminate ? 1 : 0);
  const std::int64_t n = length < capacity ? length : capacity;
  auto* out = static_cast<unsigned char*>(host.data);
  if (unit.width == 1) {
    std::memcpy(out, text, std::size_t(n));
  } else {
    for (std::int64_t i = 0; i < n; ++i) {
      putUnit(out + i * unit.width, text[i], unit);
    }
  }
  if (terminate) {
    std::memset(out + n * unit.width, 0, std::size_t(unit.width));
  }
  return n < length ? VELQOR_DATA_TRUNC : VELQOR_OK;
}

template <int HostType>
VELQOR_Retcode copyTextToHost(const char* text, std::int64_t length, HostValue& host, bool terminate) noexcept {
  return copyTextToHost(text, length, host, terminate, textUnitOf(HostType));
}

// One NUL character at the start of a buffer that holds one.
inline void writeLeadingNul(HostValue& host, TextUnit unit) noexcept {
  if (hostRoom(host) >= unit.width) {
    std::memset(host.data, 0, std::size_t(unit.width));
  }
}

template <class T>
[[nodiscard]] inline T readLittleEndian(const unsigned char* p) noexcept {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <class T>
inline void storeHost(HostValue& host, T value) noexcept {
  std::memcpy(host.data, &value, sizeof value);
  setLengthIndicator(host, std::int64_t(sizeof value));
}

}  // namespace Conversion
}  // namespace VELQOR
