#pragma once
// A reader over received bytes that carries the length left and refuses a short
// step: every walk over packet bytes advances through one of these instead of
// keeping its own position and remaining count.

#include <cstdint>

namespace Communication::Protocol {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(unsigned char* data, std::uint64_t size) : m_at(data), m_remaining(size) {}

  unsigned char* position() const { return m_at; }
  std::uint64_t remaining() const { return m_remaining; }
  bool has(std::uint64_t n) const { return n <= m_remaining; }

  // false, without moving, when fewer than n bytes are left.
  [[nodiscard]] bool skip(std::uint64_t n) {
    if (n > m_remaining) {
      return false;
    }
    m_at += n;
    m_remaining -= n;
    return true;
  }

  // The bytes behind the current position, up to the end of this reader.
  ByteReader rest(std::uint64_t from) const {
    return from > m_remaining ? ByteReader(m_at + m_remaining, 0) : ByteReader(m_at + from, m_remaining - from);
  }

 private:
  unsigned char* m_at = nullptr;
  std::uint64_t m_remaining = 0;
};

}  // namespace Communication::Protocol
