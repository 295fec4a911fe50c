#pragma once
// The process's view of the profile counters: drains every environment of a
// runtime (each first collecting from its connections and their statements)
// and what environments handed in when they went, into its own totals. Every
// level zeroes what it hands up, so a count reaches the totals exactly once.
// Callers serialise collect, reset and getCounter on one profile.

#include <cstdint>

#include "Interfaces/VELQOR/Connection/ProfileCounters.hpp"

namespace VELQOR {

class Runtime;

class Profile {
 public:
  explicit Profile(Runtime& runtime) noexcept : m_runtime(runtime) {}

  // Adds what the environments counted since the last collection. The
  // allocation counts are set anew when there is an environment to ask.
  void collect();
  // Collects, then sets every total to 0.
  void reset();
  // 0 outside the counter set.
  [[nodiscard]] std::uint64_t getCounter(VELQOR_ProfileCountValues index) const noexcept;

 private:
  Runtime& m_runtime;
  std::uint64_t m_counters[PROFILE_COUNTER_COUNT] = {};
};

}  // namespace VELQOR
