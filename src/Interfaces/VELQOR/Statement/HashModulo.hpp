#pragma once

#include <cstdint>

namespace VELQOR {

// h % n by a multiplication with a reciprocal computed once: every routed
// row of a hashed batch takes one remainder, and a division costs tens of
// cycles. Exact for every 32-bit h and every n >= 1.
class HashModulo {
 public:
  HashModulo() = default;
  explicit HashModulo(std::uint32_t n) noexcept : m_n(n), m_reciprocal(~std::uint64_t(0) / n + 1) {}

  [[nodiscard]] std::uint32_t divisor() const noexcept { return m_n; }
  [[nodiscard]] std::uint32_t of(std::uint32_t h) const noexcept {
    const std::uint64_t fraction = m_reciprocal * h;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(fraction) * m_n) >> 64);
  }
  // (part + h) % n for a part below n: the parts of a row's values summed.
  [[nodiscard]] std::uint32_t add(std::uint32_t part, std::uint32_t h) const noexcept {
    // Both terms are below n: their sum is below 2n, which 32 bits need not hold.
    const std::uint64_t sum = std::uint64_t(part) + of(h);
    return static_cast<std::uint32_t>(sum >= m_n ? sum - m_n : sum);
  }

 private:
  std::uint32_t m_n = 0;
  std::uint64_t m_reciprocal = 0;
};

}  // namespace VELQOR
