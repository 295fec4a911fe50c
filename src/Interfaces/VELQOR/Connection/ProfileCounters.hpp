#pragma once
// The profile counters that statements, connections, environments and the
// runtime each keep, by index; the public interface prints them by name.

#include <cstddef>
#include <cstdint>

#include "Interfaces/VELQOR/Values/VELQOR_ProfileCountValues.hpp"

namespace VELQOR {

inline constexpr std::size_t PROFILE_COUNTER_COUNT = 41;

// The counter's name; "UNKNOWN" outside the enumeration.
const char* getProfileCounterName(int index) noexcept;

// Adds source into target and zeroes source.
inline void submitProfileCounters(std::uint64_t* source, std::uint64_t* target) noexcept {
  for (std::size_t i = 0; i < PROFILE_COUNTER_COUNT; ++i) {
    target[i] += source[i];
    source[i] = 0;
  }
}

}  // namespace VELQOR
