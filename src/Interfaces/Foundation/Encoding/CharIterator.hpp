// Character iterators over text in one encoding (template argument: the
// encoding number), yielding one code point at a time and never reading past
// their end. Malformed or cut text reads as 0 and ends the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "Interfaces/Foundation/Encoding/CodecCore.hpp"

namespace support {
namespace UC {

template <int N>
class char_iterator {
  static_assert(N == 1 || N == 2 || N == 3 || N == 4 || N == 5 || N == 8 || N == 9, "unsupported encoding");

 public:
  char_iterator(const void* position, const void* end) noexcept
      : m_pos(static_cast<const unsigned char*>(position)), m_end(static_cast<const unsigned char*>(end)) {}

  // The code point at the position; 0 at the end and for malformed text.
  std::uint32_t operator*() const noexcept {
    codec::Char c;
    return read(c) ? c.value : 0;
  }

  // Moves to the next character; malformed text moves to the end.
  char_iterator& operator++() noexcept {
    codec::Char c;
    m_pos = read(c) ? m_pos + c.length : m_end;
    return *this;
  }

  bool operator==(const char_iterator& other) const noexcept { return m_pos == other.m_pos; }
  bool operator!=(const char_iterator& other) const noexcept { return m_pos != other.m_pos; }
  const unsigned char* position() const noexcept { return m_pos; }

 private:
  bool read(codec::Char& c) const noexcept {
    if (m_pos >= m_end) return false;
    if constexpr (N == 1) {
      c = {*m_pos, 1};
      return true;
    } else if constexpr (N == 2 || N == 3) {
      if (m_end - m_pos < 2) return false;
      c = {codec::load16(m_pos, N == 3), 2};  // units, surrogates not combined
      return true;
    } else if constexpr (N == 4) {
      return codec::decodeUTF8(m_pos, m_end, c) == codec::Decode::ok;
    } else if constexpr (N == 5) {
      return codec::decodeCESU8(m_pos, m_end, c) == codec::Decode::ok;
    } else {
      if (m_end - m_pos < 4) return false;
      c = {codec::load32(m_pos, N == 9), 4};
      return true;
    }
  }

  const unsigned char* m_pos;
  const unsigned char* m_end;
};

// Compares two ranges character by character as unsigned code points: -1, 0
// or 1; a range that ends first is the smaller. Ignoring case folds only the
// ASCII letters A-Z.
template <int L, int R>
int char_iterator_compare(char_iterator<L> left, char_iterator<L> leftEnd, char_iterator<R> right,
                          char_iterator<R> rightEnd, bool ignoreAsciiCase) noexcept {
  for (;;) {
    const bool leftDone = left == leftEnd;
    const bool rightDone = right == rightEnd;
    if (leftDone || rightDone) return leftDone == rightDone ? 0 : leftDone ? -1 : 1;
    std::uint32_t a = *left;
    std::uint32_t b = *right;
    if (ignoreAsciiCase) {
      if (a >= 0x41 && a <= 0x5A) a += 0x20;
      if (b >= 0x41 && b <= 0x5A) b += 0x20;
    }
    if (a != b) return a < b ? -1 : 1;
    ++left;
    ++right;
  }
}

template <int N>
class utf8_iterator;

// Walks CESU-8 text and yields its UTF-8 form one byte at a time.
template <>
class utf8_iterator<5> {
 public:
  utf8_iterator(const void* position, const void* end) noexcept : m_it(position, end), m_end(end, end) { load(); }

  unsigned char operator*() const noexcept {
    if (m_it == m_end) return 0;
    return m_length < 0 ? *m_it.position() : m_buffer[m_index];
  }

  utf8_iterator& operator++() noexcept {
    if (m_it == m_end) return *this;
    if (m_length >= 0 && ++m_index < m_length) return *this;
    ++m_it;
    load();
    return *this;
  }

  bool operator==(const utf8_iterator& other) const noexcept { return m_it == other.m_it && m_index == other.m_index; }
  bool operator!=(const utf8_iterator& other) const noexcept { return !(*this == other); }
  [[nodiscard]] bool atEnd() const noexcept { return m_it == m_end; }

 private:
  void load() noexcept {
    m_index = 0;
    m_length = -1;
    if (m_it == m_end || *m_it.position() < 0x80) return;  // taken from the text unchanged
    const std::uint32_t v = *m_it;                         // 0 for malformed text, which then ends
    m_length = static_cast<int>(codec::encodeUTF8(v, m_buffer) - m_buffer);
  }

  char_iterator<5> m_it;
  char_iterator<5> m_end;
  unsigned char m_buffer[6] = {};
  int m_length = -1;
  int m_index = 0;
};

// Walks ASCII (1) or UCS-2 (2 big-endian, 3 little-endian) text and yields
// its CESU-8 form one byte at a time: bytes 0x80-0xFF of ASCII are U+0080 to
// U+00FF, UCS-2 units are taken one by one (a surrogate makes three bytes of
// its own). An odd trailing byte of UCS-2 ends the walk. Ranges of it build
// the in-house strings.
template <int N>
class cesu8_iterator {
  static_assert(N == 1 || N == 2 || N == 3, "ASCII or UCS-2 source");

 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  cesu8_iterator() noexcept : cesu8_iterator(nullptr, nullptr) {}
  cesu8_iterator(const void* position, const void* end) noexcept
      : m_it(position, end), m_end(static_cast<const unsigned char*>(end)) {
    load();
  }

  char operator*() const noexcept { return m_length == 0 ? '\0' : static_cast<char>(m_buffer[m_index]); }

  cesu8_iterator& operator++() noexcept {
    if (m_length == 0) return *this;
    if (++m_index < m_length) return *this;
    ++m_it;
    load();
    return *this;
  }
  cesu8_iterator operator++(int) noexcept {
    cesu8_iterator before = *this;
    ++*this;
    return before;
  }

  // Same source position and same byte of its sequence.
  bool operator==(const cesu8_iterator& other) const noexcept { return m_it == other.m_it && m_index == other.m_index; }
  bool operator!=(const cesu8_iterator& other) const noexcept { return !(*this == other); }

 private:
  static constexpr std::ptrdiff_t Unit = N == 1 ? 1 : 2;

  void load() noexcept {
    m_index = 0;
    m_length = 0;
    if (m_end - m_it.position() < Unit) {
      m_it = char_iterator<N>(m_end, m_end);  // equal to the end iterator
      return;
    }
    m_length = static_cast<int>(codec::encodeCESU8(*m_it, m_buffer) - m_buffer);
  }

  char_iterator<N> m_it;
  const unsigned char* m_end;
  unsigned char m_buffer[3] = {};
  int m_length = 0;
  int m_index = 0;
};

}  // namespace UC
}  // namespace support
