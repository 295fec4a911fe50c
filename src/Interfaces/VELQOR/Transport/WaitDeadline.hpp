#pragma once
// Every wait of the transport ends at a point on the monotonic clock, not after
// a span: a signal that interrupts the wait resumes it with what is left, so no
// number of signals stretches it.

#include <climits>
#include <cstdint>

#include "BasisClient/Synchronization/impl/Deadline.hpp"

namespace Network {

// A wait without an end.
constexpr std::uint64_t NoDeadline = UINT64_MAX;

[[nodiscard]] inline std::uint64_t monotonicMillis() noexcept {
  return Synchronization::impl::monotonicMicros() / 1000u;
}

// Milliseconds a poll may still wait: -1 without an end, 0 once it has passed.
[[nodiscard]] inline int millisUntil(std::uint64_t deadline) noexcept {
  if (deadline == NoDeadline) {
    return -1;
  }
  const std::uint64_t now = monotonicMillis();
  if (now >= deadline) {
    return 0;
  }
  const std::uint64_t left = deadline - now;
  return left > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
}

}  // namespace Network
