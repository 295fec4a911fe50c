#pragma once
// How long hint-based routing leaves a secondary site alone after it failed:
// every failure doubles the delay between the minimum and the maximum, a
// success forgets them all. Only elapsed time matters, so the clock is the
// monotonic one; the forms taking `nowMs` let a caller supply the moment.

#include <cstdint>

namespace VELQOR {

class ConnectProperties;

class BackOffTimer {
 public:
  static constexpr std::uint64_t DefaultMinimumSeconds = 5;
  static constexpr std::uint64_t DefaultMaximumSeconds = 300;

  // HINTROUTINGBACKOFFMIN and HINTROUTINGBACKOFFMAX; a pair that makes no
  // sense (below 5 s, minimum above maximum) gives the defaults.
  explicit BackOffTimer(const ConnectProperties& properties);

  void backOff() { backOff(nowMillis()); }
  void backOff(std::uint64_t nowMs) noexcept;
  void reset() noexcept;
  [[nodiscard]] bool isRetryOk() const { return isRetryOk(nowMillis()); }
  // Elapsed time is taken unsigned: a moment before the last back-off reads
  // as a very long time ago and lets the retry through.
  [[nodiscard]] bool isRetryOk(std::uint64_t nowMs) const noexcept;

  [[nodiscard]] std::uint64_t getLastBackOff() const noexcept { return m_lastBackOff; }
  [[nodiscard]] std::uint64_t getMinimumDelay() const noexcept { return m_minimumDelay; }
  [[nodiscard]] std::uint64_t getMaximumDelay() const noexcept { return m_maximumDelay; }
  [[nodiscard]] std::uint64_t getCurrentDelay() const noexcept { return m_currentDelay; }

  [[nodiscard]] static std::uint64_t nowMillis() noexcept;

 private:
  std::uint64_t m_lastBackOff = 0;   // ms; 0: no back-off in force
  std::uint64_t m_minimumDelay;      // s
  std::uint64_t m_maximumDelay;      // s
  std::uint64_t m_currentDelay = 0;  // s; 0 before the first back-off
};

}  // namespace VELQOR
