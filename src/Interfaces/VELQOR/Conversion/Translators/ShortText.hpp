// A bound text of 1 to Longest (16 or 32) bytes held in two overlapping
// pieces, so that a writer checks and copies it reading each byte once and
// without a call.
#pragma once

#include <cstdint>
#include <cstring>

namespace VELQOR {
namespace Conversion {

template <std::uint32_t Longest>
class ShortText {
  static_assert(Longest == 16 || Longest == 32);

 public:
  static constexpr std::uint32_t LongestLength = Longest;

  // length: 1 to LongestLength.
  ShortText(const unsigned char* text, std::uint32_t length) noexcept : m_length(length) {
    if (Longest > 16 && length > 16) {
      std::memcpy(&m_head, text, 8);
      std::memcpy(&m_head2, text + 8, 8);
      std::memcpy(&m_tail, text + length - 16, 8);
      std::memcpy(&m_tail2, text + length - 8, 8);
    } else if (length >= 8) {
      std::memcpy(&m_head, text, 8);
      std::memcpy(&m_tail, text + length - 8, 8);
    } else if (length >= 4) {
      m_head = load4(text);
      m_tail = load4(text + length - 4);
    } else {
      // The first, middle and last byte cover one to three bytes.
      m_head = text[0] | std::uint64_t(text[length / 2]) << 8;
      m_tail = text[length - 1];
    }
    if (Longest == 16 || length <= 16) {
      m_head2 = m_head;
      m_tail2 = m_tail;
    }
  }

  [[nodiscard]] bool isSevenBit() const noexcept {
    return ((m_head | m_head2 | m_tail | m_tail2) & 0x8080808080808080ULL) == 0;
  }

  // Writes the length's bytes at out.
  void copyTo(unsigned char* out) const noexcept {
    if (Longest > 16 && m_length > 16) {
      std::memcpy(out, &m_head, 8);
      std::memcpy(out + 8, &m_head2, 8);
      std::memcpy(out + m_length - 16, &m_tail, 8);
      std::memcpy(out + m_length - 8, &m_tail2, 8);
    } else if (m_length >= 8) {
      std::memcpy(out, &m_head, 8);
      std::memcpy(out + m_length - 8, &m_tail, 8);
    } else if (m_length >= 4) {
      store4(out, m_head);
      store4(out + m_length - 4, m_tail);
    } else {
      out[0] = static_cast<unsigned char>(m_head);
      out[m_length / 2] = static_cast<unsigned char>(m_head >> 8);
      out[m_length - 1] = static_cast<unsigned char>(m_tail);
    }
  }

 private:
  static std::uint64_t load4(const unsigned char* p) noexcept {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
  }
  static void store4(unsigned char* p, std::uint64_t word) noexcept {
    const auto low = static_cast<std::uint32_t>(word);
    std::memcpy(p, &low, 4);
  }

  // The first and last eight bytes (or four, or the first, middle and last
  // byte); above 16 bytes the first and last sixteen.
  std::uint64_t m_head;
  std::uint64_t m_tail;
  std::uint64_t m_head2;  // m_head at 16 bytes or fewer
  std::uint64_t m_tail2;
  std::uint32_t m_length;
};

}  // namespace Conversion
}  // namespace VELQOR
