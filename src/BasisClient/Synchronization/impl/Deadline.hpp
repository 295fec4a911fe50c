// Relative microsecond time-outs turned into absolute monotonic deadlines.
#pragma once

#include <time.h>

#include <cstdint>

namespace Synchronization {
namespace impl {

inline std::uint64_t monotonicMicros() noexcept {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole microseconds only; the remainder below one is dropped.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

inline struct timespec deadlineAfter(std::uint64_t timeoutUs) noexcept {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // The part below a second may carry: 1500000 microseconds added at tv_nsec 700000000 gives ns
  // 1200000000, so tv_sec grows by 1 + 1 and tv_nsec becomes 200000000.
  std::uint64_t ns = static_cast<std::uint64_t>(ts.tv_nsec) + (timeoutUs % 1000000u) * 1000u;
  ts.tv_sec += static_cast<time_t>(timeoutUs / 1000000u + ns / 1000000000u);
  ts.tv_nsec = static_cast<long>(ns % 1000000000u);
  return ts;
}

// Reaching the deadline exactly already counts as passed.
inline bool deadlinePassed(const struct timespec& d) noexcept {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > d.tv_sec || (now.tv_sec == d.tv_sec && now.tv_nsec >= d.tv_nsec);
}

}  // namespace impl
}  // namespace Synchronization
