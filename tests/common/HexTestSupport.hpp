/*
 * Renders bytes as hex, reads hex back and compares buffers for gtest assertions. The vector,
 * string view and array overloads forward to one pointer-and-length version, so the text format
 * and the failure message are set in one place. A mismatch is shown through the same hex
 * rendering.
 */
#pragma once
// Bytes in tests: one hex spelling for expected values and failure messages, and
// a byte comparison that names the first differing byte.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Lower-case hex digits, two per byte, no separator.
inline std::string hex(const void* data, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  // Unsigned bytes keep both table indexes in 0..15; a negative char would index outside the
  // digits. 0xA7 gives 'a', then '7'.
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

inline std::string hex(const std::vector<unsigned char>& bytes) { return hex(bytes.data(), bytes.size()); }
inline std::string hex(std::string_view bytes) { return hex(bytes.data(), bytes.size()); }

// The bytes of a hex text; a trailing odd digit is ignored.
inline std::vector<unsigned char> unhex(const std::string& text) {
  auto value = [](char c) -> unsigned {
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
    // A non-fatal failure: the bad digit counts as 0 and decoding goes on.
    ADD_FAILURE() << "not a hex digit: '" << c << "'";
    return 0;
  };
  std::vector<unsigned char> out;
  out.reserve(text.size() / 2);
  // Testing i + 1 keeps the pair inside the text and cannot wrap on an empty one: "abc" decodes
  // only "ab".
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(value(text[i]) << 4 | value(text[i + 1])));
  }
  return out;
}

inline ::testing::AssertionResult bytesEqual(const unsigned char* actual, std::size_t actualSize,
                                             const unsigned char* expected, std::size_t expectedSize) {
  // Sizes are settled first because the loop bounds both buffers by actualSize.
  if (actualSize != expectedSize) {
    return ::testing::AssertionFailure() << "size " << actualSize << ", expected " << expectedSize;
  }
  for (std::size_t i = 0; i < actualSize; ++i) {
    if (actual[i] != expected[i]) {
      // Up to 8 bytes before the difference and 8 from it on, with `to` exclusive. Testing i < 8
      // avoids unsigned wrap: of 24 bytes, i = 3 shows 0..11 and i = 20 shows 12..24.
      const std::size_t from = i < 8 ? 0 : i - 8;
      const std::size_t to = i + 8 > actualSize ? actualSize : i + 8;
      return ::testing::AssertionFailure() << "first difference at byte " << i << " (bytes " << from << ".." << to
                                           << ")\n  actual:   " << hex(actual + from, to - from)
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

}  // namespace test_support
