#pragma once
// Buffers for the protocol tests: a part with a chosen room, a request packet of
// a chosen size, and hex comparison that names the first differing byte.

#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace protocol_test {

using namespace Communication::Protocol;

// One part of a given kind with `room` data bytes, zero-filled, over its own
// buffer of exactly 16 + room bytes.
class PartBuffer {
 public:
  explicit PartBuffer(unsigned room, PartKindEnum kind = PartKindEnum::Nil) : m_bytes(16 + room, 0) {
    Part(raw()).Init(kind, 0, 16 + room);
  }
  RawPart* raw() { return reinterpret_cast<RawPart*>(m_bytes.data()); }
  Part part() { return Part(raw()); }
  unsigned char* data() { return m_bytes.data() + 16; }
  std::vector<unsigned char> used() {
    const int length = part().getBufferLength();
    return std::vector<unsigned char>(data(), data() + length);
  }
  // Puts raw data behind the header and sets the buffer length and count.
  void setData(const void* bytes, unsigned length, int argumentCount) {
    if (length != 0) {
      std::memcpy(data(), bytes, length);
    }
    Part p = part();
    p.setLength(static_cast<int>(length));
    p.setArgumentCount(argumentCount);
  }

 private:
  std::vector<unsigned char> m_bytes;
};

inline std::string hex(const unsigned char* p, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
    s += ' ';
  }
  return s;
}

inline ::testing::AssertionResult bytesEqual(const unsigned char* actual, std::size_t actualSize,
                                             const unsigned char* expected, std::size_t expectedSize) {
  if (actualSize != expectedSize) {
    return ::testing::AssertionFailure() << "size " << actualSize << ", expected " << expectedSize;
  }
  for (std::size_t i = 0; i < actualSize; ++i) {
    if (actual[i] != expected[i]) {
      const std::size_t from = i < 8 ? 0 : i - 8;
      const std::size_t to = i + 8 > actualSize ? actualSize : i + 8;
      return ::testing::AssertionFailure()
             << "first difference at byte " << i << "\n  actual:   " << hex(actual + from, to - from)
             << "\n  expected: " << hex(expected + from, to - from);
    }
  }
  return ::testing::AssertionSuccess();
}

template <std::size_t N>
::testing::AssertionResult bytesEqual(const std::vector<unsigned char>& actual, const unsigned char (&expected)[N]) {
  return bytesEqual(actual.data(), actual.size(), expected, N);
}

inline ::testing::AssertionResult bytesEqual(const std::vector<unsigned char>& actual,
                                             const std::vector<unsigned char>& expected) {
  return bytesEqual(actual.data(), actual.size(), expected.data(), expected.size());
}

}  // namespace protocol_test
