#pragma once
// A time budget on the monotonic clock: duration 0 means none.

#include <cstdint>

#include "BasisClient/Synchronization/impl/Deadline.hpp"

namespace VELQOR {

class StopWatch {
 public:
  static constexpr std::uint32_t NoTimeout = 0xffffffffu;

  // timeout in ms; NoTimeout gives a watch without duration.
  // Without a duration the clock is not read.
  explicit StopWatch(std::uint32_t timeout) noexcept
      : m_start(timeout == NoTimeout || timeout == 0 ? 0 : nowMillis()),
        m_duration(timeout == NoTimeout ? 0 : timeout) {}

  [[nodiscard]] bool hasDuration() const noexcept { return m_duration != 0; }
  [[nodiscard]] std::uint32_t duration() const noexcept { return m_duration; }
  // Milliseconds left, 0 when past; NoTimeout without duration.
  [[nodiscard]] std::uint32_t remaining() const noexcept {
    if (m_duration == 0) {
      return NoTimeout;
    }
    const std::uint64_t now = nowMillis();
    const std::uint64_t end = m_start + m_duration;
    return now >= end ? 0 : static_cast<std::uint32_t>(end - now);
  }

  static std::uint64_t nowMillis() noexcept { return Synchronization::impl::monotonicMicros() / 1000u; }

 private:
  std::uint64_t m_start;
  std::uint32_t m_duration;
};

}  // namespace VELQOR
